/*
 * Reads and edits the project's 3D scene list. scenesIn decodes the array and storeScenes writes a
 * whole list back. changeScenes wraps both in one ProjectStore transaction, so each edit works on
 * a fresh read of the file. readAll and existingIds read without a transaction; saveAll, add,
 * update and remove each run one, which writes only when their edit returns true.
 */
#include "core/project/scene_3d_service.h"

#include "core/project/kvr_service.h"
#include "core/project/project_store.h"
#include "core/util/json_access.h"

#include <algorithm>

namespace kivra {
namespace {

constexpr const char* scenesKey = "threedeescenes";

std::vector<Scene3D> scenesIn(const Json& document)
{
    std::vector<Scene3D> scenes;
    const Json& entries = json::arrayView(document, scenesKey, KvrService::fileName);
    for (const auto& entry : entries) {
        if (entry.is_object())
            scenes.push_back(Scene3D::fromJson(entry, KvrService::fileName));
    }
    return scenes;
}

void storeScenes(std::optional<Json>& document, const std::vector<Scene3D>& scenes)
{
    // With no project file yet, the scenes go into the default project document, so the first
    // write creates the file.
    if (!document)
        document = KvrService::defaultKvr();
    // The array is rebuilt from the decoded scenes alone, so entries that scenesIn skipped
    // (non-objects) are gone after any write.
    Json list = Json::array();
    for (const auto& scene : scenes)
        list.push_back(scene.toJson());
    (*document)[scenesKey] = std::move(list);
}

// One transaction over the scene list: `change` edits it and says whether to
// store it.
template <typename Change>
bool changeScenes(const std::filesystem::path& folder, Change&& change)
{
    return ProjectStore::update(folder, [&](std::optional<Json>& document) {
        auto scenes = document ? scenesIn(*document) : std::vector<Scene3D>{};
        // A change that returns false leaves the document untouched, and nothing is written.
        if (!change(scenes))
            return false;
        storeScenes(document, scenes);
        return true;
    });
}

} // namespace

std::vector<Scene3D> Scene3DService::readAll(const std::filesystem::path& folder)
{
    const auto document = KvrService::read(folder);
    return document ? scenesIn(*document) : std::vector<Scene3D>{};
}

std::set<std::string> Scene3DService::existingIds(const std::filesystem::path& folder)
{
    std::set<std::string> ids;
    for (const auto& scene : readAll(folder))
        ids.insert(scene.id);
    return ids;
}

void Scene3DService::saveAll(const std::filesystem::path& folder, const std::vector<Scene3D>& scenes)
{
    changeScenes(folder, [&](std::vector<Scene3D>& current) {
        current = scenes;
        return true;
    });
}

Scene3D Scene3DService::add(const std::filesystem::path& folder, const Scene3D& scene)
{
    Scene3D stored;
    changeScenes(folder, [&](std::vector<Scene3D>& scenes) {
        // Assigned inside the transaction, so the returned scene carries the id that was actually
        // written.
        stored = scene;
        const bool taken =
            std::any_of(scenes.begin(), scenes.end(), [&](const Scene3D& s) { return s.id == scene.id; });
        if (taken) {
            std::set<std::string> ids;
            for (const auto& s : scenes)
                ids.insert(s.id);
            // The fresh id comes from the ids in the list just read under the lock, not from an
            // earlier existingIds call.
            stored.id = Scene3D::newSceneId(ids);
        }
        scenes.push_back(stored);
        return true;
    });
    return stored;
}

bool Scene3DService::update(const std::filesystem::path& folder, const Scene3D& scene)
{
    return changeScenes(folder, [&](std::vector<Scene3D>& scenes) {
        auto it = std::find_if(scenes.begin(), scenes.end(), [&](const Scene3D& s) { return s.id == scene.id; });
        if (it == scenes.end())
            return false;
        *it = scene;
        return true;
    });
}

void Scene3DService::remove(const std::filesystem::path& folder, const std::string& id)
{
    // Returns true even when no scene matched, so the list is written back anyway; a missing
    // project file is then created from the default document.
    changeScenes(folder, [&](std::vector<Scene3D>& scenes) {
        std::erase_if(scenes, [&](const Scene3D& s) { return s.id == id; });
        return true;
    });
}

} // namespace kivra
