/*
 * Names panorama files for display from a project's panorama list: each file keeps its display
 * title and whether it has a real title, and per-title counts decide when the file name must be
 * shown beside a clashing title. `label` judges clashes against the whole project, `labels` only
 * within the list given.
 */
#include "ui/util/panorama_titles.h"

#include "core/project/kvr_service.h"
#include "core/util/text.h"

namespace kivra::ui {

QString PanoramaLabel::oneLine() const
{
    if (detail.isEmpty())
        return title;
    // A detail that already starts with the title, such as "Lobby.jpg" for "Lobby", replaces it
    // rather than repeating it.
    if (detail.startsWith(title + QLatin1Char('.')) || detail == title)
        return detail;
    return title + QStringLiteral(" (") + detail + QLatin1Char(')');
}

PanoramaTitles::PanoramaTitles(const std::vector<Panorama>& panoramas)
{
    for (const Panorama& entry : panoramas) {
        // The first entry for a file wins, so later duplicates never change its title or the
        // counts.
        if (entry.file.empty() || m_entries.contains(entry.file))
            continue;
        const bool titled = entry.title && !trimText(*entry.title).empty();
        m_entries.emplace(entry.file, Entry{entry.displayTitle(), titled});
        ++m_titleCount[entry.displayTitle()];
    }
}

PanoramaTitles PanoramaTitles::read(const std::filesystem::path& folder)
{
    try {
        if (const std::optional<Project> project = KvrService::load(folder, ProjectReading::lenient))
            return PanoramaTitles(project->panoramas);
    } catch (const std::exception&) {
        // Named by their files: the section that lists them reports the damage.
    }
    // An unreadable project yields no entries, so every file falls back to its own name.
    return {};
}

PanoramaTitles::Entry PanoramaTitles::entryOf(const std::string& file) const
{
    if (const auto found = m_entries.find(file); found != m_entries.end())
        return found->second;
    Panorama unlisted;
    unlisted.file = file;
    return {unlisted.displayTitle(), false};
}

PanoramaLabel PanoramaTitles::labelOf(const std::string& file, bool shared) const
{
    const Entry entry = entryOf(file);
    // The file name is shown when the title is only derived from it or is shared.
    return {QString::fromStdString(entry.title), !entry.titled || shared ? QString::fromStdString(file) : QString()};
}

std::vector<PanoramaLabel> PanoramaTitles::labels(const std::vector<std::string>& files) const
{
    std::unordered_map<std::string, int> count;
    for (const std::string& file : files)
        ++count[entryOf(file).title];
    std::vector<PanoramaLabel> result;
    result.reserve(files.size());
    for (const std::string& file : files)
        result.push_back(labelOf(file, count[entryOf(file).title] > 1));
    return result;
}

PanoramaLabel PanoramaTitles::label(const std::string& file) const
{
    const std::string title = entryOf(file).title;
    const auto found = m_titleCount.find(title);
    // A listed file does not count against itself; an unlisted one clashes with any listed file of
    // the same title.
    const int others = (found == m_titleCount.end() ? 0 : found->second) - (m_entries.contains(file) ? 1 : 0);
    return labelOf(file, others > 0);
}

QString PanoramaTitles::title(const std::string& file) const
{
    return QString::fromStdString(entryOf(file).title);
}

} // namespace kivra::ui
