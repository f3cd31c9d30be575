/*
 * Exports a project's tour to a folder or a zip archive. references lists every file the project
 * file and the built page name, each with a problem text when it cannot be exported, and plan
 * turns that into the exported file list: index.html, the player folder and every well-formed
 * reference, plus the media files nobody names as left out. exportTour checks the target, calls
 * TemplateUpgrader::upgradeIfNeeded and TourBuildService::build, plans, writes everything under a
 * hidden scratch name beside the target and only then renames it into place. Progress and
 * cancellation reach both writers through Options::progress, shared with the zip callbacks by a
 * ProgressState.
 */
#include "core/publish/tour_export_service.h"

#include "core/models/hotspot_action.h"
#include "core/models/project.h"
#include "core/project/kvr_service.h"
#include "core/project/project_media_service.h"
#include "core/publish/template_upgrader.h"
#include "core/publish/tour_build_service.h"
#include "core/util/error.h"
#include "core/util/file_io.h"
#include "core/util/text.h"
#include "core/util/media_name.h"
#include "core/util/writer_scratch.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <system_error>

#include <unistd.h>

namespace kivra {

namespace fs = std::filesystem;

namespace {

// Wraps the text in double quotes without escaping quotes inside it, so Door becomes "Door"; used
// only for the labels of user-facing messages.
std::string quotedText(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// "https:", "data:", "//host" and "/abs" address something that is not a file of the project.
bool isExternal(std::string_view target)
{
    if (startsWith(target, "/"))
        return true;
    const auto colon = target.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    const auto slash = target.find('/');
    if (slash != std::string_view::npos && slash < colon)
        return false;
    return std::all_of(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
               c == '-' || c == '.';
    });
}

// A name of the tour's writers that is not part of any tour: hidden files
// (temporary files of an interrupted write, lock files, desktop metadata).
bool isHiddenOrTemporary(const fs::path& name)
{
    // A path ending in a separator has an empty file name, which also counts as hidden here.
    const std::string text = name.filename().string();
    return text.empty() || text.front() == '.' || text.find(".tmp-") != std::string::npos ||
           text.ends_with(".tmp") || text.ends_with(".lock") || text.ends_with("~");
}

bool isInside(const fs::path& inner, const fs::path& outer)
{
    // Compares whole path components, so "/a/bc" is not inside "/a/b", while a path counts as
    // inside itself.
    auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return o == outer.end();
}

fs::path canonicalOrSelf(const fs::path& path)
{
    // weakly_canonical resolves links along the part of the path that exists; when it fails, the
    // absolute, lexically normalised path is used instead, without resolving links.
    std::error_code ec;
    fs::path result = fs::weakly_canonical(path, ec);
    if (ec)
        result = fs::absolute(path, ec).lexically_normal();
    // A trailing separator leaves an empty file name ("/x/y/"); dropping it gives "/x/y", so
    // comparisons and filename() behave as for the plain folder. The root itself is kept.
    if (result.has_filename() == false && result.has_parent_path() && result != result.root_path())
        result = result.parent_path();
    return result;
}

std::string percentDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs both hex digits inside the text; "%41%4" becomes "A%4". A pair that is not hex
        // leaves the % and what follows as written.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexDigitValue(text[i + 1]);
            const int low = hexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Collects references once per path, counting further users.
class ReferenceCollector {
  public:
    // m_root is resolved once so that every problemOf compares against the same canonical folder.
    explicit ReferenceCollector(const fs::path& folder) : m_folder(folder), m_root(canonicalOrSelf(folder)) {}

    // A file named in the project file by its name in a media folder ("hall.jpg").
    void addMedia(std::string_view mediaFolder, const std::string& name, const std::string& usedBy)
    {
        // The media name's own problem, when mediaNameProblem reports one, wins over anything
        // found on disk.
        add(std::string(mediaFolder) + "/" + name, usedBy, mediaNameProblem(name), false);
    }

    // A file named in the project file by its path ("images/map.png"); links and
    // addresses of the web are not files of the project.
    void addStored(const std::string& path, const std::string& usedBy)
    {
        if (path.empty() || isExternal(path))
            return;
        add(path, usedBy, mediaPathProblem(path), false);
    }

    // A file or folder the built page names ("tiles/hall-1a2b").
    void addBuilt(const std::string& path, const std::string& usedBy, bool folderExpected)
    {
        add(path, usedBy, projectPathProblem(path), folderExpected);
    }

