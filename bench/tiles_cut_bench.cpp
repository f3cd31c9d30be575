// Cutting one panorama into its cube-map tile pyramid, against `vips dzsave` of
// the same photo (flat tiles, no remapping: the floor on this machine), in the
// same run. Peak memory of each is the child process's maximum resident size.
//
//   kivra_bench_tiles_cut [photo.jpg]      (default: a generated 16384 x 8192 JPEG)
//   kivra_bench_tiles_cut --cut-only PHOTO OUT   (used by the bench itself)
#include "core/services/panorama_tiles.h"
#include "core/util/file_io.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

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
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakKiB = usage.ru_maxrss;
    r.status = status;
    return r;
}

std::uintmax_t folderBytes(const fs::path& dir)
{
    std::uintmax_t total = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file(ec))
            total += e.file_size(ec);
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--cut-only") {
        try {
            kivra::PanoramaTileService::cut(argv[2], argv[3]);
            return 0;
        } catch (const std::exception& e) {
            std::cerr << e.what() << "\n";
            return 1;
        }
    }
    const fs::path work = fs::temp_directory_path() / ("kivra-tiles-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    fs::path photo;
    if (argc >= 2) {
        photo = argv[1];
    } else {
        // A photo-like test picture: smooth noise, so it compresses like a photo.
        photo = work / "pano16k.jpg";
        const std::string make = "vips gaussnoise " + (work / "n.v").string() + " 2048 1024 --sigma 60 --mean 128 && "
                                 "vips resize " + (work / "n.v").string() + " " + (work / "b.v").string() + " 8 && "
                                 "vips cast " + (work / "b.v").string() + " " + (work / "c.v").string() + " uchar && "
                                 "vips bandjoin \"" + (work / "c.v").string() + " " + (work / "c.v").string() + " " +
                                 (work / "c.v").string() + "\" " + (work / "d.v").string() + " && "
                                 "vips jpegsave " + (work / "d.v").string() + " " + photo.string() + " --Q 85";
        if (std::system(make.c_str()) != 0) {
            std::cerr << "could not make the test photo (is vips installed?)\n";
            return 1;
        }
        for (const char* f : {"n.v", "b.v", "c.v", "d.v"})
            fs::remove(work / f);
    }
    const auto [w, h] = kivra::PanoramaTileService::photoSize(photo);
    std::cout << "photo: " << photo.string() << " (" << w << " x " << h << ", " << fs::file_size(photo) / 1024
              << " KiB)\n";

    // Warm the page cache so both read the file from memory.
    runChild({"cp", photo.string(), "/dev/null"});

    const fs::path dz = work / "dz";
    const Run floor = runChild({"vips", "dzsave", photo.string(), dz.string(), "--tile-size", "512", "--overlap",
                                "1", "--suffix", ".jpg[Q=85,strip]"});
    const fs::path cube = work / "cube";
    const Run ours = runChild({"/proc/self/exe", "--cut-only", photo.string(), cube.string()});
    if (floor.status != 0 || ours.status != 0) {
        std::cerr << "a run failed (dzsave " << floor.status << ", cut " << ours.status << ")\n";
        return 1;
    }
    std::printf("vips dzsave (flat):  %6.2f s  peak %7.1f MiB  %7.1f MiB written\n", floor.seconds,
                floor.peakKiB / 1024.0, folderBytes(dz.string() + "_files") / 1048576.0);
    std::printf("kivra cube tiles:    %6.2f s  peak %7.1f MiB  %7.1f MiB written\n", ours.seconds,
                ours.peakKiB / 1024.0, folderBytes(cube) / 1048576.0);
    std::printf("ratio (cube / dzsave): time %.2f, peak memory %.2f\n", ours.seconds / floor.seconds,
                double(ours.peakKiB) / double(floor.peakKiB));
    fs::remove_all(work);
    return 0;
}
