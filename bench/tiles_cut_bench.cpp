// Cutting one panorama into its cube-map tile pyramid, against `vips dzsave` of
// the same photo (flat tiles, no remapping: the floor on this machine), in the
// same run: the two alternate, RUNS times each (5 unless set), and the medians of
// time and peak memory (the child process's maximum resident size) are compared.
// With --large it also cuts a generated 30000 x 15000 photo and says whether the
// cut stayed within 2 GiB. BEFORE=<program> adds a third contender, run the same
// way: an earlier build of this bench (it cuts with `--cut-only`).
//
//   kivra_bench_tiles_cut [--large] [photo.jpg]  (default: a generated 16384 x 8192 JPEG)
//   kivra_bench_tiles_cut --cut-only PHOTO OUT   (used by the bench itself)
#include "core/publish/panorama_tiles.h"
#include "core/util/file_io.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Wall seconds are measured from before the fork to after the reap. peakKiB is the child's maximum
// resident size as wait4 reports it, and status is the raw wait status, not the exit code.
struct Run {
    double seconds = 0;
    long peakKiB = 0;
    int status = 0;
};

Run runChild(const std::vector<std::string>& args)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execvp looks the program up on PATH. If the exec fails, the child leaves through _exit
        // with code 127 so it does not flush stdio buffers copied from the parent.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 blocks for this child alone, and its rusage covers only that child. A child that exits
    // with code 1 shows up as status 256.
    wait4(pid, &status, 0, &usage);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakKiB = usage.ru_maxrss;
    r.status = status;
    return r;
}

// Numbers as text without the C library's locale.
std::string fixed(double v, int digits)
{
    char buf[64];
    // to_chars ignores the locale, so fixed(1.234, 2) always gives "1.23" with a dot.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    return std::string(buf, r.ptr);
}

