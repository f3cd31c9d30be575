#include "core/models/scene_3d.h"

#include "core/util/decimal_round.h"
#include "core/util/json_access.h"

#include "core/util/error.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>

namespace kivra {
namespace {

std::string nowMillis()
{
    using namespace std::chrono;
    return std::to_string(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// Any JSON number as an integer, truncated toward zero; values beyond the
// 64-bit range are pinned to its ends rather than overflowing.
std::int64_t truncatedInteger(const Json& object, std::string_view key, std::string_view label,
                              std::int64_t fallback)
{
    const Json* value = json::member(object, key);
    if (!value)
        return fallback;
    if (!value->is_number())
        json::throwTypeError(label, key, "a number", *value);
    constexpr auto maxValue = std::numeric_limits<std::int64_t>::max();
    constexpr auto minValue = std::numeric_limits<std::int64_t>::min();
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(maxValue) ? maxValue : static_cast<std::int64_t>(u);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    const double d = std::trunc(value->get<double>());
    if (std::isnan(d))
        return 0;
    if (d >= 9223372036854775808.0)
        return maxValue;
    if (d < -9223372036854775808.0)
        return minValue;
    return static_cast<std::int64_t>(d);
}

// How an entry is named in an error: by its name, else its id, else its place.
std::string describe(const Json& entry, std::string_view kind, std::optional<std::size_t> index)
{
    for (const char* key : {"name", "id"}) {
        auto it = entry.find(key);
        if (it != entry.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            return std::string(kind) + " \"" + it->get<std::string>() + "\"";
    }
    if (!index)
        return "a " + std::string(kind);
    return std::string(kind) + " " + std::to_string(*index + 1);
}

bool lightOn(const Json& lights, const char* key)
{
    // Only an explicit false turns a light off.
    auto it = lights.find(key);
    return !(it != lights.end() && it->is_boolean() && !it->get<bool>());
}

double round4(double value)
{
    return roundToDecimals(value, 4);
}

void requireObject(const Json& json, std::string_view label, std::string_view what)
{
    if (!json.is_object())
        throw Error(std::string(label) + ": " + std::string(what) + " must be an object, found " +
                    json::kindName(json));
}

} // namespace

// --- Scene3DAction -----------------------------------------------------------

Scene3DAction Scene3DAction::fromJson(const Json& json, std::string_view fileLabel)
{
    requireObject(json, fileLabel, "an action");
    Scene3DAction action;
    const std::int64_t code = truncatedInteger(json, "type", fileLabel, 0);
    action.type = static_cast<int>(
        std::clamp<std::int64_t>(code, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    action.target = json::optionalString(json, "target", fileLabel);
    return action;
}

Json Scene3DAction::toJson() const
{
    Json json = Json::object();
    json["type"] = type;
    json["target"] = target;
    return json;
}

// --- Scene3DObject -----------------------------------------------------------

Scene3DObject Scene3DObject::fromJson(const Json& json, std::string_view fileLabel)
{
    requireObject(json, fileLabel, "an object of a scene");
    Scene3DObject object;
    object.id = json::optionalString(json, "id", fileLabel, "obj_" + nowMillis());
    const auto type = json::maybeString(json, "type", fileLabel);
    object.type = type.value_or("cube");
    object.name = json::optionalString(json, "name", fileLabel, type.value_or("Object"));
    object.posX = json::optionalNumber(json, "posX", fileLabel, 0);
    object.posY = json::optionalNumber(json, "posY", fileLabel, 0);
    object.posZ = json::optionalNumber(json, "posZ", fileLabel, 0);
    object.rotX = json::optionalNumber(json, "rotX", fileLabel, 0);
    object.rotY = json::optionalNumber(json, "rotY", fileLabel, 0);
    object.rotZ = json::optionalNumber(json, "rotZ", fileLabel, 0);
    object.scaleX = json::optionalNumber(json, "scaleX", fileLabel, 1);
    object.scaleY = json::optionalNumber(json, "scaleY", fileLabel, 1);
    object.scaleZ = json::optionalNumber(json, "scaleZ", fileLabel, 1);
    object.materialType = json::optionalString(json, "materialType", fileLabel, "color");
    object.color = truncatedInteger(json, "color", fileLabel, 0xFFFFFF);
    object.texture = json::maybeString(json, "texture", fileLabel);
    object.opacity = json::optionalNumber(json, "opacity", fileLabel, 1);
    auto size = [&](const char* key) -> std::optional<double> {
        if (!json::member(json, key))
            return std::nullopt;
        return json::optionalNumber(json, key, fileLabel);
    };
    object.width = size("width");
    object.height = size("height");
    object.depth = size("depth");
    object.radius = size("radius");
    const Json& actions = json::arrayView(json, "actions", fileLabel);
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (actions[i].is_object())
            object.actions.push_back(Scene3DAction::fromJson(
                actions[i], std::string(fileLabel) + ", action " + std::to_string(i + 1)));
    }
    return object;
}

Json Scene3DObject::toJson() const
{
    Json json = Json::object();
    json["id"] = id;
    json["type"] = type;
    json["name"] = name;
    json["posX"] = round4(posX);
    json["posY"] = round4(posY);
    json["posZ"] = round4(posZ);
    json["rotX"] = round4(rotX);
    json["rotY"] = round4(rotY);
    json["rotZ"] = round4(rotZ);
    json["scaleX"] = round4(scaleX);
    json["scaleY"] = round4(scaleY);
    json["scaleZ"] = round4(scaleZ);
    json["materialType"] = materialType;
    json["color"] = color;
    if (texture)
        json["texture"] = *texture;
    json["opacity"] = round4(opacity);
    if (width)
        json["width"] = round4(*width);
    if (height)
        json["height"] = round4(*height);
    if (depth)
        json["depth"] = round4(*depth);
    if (radius)
        json["radius"] = round4(*radius);
    Json list = Json::array();
    for (const auto& action : actions)
        list.push_back(action.toJson());
    json["actions"] = std::move(list);
    return json;
}

Scene3DObject Scene3DObject::copyWith(const Changes& c) const
{
    Scene3DObject o = *this;
    if (c.name)
        o.name = *c.name;
    if (c.posX)
        o.posX = *c.posX;
    if (c.posY)
        o.posY = *c.posY;
    if (c.posZ)
        o.posZ = *c.posZ;
    if (c.rotX)
        o.rotX = *c.rotX;
    if (c.rotY)
        o.rotY = *c.rotY;
    if (c.rotZ)
        o.rotZ = *c.rotZ;
    if (c.scaleX)
        o.scaleX = *c.scaleX;
    if (c.scaleY)
        o.scaleY = *c.scaleY;
    if (c.scaleZ)
        o.scaleZ = *c.scaleZ;
    if (c.materialType)
        o.materialType = *c.materialType;
    if (c.color)
        o.color = *c.color;
    if (c.texture)
        o.texture = *c.texture;
    if (c.opacity)
        o.opacity = *c.opacity;
    if (c.actions)
        o.actions = *c.actions;
    return o;
}

// --- Placement ---------------------------------------------------------------

namespace {

// Closer than this counts as touching: stored numbers keep four decimals.
constexpr double kTouch = 1e-3;
constexpr double kGap = 0.5;

// How deep an object standing on level pieces may reach into them (a few
// pieces laid on top of each other on the floor).
constexpr double kRestDepth = 0.05;

// Whether two spans of one axis share room. A span thinner than kTouch is a
// surface: it shares room with a thick span it lies inside, and with a
// surface in the same place.
bool spansShareRoom(double aMin, double aMax, double bMin, double bMax)
{
    const bool aThin = aMax - aMin < kTouch, bThin = bMax - bMin < kTouch;
    if (aThin && bThin)
        return aMin <= bMax + kTouch && bMin <= aMax + kTouch;
    // How far one would have to move to be clear of the other.
    return std::min(aMax - bMin, bMax - aMin) > kTouch;
}

// A number as the editor draws it: not finite is `fallback`.
double drawn(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// A size or scale as the editor draws it: missing, zero or not finite is `fallback`.
double drawnSize(std::optional<double> value, double fallback)
{
    const double n = value ? drawn(*value, 0) : 0;
    return n == 0 ? fallback : std::abs(n);
}

} // namespace

bool Scene3DBox::overlaps(const Scene3DBox& o) const
{
    if (!(spansShareRoom(minX, maxX, o.minX, o.maxX) && spansShareRoom(minY, maxY, o.minY, o.maxY) &&
          spansShareRoom(minZ, maxZ, o.minZ, o.maxZ)))
        return false;
    // What stands on a level piece laid on the floor (a rug) sinks into it by
    // a hair: that is resting on it, not sharing its room.
    const bool level = maxY - minY < kTouch, otherLevel = o.maxY - o.minY < kTouch;
    if (level != otherLevel) {
        const Scene3DBox& surface = level ? *this : o;
        const Scene3DBox& standing = level ? o : *this;
        if (standing.minY >= surface.maxY - kRestDepth)
            return false;
    }
    return true;
}

std::optional<Scene3DBox> Scene3DObject::bounds() const
{
    // Half extents of the shape before it is turned.
    double half[3];
    if (type == "cube") {
        half[0] = drawnSize(width, 1) / 2;
        half[1] = drawnSize(height, 1) / 2;
        half[2] = drawnSize(depth, 1) / 2;
    } else if (type == "sphere") {
        half[0] = half[1] = half[2] = drawnSize(radius, 0.7);
    } else if (type == "plane") {
        half[0] = drawnSize(width, 50) / 2;
        half[1] = drawnSize(height, 50) / 2;
        half[2] = 0;
    } else {
        return std::nullopt;
    }
    half[0] *= drawnSize(scaleX, 1);
    half[1] *= drawnSize(scaleY, 1);
    half[2] *= drawnSize(scaleZ, 1);

    // The rotation matrix Rx * Ry * Rz of angles in degrees; the box around
    // the turned shape reaches sum(|R[i][j]| * half[j]) along axis i.
    constexpr double degree = 3.14159265358979323846 / 180;
    const double a = drawn(rotX, 0) * degree, b = drawn(rotY, 0) * degree, c = drawn(rotZ, 0) * degree;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                 sc = std::sin(c);
    const double r[3][3] = {
        {cb * cc, -cb * sc, sb},
        {ca * sc + sa * sb * cc, ca * cc - sa * sb * sc, -sa * cb},
        {sa * sc - ca * sb * cc, sa * cc + ca * sb * sc, ca * cb},
    };
    double reach[3];
    for (int i = 0; i < 3; ++i)
        reach[i] = std::abs(r[i][0]) * half[0] + std::abs(r[i][1]) * half[1] + std::abs(r[i][2]) * half[2];
    const double x = drawn(posX, 0), y = drawn(posY, 0), z = drawn(posZ, 0);
    return Scene3DBox{x - reach[0], y - reach[1], z - reach[2], x + reach[0], y + reach[1], z + reach[2]};
}

// How far a level piece lies above the level surface under it: enough to be
// drawn on top, too little to be seen as floating.
constexpr double kLevelLift = 0.01;

Scene3DObject Scene3DObject::placedClearOf(const std::vector<Scene3DObject>& others) const
{
    Scene3DObject placed = *this;
    const std::optional<Scene3DBox> own = bounds();
    if (!own)
        return placed;
    std::vector<Scene3DBox> taken;
    for (const Scene3DObject& other : others)
        if (auto box = other.bounds())
            taken.push_back(*box);

    // A level piece (a plane laid flat) over level surfaces rests just above
    // them, in view, as a rug on a floor does; whatever else it meets it
    // moves past along x. Each step moves the box past the farthest object it
    // meets, or above the surfaces it lies in, and never meets those again.
    const auto isLevel = [](const Scene3DBox& box) { return box.maxY - box.minY < 1e-9; };
    const bool level = isLevel(*own);
    double shift = 0;
    double lift = 0;
    for (std::size_t step = 0; step <= 2 * taken.size(); ++step) {
        Scene3DBox box = *own;
        box.minX += shift;
        box.maxX += shift;
        box.minY += lift;
        box.maxY += lift;
        double pastX = -std::numeric_limits<double>::infinity();
        double top = -std::numeric_limits<double>::infinity();
        for (const Scene3DBox& other : taken) {
            if (!box.overlaps(other))
                continue;
            if (level && isLevel(other))
                top = std::max(top, other.maxY);
            else
                pastX = std::max(pastX, other.maxX);
        }
        if (pastX != -std::numeric_limits<double>::infinity()) {
            shift += pastX + kGap - box.minX;
            if (!std::isfinite(shift))
                return placed; // no room along x in a scene this large: it stays
        } else if (top != -std::numeric_limits<double>::infinity()) {
            lift = top + kLevelLift - own->minY;
        } else {
            break;
        }
    }
    if (lift != 0)
        placed.posY = round4(drawn(posY, 0) + lift);
    if (shift != 0)
        placed.posX = round4(drawn(posX, 0) + shift); // as stored, so the saved scene is the one shown
    return placed;
}

// --- Scene3DEnvironment ------------------------------------------------------

Scene3DEnvironment Scene3DEnvironment::fromJson(const Json& json, std::string_view fileLabel)
{
    Scene3DEnvironment env;
    if (json.is_null())
        return env;
    if (!json.is_object())
        json::throwTypeError(fileLabel, "environment", "an object", json);
    env.skyboxType = json::optionalString(json, "skyboxType", fileLabel, "none");
    env.skyboxColor = json::maybeString(json, "skyboxColor", fileLabel);
    env.skyboxPanorama = json::maybeString(json, "skyboxPanorama", fileLabel);
    const Json lights = json::optionalObject(json, "lights", fileLabel);
    env.ambientLight = lightOn(lights, "ambient");
    env.hemisphereLight = lightOn(lights, "hemisphere");
    env.directionalLight = lightOn(lights, "directional");
    return env;
}

Json Scene3DEnvironment::toJson() const
{
    Json json = Json::object();
    json["skyboxType"] = skyboxType;
    if (skyboxColor)
        json["skyboxColor"] = *skyboxColor;
    if (skyboxPanorama)
        json["skyboxPanorama"] = *skyboxPanorama;
    Json lights = Json::object();
    lights["ambient"] = ambientLight;
    lights["hemisphere"] = hemisphereLight;
    lights["directional"] = directionalLight;
    json["lights"] = std::move(lights);
    return json;
}

Scene3DEnvironment Scene3DEnvironment::copyWith(const Changes& c) const
{
    Scene3DEnvironment e = *this;
    if (c.skyboxType)
        e.skyboxType = *c.skyboxType;
    if (c.skyboxColor)
        e.skyboxColor = *c.skyboxColor;
    if (c.skyboxPanorama)
        e.skyboxPanorama = *c.skyboxPanorama;
    if (c.ambientLight)
        e.ambientLight = *c.ambientLight;
    if (c.hemisphereLight)
        e.hemisphereLight = *c.hemisphereLight;
    if (c.directionalLight)
        e.directionalLight = *c.directionalLight;
    return e;
}

// --- Scene3D -----------------------------------------------------------------

Scene3D Scene3D::fromJson(const Json& json, std::string_view fileLabel)
{
    requireObject(json, fileLabel, "a scene");
    const std::string label = std::string(fileLabel) + ": " + describe(json, "scene", std::nullopt);
    Scene3D scene;
    scene.id = json::optionalString(json, "id", label, "3dscene_" + nowMillis());
    scene.name = json::optionalString(json, "name", label, "Untitled Scene");
    const Json camera = json::optionalObject(json, "cameraPos", label);
    const std::string cameraLabel = label + ", \"cameraPos\"";
    scene.cameraX = json::optionalNumber(camera, "x", cameraLabel, 0);
    scene.cameraY = json::optionalNumber(camera, "y", cameraLabel, 1.6);
    scene.cameraZ = json::optionalNumber(camera, "z", cameraLabel, 5);
    scene.cameraYaw = json::optionalNumber(json, "cameraYaw", label, 0);
    scene.cameraPitch = json::optionalNumber(json, "cameraPitch", label, 0);
    const Json& objects = json::arrayView(json, "objects", label);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i].is_object())
            scene.objects.push_back(
                Scene3DObject::fromJson(objects[i], label + ", " + describe(objects[i], "object", i)));
    }
    const Json* environment = json::member(json, "environment");
    if (environment)
        scene.environment = Scene3DEnvironment::fromJson(*environment, label);
    return scene;
}

Json Scene3D::toJson() const
{
    Json json = Json::object();
    json["id"] = id;
    json["name"] = name;
    Json camera = Json::object();
    camera["x"] = cameraX;
    camera["y"] = cameraY;
    camera["z"] = cameraZ;
    json["cameraPos"] = std::move(camera);
    json["cameraYaw"] = cameraYaw;
    json["cameraPitch"] = cameraPitch;
    Json list = Json::array();
    for (const auto& object : objects)
        list.push_back(object.toJson());
    json["objects"] = std::move(list);
    json["environment"] = environment.toJson();
    return json;
}

Scene3D Scene3D::copyWith(const Changes& c) const
{
    Scene3D s = *this;
    if (c.name)
        s.name = *c.name;
    if (c.objects)
        s.objects = *c.objects;
    if (c.environment)
        s.environment = *c.environment;
    return s;
}

std::string Scene3D::newSceneId(const std::set<std::string>& existingIds)
{
    static constexpr std::string_view alphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // 62^8 ids drawn at random; a clash with an id already in the project is
    // simply drawn again, so two scenes never share an id.
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        std::seed_seq seed{device(), device(), static_cast<unsigned>(micros),
                           static_cast<unsigned>(micros >> 32)};
        return std::mt19937_64(seed);
    }();
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    while (true) {
        std::string id = "3dscene_";
        for (int i = 0; i < 8; ++i)
            id += alphabet[pick(engine)];
        if (!existingIds.count(id))
            return id;
    }
}

Scene3D Scene3D::createDefault(const std::set<std::string>& existingIds)
{
    Scene3D scene;
    scene.id = newSceneId(existingIds);
    scene.name = "New 3D Scene";
    const std::string t = nowMillis();

    Scene3DObject floor;
    floor.id = "obj_" + t + "_plane";
    floor.type = "plane";
    floor.name = "Floor";
    floor.rotX = -90; // lays the plane flat
    floor.color = 0xFFFFFF;
    floor.width = 50;
    floor.height = 50;

    Scene3DObject cube;
    cube.id = "obj_" + t + "_cube";
    cube.type = "cube";
    cube.name = "Cube";
    cube.posY = 0.5;
    cube.color = 0x00FF00;
    cube.width = 1;
    cube.height = 1;
    cube.depth = 1;

    scene.objects = {floor, cube};
    return scene;
}

} // namespace kivra
