#pragma once
// The editor's Tour Map section: create the map from a project image, place
// pins on it, drag them, give each a destination panorama and a picture, and
// remove pins or the whole map.
//
// Pin edits show at once and are written in the background, one after another
// in the order they were made; setting the map image, deleting the map and
// reloading wait for the writes still pending.
#include "core/models/tour_map.h"
#include "ui/util/panorama_titles.h"

#include <QFuture>
#include <QImage>
#include <QSize>
#include <QThreadPool>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kivra::ui {

class PageState;
class PinList;
class ThumbnailCache;
class TourMapCanvas;

class TourMapTab : public QWidget {
    Q_OBJECT
  public:
    explicit TourMapTab(const std::filesystem::path& folder, QWidget* parent = nullptr);
    ~TourMapTab() override;

    // Shows another project: loads it (after the writes still pending).
    void setProjectFolder(const std::filesystem::path& folder);
    const std::filesystem::path& projectFolder() const { return m_folder; }

    // What the screen holds now.
    const std::optional<TourMap>& map() const { return m_map; }
    const std::optional<QSize>& imageSize() const { return m_imageSize; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString>& errorText() const { return m_error; }
    std::optional<int> selectedPin() const { return m_selected; }
    const std::optional<std::string>& placingImage() const { return m_placingImage; }
    // The destination of a pin as the user sees it: its panorama's title.
    QString destinationText(const TourMapHotspot& pin) const;
    TourMapCanvas* canvas() const { return m_canvas; }

    // The user's actions, as the buttons, the canvas and the pin list run them.
    void load();
    void handleCreateOrChangeImage();
    void handleDeleteTourMap();
    void handleAddHotspot();
    void handlePlaceAt(QPointF local, QSizeF surface);
    void cancelPlacing();
    void handleSetDestination(int index);
    void handleChangePinImage(int index);
    void handleRemovePin(int index);
    // Gives the pin the name visitors see; a blank name removes it.
    void renamePin(int index, const QString& name);
    void selectPin(int index);

    // The natural pixel size of an image file from its header alone; nothing
    // when the file is missing or is not a readable image.
    static std::optional<QSize> readImageSize(const std::filesystem::path& file);

  signals:
    // A load finished (its result is shown).
    void loaded();
    // A pin write finished; `pins` is what it wrote.
    void pinsWritten(const std::vector<kivra::TourMapHotspot>& pins);
    // The map picture was decoded (or could not be).
    void mapPictureReady();

  private:
    struct LoadResult {
        std::optional<TourMap> map;
        std::optional<QSize> imageSize;
        std::optional<QString> error;
        PanoramaTitles titles;
    };

    // Runs `work` on the write queue after everything queued before it.
    template <typename Work> auto enqueue(Work work);

    QWidget* buildEditor();
    void refresh();
    void refreshCanvas();
    void applyLoad(const LoadResult& result);
    void decodeMapPicture();
    // Writes the pins as one undo step named `label`.
    void persist(const QString& label);
    void updatePin(int index, const TourMapHotspot& changed, const QString& label);
    void movePin(int index, double dxPercent, double dyPercent);
    bool confirm(const QString& text, const QString& title);
    // A picture of the images folder as "images/…"; a pin may also be one of
    // the template's hotspot icons.
    std::optional<std::string> chooseImage(const QString& title, bool forPin);
    std::optional<QImage> pinPicture(const std::string& image);
    std::filesystem::path resolve(const std::string& relative) const;

    std::filesystem::path m_folder;
    std::optional<TourMap> m_map;
    std::optional<QSize> m_imageSize;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<int> m_selected;
    std::optional<std::string> m_placingImage;
    // How the project's panoramas are named, as of the last load.
    PanoramaTitles m_titles;

    // The decoded map picture: nothing while decoding, a null image when it
    // cannot be decoded. `m_pictureRun` tells results of older loads apart.
    std::optional<QImage> m_mapPicture;
    int m_pictureRun = 0;

    // One worker thread: writes and loads run one at a time in request order.
    QThreadPool m_queue;

    ThumbnailCache* m_pinPictures;
    QPushButton* m_reload;
    PageState* m_body;
    QPushButton* m_addHotspot;
    QPushButton* m_changeImage;
    QPushButton* m_deleteMap;
    QLabel* m_hint;
    QWidget* m_banner;
    TourMapCanvas* m_canvas;
    PinList* m_pinList;
};

} // namespace kivra::ui
