/*
 * Keeps the list of 3D scenes stored under one key of the project's KVR document. Every change
 * reads the whole list, edits it in memory and writes it back through saveAll, which leaves the
 * document's other keys as they were.
 */
#include "core/services/scene_3d_service.h"

#include "core/services/kvr_service.h"
#include "core/util/json_access.h"

#include <algorithm>

namespace kivra {
namespace {
constexpr const char* scenesKey = "threedeescenes";
}

std::vector<Scene3D> Scene3DService::readAll(const std::filesystem::path& folder)
{
    std::vector<Scene3D> scenes;
    const auto document = KvrService::read(folder);
    // A folder with no readable document yields an empty list.
    if (!document)
        return scenes;
    const Json& entries = json::arrayView(*document, scenesKey, KvrService::fileName);
    for (const auto& entry : entries) {
        // Entries that are not JSON objects are skipped.
        if (entry.is_object())
            scenes.push_back(Scene3D::fromJson(entry, KvrService::fileName));
    }
    return scenes;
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
    // With no document yet, the default one is filled in, so a first save creates the file.
    Json document = KvrService::read(folder).value_or(KvrService::defaultKvr());
    Json list = Json::array();
    for (const auto& scene : scenes)
        list.push_back(scene.toJson());
    document[scenesKey] = std::move(list);
    KvrService::write(folder, document);
}

Scene3D Scene3DService::add(const std::filesystem::path& folder, const Scene3D& scene)
{
    auto scenes = readAll(folder);
    Scene3D stored = scene;
    const bool taken =
        std::any_of(scenes.begin(), scenes.end(), [&](const Scene3D& s) { return s.id == scene.id; });
    // A clashing id is replaced by a fresh one chosen against the ids already stored; the returned
    // copy tells the caller which id was kept.
    if (taken) {
        std::set<std::string> ids;
        for (const auto& s : scenes)
            ids.insert(s.id);
        stored.id = Scene3D::newSceneId(ids);
    }
    scenes.push_back(stored);
    saveAll(folder, scenes);
    return stored;
}

bool Scene3DService::update(const std::filesystem::path& folder, const Scene3D& scene)
{
    auto scenes = readAll(folder);
    auto it = std::find_if(scenes.begin(), scenes.end(), [&](const Scene3D& s) { return s.id == scene.id; });
    // Only the first scene with the id is replaced; false means nothing was written.
    if (it == scenes.end())
        return false;
    *it = scene;
    saveAll(folder, scenes);
    return true;
}

void Scene3DService::remove(const std::filesystem::path& folder, const std::string& id)
{
    auto scenes = readAll(folder);
    std::erase_if(scenes, [&](const Scene3D& s) { return s.id == id; });
    // Every scene with the id is dropped, and the file is written even when none matched.
    saveAll(folder, scenes);
}

} // namespace kivra
