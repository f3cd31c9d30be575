/*
 * Edits a project's tour map: loads it, shows it on a TourMapCanvas with a PinList beside it, and
 * writes changes back. Loads and writes go through m_queue, which has a single thread, so they run
 * in the order they were queued and a load sees every earlier write. Edits change the in-memory
 * m_map first, redraw through refresh or refreshCanvas, then persist queues a write of a snapshot
 * of the pins. Pin pictures come from a ThumbnailCache that answers nothing until a picture is
 * decoded; its ready signal lays the canvas and list out again. Adding a pin is a mode: choosing a
 * picture sets m_placingImage, and the next click on the map creates the pin and opens the
 * destination dialog.
 */
#include "ui/tourmap/tour_map_tab.h"

#include "core/project/project_media_service.h"
#include "core/project/project_store.h"
#include "core/project/tour_map_service.h"
#include "core/util/text.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/tourmap/destination_dialog.h"
#include "ui/tourmap/tour_map_canvas.h"
#include "ui/util/project_undo.h"
#include "ui/widgets/asset_chooser_dialog.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/media_preview.h"
#include "ui/widgets/notice_bar.h"
#include "ui/widgets/page_state.h"
#include "ui/widgets/section_header.h"
#include "ui/widgets/thumbnail_cache.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace kivra::ui {
namespace {

constexpr int pinListWidth = 270;
// Multiplied by the device pixel ratio in the constructor.
constexpr int pinPictureBox = 128;      // device pixels a pin picture is decoded to cover
constexpr int mapPictureMaxSide = 4096; // the map is never decoded larger than this

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Keeps pin positions on the map. Example: 99.5 + 1 becomes 100.
double clampPercent(double value)
{
    return std::clamp(value, 0.0, 100.0);
}

QString messageOf(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// The stored "images/<name>" of a chosen file.
std::string imagesPath(const std::filesystem::path& chosen)
{
    // Keeps only the file name, so a file chosen anywhere is stored as if it were in images/.
    // Example: a chosen "…/images/pin.png" becomes "images/pin.png".
    return "images/" + chosen.filename().string();
}

// The button is 12 px larger than its icon, so an 18 px icon gives a 30x30 button.
QPushButton* iconButton(char16_t glyph, QRgb color, const QString& tooltip, QWidget* parent, int size = 18)
{
    auto* button = new QPushButton(parent);
    button->setProperty(theme::kindProperty, QStringLiteral("icon"));
    button->setIcon(icons::icon(glyph, QColor::fromRgb(color), size));
    button->setIconSize(QSize(size, size));
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(size + 12, size + 12);
    return button;
}

// `picture` drawn to fit `box`, or a marker icon when it cannot be decoded.
void paintPinPicture(QPainter& p, const QRectF& box, const std::optional<QImage>& picture)
{
    // The picture keeps its aspect ratio and is centred. Example: 256x128 in a 30x30 box draws as
    // 30x15 at y + 7.5. An empty optional, meaning still decoding, draws nothing.
    if (picture && !picture->isNull()) {
        const QSizeF fitted = QSizeF(picture->size()).scaled(box.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2,
                           fitted.width(), fitted.height()),
                    *picture);
        return;
    }
    if (picture) {
        p.setFont(icons::font(int(box.height() * 0.8)));
        p.setPen(QColor::fromRgb(theme::accent));
        p.drawText(box, Qt::AlignCenter, icons::text(icons::place));
    }
}

} // namespace

