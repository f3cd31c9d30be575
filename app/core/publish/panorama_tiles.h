#pragma once
#include "core/project/photo_metadata.h"
#include "core/util/json.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kivra {

// The levels of a cube-map tile pyramid for one equirectangular photo. Each level
// holds six square faces of `faceSize` pixels, cut into tiles of `tileSize`
// (the last row and column may be narrower). The finest level matches the
// photo's own resolution (a face spans a quarter turn, so its size is width / π,
// made even so that face and photo pixels line up at the face centre); each
// coarser level halves it (rounding up) down to the first that fits one tile,
// which is the small whole preview. On disk a level is numbered by its place in
// `levels`: <face>_files/<level>/<column>_<row>.jpg, neighbouring tiles sharing
// one pixel of overlap.
struct CubePyramid {
    static constexpr int defaultTileSize = 512;

    struct Level {
        int faceSize = 0;
        int tiles = 0;       // tiles across (and down) one face
    };

    int tileSize = defaultTileSize;
    std::vector<Level> levels; // coarsest first

    static CubePyramid forPhoto(int width, int height, int tileSize = defaultTileSize);
    static int nativeFaceSize(int width);
    static int tilesAcross(int faceSize, int tileSize);
    int finestFaceSize() const { return levels.empty() ? 0 : levels.back().faceSize; }
};

// One panorama's tile set on disk: tiles/<stem>-<hash>/ with a description file.
struct PanoramaTileSet {
    std::string panorama;  // base name in the panoramas folder
    std::string folder;    // "tiles/<stem>-<hash>" relative to the project
    Json description;      // the content of its tiles.json
};

struct TileProgress {
    enum class Step { starting, cutting, cut, unchanged, failed };
    Step step = Step::starting;
    int number = 0;        // 1-based among the panoramas that need tiles
    int count = 0;
    std::string panorama;
    double fraction = 0;   // of this panorama, while cutting
    double seconds = 0;    // when cut
    std::string error;     // when failed
};

struct TileUpdateResult {
    std::vector<PanoramaTileSet> sets;   // panoramas shown from tiles, by base name
    std::vector<std::string> errors;     // "panoramas/x.jpg: …", one per photo that could not be cut
    // "panoramas/x.jpg: …", one per photo whose metadata names a part of the sphere
    // that does not fit it: it is shown as a whole panorama.
    std::vector<std::string> warnings;
    int cut = 0;
    int unchanged = 0;
    bool cancelled = false;
};

// Cuts the project's wide panoramas into cube-map tile pyramids, once per content.
// A set is written into a temporary folder and renamed into place only when
// complete, so an interrupted run leaves the previous set as it was.
class PanoramaTileService {
  public:
    static constexpr int minimumWidth = 4097;   // photos up to 4096 px wide stay one picture
    static constexpr const char* folderName = "tiles";
    static constexpr const char* descriptionFile = "tiles.json";
    static constexpr const char* format = "kivra-cube-tiles";
    // The page's player shows tile sets only when it carries this word.
    static constexpr const char* playerToken = "kivra-cube-tiles";
    // Face order in the description and the tile folders: front (yaw 0), right,
    // back, left, up, down.
    static const std::vector<std::string>& faceNames();

    // Return false to stop; the panorama being cut is then left as it was.
    using Progress = std::function<bool(const TileProgress&)>;

    // Makes sure every panorama wider than 4096 px has its current tile set.
    // Unchanged photos (same content hash) are not cut again. Photos that cannot be
    // read are reported in `errors` and the others go on. Old sets are not removed
    // here (see removeStale) so that the page can be switched over first.
    static TileUpdateResult update(const std::filesystem::path& projectFolder, const Progress& progress = {});

    // Removes tile sets and leftovers of interrupted runs that are not in `keep`.
    // Returns how many were removed.
    static int removeStale(const std::filesystem::path& projectFolder, const std::vector<PanoramaTileSet>& keep);

    // Cuts one photo into `target` (which must not exist): faces, levels, tiles and
    // the description written last. Throws kivra::Error naming the photo.
    static Json cut(const std::filesystem::path& photo, const std::filesystem::path& target,
                    const std::function<bool(double)>& progress = {});

    // The photo's pixel size from its header, or {0, 0} when it is not a picture.
    static std::pair<int, int> photoSize(const std::filesystem::path& photo);
    // The colour (grey level) of the part of the sphere a partial photo sphere does not cover.
    static constexpr double uncoveredGrey = 128;
    // Where the photo of `width` × `height` lies on its full panorama, from its
    // metadata (see PhotoMetadataReader::fit); a partial photo sphere is cut
    // into tiles whatever its width, padded to its full 2:1 form.
    static PanoramaFit fitOf(const std::filesystem::path& photo, int width, int height);

    // Hex SHA-256 of the file's bytes.
    static std::string contentHash(const std::filesystem::path& file);

    // "tiles/<stem>-<first 16 hex digits>" with the stem reduced to safe characters.
    static std::string folderFor(const std::string& panorama, const std::string& hash);

    // The object the page's player reads: panorama base name -> its tile set.
    static Json pageData(const std::vector<PanoramaTileSet>& sets);
};

} // namespace kivra
