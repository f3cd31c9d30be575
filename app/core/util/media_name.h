#pragma once
// Names from the project file that become paths of files of the project. The
// project file may come from anyone (a folder downloaded and unzipped), so a
// name never takes a read or a write outside the folder it belongs in.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kivra {

// The project's media folders, as stored paths name them ("images/map.png").
inline constexpr std::array<std::string_view, 5> mediaFolderNames = {"panoramas", "images", "videos",
                                                                     "audios", "pdf"};
inline constexpr std::string_view panoramaFolderName = mediaFolderNames[0];
inline constexpr std::string_view imageFolderName = mediaFolderNames[1];

// What is wrong with `name` as the name of a file in a media folder (a
// panorama's "panofile", a hotspot's icon, a 3D texture): a plain file name,
// no '/' or '\\', not "." or "..", not absolute, no NUL. The problem reads
// after the name ("points outside the project folder"); nothing when fine.
std::optional<std::string> mediaNameProblem(std::string_view name);

// What is wrong with `path` as a stored path of a media file ("images/map.png",
// an action's "videos/clip.mp4"): relative, "/"-separated, its first part one
// of the media folders, every part a plain name.
std::optional<std::string> mediaPathProblem(std::string_view path);

// What is wrong with `path` as a relative, "/"-separated path inside the
// project ("tiles/hall-1a2b"): every part a plain name.
std::optional<std::string> projectPathProblem(std::string_view path);

// `projectFolder / mediaFolder / name` for a checked name. Throws kivra::Error
// naming the name and its problem ("\"../../pic.png\" points outside the
// project folder") for a bad one.
std::filesystem::path mediaPathFor(const std::filesystem::path& projectFolder, std::string_view mediaFolder,
                                   std::string_view name);

} // namespace kivra
