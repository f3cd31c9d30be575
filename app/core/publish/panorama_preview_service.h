#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kivra {

// The small pictures of the tour's panorama list: for each panorama a JPEG of what
// its start view faces (120° wide, 80° high), kept in the project's "previews"
// folder and made again only when the panorama file is newer or the start view
// turned.
class PanoramaPreviewService {
  public:
    static constexpr const char* folderName = "previews";
    static constexpr int width = 240;
    static constexpr int height = 160;

    struct Wanted {
        std::string panofile;
        double yaw = 0;   // degrees, the frame of hotspot positions
        double pitch = 0; // degrees
    };
    struct Result {
        // panofile → path of its preview relative to the project ("previews/…").
        std::map<std::string, std::string> paths;
        // One line per panorama without a preview ("hall.jpg: not a picture"); a
        // panofile that is not a plain name in panoramas/ is named and skipped.
        std::vector<std::string> errors;
    };

    // Makes what is missing or stale, removes previews of panoramas no longer
    // wanted. Never throws for one bad picture: it is listed in `errors`.
    static Result update(const std::filesystem::path& folder, const std::vector<Wanted>& panoramas);

    // "hall.jpg" facing yaw -45 → "hall.jpg-y-45.jpg".
    static std::string fileNameFor(const std::string& panofile, double yaw);
};

} // namespace kivra