// One row of the pin list: picture, number and destination, and its buttons.
class PinListTile : public QWidget {
  public:
    // Each row is rebuilt by PinList::setPins whenever pins or the selection change. So the index
    // captured by its buttons always matches the current pin order.
    PinListTile(int index, const TourMapHotspot& pin, bool selected, TourMapTab* tab, QWidget* parent)
        : QWidget(parent), m_index(index), m_selected(selected), m_tab(tab), m_image(pin.image)
    {
        setObjectName(QStringLiteral("pinListTile"));
        setProperty("index", index);
        setProperty("selected", selected);
        setCursor(Qt::PointingHandCursor);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 8, 6, 8);
        column->setSpacing(6);
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        // Leaves the 30 px gap that paintEvent fills with the picture at x = 10.
        row->addSpacing(30); // the picture is painted here
        column->addLayout(row);

        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new QLabel(QStringLiteral("Pin %1").arg(index + 1), this);
        title->setObjectName(QStringLiteral("pinTitle"));
        title->setFont(theme::font(13.5, QFont::DemiBold));
        texts->addWidget(title);
        auto* destination = new QLabel(this);
        destination->setObjectName(QStringLiteral("pinDestination"));
        destination->setTextFormat(Qt::PlainText); // file names as typed, never markup
        destination->setFont(theme::font(12));
        if (pin.destpano.empty()) {
            destination->setText(QStringLiteral("No destination"));
            destination->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::orange)));
        } else {
            const QString name = tab->destinationText(pin);
            // Long titles are cut in the middle to 120 px. The tooltip carries the full title,
            // plus the file name when the two differ.
            destination->setText(QFontMetrics(destination->font()).elidedText(name, Qt::ElideMiddle, 120));
            destination->setToolTip(plainToolTip(name == qs(pin.destpano) ? name
                                                                          : name + QStringLiteral("\n") +
                                                                                qs(pin.destpano)));
            destination->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textSecondary)));
        }
        texts->addWidget(destination);
        row->addLayout(texts, 1);

        auto* setDestination =
            iconButton(icons::nearMe, theme::textSecondary, QStringLiteral("Set destination"), this);
        auto* changeImage =
            iconButton(icons::image, theme::textSecondary, QStringLiteral("Change pin image"), this);
        auto* remove = iconButton(icons::deleteOutline, theme::red700, QStringLiteral("Remove"), this);
        row->addWidget(setDestination);
        row->addWidget(changeImage);
        row->addWidget(remove);
        QObject::connect(setDestination, &QPushButton::clicked, tab,
                         [tab, index] { tab->handleSetDestination(index); });
        QObject::connect(changeImage, &QPushButton::clicked, tab,
                         [tab, index] { tab->handleChangePinImage(index); });
        QObject::connect(remove, &QPushButton::clicked, tab, [tab, index] { tab->handleRemovePin(index); });

        // The name visitors see; left empty, the destination's title shows.
        m_name = new QLineEdit(this);
        m_name->setObjectName(QStringLiteral("pinName"));
        m_name->setFont(theme::font(12.5));
        m_name->setText(qs(pin.name.value_or("")));
        m_name->setPlaceholderText(pin.destpano.empty() ? QStringLiteral("Pin %1").arg(index + 1)
                                                        : tab->destinationText(pin));
        m_name->setToolTip(QStringLiteral("The name visitors see on the map"));
        m_name->setAccessibleName(QStringLiteral("Name of pin %1").arg(index + 1));
        m_name->setMaxLength(200);
        auto* nameRow = new QHBoxLayout;
        nameRow->setContentsMargins(40, 0, 6, 0);
        nameRow->addWidget(m_name);
        column->addLayout(nameRow);
        // Editing is only committed when it ends. renamePin ignores text equal to the stored name,
        // so focus leaving an unchanged field writes nothing.
        QObject::connect(m_name, &QLineEdit::editingFinished, tab,
                         [tab, index, field = QPointer<QLineEdit>(m_name)] {
                             if (field)
                                 tab->renamePin(index, field->text());
                         });
    }

    void setPicture(std::optional<QImage> picture)
    {
        m_picture = std::move(picture);
        update();
    }
    const std::string& image() const { return m_image; }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_selected) {
            p.setPen(QPen(QColor::fromRgb(theme::accent), 1));
            p.setBrush(theme::withOpacity(theme::accent, 0.16));
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgb(theme::inputSurface));
        }
        p.drawRoundedRect(area, 10, 10);
        // The picture box is centred vertically. Example: a 60 px tall row puts it at y = 15.
        paintPinPicture(p, QRectF(10, (height() - 30) / 2.0, 30, 30), m_picture);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // selectPin rebuilds the whole list, including this row, so nothing is touched after this
        // call.
        if (event->button() == Qt::LeftButton)
            m_tab->selectPin(m_index);
    }

  private:
    int m_index;
    bool m_selected;
    TourMapTab* m_tab;
    QLineEdit* m_name = nullptr;
    std::string m_image;
    std::optional<QImage> m_picture;
};

// The list beside the canvas: "Pins" with their count and one row per pin.
class PinList : public QWidget {
  public:
    // The holder's layout ends in a stretch. Rows are inserted in front of it so they stay packed
    // at the top.
    explicit PinList(TourMapTab* tab, QWidget* parent) : QWidget(parent), m_tab(tab)
    {
        setObjectName(QStringLiteral("pinList"));
        setFixedWidth(pinListWidth);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 14, 8, 14);
        layout->setSpacing(10);
        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        auto* title = new QLabel(QStringLiteral("Pins"), this);
        title->setFont(theme::font(15, QFont::Bold));
        header->addWidget(title);
        m_badge = new QLabel(QStringLiteral("0"), this);
        m_badge->setObjectName(QStringLiteral("pinCount"));
        m_badge->setFont(theme::font(11.5, QFont::Bold));
        m_badge->setAlignment(Qt::AlignCenter);
        m_badge->setMinimumWidth(22);
        m_badge->setStyleSheet(
            QStringLiteral("background: %1; color: %2; border-radius: 9px; padding: 1px 7px;")
                .arg(theme::css(theme::withOpacity(theme::accent, 0.22)), theme::css(theme::accent)));
        header->addWidget(m_badge);
        header->addStretch(1);
        layout->addLayout(header);

