#pragma once
#include "core/models/scene_3d.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kivra {

// The project's 3D scenes, stored under "threedeescenes" in the project file.
// Every operation reads the whole file and writes it back whole; the other
// members of the file stay as they were.
class Scene3DService {
  public:
    // The scenes in file order; entries that are not objects are skipped. No
    // project file gives an empty list.
    static std::vector<Scene3D> readAll(const std::filesystem::path& folder);
    // The ids of all scenes in the project, for making a new one.
    static std::set<std::string> existingIds(const std::filesystem::path& folder);
    // Replaces the whole scene list (creating the project file if needed).
    static void saveAll(const std::filesystem::path& folder, const std::vector<Scene3D>& scenes);
    // Appends the scene and returns it as stored: a scene whose id is already
    // taken in the project is given a fresh one first.
    static Scene3D add(const std::filesystem::path& folder, const Scene3D& scene);
    // Replaces the first scene with the same id; writes nothing when there is
    // none and says so (false), so a save that found nothing to replace is not
    // taken for a success.
    static bool update(const std::filesystem::path& folder, const Scene3D& scene);
    // Removes every scene with this id and writes the list back.
    static void remove(const std::filesystem::path& folder, const std::string& id);
};

} // namespace kivra
