/*
 * Checks moving a project file to the user's trash and bringing it back. The tests cover where the
 * trash lives (XDG_DATA_HOME, else HOME/.local/share), how a clashing name gets a counter, and the
 * fallback to a hidden folder inside the project when no home trash can be used. They also check
 * that restoring never replaces an existing file. An Environment object swaps HOME and
 * XDG_DATA_HOME for one test and puts them back when it is destroyed, so each test creates it
 * before calling Trash. The last two tests go through UndoHistory::Action::moveToTrash, so a
 * removed file is undone and redone within the same step as the document write made in that
 * action.
 */
#include "core/project/kvr_service.h"
#include "core/project/undo_history.h"
#include "core/util/error.h"
#include "core/util/trash.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>

using namespace kivra;
using kivra::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Points HOME and XDG_DATA_HOME somewhere for one test and puts them back.
class Environment {
  public:
    // The old values are read in the initializer list, before set runs, so the destructor has them
    // to put back.
    Environment(std::optional<fs::path> home, std::optional<fs::path> dataHome)
        : m_home(read("HOME")), m_dataHome(read("XDG_DATA_HOME"))
    {
        set("HOME", home);
        set("XDG_DATA_HOME", dataHome);
    }
    // A variable that was unset before the test is unset again rather than left empty.
    ~Environment()
    {
        set("HOME", m_home);
        set("XDG_DATA_HOME", m_dataHome);
    }

  private:
    static std::optional<fs::path> read(const char* name)
    {
        const char* value = std::getenv(name);
        // An unset variable becomes nullopt, which set later turns back into unsetenv, not an
        // empty value.
        return value ? std::optional<fs::path>(value) : std::nullopt;
    }
    static void set(const char* name, const std::optional<fs::path>& value)
    {
        // The last argument 1 makes setenv replace a value that is already there.
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::optional<fs::path> m_home;
    std::optional<fs::path> m_dataHome;
};

// Every regular file under `folder`, relative, with its text.
std::map<std::string, std::string> filesUnder(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    // Errors stop the walk instead of throwing, so a folder that does not exist gives an empty
    // map; the tests rely on this to check that a trash is empty.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            files[fs::relative(it->path(), folder).string()] = test::readText(it->path());
    return files;
}

} // namespace