    // Moves the list out, so a collector is taken once. The first user keeps its label and the
    // others are counted: a file used by three hotspots reads "icon of … and 2 more".
    std::vector<TourReference> take()
    {
        for (std::size_t i = 0; i < m_refs.size(); ++i) {
            if (m_extraUsers[i] == 1)
                m_refs[i].usedBy += " and 1 more";
            else if (m_extraUsers[i] > 1)
                m_refs[i].usedBy += " and " + std::to_string(m_extraUsers[i]) + " more";
        }
        return std::move(m_refs);
    }

  private:
    void add(const std::string& path, const std::string& usedBy,
             const std::optional<std::string>& nameProblem, bool folderExpected)
    {
        // A repeated path only raises the count of further users; its first label and problem
        // stay.
        if (auto it = m_index.find(path); it != m_index.end()) {
            ++m_extraUsers[it->second];
            return;
        }
        m_index.emplace(path, m_refs.size());
        m_refs.push_back({path, usedBy, nameProblem ? *nameProblem : problemOf(path, folderExpected)});
        m_extraUsers.push_back(0);
    }

    // What keeps a well-formed path from being exported.
    std::string problemOf(const std::string& path, bool folderExpected) const
    {
        // Checks in order: missing, wrong kind, then leading outside. fs::status follows links, so
        // a link to a file inside the project passes the kind check, and only the canonical
        // comparison rejects one that leads out. An empty string means no problem.
        const fs::path file = m_folder / fs::path(path);
        std::error_code ec;
        const auto status = fs::status(file, ec);
        if (ec || !fs::exists(status))
            return "is missing";
        if (folderExpected ? !fs::is_directory(status) : !fs::is_regular_file(status))
            return folderExpected ? "is not a folder" : "is not a file";
        if (!isInside(canonicalOrSelf(file), m_root))
            return "is a link to a place outside the project folder";
        return {};
    }

    fs::path m_folder;
    fs::path m_root;
    // Position of each path in m_refs, which keeps first-seen order; m_extraUsers runs parallel to
    // m_refs.
    std::map<std::string, std::size_t> m_index;
    std::vector<TourReference> m_refs;
    std::vector<std::size_t> m_extraUsers;
};

// The file an action loads: a panorama by its file name, other media by their stored path.
void addActionFile(ReferenceCollector& refs, HotspotActionType type, const std::string& target,
                   const std::string& usedBy)
{
    if (target.empty())
        return;
    switch (type) {
    case HotspotActionType::openPanorama: {
        // The player opens panoramas by file name, from the panoramas folder.
        const auto slash = target.rfind('/');
        const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
        if (!name.empty())
            refs.addMedia(panoramaFolderName, name, usedBy);
        return;
    }
    case HotspotActionType::showImage:
    case HotspotActionType::playVideo:
    case HotspotActionType::playAudio:
    case HotspotActionType::openPdf:
        refs.addStored(target, usedBy);
        return;
    // The remaining action types name no file of the project.
    default:
        return;
    }
}

std::string actionUser(HotspotActionType type, const std::string& owner)
{
    return quotedText(type.label()) + " action of " + owner;
}

// The plain files under `root`, a folder of the project `projectFolder`, as
// paths relative to the project. Links are never followed out of the project:
// inside the walk no link at all, and a root that is (or lies in) a link to
// elsewhere is not walked. False for such a root.
bool walkFiles(const fs::path& root, const fs::path& projectFolder, std::set<std::string>& into)
{
    std::error_code ec;
    // A root that is not a directory (or missing) adds nothing but is not a failure; only a root
    // that leaves the project returns false.
    if (!fs::is_directory(root, ec))
        return true;
    if (!staysInside(root, projectFolder))
        return false;
    // An error from the iterator ends the walk quietly, with whatever was collected so far kept.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (isHiddenOrTemporary(it->path())) {
            // Skipping the subtree of a hidden folder keeps its whole content out, not just the
            // folder entry.
            if (it->is_directory(ec))
                it.disable_recursion_pending();
            continue;
        }
        // Tested before is_regular_file, which follows links and would otherwise accept a link to
        // a file anywhere.
        if (it->is_symlink(ec)) {
            // Links could lead anywhere on the machine; the tour's own files are plain files.
            if (it->is_directory(ec))
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(ec))
            into.insert(it->path().lexically_relative(projectFolder).generic_string());
    }
    return true;
}

