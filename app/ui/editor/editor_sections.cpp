/*
 * Holds the fixed table of editor sections and builds each section's widget. sectionInfo looks a
 * tab up by using its enum value as an index. createSection picks the widget type per tab, taking
 * each media grid's title, add label and object name from that table. A tab outside the enum's
 * listed values falls through to the placeholder page.
 */
#include "ui/editor/editor_sections.h"

#include "ui/editor/settings_section.h"
#include "ui/tourmap/tour_map_tab.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/hotspots/hotspots_tab.h"
#include "ui/media/media_grid_tab.h"
#include "ui/scenes/scenes_3d_tab.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kivra::ui {

const std::array<EditorSectionInfo, 9>& editorSections()
{
    // The entries must stay in the order of the EditorTab enumerators, because sectionInfo uses
    // the enum value as the index: scenes3d is 3, so its entry is the fourth.
    static const std::array<EditorSectionInfo, 9> sections = {{
        {EditorTab::panoramas, "Panoramas", icons::panorama, "Panorama Images", "Add Panoramas",
         "tab_panoramas"},
        {EditorTab::tourMap, "Tour Map", icons::map, "Tour Map", "", ""},
        {EditorTab::hotspots, "Hotspots", icons::place, "Hotspots", "", ""},
        {EditorTab::scenes3d, "3D Scenes", icons::cube, "3D Scenes", "", ""},
        {EditorTab::imageAssets, "Image Assets", icons::image, "Image Assets", "Add Images", "tab_images"},
        {EditorTab::videoFiles, "Video Files", icons::videocam, "Video Files", "Add Videos", "tab_videos"},
        {EditorTab::audioFiles, "Audio Files", icons::audiotrack, "Audio Files", "Add Audio Files", "tab_audios"},
        {EditorTab::pdfDocuments, "PDF Documents", icons::pictureAsPdf, "PDF Documents", "Add PDFs",
         "tab_pdfs"},
        {EditorTab::settings, "Settings", icons::settings, "Settings", "", ""},
    }};
    return sections;
}

const EditorSectionInfo& sectionInfo(EditorTab tab)
{
    return editorSections()[static_cast<std::size_t>(tab)];
}

namespace {

MediaKind mediaKindOf(EditorTab tab)
{
    // Only the five media grid tabs reach this from createSection. The four non-panorama grids map
    // to their own kind, and everything else, panoramas included, maps to MediaKind::panorama.
    switch (tab) {
    case EditorTab::imageAssets:
        return MediaKind::image;
    case EditorTab::videoFiles:
        return MediaKind::video;
    case EditorTab::audioFiles:
        return MediaKind::audio;
    case EditorTab::pdfDocuments:
        return MediaKind::pdf;
    default:
        return MediaKind::panorama;
    }
}

} // namespace

QWidget* createSection(EditorTab tab, const std::filesystem::path& folder, QWidget* parent)
{
    const EditorSectionInfo& info = sectionInfo(tab);
    switch (tab) {
    case EditorTab::settings:
        return new SettingsSection(folder, parent);
    // Media grids (kind from the tab, title/addLabel/key from `info`).
    case EditorTab::panoramas:
    case EditorTab::imageAssets:
    case EditorTab::videoFiles:
    case EditorTab::audioFiles:
    case EditorTab::pdfDocuments: {
        auto* grid = new MediaGridTab(folder, mediaKindOf(tab), QString::fromUtf8(info.title),
                                      QString::fromUtf8(info.addLabel), parent);
        // The object name comes from the table's key, for example "tab_videos" for Video Files, so
        // each grid carries a distinct name.
        grid->setObjectName(QString::fromUtf8(info.key));
        return grid;
    }
    case EditorTab::tourMap:
        return new TourMapTab(folder, parent);
    case EditorTab::hotspots:
        return new HotspotsTab(folder, parent);
    case EditorTab::scenes3d:
        return new Scenes3DTab(folder, parent);
    }
    // Reached only when tab holds a value outside the listed enumerators, since every enumerator
    // returns inside the switch.
    return createPlaceholderSection(info, parent);
}

QWidget* createPlaceholderSection(const EditorSectionInfo& info, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("placeholderSection"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(8);
    auto* title = new QLabel(QString::fromUtf8(info.title), page);
    title->setObjectName(QStringLiteral("sectionTitle"));
    title->setFont(theme::font(22, QFont::Bold));
    layout->addWidget(title);
    // A stretch of 1 above the icon and 2 below it places the icon and note about a third of the
    // way down the free space.
    layout->addStretch(1);
    auto* icon = icons::label(info.icon, 56, theme::withOpacity(theme::textHint, 0.6), page);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto* note = new QLabel(QStringLiteral("This section is not available yet."), page);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textHint)));
    layout->addWidget(note, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    return page;
}

} // namespace kivra::ui
