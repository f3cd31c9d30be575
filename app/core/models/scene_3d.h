#pragma once
#include "core/models/hotspot_action.h"
#include "core/util/json.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kivra {

// What a click on a 3D object does in the tour: {"type": code, "target": text}.
// The code is kept as stored, so an action of an unknown code survives a save.
struct Scene3DAction {
    int type = 0;       // a HotspotActionType code
    std::string target; // panorama file, media path, "3dscene:<id>", URL or script

    // Any number is truncated to an integer; absent or null gives 0 and "".
    static Scene3DAction fromJson(const Json& json, std::string_view fileLabel = "KVRProject.kvr");
    Json toJson() const;
    // The action type of the code, or nothing for a code no type has.
    std::optional<HotspotActionType> actionType() const { return HotspotActionType::fromCode(type); }

    bool operator==(const Scene3DAction&) const = default;
};

// The axis-aligned box around an object, in scene units.
struct Scene3DBox {
    double minX = 0, minY = 0, minZ = 0;
    double maxX = 0, maxY = 0, maxZ = 0;

    // True when the two share room: boxes that only touch (a cube standing on
    // a floor, two cubes side by side) do not, nor does a box standing on a
    // level piece it sinks into by a hair (a rug); two flat surfaces in one
    // plane, or a surface through a box, do.
    bool overlaps(const Scene3DBox& other) const;

    bool operator==(const Scene3DBox&) const = default;
};

// One primitive of a scene. Sizes are optional: a cube has width, height and
// depth, a plane width and height, a sphere a radius.
struct Scene3DObject {
    std::string id;
    std::string type = "cube"; // "cube", "sphere" or "plane"; kept as read otherwise
    std::string name;
    double posX = 0, posY = 0, posZ = 0;
    double rotX = 0, rotY = 0, rotZ = 0; // degrees
    double scaleX = 1, scaleY = 1, scaleZ = 1;
    std::string materialType = "color"; // "color" or "texture"
    std::int64_t color = 0xFFFFFF;      // 0xRRGGBB
    std::optional<std::string> texture; // file name in images/
    double opacity = 1;
    std::optional<double> width, height, depth, radius;
    std::vector<Scene3DAction> actions;

    // Given fields replace the old ones; id, type and the sizes always stay, and
    // an optional field can be set but never cleared this way.
    struct Changes {
        std::optional<std::string> name{};
        std::optional<double> posX{}, posY{}, posZ{};
        std::optional<double> rotX{}, rotY{}, rotZ{};
        std::optional<double> scaleX{}, scaleY{}, scaleZ{};
        std::optional<std::string> materialType{};
        std::optional<std::int64_t> color{};
        std::optional<std::string> texture{};
        std::optional<double> opacity{};
        std::optional<std::vector<Scene3DAction>> actions{};
    };

    static Scene3DObject fromJson(const Json& json, std::string_view fileLabel = "KVRProject.kvr");
    // Every number but the colour is rounded to four decimals; absent optional
    // fields are left out.
    Json toJson() const;
    Scene3DObject copyWith(const Changes& changes) const;

    // The box the object takes as the editor and the tour draw it: rotated
    // (x, y, z order) and scaled, a missing or zero size or scale taking the
    // drawn default. Nothing for a type that is not drawn.
    std::optional<Scene3DBox> bounds() const;
    // This object where it overlaps none of `others`: where it is when that
    // is free; a level piece (a plane laid flat) over level surfaces only
    // rests just above them; otherwise moved along +x past each object it
    // meets, half a unit beside it, until it is free.
    Scene3DObject placedClearOf(const std::vector<Scene3DObject>& others) const;

    bool operator==(const Scene3DObject&) const = default;
};

// Sky and lights of a scene.
struct Scene3DEnvironment {
    std::string skyboxType = "none";           // "none", "color" or "panorama"
    std::optional<std::string> skyboxColor;    // "#rrggbb"
    std::optional<std::string> skyboxPanorama; // file name in panoramas/
    bool ambientLight = true;
    bool hemisphereLight = true;
    bool directionalLight = true;

    struct Changes {
        std::optional<std::string> skyboxType{};
        std::optional<std::string> skyboxColor{};
        std::optional<std::string> skyboxPanorama{};
        std::optional<bool> ambientLight{};
        std::optional<bool> hemisphereLight{};
        std::optional<bool> directionalLight{};
    };

    // Null (no environment at all) gives the default environment. A light is on
    // unless its key holds exactly false.
    static Scene3DEnvironment fromJson(const Json& json, std::string_view fileLabel = "KVRProject.kvr");
    Json toJson() const;
    Scene3DEnvironment copyWith(const Changes& changes) const;

    bool operator==(const Scene3DEnvironment&) const = default;
};

// One walkable 3D scene: its objects, the camera's start pose and the environment.
struct Scene3D {
    std::string id; // unique within the project; "3dscene:<id>" in action targets
    std::string name;
    double cameraX = 0, cameraY = 1.6, cameraZ = 5;
    double cameraYaw = 0, cameraPitch = 0; // degrees
    std::vector<Scene3DObject> objects;
    Scene3DEnvironment environment;

    // id and camera always stay.
    struct Changes {
        std::optional<std::string> name{};
        std::optional<std::vector<Scene3DObject>> objects{};
        std::optional<Scene3DEnvironment> environment{};
    };

    static Scene3D fromJson(const Json& json, std::string_view fileLabel = "KVRProject.kvr");
    // Camera values are written as they are; object numbers are rounded.
    Json toJson() const;
    Scene3D copyWith(const Changes& changes) const;

    // A new scene named "New 3D Scene" with a floor and a green cube, whose id
    // differs from every id in `existingIds`.
    static Scene3D createDefault(const std::set<std::string>& existingIds = {});
    // "3dscene_" and eight random characters of [a-zA-Z0-9], none of `existingIds`.
    static std::string newSceneId(const std::set<std::string>& existingIds);

    bool operator==(const Scene3D&) const = default;
};

} // namespace kivra