std::uintmax_t sizeOf(const fs::path& file)
{
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // An unreadable size counts as 0, so totals can come out smaller rather than stopping the
    // plan.
    return ec ? 0 : size;
}

std::string randomSuffix()
{
    // Ten hex digits drawn from random_device, so two exports by the same process to the same
    // target still get different scratch names.
    std::random_device device;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    std::string out;
    for (int i = 0; i < 10; ++i)
        out += "0123456789abcdef"[digit(device)];
    return out;
}

// Beside the target while an export runs: ".NAME.kivra-export-PID-RANDOM" (the
// export being written) and ".NAME.kivra-old-PID-RANDOM" (the earlier export it
// replaces, until the new one is in place); PID is the exporting process.
constexpr std::array<std::string_view, 2> scratchKinds = {"export", "old"};

std::string exportScratchName(const std::string& targetName, std::string_view kind)
{
    char pid[24];
    const auto end = std::to_chars(pid, pid + sizeof pid, static_cast<long>(::getpid())).ptr;
    // For target "tour", kind "export" and process 4242 this gives ".tour.kivra-export-4242-"
    // followed by the ten random digits; the leading dot also makes the name hidden.
    return "." + targetName + ".kivra-" + std::string(kind) + "-" + std::string(pid, end) + "-" +
           randomSuffix();
}

// The exporting process of a scratch name of `targetName`, or nothing.
std::optional<long> exportScratchPid(std::string_view name, const std::string& targetName)
{
    for (const std::string_view kind : scratchKinds) {
        const std::string prefix = "." + targetName + ".kivra-" + std::string(kind) + "-";
        if (!startsWith(name, prefix))
            continue;
        const std::string_view rest = name.substr(prefix.size());
        long pid = 0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        // The name must continue with a number, a dash and at least one further character:
        // ".tour.kivra-old-17-ab" gives 17, while ".tour.kivra-old-17" and ".tour.kivra-old-x-ab"
        // give nothing.
        if (ec != std::errc() || end == rest.data() || end == rest.data() + rest.size() || *end != '-' ||
            end + 1 == rest.data() + rest.size())
            return std::nullopt;
        return pid;
    }
    return std::nullopt;
}

// What exports to `targetName` in `parent` left behind when their process was
// killed; those of exports still running are kept.
void removeDeadExportScratch(const fs::path& parent, const std::string& targetName)
{
    std::error_code ec;
    std::vector<fs::path> doomed;
    // Names are gathered first and removed after the loop, so the directory is not changed while
    // it is being iterated.
    for (auto it = fs::directory_iterator(parent, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const auto pid = exportScratchPid(it->path().filename().string(), targetName);
        // Scratch whose process writerIsRunning reports as running belongs to a live export and
        // stays.
        if (pid && !writerIsRunning(*pid))
            doomed.push_back(it->path());
    }
    for (const auto& path : doomed) {
        std::error_code ignored;
        fs::remove_all(path, ignored); // a link goes, never what it leads to
    }
}

bool isCompressed(const std::string& path)
{
    // Only the extension of the last path component counts, lowercased, so "tiles/a.b/HALL.JPG"
    // gives ".jpg".
    const std::string ext = lowerAscii(ProjectMediaService::extensionOf(
        path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1)));
    // Formats that are already compressed; writeZip stores them as they are, since deflating them
    // gains little.
    static const std::set<std::string> packed = {".jpg", ".jpeg", ".png", ".webp", ".gif", ".mp4", ".webm",
                                                 ".mov", ".m4v", ".mp3", ".m4a", ".ogg", ".oga", ".opus",
                                                 ".aac", ".zip", ".avif", ".ktx2", ".pdf"};
    return packed.count(ext) > 0;
}

// Shared by both writers: total is the plan's byte count for progress, and cancelled carries a
// false from the progress callback of writeZip to the archive's cancel callback.
struct ProgressState {
    const TourExportService::Options* options = nullptr;
    std::uintmax_t total = 0;
    bool cancelled = false;
};

// Closes a stream on every exit; close() lets the writer check fclose's result, and the null
// afterwards keeps the destructor from closing twice.
class FileCloser {
  public:
    explicit FileCloser(std::FILE* file) : m_file(file) {}
    ~FileCloser()
    {
        if (m_file)
            std::fclose(m_file);
    }
    std::FILE* get() const { return m_file; }
    int close()
    {
        const int rc = std::fclose(m_file);
        m_file = nullptr;
        return rc;
    }

