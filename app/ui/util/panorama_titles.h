#pragma once
// How panoramas are named where the user picks or sees one: by the title
// visitors see, with the file name beside it only where the title alone does
// not tell them apart (no title given, or two panoramas with the same title).
// What is stored stays the file name.
#include "core/models/project.h"

#include <QString>

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>


namespace kivra::ui {

struct PanoramaLabel {
    QString title;  // the panorama's displayTitle()
    QString detail; // the file name where it is needed to tell panoramas apart, else ""

    // One line: the file name alone when no title was given, "Title (file)"
    // when two titles are the same, else the title.
    QString oneLine() const;
};

class PanoramaTitles {
  public:
    PanoramaTitles() = default;
    // From the project's panorama list; files it does not list go by their name.
    explicit PanoramaTitles(const std::vector<Panorama>& panoramas);
    // The project's panorama list read leniently from `folder`; a project that
    // cannot be read names every panorama by its file.
    static PanoramaTitles read(const std::filesystem::path& folder);

    // The labels of `files` (file names such as "harbour.jpg") listed together.
    std::vector<PanoramaLabel> labels(const std::vector<std::string>& files) const;
    // The label of `file` among every panorama the project lists.
    PanoramaLabel label(const std::string& file) const;
    // Just the title (or the file's stem when the project does not list it).
    QString title(const std::string& file) const;

  private:
    struct Entry {
        std::string title; // displayTitle()
        bool titled = false; // a title that is not blank was given
    };
    Entry entryOf(const std::string& file) const;
    PanoramaLabel labelOf(const std::string& file, bool shared) const;

    std::unordered_map<std::string, Entry> m_entries;
    std::unordered_map<std::string, int> m_titleCount; // how many listed panoramas show each title
};

} // namespace kivra::ui
