#pragma once
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kivra {

// The kinds of media a project holds; the order is the one every screen uses.
enum class MediaKind { panorama, image, video, audio, pdf };

// The media layout of a project folder: one sub-folder per kind, the file
// extensions each kind accepts, and the file operations on them. It never
// touches the project file.
class ProjectMediaService {
  public:
    static constexpr std::array<MediaKind, 5> kinds{MediaKind::panorama, MediaKind::image, MediaKind::video,
                                                    MediaKind::audio, MediaKind::pdf};

    // "panoramas", "images", "videos", "audios", "pdf".
    static std::string_view subFolderFor(MediaKind kind);
    // The kind's folder inside the project.
    static std::filesystem::path folderFor(MediaKind kind, const std::filesystem::path& projectFolder);
    // Lower-case extensions without the dot, in their fixed order.
    static std::vector<std::string> allowedExtensionsFor(MediaKind kind);
    // The extensions sorted, with dots, joined by ", ": ".jpeg, .jpg, .png".
    static std::string allowedLabelFor(MediaKind kind);
    // The label of the kind's file-type group in an open dialog: "Images", …
    static std::string_view pickerLabelFor(MediaKind kind);

    // The extension of a base name with its dot, or "" when it has none: the
    // part from the last "." on, unless that dot is the first character.
    static std::string extensionOf(std::string_view baseName);
    // True when the file's extension, lower-cased, is one the kind accepts.
    static bool accepts(MediaKind kind, const std::filesystem::path& file);

    // The kind's files (absolute paths), sorted by lower-cased base name.
    // Creates the kind's folder when it is missing.
    static std::vector<std::filesystem::path> listFiles(MediaKind kind,
                                                        const std::filesystem::path& projectFolder);

    // Copies `source` into the kind's folder under a free name ("hall (1).jpg"
    // when hall.jpg is taken) and returns that base name. The copy streams in
    // chunks and appears under its name only once complete and flushed, so a
    // failed copy leaves nothing behind. Does not check the extension.
    static std::string copyIntoProject(MediaKind kind, const std::filesystem::path& projectFolder,
                                       const std::filesystem::path& source);

    struct CopyCallbacks {
        // Before file `number` (from 1) of `count` starts copying.
        std::function<void(std::size_t number, std::size_t count, const std::filesystem::path& source)>
            starting;
        // After file `number` is stored under `storedName`.
        std::function<void(std::size_t number, const std::string& storedName)> copied;
    };
    // Copies the files one after another and returns their stored names in
    // order. Stops at the first failure by throwing; the files reported as
    // copied until then stay in the project.
    static std::vector<std::string> copyAllIntoProject(MediaKind kind,
                                                       const std::filesystem::path& projectFolder,
                                                       const std::vector<std::filesystem::path>& sources,
                                                       const CopyCallbacks& callbacks = {});

    // The hotspot icons the tour template puts in every new project's images
    // folder. They are the tour's, not the user's pictures: screens that offer
    // the user's images leave them out and show them apart.
    static constexpr std::array<std::string_view, 5> templateIconNames{"arrow.png", "default.png", "info.png",
                                                                       "media.png", "pin.png"};
    // Whether the file is one of those icons: a file of the images folder
    // under one of their names (exactly; "Pin.png" or "pin (1).png" is the
    // user's own).
    static bool isTemplateIcon(MediaKind kind, const std::filesystem::path& file);
    // The kind's files as listFiles gives them, without the template's icons.
    static std::vector<std::filesystem::path> listUserFiles(MediaKind kind,
                                                            const std::filesystem::path& projectFolder);
    // The kind's files as listFiles gives them, the user's own apart from the
    // template's icons (each in listing order).
    struct SplitListing {
        std::vector<std::filesystem::path> userFiles;
        std::vector<std::filesystem::path> templateIcons;
    };
    static SplitListing listFilesApart(MediaKind kind, const std::filesystem::path& projectFolder);

    // Deletes the file; a file that is already gone is no error.
    static void deleteFile(const std::filesystem::path& file);

  private:
    // A base name no entry of `directory` has yet: the wanted name, else
    // "stem (1).ext", "stem (2).ext", …
    static std::string uniqueFileName(const std::filesystem::path& directory, const std::string& wantedName);
};

} // namespace kivra