  private:
    std::FILE* m_file;
};

void writeFolder(const fs::path& projectFolder, const ExportPlan& plan, const fs::path& staging,
                 ProgressState& state)
{
    std::uintmax_t done = 0;
    // One 1 MiB buffer reused for every file; done counts bytes over all files, so progress runs
    // from 0 up to state.total.
    std::vector<char> buffer(1 << 20);
    for (const auto& entry : plan.files) {
        const fs::path from = projectFolder / fs::path(entry.path);
        const fs::path to = staging / fs::path(entry.path);
        std::error_code ec;
        fs::create_directories(to.parent_path(), ec);
        if (ec)
            throw Error("Cannot create the folder " + pathText(to.parent_path()) + ": " + ec.message());
        FileCloser in(std::fopen(from.c_str(), "rb"));
        if (!in.get())
            throw Error("Cannot read " + entry.path + " of the project.");
        FileCloser out(std::fopen(to.c_str(), "wb"));
        if (!out.get())
            throw Error("Cannot write " + pathText(to) + ".");
        for (;;) {
            const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in.get());
            if (n == 0) {
                if (std::ferror(in.get()))
                    throw Error("Cannot read " + entry.path + " of the project.");
                break;
            }
            if (std::fwrite(buffer.data(), 1, n, out.get()) != n)
                throw Error("Cannot write " + pathText(to) + " (is the disk full?).");
            done += n;
            // A progress callback returning false throws, and exportTour's catch removes the
            // partly written staging folder.
            if (state.options->progress && !state.options->progress(done, state.total))
                throw Error("Export cancelled.");
        }
        // Buffered data is written at fclose, so a full disk can show up only here.
        if (out.close() != 0)
            throw Error("Cannot write " + pathText(to) + " (is the disk full?).");
    }
}

void writeZip(const fs::path& projectFolder, const ExportPlan& plan, const fs::path& staging,
              ProgressState& state)
{
    int errorCode = 0;
    // ZIP_EXCL makes zip_open fail rather than reuse a file already at the staging name.
    zip_t* archive = zip_open(staging.c_str(), ZIP_CREATE | ZIP_EXCL, &errorCode);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        const std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw Error("Cannot create the archive " + pathText(staging) + ": " + message);
    }
    // Discards the archive, so no partial file is written by libzip, and throws with the archive's
    // error text.
    auto fail = [&](const std::string& what) {
        const std::string message = zip_strerror(archive);
        zip_discard(archive);
        throw Error(what + ": " + message);
    };
    for (const auto& entry : plan.files) {
        const fs::path from = projectFolder / fs::path(entry.path);
        // Files are only queued here; libzip reads and writes them during zip_close, which is why
        // progress and cancellation are registered afterwards.
        zip_source_t* source = zip_source_file(archive, from.c_str(), 0, 0);
        if (!source)
            fail("Cannot read " + entry.path + " of the project");
        const zip_int64_t index = zip_file_add(archive, entry.path.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source that zip_file_add refused is still owned by the caller and freed here;
            // accepted sources belong to the archive.
            zip_source_free(source);
            fail("Cannot add " + entry.path + " to the archive");
        }
        if (isCompressed(entry.path))
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // Called by libzip with a fraction; scaled by state.total it is shown as an approximate byte
    // count. A false from Options::progress only marks the state, and the cancel callback then
    // returns 1 so zip_close stops.
    zip_register_progress_callback_with_state(
        archive, 0.001,
        [](zip_t*, double fraction, void* data) {
            auto* s = static_cast<ProgressState*>(data);
            if (s->options->progress &&
                !s->options->progress(static_cast<std::uintmax_t>(fraction * static_cast<double>(s->total)),
                                      s->total))
                s->cancelled = true;
        },
        nullptr, &state);
    zip_register_cancel_callback_with_state(
        archive, [](zip_t*, void* data) { return static_cast<ProgressState*>(data)->cancelled ? 1 : 0; }, nullptr,
        &state);
    // After a failed close the archive is still open, so it is discarded either as a cancellation
    // or through fail.
    if (zip_close(archive) != 0) {
        if (state.cancelled) {
            zip_discard(archive);
            throw Error("Export cancelled.");
        }
        fail("Cannot write the archive " + pathText(staging));
    }
}

} // namespace