        m_empty = new QLabel(QStringLiteral("No pins yet.\nClick \"Add Pin\" to place one."), this);
        m_empty->setObjectName(QStringLiteral("pinListEmpty"));
        m_empty->setWordWrap(true);
        m_empty->setAlignment(Qt::AlignCenter);
        m_empty->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textHint)));
        layout->addWidget(m_empty);

        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* holder = new QWidget(m_scroll);
        m_rows = new QVBoxLayout(holder);
        m_rows->setContentsMargins(0, 0, 6, 6);
        m_rows->setSpacing(6);
        m_rows->addStretch(1);
        m_scroll->setWidget(holder);
        layout->addWidget(m_scroll, 1);
        layout->addStretch(0);
    }

    void setPins(const std::vector<TourMapHotspot>& pins, std::optional<int> selected)
    {
        // Old rows go later: this may run from a click on one of their buttons.
        for (PinListTile* tile : m_tiles) {
            tile->hide();
            tile->deleteLater();
        }
        m_tiles.clear();
        for (int i = 0; i < static_cast<int>(pins.size()); ++i) {
            auto* tile = new PinListTile(i, pins[static_cast<std::size_t>(i)], selected == i, m_tab,
                                         m_scroll->widget());
            // Inserting at i keeps the trailing stretch last.
            m_rows->insertWidget(i, tile);
            tile->show();
            m_tiles.push_back(tile);
        }
        m_badge->setText(QString::number(pins.size()));
        m_empty->setVisible(pins.empty());
        m_scroll->setVisible(!pins.empty());
        refreshPictures();
    }

    // Each lookup may start a decode. Rows whose picture is pending get an empty optional and are
    // refreshed again when the cache reports it is ready.
    void refreshPictures()
    {
        for (PinListTile* tile : m_tiles)
            tile->setPicture(m_lookup ? m_lookup(tile->image()) : std::nullopt);
    }

    // Set by TourMapTab::buildEditor to the tab's pinPicture.
    std::function<std::optional<QImage>(const std::string&)> m_lookup;

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgb(theme::outline), 1));
        p.setBrush(QColor::fromRgb(theme::cardSurface));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

  private:
    TourMapTab* m_tab;
    QLabel* m_badge;
    QLabel* m_empty;
    QScrollArea* m_scroll;
    QVBoxLayout* m_rows;
    std::vector<PinListTile*> m_tiles;
};

