#pragma once
// Removing a project's files without losing them: a removed file goes to the
// user's trash, where the desktop's file manager shows it and can put it
// back, and Undo can bring it back to where it was.
//
// The trash is the freedesktop one of the user ($XDG_DATA_HOME/Trash, by
// default ~/.local/share/Trash; its files/ and info/ folders are made when
// missing, and each file gets its .trashinfo with the place it came from).
// Where that trash cannot take the file (no home, a read-only home, or the
// project on another file system than the home), the file goes to a hidden
// folder inside the project instead (projectTrashFolderName), which the tour,
// the export and the preview server never include. The file never lands
// anywhere else.
#include <filesystem>
#include <string>
#include <string_view>

namespace kivra {

// The hidden folder inside a project that holds removed files when the user's
// trash cannot.
inline constexpr std::string_view projectTrashFolderName = ".kivra-trash";

struct TrashedFile {
    std::filesystem::path original; // where the file was
    std::filesystem::path trashed;  // where it is now
    std::filesystem::path info;     // its .trashinfo in the user's trash, if it has one
    bool inProject = false;         // in the project's hidden trash folder
};

class Trash {
  public:
    // The user's trash folder (holding files/ and info/), or empty when the
    // environment names no home.
    static std::filesystem::path userTrashFolder();

    // Moves `file` (inside `projectFolder`) to the user's trash, or to the
    // project's hidden trash folder when the user's trash cannot take it.
    // Throws kivra::Error naming the file when neither can.
    static TrashedFile moveToTrash(const std::filesystem::path& file, const std::filesystem::path& projectFolder);

    // Puts a trashed file back where it was and forgets its .trashinfo.
    // Throws kivra::Error, leaving everything as it was, when the file is no
    // longer in the trash or another file now has its place.
    static void restore(const TrashedFile& file);

    // Whether a path relative to a project lies inside its hidden trash folder.
    static bool isInProjectTrash(const std::filesystem::path& relative);
};

} // namespace kivra
