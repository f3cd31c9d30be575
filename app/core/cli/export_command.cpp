/*
 * Runs the export and check commands on top of TourExportService. export separates the flags from
 * the two positional paths, makes both paths absolute and has the service write the tour. It then
 * sums up the written, left-out and missing files, listing the written and left-out ones only with
 * --verbose. check asks the service for every file the tour refers to and names those with a
 * problem. Missing files do not change export's exit code, but they make check exit with 1.
 */
#include "core/cli/export_command.h"

#include "core/publish/tour_export_service.h"
#include "core/util/file_io.h"

#include <filesystem>
#include <iostream>

namespace kivra::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* exportUsage =
    "Usage: kivra export <project-folder> <target-folder or target.zip> [--force] [--verbose]\n";
constexpr const char* checkUsage = "Usage: kivra check <project-folder>\n";

// Makes the path absolute and normal, and drops a trailing separator except from the root: "/a/b/"
// becomes "/a/b". The path as given is used when it cannot be made absolute.
fs::path absoluteFolder(const std::string& arg)
{
    std::error_code ec;
    fs::path folder = fs::absolute(fs::path(arg), ec);
    if (ec)
        folder = arg;
    folder = folder.lexically_normal();
    if (!folder.has_filename() && folder.has_parent_path() && folder != folder.root_path())
        folder = folder.parent_path();
    return folder;
}

// Names padded to one column, sizes after them.
void printEntries(const std::vector<ExportEntry>& entries)
{
    // The column is as wide as the longest path; each line is padded to that width plus 4 (two
    // spaces of indent, two of gap), e.g. with paths of 5 and 9 characters every size starts at
    // column 13.
    std::size_t width = 0;
    for (const auto& e : entries)
        width = std::max(width, e.path.size());
    for (const auto& e : entries) {
        std::string line = "  " + e.path;
        line.resize(width + 4, ' ');
        std::cout << line << TourExportService::formatSize(e.size) << "\n";
    }
}

void printMissing(const std::vector<TourReference>& missing, std::ostream& out)
{
    for (const auto& ref : missing)
        out << "warning: " << ref.path << " " << ref.problem << " (" << ref.usedBy << ")\n";
}

std::string fileCount(std::size_t n)
{
    // Singular only for exactly one: 0 gives "0 files".
    return std::to_string(n) + (n == 1 ? " file" : " files");
}

} // namespace

int runExportCommand(const std::vector<std::string>& args)
{
    std::vector<std::string> positional;
    bool force = false;
    bool verbose = false;
    for (const auto& arg : args) {
        if (arg == "--force" || arg == "-f") {
            force = true;
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (!arg.empty() && arg.front() == '-') {
            std::cerr << "kivra export: unknown option \"" << arg << "\"\n" << exportUsage;
            return 2;
        } else {
            positional.push_back(arg);
        }
    }
    // Exactly the project folder and the target are needed; the flags may stand anywhere among
    // them.
    if (positional.size() != 2) {
        std::cerr << exportUsage;
        return 2;
    }
    const fs::path folder = absoluteFolder(positional[0]);
    // The target is normalised like the project folder, so a trailing slash is dropped.
    const fs::path target = absoluteFolder(positional[1]);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        std::cerr << "kivra export: " << pathText(folder) << " is not a folder\n";
        return 1;
    }

    TourExportService::Options options;
    options.force = force;
    options.built = [] { std::cout << "Built the tour.\n"; };
    const ExportPlan plan = TourExportService::exportTour(folder, target, options);

    // A summary; the lists of files (a tour may have thousands) only when asked for.
    const char* listFollows = verbose ? ":\n" : ".\n";
    // A colon when the list follows (with --verbose), a full stop otherwise.
    std::cout << "Wrote " << fileCount(plan.files.size()) << " ("
              << TourExportService::formatSize(plan.totalBytes()) << ") to " << pathText(target)
              << listFollows;
    if (verbose)
        printEntries(plan.files);
    if (plan.leftOut.empty()) {
        std::cout << "Left out: nothing; the tour uses every media file of the project.\n";
    } else {
        std::cout << "Left out, not used by the tour: " << fileCount(plan.leftOut.size()) << " ("
                  << TourExportService::formatSize(plan.leftOutBytes()) << ")" << listFollows;
        if (verbose)
            printEntries(plan.leftOut);
    }
    if (plan.missing.empty()) {
        std::cout << "Missing: nothing; every file the tour refers to was exported.\n";
    } else {
        // Each missing file is a fault to mend, so they are always named.
        std::cerr << "Missing: the tour refers to " << fileCount(plan.missing.size())
                  << " that could not be exported; visitors will miss them:\n";
        // Missing files go to standard error and are always named, with or without --verbose.
        printMissing(plan.missing, std::cerr);
    }
    if (!verbose)
        std::cout << "(--verbose lists every file written and left out)\n";
    // Missing files are only warned about; the export still gives exit code 0.
    return 0;
}

int runCheckCommand(const std::vector<std::string>& args)
{
    // A single argument starting with "-" is treated as an option and refused with the usage, so a
    // folder whose name starts with "-" needs a "./" before it.
    if (args.size() != 1 || (!args[0].empty() && args[0].front() == '-')) {
        std::cerr << checkUsage;
        return 2;
    }
    const fs::path folder = absoluteFolder(args[0]);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        std::cerr << "kivra check: " << pathText(folder) << " is not a folder\n";
        return 1;
    }
    const auto refs = TourExportService::references(folder);
    std::vector<TourReference> missing;
    // A reference with a non-empty problem is one that is missing; an empty problem means the file
    // is present.
    for (const auto& ref : refs)
        if (!ref.problem.empty())
            missing.push_back(ref);
    if (missing.empty()) {
        // A single reference gets its own wording rather than "All 1 file".
        if (refs.size() == 1)
            std::cout << "The one file that the tour refers to is present.\n";
        else
            std::cout << "All " << fileCount(refs.size()) << " that the tour refers to are present.\n";
        return 0;
    }
    std::cout << fileCount(missing.size()) << " of " << refs.size() << " that the tour refers to "
              << (missing.size() == 1 ? "is" : "are") << " missing:\n";
    printMissing(missing, std::cout);
    // Exit code 1 tells scripts that at least one referenced file is missing.
    return 1;
}

} // namespace kivra::cli