TourMapTab::TourMapTab(const std::filesystem::path& folder, QWidget* parent)
    : QWidget(parent), m_folder(folder)
{
    setObjectName(QStringLiteral("tourMapTab"));
    // One thread makes the queue a strict FIFO, so loads and writes never overlap or reorder.
    m_queue.setMaxThreadCount(1);

    // Pin pictures are decoded for the screen's pixel density. Example: a ratio of 2 gives a
    // 256x256 box.
    const qreal dpr = std::max<qreal>(1.0, devicePixelRatioF());
    m_pinPictures = new ThumbnailCache(QSize(int(pinPictureBox * dpr), int(pinPictureBox * dpr)), this);
    // A picture that has just been decoded changes pin sizes on the canvas, so both views are
    // refreshed.
    connect(m_pinPictures, &ThumbnailCache::ready, this, [this] {
        m_canvas->refreshPins();
        m_pinList->refreshPictures();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 24);
    layout->setSpacing(0);

    auto* header = new SectionHeader(QStringLiteral("Tour Map"), this);
    m_reload = header->addReloadButton(theme::textSecondary, QStringLiteral("tourMapReload"));
    connect(m_reload, &QPushButton::clicked, this, &TourMapTab::load);
    layout->addWidget(header);
    layout->addSpacing(16);

    m_body = new PageState(PageState::Size::section, this);
    m_body->setErrorName(QStringLiteral("tourMapError"));
    m_body->setEmpty({.name = QStringLiteral("tourMapEmpty"),
                      .glyph = icons::map,
                      .title = QStringLiteral("You don't have any tour map yet"),
                      .hint = QStringLiteral("Pick an image from images/ as your map background.")},
                     PageState::Action{.text = QStringLiteral("Create Tour Map"),
                                       .name = QStringLiteral("createTourMap"),
                                       .run = [this] { handleCreateOrChangeImage(); },
                                       .glyph = icons::add});
    m_body->setContent(buildEditor());
    layout->addWidget(m_body, 1);

    // refresh first shows the tab's initial state; load then switches to the loading page until
    // applyLoad runs.
    refresh();
    load();
}

TourMapTab::~TourMapTab()
{
    // Pending writes finish; their results are not shown anywhere.
    m_queue.waitForDone();
}

QWidget* TourMapTab::buildEditor()
{
    auto* page = new QWidget(m_body);
    page->setObjectName(QStringLiteral("tourMapEditor"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_addHotspot = new QPushButton(QStringLiteral("Add Pin"), page);
    m_addHotspot->setObjectName(QStringLiteral("addHotspot"));
    m_addHotspot->setProperty(theme::kindProperty, QStringLiteral("primary"));
    m_addHotspot->setIcon(icons::icon(icons::addLocation, Qt::white, 18));
    m_changeImage = new QPushButton(QStringLiteral("Change Map Image"), page);
    m_changeImage->setObjectName(QStringLiteral("changeMapImage"));
    m_changeImage->setProperty(theme::kindProperty, QStringLiteral("outlined"));
    m_changeImage->setIcon(icons::icon(icons::image, QColor::fromRgb(theme::text), 18));
    m_deleteMap = new QPushButton(QStringLiteral("Delete Tour Map"), page);
    m_deleteMap->setObjectName(QStringLiteral("deleteTourMap"));
    m_deleteMap->setProperty(theme::kindProperty, QStringLiteral("danger"));
    m_deleteMap->setIcon(icons::icon(icons::deleteOutline, Qt::white, 18));
    for (QPushButton* button : {m_addHotspot, m_changeImage, m_deleteMap}) {
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    connect(m_addHotspot, &QPushButton::clicked, this, &TourMapTab::handleAddHotspot);
    connect(m_changeImage, &QPushButton::clicked, this, &TourMapTab::handleCreateOrChangeImage);
    connect(m_deleteMap, &QPushButton::clicked, this, &TourMapTab::handleDeleteTourMap);
    layout->addLayout(buttons);

    m_hint = new QLabel(
        QStringLiteral("Drag a pin to move it \u00b7 Double-click to set its destination panorama \u00b7 "
                       "Right-click to remove."),
        page);
    m_hint->setObjectName(QStringLiteral("tourMapHint"));
    m_hint->setWordWrap(true);
    m_hint->setFont(theme::font(12.5));
    m_hint->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textHint)));
    layout->addWidget(m_hint);

    m_banner = new QWidget(page);
    m_banner->setObjectName(QStringLiteral("placingBanner"));
    m_banner->setAttribute(Qt::WA_StyledBackground);
    m_banner->setStyleSheet(
        QStringLiteral("#placingBanner { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(theme::css(theme::withOpacity(theme::accent, 0.14)), theme::css(theme::accent)));
    auto* bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(12, 4, 6, 4);
    bannerRow->setSpacing(10);
    bannerRow->addWidget(icons::label(icons::touchApp, 20, QColor::fromRgb(theme::accent), m_banner));
    auto* bannerText = new QLabel(QStringLiteral("Click on the map where the pin should go."), m_banner);
    bannerText->setObjectName(QStringLiteral("placingText"));
    bannerText->setFont(theme::font(13, QFont::DemiBold));
    bannerRow->addWidget(bannerText, 1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_banner);
    cancel->setObjectName(QStringLiteral("cancelPlacing"));
    cancel->setProperty(theme::kindProperty, QStringLiteral("text"));
    cancel->setCursor(Qt::PointingHandCursor);
    connect(cancel, &QPushButton::clicked, this, &TourMapTab::cancelPlacing);
    bannerRow->addWidget(cancel);
    layout->addWidget(m_banner);

    auto* work = new QHBoxLayout;
    work->setSpacing(16);
    m_canvas = new TourMapCanvas(page);
    // The canvas and list are children of this tab, so the captured `this` outlives them.
    m_canvas->setPictureLookup([this](const std::string& image) { return pinPicture(image); });
    m_canvas->setNameLookup([this](const TourMapHotspot& pin, int) { return destinationText(pin); });
    work->addWidget(m_canvas, 1);
    m_pinList = new PinList(this, page);
    m_pinList->m_lookup = [this](const std::string& image) { return pinPicture(image); };
    work->addWidget(m_pinList);
    layout->addLayout(work, 1);

    connect(m_canvas, &TourMapCanvas::placeRequested, this, &TourMapTab::handlePlaceAt);
    // Ignored while a pin is being placed, or when nothing is selected and there is nothing to
    // clear.
    connect(m_canvas, &TourMapCanvas::emptyClicked, this, [this] {
        if (m_placingImage || !m_selected)
            return;
        m_selected.reset();
        refreshCanvas();
        m_pinList->setPins(m_map->hotspots, m_selected);
    });
    connect(m_canvas, &TourMapCanvas::pinPressed, this, &TourMapTab::selectPin);
    // Drag steps only change memory and the canvas. The single write on pinDragFinished makes one
    // undo step per drag.
    connect(m_canvas, &TourMapCanvas::pinMoved, this, &TourMapTab::movePin);
    connect(m_canvas, &TourMapCanvas::pinDragFinished, this, [this] { persist(QStringLiteral("move a map pin")); });
    // Dialogs open once the pointer event is over, not inside it.
    connect(m_canvas, &TourMapCanvas::pinDoubleClicked, this, [this](int index) {
        QTimer::singleShot(0, this, [this, index] { handleSetDestination(index); });
    });
    connect(m_canvas, &TourMapCanvas::pinRightClicked, this,
            [this](int index) { QTimer::singleShot(0, this, [this, index] { handleRemovePin(index); }); });
    return page;
}

void TourMapTab::setProjectFolder(const std::filesystem::path& folder)
{
    // Same folder: the map shown is already this folder's, so nothing reloads.
    if (folder == m_folder)
        return;
    m_folder = folder;
    load();
}

// Wraps `work` so the write announcement lives exactly as long as the queued task. Landed's
// destructor releases it when the task ends, whether `work` returns or throws. The returned future
// resumes on the caller's thread through .then(this, …).
template <typename Work> auto TourMapTab::enqueue(Work work)
{
    // Announced to the store when queued: a tour build (Run) waits until it
    // has run, so the preview never shows the project from before it.
    auto pending = std::make_shared<std::optional<ProjectStore::PendingWrite>>(ProjectStore::announceWrite(m_folder));
    return QtConcurrent::run(&m_queue, [work = std::move(work), pending]() mutable {
        struct Landed {
            std::shared_ptr<std::optional<ProjectStore::PendingWrite>> pending;
            ~Landed() { pending->reset(); }
        } landed{pending};
        return work();
    });
}

// Loading clears any previous error and switches the page to its loading state before the worker
// reads anything.
void TourMapTab::load()
{
    m_loading = true;
    m_error.reset();
    refresh();
    // Runs on the write queue, so it reads what the writes before it left.
    enqueue([folder = m_folder]() -> LoadResult {
        LoadResult result;
        try {
            result.map = TourMapService::read(folder);
            result.titles = PanoramaTitles::read(folder);
            if (result.map && !result.map->image.empty()) {
                const std::filesystem::path relative(result.map->image);
                // A path that leaves the project folder is not the project's image.
                const std::filesystem::path normal = relative.lexically_normal();
                // Example: "images/../map.png" normalises to "map.png" and is read. "../map.png"
                // starts with ".." and is skipped, leaving no image size, so the map shows as
                // missing.
                if (!relative.is_absolute() && !normal.empty() && *normal.begin() != "..")
                    result.imageSize = readImageSize(folder / normal);
            }
        } catch (const std::exception& error) {
            // A failure shows as an error even when the map itself was already read.
            result.map.reset();
            result.error = QStringLiteral("Failed to load tour map:\n") + messageOf(error);
        }
        return result;
    }).then(this, [this](const LoadResult& result) { applyLoad(result); });
}

// On error, the previously shown map stays in m_map and only the error page is shown. On success,
// selection and placing are dropped, because pin indexes may no longer match.
void TourMapTab::applyLoad(const LoadResult& result)
{
    if (result.error) {
        m_error = result.error;
    } else {
        m_map = result.map;
        m_titles = result.titles;
        m_imageSize = result.imageSize;
        m_selected.reset();
        m_placingImage.reset();
        decodeMapPicture();
    }
    m_loading = false;
    refresh();
    emit loaded();
}

// Reads only the header. Any file that is missing, is not a regular file or is unreadable gives no
// size, which makes the canvas report the image as missing.
std::optional<QSize> TourMapTab::readImageSize(const std::filesystem::path& file)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    QImageReader reader(media::toQString(file));
    reader.setDecideFormatFromContent(true);
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    // Shown upright, as browsers show it, a quarter turn swaps the sides.
    if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        size.transpose();
    return size;
}

// Each call bumps m_pictureRun, and a result only lands if no newer decode has started since.
// m_mapPicture is cleared first, so the surface shows plain ground while the picture decodes.
void TourMapTab::decodeMapPicture()
{
    const int run = ++m_pictureRun;
    m_mapPicture.reset();
    if (!m_map || !m_imageSize)
        return;
    const QString file = media::toQString(resolve(m_map->image));
    // Decoded no larger than needed for a screen, on a worker.
    const QSize target = m_imageSize->boundedTo(QSize(mapPictureMaxSide, mapPictureMaxSide)) == *m_imageSize
                             ? *m_imageSize
                             : m_imageSize->scaled(mapPictureMaxSide, mapPictureMaxSide, Qt::KeepAspectRatio);
    // Runs on the global pool, not m_queue, so decoding never holds up writes.
    QtConcurrent::run([file, target] {
        return ThumbnailCache::decodeCovering(file, target);
    }).then(this, [this, run](const QImage& picture) {
        if (run != m_pictureRun)
            return;
        m_mapPicture = picture;
        refreshCanvas();
        emit mapPictureReady();
    });
}

// Applies the same rule as load. Empty, absolute or escaping paths give an empty path, so they
// never resolve outside the project folder.
std::filesystem::path TourMapTab::resolve(const std::string& relative) const
{
    if (relative.empty())
        return {};
    const std::filesystem::path path(relative);
    const std::filesystem::path normal = path.lexically_normal();
    if (path.is_absolute() || normal.empty() || *normal.begin() == "..")
        return {};
    return m_folder / normal;
}

std::optional<QImage> TourMapTab::pinPicture(const std::string& image)
{
    const std::filesystem::path file = resolve(image);
    // A path that cannot resolve counts as undecodable, so the pin shows the marker at once
    // instead of waiting forever.
    if (file.empty())
        return QImage();
    const QString name = media::toQString(file);
    std::optional<QImage> picture = m_pinPictures->cached(name);
    // A cache miss starts a decode and answers an empty optional, meaning pending.
    // ThumbnailCache::ready later triggers a relayout that asks again.
    if (!picture)
        m_pinPictures->request(name);
    return picture;
}

void TourMapTab::refresh()
{
    m_reload->setEnabled(!m_loading);
    // Everything below assumes the content page is shown, and dereferences m_map.
    if (m_body->showState(m_loading, m_error, !m_map) != PageState::Page::content)
        return;
    const bool placing = m_placingImage.has_value();
    // Pins go on the map image: without it there is nothing to click.
    const bool hasImage = m_imageSize.has_value();
    // Add Pin stays disabled while placing, and while the map image has no readable size, because
    // pins are placed by clicking the image.
    m_addHotspot->setEnabled(!placing && hasImage);
    // Example: for an image "images/map.png", the text reads 'The map image "images/map.png" is
    // missing or cannot be read…'. With no image set, the quoted part is left out.
    m_addHotspot->setToolTip(
        hasImage ? QString()
                 : plainToolTip(QStringLiteral("The map image ") +
                                (m_map->image.empty()
                                     ? QString()
                                     : QStringLiteral("\"") + qs(m_map->image) + QStringLiteral("\" ")) +
                                QStringLiteral("is missing or cannot be read. Choose it "
                                               "again with \"Change Map Image\" to add pins.")));
    m_hint->setVisible(!placing);
    m_banner->setVisible(placing);
    m_canvas->setMap(m_imageSize, m_mapPicture);
    m_canvas->setPins(m_map->hotspots, m_map->anchor == "center");
    refreshCanvas();
    m_pinList->setPins(m_map->hotspots, m_selected);
}

// The light redraw: placing state, selection and map picture. Pins are not rebuilt here, and the
// list is left to the caller.
void TourMapTab::refreshCanvas()
{
    if (!m_map)
        return;
    m_canvas->setPlacing(m_placingImage.has_value());
    m_canvas->setSelected(m_selected);
    m_canvas->setMap(m_imageSize, m_mapPicture);
}

void TourMapTab::persist(const QString& label)
{
    if (!m_map)
        return;
    // The pins as they are now; later edits queue their own write.
    std::vector<TourMapHotspot> pins = m_map->hotspots;
    enqueue([folder = m_folder, pins, history = ProjectUndo::historyOf(m_folder),
             label = label.toStdString()]() -> std::optional<QString> {
        try {
            // The save runs while an UndoHistory::Action built from the project history and
            // `label` is alive.
            const UndoHistory::Action action(history, label);
            TourMapService::saveHotspots(folder, pins);
            return std::nullopt;
        } catch (const std::exception& error) {
            return messageOf(error);
        }
    }).then(this, [this, pins](const std::optional<QString>& error) {
        if (error) {
            showNotice(this, QStringLiteral("Failed to save tour map:\n") + *error, NoticeKind::error);
            return;
        }
        emit pinsWritten(pins);
    });
}

std::optional<std::string> TourMapTab::chooseImage(const QString& title, bool forPin)
{
    QPointer<TourMapTab> self(this);
    const std::optional<std::filesystem::path> chosen = showAssetChooserDialog(
        this, MediaKind::image, m_folder, title,
        forPin ? AssetOffer::userFilesAndHotspotIcons : AssetOffer::userFiles);
    // `self` is checked after the dialog returns, so nothing touches a tab that was destroyed
    // meanwhile.
    if (!self || !chosen)
        return std::nullopt;
    return imagesPath(*chosen);
}

bool TourMapTab::confirm(const QString& text, const QString& title)
{
    // A dialog closed without an answer counts as "no".
    return showConfirmDialog(this, title, text, QStringLiteral("Remove")).value_or(false);
}

void TourMapTab::handleCreateOrChangeImage()
{
    const std::optional<std::string> image = chooseImage(QStringLiteral("Choose an image as your map"), false);
    if (!image)
        return;
    // After the pin writes still pending.
    enqueue([folder = m_folder, path = *image, history = ProjectUndo::historyOf(m_folder),
             label = std::string(m_map ? "change the tour map image" : "create the tour map")]() -> std::optional<QString> {
        try {
            const UndoHistory::Action action(history, label);
            TourMapService::setImage(folder, path);
            return std::nullopt;
        } catch (const std::exception& error) {
            return messageOf(error);
        }
    }).then(this, [this](const std::optional<QString>& error) {
        if (error) {
            showNotice(this, QStringLiteral("Failed to set map image:\n") + *error, NoticeKind::error);
            return;
        }
        // Reloading picks up the new image path and reads its size and picture afresh.
        load();
    });
}

void TourMapTab::handleDeleteTourMap()
{
    QPointer<TourMapTab> self(this);
    const bool yes = confirm(
        QStringLiteral(
            "The tour map and all its pins will be removed. The background image file will stay in images/."),
        QStringLiteral("Delete Tour Map?"));
    if (!self || !yes)
        return;
    enqueue([folder = m_folder, history = ProjectUndo::historyOf(m_folder)]() -> std::optional<QString> {
        try {
            const UndoHistory::Action action(history, "delete the tour map");
            TourMapService::remove(folder);
            return std::nullopt;
        } catch (const std::exception& error) {
            return messageOf(error);
        }
    }).then(this, [this](const std::optional<QString>& error) {
        if (error) {
            showNotice(this, QStringLiteral("Failed to delete tour map:\n") + *error, NoticeKind::error);
            return;
        }
        // After a reload with no map, the page shows its empty state with "Create Tour Map".
        load();
    });
}

void TourMapTab::handleAddHotspot()
{
    const std::optional<std::string> image =
        chooseImage(QStringLiteral("Choose an image as your hotspot pin"), true);
    // m_map is checked after the dialog, because a load landing meanwhile may have left no map.
    if (!image || !m_map)
        return;
    m_placingImage = *image;
    m_selected.reset();
    refresh();
}

void TourMapTab::cancelPlacing()
{
    if (!m_placingImage)
        return;
    m_placingImage.reset();
    refresh();
}

void TourMapTab::handlePlaceAt(QPointF local, QSizeF surface)
{
    // Clicks are ignored unless a placement is pending. Example: a click at (200, 100) on an
    // 800x400 surface becomes a pin at 25 %, 50 %.
    if (!m_placingImage || !m_map || surface.width() <= 0 || surface.height() <= 0)
        return;
    TourMapHotspot pin;
    pin.image = *m_placingImage;
    pin.posX = clampPercent(local.x() / surface.width() * 100.0);
    pin.posY = clampPercent(local.y() / surface.height() * 100.0);
    m_map->hotspots.push_back(pin);
    const int index = static_cast<int>(m_map->hotspots.size()) - 1;
    m_selected = index;
    m_placingImage.reset();
    refresh();
    // The pin is written without a destination first. The dialog that follows saves the
    // destination as a separate undo step.
    persist(QStringLiteral("add a map pin"));
    // The destination dialog follows at once, after this click has been handled.
    QTimer::singleShot(0, this, [this, index] { handleSetDestination(index); });
}

void TourMapTab::handleSetDestination(int index)
{
    if (!m_map || index < 0 || index >= static_cast<int>(m_map->hotspots.size()))
        return;
    std::vector<std::string> names;
    try {
        for (const std::filesystem::path& file :
             ProjectMediaService::listFiles(MediaKind::panorama, m_folder))
            names.push_back(file.filename().string());
    } catch (const std::exception& error) {
        showNotice(this, QStringLiteral("Failed to load files:\n") + messageOf(error), NoticeKind::error);
        return;
    }
    if (names.empty()) {
        showNotice(this, QStringLiteral("No panoramas in this project yet."), NoticeKind::warning);
        return;
    }
    // Titles as they are now: they may have been edited since the map was loaded.
    m_titles = PanoramaTitles::read(m_folder);
    // The pin is copied, because m_map can change while the dialog runs. updatePin re-checks the
    // index afterwards.
    const TourMapHotspot pin = m_map->hotspots[static_cast<std::size_t>(index)];
    QPointer<TourMapTab> self(this);
    const std::optional<std::string> answer = showDestinationDialog(this, names, pin.destpano, m_titles);
    if (!self || !answer)
        return;
    // An empty answer clears the destination; the pin then shows its orange dot and the "No
    // destination" text.
    updatePin(index, pin.copyWith({.destpano = *answer}), QStringLiteral("set where a map pin leads"));
}

void TourMapTab::renamePin(int index, const QString& name)
{
    if (!m_map || index < 0 || index >= static_cast<int>(m_map->hotspots.size()))
        return;
    const TourMapHotspot& pin = m_map->hotspots[static_cast<std::size_t>(index)];
    // Surrounding spaces are dropped. Example: "  " stores no name, and "  Pier " stores "Pier".
    const std::string typed = trimText(name.toStdString());
    // A blank name stores none: the destination's title shows.
    const std::optional<std::string> stored = typed.empty() ? std::nullopt : std::optional<std::string>(typed);
    // Unchanged names write nothing and add no undo step.
    if (stored == pin.name)
        return;
    updatePin(index, pin.copyWith({.name = stored}), QStringLiteral("rename a map pin"));
}

QString TourMapTab::destinationText(const TourMapHotspot& pin) const
{
    return m_titles.label(pin.destpano).oneLine();
}

void TourMapTab::handleChangePinImage(int index)
{
    if (!m_map || index < 0 || index >= static_cast<int>(m_map->hotspots.size()))
        return;
    const std::optional<std::string> image =
        chooseImage(QStringLiteral("Choose an image as your hotspot pin"), true);
    // The index is re-checked because the pins may have been reloaded while the chooser was open.
    if (!image || !m_map || index >= static_cast<int>(m_map->hotspots.size()))
        return;
    updatePin(index, m_map->hotspots[static_cast<std::size_t>(index)].copyWith({.image = *image}),
              QStringLiteral("change the picture of a map pin"));
}

void TourMapTab::handleRemovePin(int index)
{
    if (!m_map || index < 0 || index >= static_cast<int>(m_map->hotspots.size()))
        return;
    QPointer<TourMapTab> self(this);
    const bool yes = confirm(QStringLiteral("The pin will be removed from the tour map."),
                             QStringLiteral("Remove this pin?"));
    if (!self || !yes || !m_map || index >= static_cast<int>(m_map->hotspots.size()))
        return;
    // Erasing shifts later pins down by one. refresh rebuilds the pin widgets and list rows, so
    // their indexes match again.
    m_map->hotspots.erase(m_map->hotspots.begin() + index);
    m_selected.reset();
    refresh();
    persist(QStringLiteral("remove a map pin"));
}

// Every single-pin edit redraws everything, then queues its own write.
void TourMapTab::updatePin(int index, const TourMapHotspot& changed, const QString& label)
{
    if (!m_map || index < 0 || index >= static_cast<int>(m_map->hotspots.size()))
        return;
    m_map->hotspots[static_cast<std::size_t>(index)] = changed;
    refresh();
    persist(label);
}

void TourMapTab::selectPin(int index)
{
    // Re-selecting the selected pin returns early. A press on it, such as the start of a drag,
    // therefore does not rebuild the list. Selection is never written to disk.
    if (!m_map || index < 0 || index >= static_cast<int>(m_map->hotspots.size()) || m_selected == index)
        return;
    m_selected = index;
    refreshCanvas();
    m_pinList->setPins(m_map->hotspots, m_selected);
}

void TourMapTab::movePin(int index, double dxPercent, double dyPercent)
{
    if (!m_map || index < 0 || index >= static_cast<int>(m_map->hotspots.size()))
        return;
    // Each drag step is added to the stored position and clamped. Only this pin's widget moves;
    // the list and the file wait for the end of the drag.
    TourMapHotspot& pin = m_map->hotspots[static_cast<std::size_t>(index)];
    pin.posX = clampPercent(pin.posX + dxPercent);
    pin.posY = clampPercent(pin.posY + dyPercent);
    m_canvas->updatePin(index, pin);
}

} // namespace kivra::ui