std::string padded(const std::string& s, std::size_t width)
{
    // Pads on the left: padded("1.23", 7) gives "   1.23". A string already at the width or longer
    // comes back unchanged.
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// A photo-like test picture of width x width/2: smooth noise, so it compresses like a photo.
bool makePhoto(const fs::path& work, int width, const fs::path& photo)
{
    const auto f = [&](const char* n) { return (work / n).string(); };
    // For width 16384, the noise is drawn at 2048 × 1024, enlarged eightfold to 16384 × 8192, cast
    // to 8 bits, joined into three identical bands and saved at quality 85. The && chain stops at
    // the first step that fails.
    const std::string make = "vips gaussnoise " + f("n.v") + " " + std::to_string(width / 8) + " " +
                             std::to_string(width / 16) + " --sigma 60 --mean 128 && "
                             "vips resize " + f("n.v") + " " + f("b.v") + " 8 && "
                             "vips cast " + f("b.v") + " " + f("c.v") + " uchar && "
                             "vips bandjoin \"" + f("c.v") + " " + f("c.v") + " " + f("c.v") + "\" " + f("d.v") + " && "
                             "vips jpegsave " + f("d.v") + " " + photo.string() + " --Q 85";
    const bool ok = std::system(make.c_str()) == 0;
    // The intermediate files are deleted whether or not the chain succeeded.
    for (const char* n : {"n.v", "b.v", "c.v", "d.v"})
        fs::remove(work / n);
    return ok;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // An empty list gives 0. An even count averages the two middle values, so {1, 2, 3, 4} gives
    // 2.5.
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::uintmax_t folderBytes(const fs::path& dir)
{
    std::uintmax_t total = 0;
    std::error_code ec;
    // A folder that cannot be opened is counted as 0 bytes instead of throwing an error.
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file(ec))
            total += e.file_size(ec);
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    // Child mode, started by runChild: it only cuts, so the parent's wait4 measures the time and
    // peak memory of the cut alone.
    if (argc == 4 && std::string(argv[1]) == "--cut-only") {
        try {
            const auto start = std::chrono::steady_clock::now();
            kivra::PanoramaTileService::cut(argv[2], argv[3], [&](double done) {
                // With KIVRA_BENCH_FACES set, each progress call prints int(done × 6): done = 0.5
                // prints face 3. The callback returns true on every call.
                if (std::getenv("KIVRA_BENCH_FACES"))
                    std::cerr << "face " << int(done * 6) << " starts at "
                              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
                              << " s\n";
                return true;
            });
            return 0;
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            return 1;
        }
    }
    bool large = false;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--large")
            large = true;
        else
            rest.emplace_back(argv[i]);
    }
    // The process id in the name keeps two benchmarks running at once from sharing a folder.
    const fs::path work = fs::temp_directory_path() / ("kivra-tiles-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    fs::path photo;
    if (!rest.empty()) {
        photo = rest.front();
    } else {
        photo = work / "pano16k.jpg";
        if (!makePhoto(work, 16384, photo)) {
            std::cerr << "could not make the test photo (is vips installed?)\n";
            return 1;
        }
    }
    const auto [w, h] = kivra::PanoramaTileService::photoSize(photo);
    std::cout << "photo: " << photo.string() << " (" << w << " x " << h << ", " << fs::file_size(photo) / 1024
              << " KiB)\n";

    // Warm the page cache so every run reads the file from memory.
    runChild({"cp", photo.string(), "/dev/null"});

    int runs = 5;
    // A value that atoi cannot read gives 0, which is raised to 1 run.
    if (const char* r = std::getenv("RUNS"))
        runs = std::max(1, std::atoi(r));
    // command builds the child's argv for an output path. written keeps only the size produced by
    // the last run.
    struct Contender {
        std::string name;
        std::function<std::vector<std::string>(const fs::path& out)> command;
        fs::path out;
        std::vector<double> seconds, peakMiB;
        std::uintmax_t written = 0;
    };
    std::vector<Contender> contenders;
    // dzsave writes its tiles under out + "_files" and an out + ".dzi" file beside them, which the
    // loop below measures and deletes.
    contenders.push_back({"vips dzsave (flat)", [&](const fs::path& out) {
                              return std::vector<std::string>{"vips", "dzsave", photo.string(), out.string(),
                                                              "--tile-size", "512", "--overlap", "1", "--suffix",
                                                              ".jpg[Q=85,strip]"};
                          },
                          work / "dz", {}, {}, 0});
    // /proc/self/exe reruns this same program in --cut-only mode.
    contenders.push_back({"kivra cube tiles", [&](const fs::path& out) {
                              return std::vector<std::string>{"/proc/self/exe", "--cut-only", photo.string(),
                                                              out.string()};
                          },
                          work / "cube", {}, {}, 0});
    if (const char* before = std::getenv("BEFORE"))
        contenders.push_back({"kivra before", [&, program = std::string(before)](const fs::path& out) {
                                  return std::vector<std::string>{program, "--cut-only", photo.string(), out.string()};
                              },
                              work / "before", {}, {}, 0});
    // Each round runs every contender once, in order, so changes in machine load fall on all of
    // them alike.
    for (int run = 0; run < runs; ++run) {
        for (auto& c : contenders) {
            const Run r = runChild(c.command(c.out));
            if (r.status != 0) {
                std::cerr << c.name << " failed (" << r.status << ")\n";
                return 1;
            }
            c.seconds.push_back(r.seconds);
            c.peakMiB.push_back(r.peakKiB / 1024.0);
            // A name starting with "vips" selects dzsave's _files folder. The cube cutters write
            // into out itself.
            const fs::path files = c.name.rfind("vips", 0) == 0 ? fs::path(c.out.string() + "_files") : c.out;
            c.written = folderBytes(files);
            // Output is deleted after each run so the next run starts from an empty folder.
            // Removing a .dzi that does not exist does nothing.
            fs::remove_all(files);
            fs::remove(c.out.string() + ".dzi");
        }
    }
    std::cout << "medians of " << runs << " runs each, alternating:\n";
    // The first contender, dzsave, is the reference that every ratio divides by.
    const Contender& floor = contenders.front();
    for (const auto& c : contenders) {
        // Time and peak memory are medians taken separately, so the two figures can come from
        // different runs.
        const double t = median(c.seconds), m = median(c.peakMiB);
        std::cout << padded(c.name, 20) << ":" << padded(fixed(t, 2), 7) << " s  peak " << padded(fixed(m, 1), 7)
                  << " MiB  " << padded(fixed(c.written / 1048576.0, 1), 6) << " MiB written";
        if (&c != &floor)
            std::cout << "   ratio to dzsave: time " << fixed(t / median(floor.seconds), 2) << ", peak memory "
                      << fixed(m / median(floor.peakMiB), 2);
        std::cout << "\n";
    }

    if (large) {
        // Cutting must never need the whole decoded photo in memory: a 30000 x 15000 photo
        // (1.3 GB decoded) must be cut within 2 GiB.
        const fs::path big = work / "pano30k.jpg";
        if (!makePhoto(work, 30000, big)) {
            std::cerr << "could not make the 30000 x 15000 photo\n";
            return 1;
        }
        runChild({"cp", big.string(), "/dev/null"});
        const Run r = runChild({"/proc/self/exe", "--cut-only", big.string(), (work / "cube30k").string()});
        if (r.status != 0) {
            std::cerr << "the cut of the 30000 x 15000 photo failed (" << r.status << ")\n";
            return 1;
        }
        // 2048 MiB is 2 GiB, so a peak of 1536 MiB prints 0.75 and "(within)".
        const double peakMiB = r.peakKiB / 1024.0;
        std::cout << "30000 x 15000: cut in " << fixed(r.seconds, 1) << " s, peak " << fixed(peakMiB, 1)
                  << " MiB = " << fixed(peakMiB / 2048.0, 2) << " of 2 GiB"
                  << (peakMiB <= 2048.0 ? " (within)" : " (OVER)") << "\n";
    }
    // Generated photos are deleted along with the folder. A photo passed on the command line lies
    // outside it and is left alone.
    fs::remove_all(work);
    return 0;
}