// Sum of the sizes recorded by plan; files whose size could not be read add 0.
std::uintmax_t ExportPlan::totalBytes() const
{
    std::uintmax_t sum = 0;
    for (const auto& f : files)
        sum += f.size;
    return sum;
}

// Bytes of the media files that plan found in the media folders but that are not exported.
std::uintmax_t ExportPlan::leftOutBytes() const
{
    std::uintmax_t sum = 0;
    for (const auto& f : leftOut)
        sum += f.size;
    return sum;
}

const std::vector<std::string>& TourExportService::playerFolders()
{
    // Folders copied whole with the page; only "lib" here.
    static const std::vector<std::string> folders = {"lib"};
    return folders;
}

std::vector<TourReference> TourExportService::references(const fs::path& folder)
{
    // What the project names is listed even where a member is damaged: the
    // export's own build says what stops the tour.
    const auto project = KvrService::load(folder, ProjectReading::lenient);
    if (!project)
        throw Error(TourBuildService::missingProjectError);
    // Hotspots name most of the files; ones that cannot be read leave the list unsure.
    for (const Panorama& panorama : project->panoramas)
        if (!panorama.file.empty() && !panorama.hotspotsProblem.empty())
            throw Error(panorama.hotspotsProblem);
    ReferenceCollector refs(folder);

    // Added first, so a file that is also the main panorama keeps "the main panorama" as its first
    // user.
    if (!project->settings.firstPanorama.empty())
        refs.addMedia(panoramaFolderName, project->settings.firstPanorama, "the main panorama");

    for (const Panorama& panorama : project->panoramas) {
        if (panorama.file.empty())
            continue;
        refs.addMedia(panoramaFolderName, panorama.file, "the tour's panorama list");
        for (const Hotspot& hotspot : panorama.hotspots) {
            const std::string owner = "hotspot " + quotedText(hotspot.title) + " on " + panorama.file;
            refs.addMedia(imageFolderName, hotspot.icon, "icon of " + owner);
            for (const HotspotAction& action : hotspot.typedActions())
                addActionFile(refs, action.type, action.target, actionUser(action.type, owner));
        }
    }

    if (const auto& map = project->tourMap; map && !map->image.empty()) {
        refs.addStored(map->image, "the tour map's picture");
        // Counts only pins with a picture, so the pin numbers in messages skip the pins left out.
        int number = 0;
        for (const TourMapHotspot& pin : map->hotspots) {
            if (pin.image.empty())
                continue; // the builder leaves such pins out
            ++number;
            const std::string owner = "tour map pin " + std::to_string(number);
            refs.addStored(pin.image, "picture of " + owner);
            if (!pin.destpano.empty())
                refs.addMedia(panoramaFolderName, pin.destpano, "destination of " + owner);
        }
    }

    for (const Scene3D& scene : project->scenes) {
        // Scenes without a name are labelled by their id.
        const std::string sceneLabel = "3D scene " + quotedText(scene.name.empty() ? scene.id : scene.name);
        for (const Scene3DObject& object : scene.objects) {
            const std::string owner = quotedText(object.name) + " in " + sceneLabel;
            if (object.materialType == "texture" && object.texture && !object.texture->empty())
                refs.addMedia(imageFolderName, *object.texture, "texture of " + owner);
            for (const Scene3DAction& action : object.actions)
                if (const auto type = action.actionType())
                    addActionFile(refs, *type, action.target, actionUser(*type, owner));
        }
        const Scene3DEnvironment& env = scene.environment;
        if (env.skyboxType == "panorama" && env.skyboxPanorama && !env.skyboxPanorama->empty())
            refs.addMedia(panoramaFolderName, *env.skyboxPanorama, "sky of " + sceneLabel);
    }

    // Files the build writes beside the page (tiles of large panoramas, the
    // panorama list's small pictures): whatever the built page names under them.
    std::error_code ec;
    const fs::path page = folder / "index.html";
    if (fs::is_regular_file(page, ec)) {
        const std::string text = readFile(page);
        // Matches "tiles/NAME" or "previews/NAME" when not preceded by a letter, digit, _, ., - or
        // /, so "lib/tiles/x" does not match. The name stops at a slash, quote, whitespace, ?, #
        // or brackets, and a following slash marks a folder: "tiles/hall/3/0.jpg" gives folder
        // "tiles/hall", "previews/my%20hall.jpg" the file "previews/my hall.jpg".
        static const std::regex builtPattern(R"((^|[^A-Za-z0-9_.\-/])(tiles|previews)/([^/'"`\\\s<>?#()]+)(/?))");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), builtPattern); it != std::sregex_iterator();
             ++it) {
            const std::string root = (*it)[2].str();
            const std::string name = percentDecoded((*it)[3].str());
            const bool isFolder = (*it)[4].length() > 0;
            refs.addBuilt(root + "/" + name, root + " named in index.html", isFolder);
        }
    }
    return refs.take();
}

std::vector<TourReference> TourExportService::missingReferences(const fs::path& folder)
{
    std::vector<TourReference> missing;
    // Keeps only references with a problem text, in the order references listed them.
    for (auto& ref : references(folder))
        if (!ref.problem.empty())
            missing.push_back(std::move(ref));
    return missing;
}

ExportPlan TourExportService::plan(const fs::path& folder)
{
    std::error_code ec;
    if (!fs::is_regular_file(folder / "index.html", ec))
        throw Error(TourBuildService::missingPageError);
    // A page that is a link leading out of the project is refused before anything else is planned.
    if (!staysInside(folder / "index.html", folder))
        throw Error("index.html: leads outside the project folder (through a link); it is not exported");

    ExportPlan plan;
    // A set keeps each path once and sorted; plan.files follows its order.
    std::set<std::string> files = {"index.html"};
    for (const auto& player : playerFolders())
        if (!walkFiles(folder / player, folder, files))
            plan.missing.push_back(
                {player, "the tour player's scripts", "is a link to a place outside the project folder"});
    for (auto& ref : references(folder)) {
        // References with a problem are reported in plan.missing and not exported.
        if (!ref.problem.empty()) {
            plan.missing.push_back(std::move(ref));
            continue;
        }
        const fs::path path = folder / fs::path(ref.path);
        // Built folders such as tile sets are walked for their plain files; everything else is
        // exported as the named file.
        if (fs::is_directory(path, ec))
            walkFiles(path, folder, files);
        else
            files.insert(ref.path);
    }
    for (const auto& name : files)
        plan.files.push_back({name, sizeOf(folder / fs::path(name))});

    for (const MediaKind kind : ProjectMediaService::kinds) {
        const fs::path dir = ProjectMediaService::folderFor(kind, folder);
        // Media folders that are absent or lead outside the project are not scanned for left-out
        // files.
        if (!fs::is_directory(dir, ec) || !staysInside(dir, folder))
            continue;
        std::set<std::string> unused;
        // Not recursive: only plain files directly in a media folder can be listed as left out.
        for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            if (isHiddenOrTemporary(it->path()) || !it->is_regular_file(ec) ||
                !staysInside(it->path(), folder))
                continue;
            const std::string rel = it->path().lexically_relative(folder).generic_string();
            if (!files.count(rel))
                unused.insert(rel);
        }
        for (const auto& name : unused)
            plan.leftOut.push_back({name, sizeOf(folder / fs::path(name))});
    }
    return plan;
}

bool TourExportService::isZipTarget(const fs::path& target)
{
    // Case-insensitive, so "Tour.ZIP" is an archive target too.
    return equalsIgnoringAsciiCase(target.extension().string(), ".zip");
}

void TourExportService::checkTarget(const fs::path& folder, const fs::path& target, bool force)
{
    if (target.empty())
        throw Error("No export target given.");
    const fs::path project = canonicalOrSelf(folder);
    const fs::path where = canonicalOrSelf(target);
    const std::string shown = pathText(where);
    // Compared after canonicalOrSelf, so "/" or a link to the home folder is caught as well.
    if (where == where.root_path())
        throw Error(shown + " is the root of the file system; export to a folder of its own.");
    if (const char* home = std::getenv("HOME"); home && *home && where == canonicalOrSelf(home))
        throw Error(shown + " is your home folder; export to a folder of its own.");
    // Also catches a target equal to the project folder, since a path counts as inside itself.
    if (isInside(where, project))
        throw Error(shown + " is inside the project folder; export to a place outside it.");
    if (isInside(project, where))
        throw Error(shown + " holds the project folder; export to a place outside it.");

    std::error_code ec;
    const auto status = fs::status(where, ec);
    // A target that does not exist yet needs no further check.
    if (!fs::exists(status))
        return;
    if (isZipTarget(where)) {
        if (fs::is_directory(status))
            throw Error(shown + " is a folder, not an archive.");
        if (!force)
            throw Error(shown + " already exists; use --force to replace it.");
        return;
    }
    if (!fs::is_directory(status))
        throw Error(shown + " is a file, not a folder.");
    // An existing empty folder is accepted without force.
    if (fs::directory_iterator(where, ec) == fs::directory_iterator())
        return;
    // A folder holding a project file is refused even with force.
    if (fs::exists(where / KvrService::fileName, ec))
        throw Error(shown + " is a Kivra project folder; export to a folder of its own.");
    if (!force)
        throw Error(shown + " is not empty; use --force to replace its contents.");
}

ExportPlan TourExportService::exportTour(const fs::path& folder, const fs::path& target, const Options& options)
{
    // Checked before the build, so a target that is refused leaves the project unchanged.
    checkTarget(folder, target, options.force);
    const fs::path where = canonicalOrSelf(target);

    TemplateUpgrader::upgradeIfNeeded(folder);
    // Rebuilt before planning, because the build writes the tiles and previews that references
    // finds named in the page.
    const TourBuildResult built = TourBuildService::build(folder);
    if (built.error)
        throw Error(*built.error);
    if (options.built)
        options.built();

    ExportPlan result = plan(folder);
    // state must stay alive until the writers return, since the zip callbacks hold its address.
    ProgressState state{&options, result.totalBytes(), false};

    std::error_code ec;
    const fs::path parent = where.parent_path();
    fs::create_directories(parent, ec);
    if (ec)
        throw Error("Cannot create the folder " + pathText(parent) + ": " + ec.message());
    const std::string name = where.filename().string();
    // Cleans only the scratch of exports to this same target name.
    removeDeadExportScratch(parent, name);
    const fs::path staging = parent / exportScratchName(name, "export");
    const bool zip = isZipTarget(where);
    try {
        if (zip) {
            writeZip(folder, result, staging, state);
        } else {
            fs::create_directory(staging, ec);
            if (ec)
                throw Error("Cannot create the folder " + pathText(staging) + ": " + ec.message());
            writeFolder(folder, result, staging, state);
        }
        // A final call reports completion; its return value no longer cancels anything.
        if (options.progress)
            options.progress(state.total, state.total);

        // For a zip target, rename replaces an existing archive in one step; a folder target that
        // does not exist yet is renamed into place directly.
        if (zip || !fs::exists(where, ec)) {
            fs::rename(staging, where, ec);
            if (ec)
                throw Error("Cannot put the export at " + pathText(where) + ": " + ec.message());
        } else {
            // Swap the old folder out and the new one in; the old one goes only once the new one is in place.
            const fs::path old = parent / exportScratchName(name, "old");
            // If the new folder cannot be moved in, the old one is moved back so the target still
            // holds the earlier export.
            fs::rename(where, old, ec);
            if (ec)
                throw Error("Cannot replace " + pathText(where) + ": " + ec.message());
            fs::rename(staging, where, ec);
            if (ec) {
                std::error_code ignored;
                fs::rename(old, where, ignored);
                throw Error("Cannot replace " + pathText(where) + ": " + ec.message());
            }
            // Errors while removing the old export are ignored: the new export is already in
            // place.
            fs::remove_all(old, ec);
        }
    } catch (...) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        throw;
    }
    return result;
}

std::string TourExportService::formatSize(std::uintmax_t bytes)
{
    auto integer = [](std::uintmax_t value) {
        char buffer[32];
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, end);
    };
    if (bytes < 1024)
        return integer(bytes) + " B";
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    std::uintmax_t unit = 1024;
    std::size_t index = 0;
    // Moves up a unit once the value would round to 1024.0 of the current one. 1536 bytes gives
    // (15360+512)/1024 = 15 tenths, "1.5 KB"; 1048550 bytes passes 1048576-51, so it reads "1.0
    // MB" instead of "1024.0 KB". TB is the largest unit.
    while (index + 1 < std::size(units) && bytes >= unit * 1024 - unit / 20) {
        unit *= 1024;
        ++index;
    }
    // Tenths rounded half up: value times ten plus half a unit, divided by the unit.
    const std::uintmax_t tenths = (bytes * 10 + unit / 2) / unit;
    return integer(tenths / 10) + "." + integer(tenths % 10) + " " + units[index];
}

} // namespace kivra
