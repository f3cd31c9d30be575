#pragma once
#include "core/models/recent_project.h"
#include "core/project/preferences.h"

#include <string>
#include <vector>

namespace kivra {

using RecentProjectList = std::vector<RecentProject>;

// The recent-projects list, most recent first, at most `maxEntries` long, kept as
// compact JSON under the preference "recent_projects". Every change starts from
// the caller's current list (the one last returned), stores the new list and
// returns it; nothing re-reads the stored value first.
class RecentProjectsStorage {
  public:
    static constexpr const char* preferenceKey = "recent_projects";
    static constexpr std::size_t maxEntries = 10;

    // The stored list; empty when nothing or something undecodable is stored
    // (the stored value is then left as it is).
    static RecentProjectList load(const Preferences& prefs);
    static void save(Preferences& prefs, const RecentProjectList& list);
    // The record first, any entry for the same project dropped, cut to 10.
    static RecentProjectList addProject(Preferences& prefs, const RecentProjectList& current,
                                        const RecentProject& record);
    // A copy of the record, opened "Just now", moved to the front.
    static RecentProjectList bumpToTop(Preferences& prefs, const RecentProjectList& current,
                                       const RecentProject& record);
    // A new tour entry for a folder, at the front.
    static RecentProjectList addByPath(Preferences& prefs, const RecentProjectList& current,
                                       const std::string& name, const std::string& folderPath);
    static RecentProjectList removeProject(Preferences& prefs, const RecentProjectList& current,
                                           const RecentProject& record);
    static void clear(Preferences& prefs);

    // The record this system writes for a project it created or opened.
    static RecentProject newRecord(const std::string& name, const std::string& folderPath);
};

} // namespace kivra
