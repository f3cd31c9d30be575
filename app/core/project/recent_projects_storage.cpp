/*
 * Keeps the recent-projects list as a JSON array in the preferences. load decodes it and save
 * encodes it. addProject, bumpToTop, addByPath and removeProject each build a new list from the
 * caller's list, save it and return it. bumpToTop and addByPath only prepare a record for
 * addProject, which puts the record first, drops older entries for the same project and trims the
 * list to maxEntries.
 */
#include "core/project/recent_projects_storage.h"

#include "core/util/error.h"

#include <algorithm>

namespace kivra {

RecentProjectList RecentProjectsStorage::load(const Preferences& prefs)
{
    const auto stored = prefs.get(preferenceKey);
    // A missing or empty value gives an empty list without any attempt to parse it.
    if (!stored || stored->empty())
        return {};
    // A parse failure or a kivra::Error while decoding an element yields an empty list; nothing is
    // written back, so the stored value stays as it was.
    try {
        const Json json = Json::parse(*stored);
        if (!json.is_array())
            return {};
        RecentProjectList list;
        list.reserve(json.size());
        for (const auto& element : json)
            list.push_back(RecentProject::fromJson(element));
        return list;
    } catch (const Json::exception&) {
        return {};
    } catch (const Error&) {
        return {};
    }
}

void RecentProjectsStorage::save(Preferences& prefs, const RecentProjectList& list)
{
    Json json = Json::array();
    for (const auto& project : list)
        json.push_back(project.toJson());
    // Compact output (indent -1); with error_handler_t::replace, invalid UTF-8 in a name or path
    // is replaced instead of making dump throw.
    prefs.set(preferenceKey, json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

RecentProjectList RecentProjectsStorage::addProject(Preferences& prefs, const RecentProjectList& current,
                                                    const RecentProject& record)
{
    RecentProjectList list;
    list.reserve(current.size() + 1);
    // Example: current holds 10 entries and the record matches the fourth; that entry is skipped,
    // giving 10 with the record first and nothing cut. A record matching none gives 11, and the
    // last one is cut below.
    list.push_back(record);
    for (const auto& entry : current) {
        if (!entry.sameProjectAs(record))
            list.push_back(entry);
    }
    if (list.size() > maxEntries)
        list.resize(maxEntries);
    save(prefs, list);
    return list;
}

RecentProjectList RecentProjectsStorage::bumpToTop(Preferences& prefs, const RecentProjectList& current,
                                                   const RecentProject& record)
{
    return addProject(prefs, current, record.copyWith({.lastOpened = RecentProject::justNow}));
}

RecentProjectList RecentProjectsStorage::addByPath(Preferences& prefs, const RecentProjectList& current,
                                                   const std::string& name, const std::string& folderPath)
{
    return addProject(prefs, current, newRecord(name, folderPath));
}

RecentProjectList RecentProjectsStorage::removeProject(Preferences& prefs, const RecentProjectList& current,
                                                       const RecentProject& record)
{
    RecentProjectList list;
    std::copy_if(current.begin(), current.end(), std::back_inserter(list),
                 [&](const RecentProject& entry) { return !entry.sameProjectAs(record); });
    save(prefs, list);
    return list;
}

void RecentProjectsStorage::clear(Preferences& prefs)
{
    prefs.remove(preferenceKey);
}

RecentProject RecentProjectsStorage::newRecord(const std::string& name, const std::string& folderPath)
{
    RecentProject record;
    record.name = name;
    record.lastOpened = RecentProject::justNow;
    record.icon = RecentProject::cubeIcon();
    record.type = RecentProject::virtualTour;
    record.path = folderPath;
    return record;
}

} // namespace kivra