// With HOME set and XDG_DATA_HOME unset, the trash is HOME/.local/share/Trash. The file goes to
// files/, and a .trashinfo under info/ records its original path, percent-encoded (the space in
// "hall 1.jpg" becomes %20), and its deletion date.
TEST(Trash, AFreshHomeGetsATrashWithTheFileAndWhereItCameFrom)
{
    TempDir home;
    TempDir project;
    const Environment env(home.path(), std::nullopt);
    test::writeText(project / "panoramas/hall 1.jpg", "hall");

    // The second argument is the project root; inProject false means the home trash took the file,
    // not the project's own folder.
    const TrashedFile trashed = Trash::moveToTrash(project / "panoramas/hall 1.jpg", project.path());

    EXPECT_FALSE(fs::exists(project / "panoramas/hall 1.jpg"));
    EXPECT_FALSE(trashed.inProject);
    const fs::path trash = home / ".local/share/Trash";
    EXPECT_EQ(trashed.trashed, trash / "files/hall 1.jpg");
    EXPECT_EQ(test::readText(trash / "files/hall 1.jpg"), "hall");
    const std::string info = test::readText(trash / "info/hall 1.jpg.trashinfo");
    // rfind from position 0 matches only at the start, so this checks the info text begins with
    // the header followed by Path=.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
    EXPECT_NE(info.find("/panoramas/hall%201.jpg\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos) << info;
    // Nothing lands in the folder the process runs in, nor in the project.
    EXPECT_FALSE(fs::exists(fs::current_path() / "files"));
    EXPECT_FALSE(fs::exists(project / std::string(projectTrashFolderName)));

    // restore takes the TrashedFile returned above; it moves the file back and removes both the
    // trashed copy and its info file.
    Trash::restore(trashed);
    EXPECT_EQ(test::readText(project / "panoramas/hall 1.jpg"), "hall");
    EXPECT_FALSE(fs::exists(trash / "files/hall 1.jpg"));
    EXPECT_FALSE(fs::exists(trash / "info/hall 1.jpg.trashinfo"));
}

// When XDG_DATA_HOME is set, Trash sits directly under it. A second "a.png" is stored as
// "a.2.png", with the counter before the extension, and its info file takes the new name.
TEST(Trash, XdgDataHomeIsTheTrashsHomeAndNamesNeverCollide)
{
    TempDir home;
    TempDir project;
    const Environment env(home.path(), home / "data");
    test::writeText(project / "images/a.png", "first");
    const TrashedFile first = Trash::moveToTrash(project / "images/a.png", project.path());
    test::writeText(project / "images/a.png", "second");
    const TrashedFile second = Trash::moveToTrash(project / "images/a.png", project.path());

    EXPECT_EQ(first.trashed, home / "data/Trash/files/a.png");
    EXPECT_EQ(second.trashed, home / "data/Trash/files/a.2.png");
    EXPECT_EQ(test::readText(first.trashed), "first");
    EXPECT_EQ(test::readText(second.trashed), "second");
    EXPECT_TRUE(fs::exists(home / "data/Trash/info/a.2.png.trashinfo"));
}

TEST(Trash, WithoutAUsableTrashTheFileStaysHiddenInsideTheProject)
{
    TempDir project;
    TempDir home;
    test::writeText(project / "videos/clip.mp4", "clip");
    // A home whose trash cannot be made (a file stands where its folder would be), and no home at all.
    test::writeText(home / ".local/share/Trash", "not a folder");
    // The first pass uses a home whose trash path is blocked by a plain file, and the second has
    // HOME unset. Because each pass restores the file at its end, the second pass trashes it again
    // from its original place.
    for (const std::optional<fs::path>& homePath : {std::optional<fs::path>(home.path()), std::optional<fs::path>()}) {
        SCOPED_TRACE(homePath ? "unusable home trash" : "no home");
        const Environment env(homePath, std::nullopt);
        const TrashedFile trashed = Trash::moveToTrash(project / "videos/clip.mp4", project.path());
        EXPECT_TRUE(trashed.inProject);
        EXPECT_EQ(trashed.trashed, project / ".kivra-trash/clip.mp4");
        EXPECT_EQ(filesUnder(project / ".kivra-trash"), (std::map<std::string, std::string>{{"clip.mp4", "clip"}}));
        // isInProjectTrash is given a project-relative path, here ".kivra-trash/clip.mp4".
        EXPECT_TRUE(Trash::isInProjectTrash(fs::relative(trashed.trashed, project.path())));
        EXPECT_FALSE(fs::exists(fs::current_path() / "files"));
        Trash::restore(trashed);
        EXPECT_EQ(test::readText(project / "videos/clip.mp4"), "clip");
    }
}

// restore throws Error naming the file in quotes rather than replace a file that reappeared; both
// the new file and the trashed copy stay. Once the trashed copy has been deleted, restore throws
// again and creates nothing.
TEST(Trash, RestoringNeverReplacesAFileAndSaysWhatIsMissing)
{
    TempDir home;
    TempDir project;
    const Environment env(home.path(), std::nullopt);
    test::writeText(project / "audio/a.mp3", "old");
    const TrashedFile trashed = Trash::moveToTrash(project / "audio/a.mp3", project.path());

    test::writeText(project / "audio/a.mp3", "new");
    try {
        Trash::restore(trashed);
        FAIL() << "a file of the same name was replaced";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("\"a.mp3\""), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::readText(project / "audio/a.mp3"), "new");
    EXPECT_EQ(test::readText(trashed.trashed), "old");

    fs::remove(project / "audio/a.mp3");
    fs::remove(trashed.trashed); // the user emptied the trash
    EXPECT_THROW(Trash::restore(trashed), Error);
    EXPECT_FALSE(fs::exists(project / "audio/a.mp3"));
}

// Within one Action, the document write and the file moved to the trash form a single step. Undo
// brings back both the file and the document's exact text and leaves the home trash empty. Redo
// removes the entry again and trashes the file under its plain name.
TEST(UndoHistoryFiles, UndoOfARemovalBringsTheFileBackAndRedoRemovesItAgain)
{
    TempDir home;
    TempDir project;
    const Environment env(home.path(), std::nullopt);
    test::writeText(project / "panoramas/hall.jpg", "hall");
    test::writeText(project / "panoramas/yard.jpg", "yard");
    KvrService::addPanorama(project.path(), "hall.jpg");
    KvrService::addPanorama(project.path(), "yard.jpg");
    const std::string listed = test::readText(project / "KVRProject.kvr");

    auto history = std::make_shared<UndoHistory>(project.path());
    {
        UndoHistory::Action action(history, "remove panorama \"yard.jpg\"");
        KvrService::removePanorama(project.path(), "yard.jpg");
        // The file is trashed through the action rather than through Trash directly, so the step
        // knows which file to bring back or remove.
        action.moveToTrash(project / "panoramas/yard.jpg");
    }
    ASSERT_EQ(history->undoCount(), 1u); // the entry and its file are one step
    EXPECT_FALSE(fs::exists(project / "panoramas/yard.jpg"));

    const UndoHistory::Result undone = history->undo();
    EXPECT_EQ(undone.status, UndoHistory::Status::done);
    // Result.files lists the media files that the step put back or removed.
    EXPECT_EQ(undone.files, std::vector<fs::path>{project / "panoramas/yard.jpg"});
    EXPECT_TRUE(undone.fileProblems.empty());
    EXPECT_EQ(test::readText(project / "panoramas/yard.jpg"), "yard");
    EXPECT_EQ(test::readText(project / "KVRProject.kvr"), listed);
    EXPECT_TRUE(filesUnder(home / ".local/share/Trash").empty());

    const UndoHistory::Result redone = history->redo();
    EXPECT_EQ(redone.status, UndoHistory::Status::done);
    EXPECT_EQ(redone.files, std::vector<fs::path>{project / "panoramas/yard.jpg"});
    EXPECT_FALSE(fs::exists(project / "panoramas/yard.jpg"));
    EXPECT_EQ(test::readText(home / ".local/share/Trash/files/yard.jpg"), "yard");
    // The project had two panoramas; after the redo it lists one again.
    EXPECT_EQ(KvrService::read(project.path())->at("panoramas").size(), 1u);

    // And back once more: the redone removal is undone from where the redo put it.
    EXPECT_EQ(history->undo().files.size(), 1u);
    EXPECT_EQ(test::readText(project / "panoramas/yard.jpg"), "yard");
}

// With HOME unset the file goes to the project's hidden folder. A step that only trashes a file
// still counts as one step, and undoing it leaves the document text alone.
TEST(UndoHistoryFiles, ARemovalThatWritesNoDocumentIsAStepOfItsOwn)
{
    TempDir home;
    TempDir project;
    const Environment env(std::nullopt, std::nullopt); // no trash: the project's hidden folder
    test::writeText(project / "panoramas/hall.jpg", "hall");
    KvrService::addPanorama(project.path(), "hall.jpg");
    test::writeText(project / "images/photo.png", "photo");
    auto history = std::make_shared<UndoHistory>(project.path());
    KvrService::addPanorama(project.path(), "other.jpg"); // outside any action: no step
    {
        UndoHistory::Action action(history, "remove image \"photo.png\"");
        action.moveToTrash(project / "images/photo.png");
    }
    ASSERT_EQ(history->undoCount(), 1u);
    EXPECT_EQ(history->undoLabel(), "remove image \"photo.png\"");
    EXPECT_EQ(filesUnder(project / ".kivra-trash"), (std::map<std::string, std::string>{{"photo.png", "photo"}}));

    const std::string document = test::readText(project / "KVRProject.kvr");
    const auto undone = history->undo();
    EXPECT_EQ(undone.status, UndoHistory::Status::done);
    EXPECT_EQ(test::readText(project / "images/photo.png"), "photo");
    EXPECT_EQ(test::readText(project / "KVRProject.kvr"), document); // the document is left alone
    EXPECT_TRUE(filesUnder(project / ".kivra-trash").empty());

    // A file of that name added meanwhile is never replaced: the undo says so and keeps both.
    history->redo();
    // A new file now stands where the undo would put photo.png back.
    test::writeText(project / "images/photo.png", "another");
    const auto refused = history->undo();
    // A file that cannot come back does not fail the step: the status is still done, and the
    // refusal appears in fileProblems naming the file. The trashed copy stays in the hidden
    // folder.
    EXPECT_EQ(refused.status, UndoHistory::Status::done);
    ASSERT_EQ(refused.fileProblems.size(), 1u);
    EXPECT_NE(refused.fileProblems[0].find("\"photo.png\""), std::string::npos);
    EXPECT_EQ(test::readText(project / "images/photo.png"), "another");
    EXPECT_EQ(filesUnder(project / ".kivra-trash"), (std::map<std::string, std::string>{{"photo.png", "photo"}}));
}
