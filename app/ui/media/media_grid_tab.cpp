/*
 * A section page that shows a project's files of one media kind as a tile grid, with add, remove,
 * set title, set main and drag-and-drop. loadFiles() lists the folder on a worker and
 * applyListing() takes the result unless a newer listing has replaced it. rebuildTiles() turns own
 * files and template icons into model rows; the view calls makeTile() only for rows on screen and
 * paints the rest with paintTile() through the placeholder painter. Adds go through MediaAddJob:
 * startAdd() filters and confirms, attachAdd() follows the job's progress, and finishAdd()
 * reloads. m_adding turns away a second add or drop while one is under way.
 */
#include "ui/media/media_grid_tab.h"
#include "ui/util/project_undo.h"

#include "core/models/project.h"
#include "core/project/kvr_service.h"
#include "core/project/media_content.h"
#include "core/publish/panorama_limits.h"
#include "core/util/trash.h"
#include "ui/media/media_add_job.h"
#include "ui/media/media_desktop.h"
#include "ui/media/media_tile_view.h"
#include "ui/platform/platform.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/util/plain_text.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/file_tile.h"
#include "ui/widgets/media_preview.h"
#include "ui/widgets/notice_bar.h"
#include "ui/widgets/page_state.h"
#include "ui/widgets/section_header.h"
#include "ui/widgets/thumbnail_cache.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <functional>

namespace kivra::ui {
namespace {

constexpr int tileMaxWidth = 180;
// The hotspot icons are small pictures: smaller tiles.
constexpr int iconTileMaxWidth = 120;
constexpr int tileSpacing = 12;
constexpr qreal tileRatio = 0.85;
// The name area always reserves room for two lines, whether the name needs one or two.
constexpr int nameLines = 2;
constexpr int nameTop = 8;
// Height kept below the name for the "Set as Main" button on panoramas that are not main.
constexpr int setMainRow = 30;
constexpr int tileBottom = 8;
// Height of the MAIN strip laid over the top of the preview.
constexpr int mainStripHeight = 24;
constexpr qreal tileRadius = 10;

// The panoramas' own titles; an unreadable entry or file gives none.
QHash<QString, QString> readTitles(const std::filesystem::path& folder)
{
    QHash<QString, QString> titles;
    try {
        // Lenient reading, so a partly malformed project file still gives its titles.
        const std::optional<Project> project = KvrService::load(folder, ProjectReading::lenient);
        if (!project)
            return titles;
        for (const Panorama& entry : project->panoramas) {
            // Entries with no file or no title add nothing.
            if (entry.file.empty() || !entry.title)
                continue;
            const QString title = QString::fromStdString(*entry.title).trimmed();
            const QString file = QString::fromStdString(entry.file);
            // Titles that are blank after trimming are dropped, and when one file is listed twice
            // the first title wins.
            if (!title.isEmpty() && !titles.contains(file))
                titles.insert(file, title);
        }
    } catch (const std::exception&) {
    }
    // Empty when there is no project, or when reading throws.
    return titles;
}

// What the tour shows for a panorama without a title of its own.
QString fileStem(const QString& fileName)
{
    // A dot at index 0 or no dot at all keeps the whole name: ".hidden" stays as it is, and
    // "pano.tif.jpg" gives "pano.tif".
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? fileName : fileName.left(dot);
}

// Asks for a panorama's title, showing the current one; the text trimmed
// (empty: the file name shows), or nothing when cancelled.
std::optional<QString> showPanoramaTitleDialog(QWidget* parent, const QString& fileName,
                                               const QString& current)
{
    // The stem appears both in the hint and as the placeholder, so the user sees what an empty
    // title falls back to.
    const QString stem = fileStem(fileName);
    return askText(parent,
                   {.title = QStringLiteral("Set title"),
                    .dialogName = QStringLiteral("panoramaTitleDialog"),
                    .current = current,
                    .hint = QStringLiteral("The name visitors see in the tour's panorama list and page "
                                           "title. Leave it empty to use the file name (\"%1\").")
                                .arg(stem),
                    .placeholder = stem,
                    .minimumWidth = 360});
}

QString errorText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

QString baseName(const std::filesystem::path& file)
{
    return media::toQString(file.filename());
}

// The kind as undo labels name it ("remove video "clip.mp4"").
QString kindWord(MediaKind kind)
{
    switch (kind) {
    case MediaKind::panorama:
        return QStringLiteral("panorama");
    case MediaKind::image:
        return QStringLiteral("image");
    case MediaKind::video:
        return QStringLiteral("video");
    case MediaKind::audio:
        return QStringLiteral("audio file");
    case MediaKind::pdf:
        return QStringLiteral("PDF");
    }
    // Reached only for a value that matches none of the enumerators.
    return QStringLiteral("file");
}

QFont nameFont()
{
    return theme::font(12.5, QFont::Medium);
}

int nameBlockHeight()
{
    // With a line spacing of 17.3 px, ceil(17.3 × 2) = 35, plus the 8 px above and the 8 px below,
    // gives 51 px.
    return nameTop + int(std::ceil(QFontMetricsF(nameFont()).lineSpacing() * nameLines)) + tileBottom;
}

// A small arc drawn at `angle`, for buttons that are busy.
QIcon spinnerIcon(int angle, const QColor& color)
{
    // Drawn at a fixed ratio of 2: a 32 × 32 pixmap that lays out as a 16 px icon.
    const qreal dpr = 2.0;
    QPixmap pm(int(16 * dpr), int(16 * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Qt measures angles in sixteenths of a degree; the start moves clockwise as `angle` grows,
    // and the arc always covers 270°.
    p.drawArc(QRectF(2, 2, 12, 12), -angle * 16, 270 * 16);
    p.end();
    QIcon icon;
    icon.addPixmap(pm, QIcon::Normal);
    // The same pixmap is used for the disabled mode, so the spinner keeps its colour on the Add
    // button, which is disabled while adding.
    icon.addPixmap(pm, QIcon::Disabled);
    return icon;
}

// What a tile shows: its preview above its name, a border that lights up
// under the pointer, the MAIN strip for the main panorama. The tile widgets
// and the grid's stand-ins for tiles not made yet paint the same.
struct TileLook {
    std::filesystem::path file;
    MediaKind kind;
    // Read by paintTile to choose between the picture, the pending ground and the fallback glyph.
    QString state; // "pending", "picture", "broken" or "icon"
    // Not owned; null paints as an empty pixmap.
    const QPixmap* pixmap = nullptr;
    bool main = false;
    bool hover = false;
    bool fit = false; // the picture whole, at most at its own size (an icon)
    int reserved = 0; // below the preview: the name, and the "Set as Main" row
};

void paintTile(QPainter& p, const QRectF& outer, const TileLook& look)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(outer, tileRadius, tileRadius);
    p.fillPath(shape, QColor::fromRgb(theme::cardSurface));

    // A nested save with the rounded clip, so the preview and the MAIN strip stay inside the
    // corners; it is restored before the name and border are drawn.
    p.save();
    p.setClipPath(shape);
    // The preview gets whatever height is left after the reserved block, never less than zero.
    const QRectF preview(outer.left(), outer.top(), outer.width(), std::max(0.0, outer.height() - look.reserved));
    const QPixmap none;
    const QPixmap& pixmap = look.pixmap ? *look.pixmap : none;
    const QString& state = look.state;
    // The icon state shows the kind's glyph; every other state falls back to the broken-image
    // glyph.
    const tiles::Fallback fallback =
        state == QLatin1String("icon")
            ? tiles::Fallback{media::tileGlyph(look.kind), 44, QColor::fromRgb(theme::textSecondary)}
            : tiles::Fallback{icons::brokenImage, 40, QColor::fromRgb(theme::textHint)};
    // Fitted pictures draw the pending ground first, then the picture centred, shrunk only when it
    // is larger than the preview less 12 px on each side. A 64 × 64 icon in a room of 96 × 76 is
    // drawn at 64 × 64; a 200 × 100 one is drawn at 96 × 48.
    if (look.fit && state == QLatin1String("picture")) {
        // An icon whole, never cut: on the plain ground, at most its own size.
        tiles::paintPicture(p, preview, tiles::PictureState::pending, pixmap, fallback);
        const QSizeF room = preview.size() - QSizeF(24, 24);
        QSizeF size = pixmap.deviceIndependentSize();
        if (size.width() > room.width() || size.height() > room.height())
            size.scale(room, Qt::KeepAspectRatio);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(QRectF(preview.center() - QPointF(size.width(), size.height()) / 2, size), pixmap,
                     QRectF(pixmap.rect()));
    } else {
        tiles::paintPicture(p, preview, tiles::pictureStateOf(state), pixmap, fallback);
    }
    if (look.main) {
        const QRectF strip(preview.left(), preview.top(), preview.width(), mainStripHeight);
        p.fillRect(strip, theme::withOpacity(theme::accent, 0.92));
        const QFont label = theme::font(11, QFont::Bold);
        const qreal textWidth = QFontMetricsF(label).horizontalAdvance(QStringLiteral("MAIN"));
        const qreal iconSize = 14;
        // The house glyph, a 4 px gap and the word are centred as one group in the strip.
        const qreal total = iconSize + 4 + textWidth;
        const qreal left = strip.center().x() - total / 2;
        p.setPen(Qt::white);
        p.setFont(icons::font(int(iconSize)));
        p.drawText(QRectF(left, strip.top(), iconSize, strip.height()), Qt::AlignCenter,
                   icons::text(icons::home));
        p.setFont(label);
        p.drawText(QRectF(left + iconSize + 4, strip.top(), textWidth + 2, strip.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("MAIN"));
    }
    p.restore();

    // The name under the preview.
    const QFont font = nameFont();
    // The name is inset 8 px on each side, and its width never goes below zero on a very narrow
    // tile.
    const int textWidth = std::max(0, int(outer.width()) - 16);
    const QRectF nameArea(outer.left() + 8, preview.bottom() + nameTop, textWidth,
                          QFontMetricsF(font).lineSpacing() * nameLines + 1);
    p.setFont(font);
    p.setPen(QColor::fromRgb(theme::text));
    p.drawText(nameArea, Qt::AlignHCenter | Qt::AlignTop,
               tiles::elideLines(baseName(look.file), font, textWidth, nameLines));

    // The border: thick and green for the main panorama, green under the pointer.
    const qreal borderWidth = look.main ? 2.0 : 1.0;
    const QColor border =
        (look.main || look.hover) ? QColor::fromRgb(theme::accent) : QColor::fromRgb(theme::outline);
    p.setPen(QPen(border, borderWidth));
    p.setBrush(Qt::NoBrush);
    // The stroke is inset by half its width so it stays inside `outer`, and the radius shrinks to
    // match the inner curve.
    const qreal inset = borderWidth / 2;
    p.drawRoundedRect(outer.adjusted(inset, inset, -inset, -inset), tileRadius - inset, tileRadius - inset);
    p.restore();
}

// One file of the grid: its preview above its name, a border that lights up
// under the pointer, the MAIN strip or the "Set as Main" button for panoramas.
class MediaTile : public QWidget {
  public:
    // Callbacks to the tab; either may be empty, and the tile checks before calling.
    struct Actions {
        std::function<void()> setMain;
        std::function<void(const QPoint&)> contextMenu;
    };

    MediaTile(std::filesystem::path file, MediaKind kind, bool isMain, Actions actions,
              QWidget* parent = nullptr)
        : QWidget(parent), m_file(std::move(file)), m_kind(kind), m_actions(std::move(actions))
    {
        setObjectName(QStringLiteral("mediaTile"));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setProperty("fileName", baseName(m_file));
        setToolTip(plainToolTip(baseName(m_file)));
        if (m_kind == MediaKind::panorama) {
            m_setMain = new QPushButton(icons::icon(icons::home, QColor::fromRgb(theme::accent), 14),
                                        QStringLiteral("Set as Main"), this);
            m_setMain->setObjectName(QStringLiteral("setMainButton"));
            m_setMain->setProperty(theme::kindProperty, QStringLiteral("text"));
            m_setMain->setFont(theme::font(11.5, QFont::DemiBold));
            m_setMain->setIconSize(QSize(14, 14));
            m_setMain->setCursor(Qt::PointingHandCursor);
            m_setMain->setStyleSheet(QStringLiteral("padding: 2px 8px;"));
            // The callback is copied before the call, as contextMenuEvent does.
            connect(m_setMain, &QPushButton::clicked, this, [this] {
                if (const auto setMain = m_actions.setMain)
                    setMain();
            });
        }
        // Picture kinds start as pending until a preview arrives; the other kinds show their glyph
        // for good.
        setPreviewState(media::isPictureKind(m_kind) ? QStringLiteral("pending") : QStringLiteral("icon"));
        setMain(isMain);
    }

    const std::filesystem::path& file() const { return m_file; }

    // Shows the picture whole and at most at its own size (an icon), rather
    // than covering the preview area.
    void setFitPicture(bool fit)
    {
        m_fit = fit;
        update();
    }

    void setMain(bool isMain)
    {
        // Only a panorama can be main; the flag is also set as a property so it can be read by
        // name.
        m_main = m_kind == MediaKind::panorama && isMain;
        setProperty("isMain", m_main);
        // The main tile hides the button, and reservedBelow() drops the row to match.
        if (m_setMain)
            m_setMain->setVisible(!m_main);
        placeButton();
        update();
    }

    // A decoded preview, or a null image when the file could not be decoded.
    void setPreview(const QImage& image)
    {
        // Previews are ignored for kinds that are not pictures, so those keep the icon state.
        if (!media::isPictureKind(m_kind))
            return;
        if (image.isNull()) {
            m_pixmap = QPixmap();
            setPreviewState(QStringLiteral("broken"));
        } else {
            m_pixmap = QPixmap::fromImage(image);
            setPreviewState(QStringLiteral("picture"));
        }
        update();
    }

    // For a panorama that is not main with a 51 px name block: 51 + 30 = 81 px below the preview.
    int reservedBelow() const { return nameBlockHeight() + (m_setMain && !m_main ? setMainRow : 0); }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The state is read back from the "preview" property that setPreviewState() writes.
        paintTile(p, QRectF(rect()),
                  {.file = m_file,
                   .kind = m_kind,
                   .state = property("preview").toString(),
                   .pixmap = &m_pixmap,
                   .main = m_main,
                   .hover = m_hover,
                   .fit = m_fit,
                   .reserved = reservedBelow()});
    }

    void enterEvent(QEnterEvent* event) override
    {
        QWidget::enterEvent(event);
        setHover(true);
    }

    void leaveEvent(QEvent* event) override
    {
        QWidget::leaveEvent(event);
        setHover(false);
    }

    void contextMenuEvent(QContextMenuEvent* event) override
    {
        event->accept();
        // A copy: a reload while the menu or a question is open may delete
        // this tile, and the action with it.
        if (const auto contextMenu = m_actions.contextMenu)
            contextMenu(event->globalPos());
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        placeButton();
    }

  private:
    void setHover(bool hover)
    {
        // No repaint when the hover state has not changed.
        if (m_hover == hover)
            return;
        m_hover = hover;
        setProperty("hovered", hover);
        update();
    }

    void setPreviewState(const QString& state) { setProperty("preview", state); }

    void placeButton()
    {
        // Nothing to place when the tile has no button or it is hidden on the main tile.
        if (!m_setMain || m_main)
            return;
        const QSize hint = m_setMain->sizeHint();
        const int w = std::min(hint.width(), width() - 8);
        const int h = std::min(hint.height(), setMainRow - 4);
        // Centred and bottom-aligned above the tile's lower margin. A 180 px tile with a 110 × 26
        // hint puts the button at x 35, 34 px above the bottom.
        m_setMain->setGeometry((width() - w) / 2, height() - tileBottom - h, w, h);
    }

    std::filesystem::path m_file;
    MediaKind m_kind;
    Actions m_actions;
    bool m_main = false;
    bool m_hover = false;
    bool m_fit = false;
    QPixmap m_pixmap;
    QPushButton* m_setMain = nullptr;
};

// Shown over the tab while files are dragged onto it.
class DropOverlay : public QWidget {
  public:
    explicit DropOverlay(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("dropOverlay"));
        // Mouse events pass through to the tab underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset 16 px; the glyph sits 40 px above the centre and the text 30 px below it.
        const QRectF area = QRectF(rect()).adjusted(16, 16, -16, -16);
        p.setBrush(theme::withOpacity(theme::pageBackground, 0.88));
        QPen pen(QColor::fromRgb(theme::accent), 2, Qt::DashLine);
        p.setPen(pen);
        p.drawRoundedRect(area, 14, 14);
        p.setPen(QColor::fromRgb(theme::accent));
        p.setFont(icons::font(48));
        p.drawText(area.adjusted(0, -40, 0, -40), Qt::AlignCenter, icons::text(icons::fileUpload));
        p.setPen(QColor::fromRgb(theme::text));
        p.setFont(theme::font(16, QFont::DemiBold));
        p.drawText(area.adjusted(0, 30, 0, 30), Qt::AlignCenter, QStringLiteral("Drop files to add them"));
    }
};

MediaTile* tileOf(QWidget* widget)
{
    // Relies on the widget having come from makeTile(), which only makes MediaTile.
    return static_cast<MediaTile*>(widget);
}

// Regular files among the dropped URLs (folders and remote URLs are left out).
QStringList localFiles(const QMimeData* mime)
{
    QStringList files;
    // A null payload, or one with no URLs, gives an empty list.
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // isFile() is false for folders and for paths that do not exist.
        if (QFileInfo(path).isFile())
            files << path;
    }
    return files;
}

} // namespace

MediaGridTab::MediaGridTab(std::filesystem::path projectFolder, MediaKind kind, QString title,
                           QString addLabel, QWidget* parent)
    : QWidget(parent), m_projectFolder(std::move(projectFolder)), m_kind(kind), m_title(std::move(title)),
      m_addLabel(std::move(addLabel))
{
    setObjectName(QStringLiteral("mediaGridTab"));
    setAcceptDrops(true);

    // Previews at the largest tile size, in device pixels.
    const qreal dpr = std::max<qreal>(1.0, devicePixelRatioF());
    // At a ratio of 2 the previews are 360 × 340 pixels, the largest tile size in device pixels.
    m_thumbnails = new ThumbnailCache(QSize(int(tileMaxWidth * dpr), int(170 * dpr)), this);
    // Only the tiles made asked for their previews: a finished one goes to its
    // own tile, or repaints its row when the tile has gone since.
    connect(m_thumbnails, &ThumbnailCache::ready, this, [this](const QString& file, const QImage& image) {
        // -1 when a reload has dropped the file since the request was made.
        const int row = m_model->rowOf(file);
        if (row < 0)
            return;
        // A row with no tile now gets nothing here; makeTile() asks the cache again when the tile
        // is built later.
        if (QWidget* tile = m_view->tileAt(row))
            tileOf(tile)->setPreview(image);
    });

    m_addSpin = new QTimer(this);
    m_addSpin->setInterval(60);
    connect(m_addSpin, &QTimer::timeout, this, [this] {
        // 30° every 60 ms: one full turn takes 12 ticks, 720 ms.
        m_addSpinAngle = (m_addSpinAngle + 30) % 360;
        m_addButton->setIcon(spinnerIcon(m_addSpinAngle, QColor::fromRgb(theme::textHint)));
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 0);
    layout->setSpacing(18);
    buildHeader(layout);
    buildBody(layout);

    m_dropOverlay = new DropOverlay(this);

    // Called once the header exists, because attachAdd() updates the progress widgets and the Add
    // button.
    loadFiles();
    // A copy started from this section before it was left goes on: show it.
    if (MediaAddJob* job = MediaAddJob::running(m_projectFolder, m_kind))
        attachAdd(job);
}

// A copy under way goes on without the section (see MediaAddJob).
MediaGridTab::~MediaGridTab() = default;

bool MediaGridTab::isLoading() const
{
    // Also counts the view's filling of tiles, not only the listing on the worker.
    return m_loading || m_view->isFilling();
}

void MediaGridTab::buildHeader(QVBoxLayout* layout)
{
    auto* header = new SectionHeader(m_title, this);
    m_countBadge = header->addCountBadge();

    m_progressLabel = new QLabel(this);
    m_progressLabel->setObjectName(QStringLiteral("addProgressLabel"));
    m_progressLabel->setProperty(theme::roleProperty, QStringLiteral("secondary"));
    m_progressLabel->hide();
    header->addTrailing(m_progressLabel);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("addProgressBar"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedSize(120, 6);
    m_progressBar->setStyleSheet(
        QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                       "QProgressBar::chunk { background: %2; border-radius: 3px; }")
            .arg(theme::css(theme::outline), theme::css(theme::accent)));
    m_progressBar->hide();
    header->addTrailing(m_progressBar, Qt::AlignVCenter);

    m_cancelAdd = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelAdd->setObjectName(QStringLiteral("cancelAddButton"));
    m_cancelAdd->setProperty(theme::kindProperty, QStringLiteral("text"));
    m_cancelAdd->setToolTip(QStringLiteral("Stop adding: files not copied yet are left out"));
    m_cancelAdd->setCursor(Qt::PointingHandCursor);
    m_cancelAdd->hide();
    // Only acts while a job is attached; the button then stays disabled and reads "Cancelling...".
    connect(m_cancelAdd, &QPushButton::clicked, this, [this] {
        if (m_job) {
            m_job->cancel();
            m_cancelAdd->setEnabled(false);
            m_cancelAdd->setText(QStringLiteral("Cancelling..."));
        }
    });
    header->addTrailing(m_cancelAdd, Qt::AlignVCenter);

    m_reloadButton = header->addReloadButton();
    connect(m_reloadButton, &QPushButton::clicked, this, [this] { loadFiles(); });

    m_addButton = new QPushButton(this);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setProperty(theme::kindProperty, QStringLiteral("primary"));
    m_addButton->setIconSize(QSize(18, 18));
    m_addButton->setCursor(Qt::PointingHandCursor);
    connect(m_addButton, &QPushButton::clicked, this, [this] { handleAdd(); });
    header->addTrailing(m_addButton);

    layout->addWidget(header);
    // Sets the Add button's text and icon, which are built empty above.
    refreshHeader();
}

void MediaGridTab::buildBody(QVBoxLayout* layout)
{
    m_body = new PageState(PageState::Size::section, this);
    m_body->setObjectName(QStringLiteral("mediaBody"));
    m_body->setEmpty({.glyph = media::emptyStateGlyph(m_kind),
                      .title = m_title + QStringLiteral(" is still empty"),
                      .hint = QStringLiteral("Click %1 to add files from your computer.").arg(m_addLabel)});

    // The grid: the user's files, then (Image Assets only) the template's
    // hotspot icons under their own heading; a tile is made for the files on
    // screen only.
    m_model = new MediaTileModel(this);
    // The view is a child of the page state, which shows it as its content.
    m_view = new MediaTileView(tileMaxWidth, iconTileMaxWidth, tileSpacing, tileRatio, m_body);
    m_view->setObjectName(QStringLiteral("mediaScroll"));
    m_view->setStyleSheet(QStringLiteral("QListView#mediaScroll { background: transparent; border: none; }"));
    m_view->setModel(m_model);
    m_noOwnFiles = new QLabel(QStringLiteral("No images of your own yet. Click %1 to add some.").arg(m_addLabel));
    m_noOwnFiles->setObjectName(QStringLiteral("noOwnFiles"));
    m_noOwnFiles->setTextFormat(Qt::PlainText);
    m_noOwnFiles->setContentsMargins(0, 4, 0, 20);
    m_noOwnFiles->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textHint)));

    m_iconsHeading = new QWidget;
    m_iconsHeading->setObjectName(QStringLiteral("hotspotIconsHeading"));
    auto* headingLayout = new QVBoxLayout(m_iconsHeading);
    headingLayout->setContentsMargins(0, 0, 0, 12);
    headingLayout->setSpacing(4);
    auto* headingTitle = new QLabel(QStringLiteral("Hotspot icons"), m_iconsHeading);
    headingTitle->setObjectName(QStringLiteral("hotspotIconsTitle"));
    headingTitle->setFont(theme::font(15, QFont::DemiBold));
    headingLayout->addWidget(headingTitle);
    auto* headingHint = new QLabel(QStringLiteral("The icons the tour template brings for hotspots. Choose "
                                                  "them for a hotspot in Hotspots; they are not offered as "
                                                  "pictures, maps or textures."),
                                   m_iconsHeading);
    headingHint->setObjectName(QStringLiteral("hotspotIconsHint"));
    headingHint->setWordWrap(true);
    headingHint->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textHint)));
    headingLayout->addWidget(headingHint);
    // The two full-width rows that rebuildTiles() adds as the note and the heading.
    m_view->setLineWidgets(m_noOwnFiles, m_iconsHeading);
    m_view->setTileMaker([this](int row) { return makeTile(row); });
    m_view->setPlaceholderPainter([this](QPainter* painter, const QRect& rect, int row) {
        const MediaTileModel::Row& r = m_model->row(row);
        const bool icon = r.kind == MediaTileModel::Kind::icon;
        const bool isMain = m_kind == MediaKind::panorama && !icon && baseName(r.file) == m_mainPanorama;
        paintTile(*painter, QRectF(rect),
                  {.file = r.file,
                   .kind = m_kind,
                   .state = media::isPictureKind(m_kind) ? QStringLiteral("pending") : QStringLiteral("icon"),
                   .main = isMain,
                   .fit = icon,
                   .reserved = nameBlockHeight() + (m_kind == MediaKind::panorama && !isMain ? setMainRow : 0)});
    });
    m_body->setContent(m_view);

    layout->addWidget(m_body, 1);
    refreshBody();
}

// --- loading -------------------------------------------------------------------

void MediaGridTab::loadFiles()
{
    // Clears the old error and shows the loading state at once, before the worker runs.
    m_loading = true;
    m_error.reset();
    refreshHeader();
    refreshBody();

    // Each call bumps the counter. With Reload clicked twice, the first listing's result arrives
    // with an older generation and is dropped.
    const int generation = ++m_loadGeneration;
    auto* watcher = new QFutureWatcher<Listing>(this);
    connect(watcher, &QFutureWatcher<Listing>::finished, this, [this, watcher, generation] {
        // Deferred deletion, so result() below can still be read; stale watchers are cleaned up
        // too.
        watcher->deleteLater();
        // A newer listing replaced this one.
        if (generation != m_loadGeneration)
            return;
        applyListing(watcher->result());
    });
    // The worker captures the folder and kind by value and never touches the tab from the pool
    // thread.
    watcher->setFuture(QtConcurrent::run([folder = m_projectFolder, kind = m_kind]() -> Listing {
        Listing listing;
        try {
            auto apart = ProjectMediaService::listFilesApart(kind, folder);
            listing.files = std::move(apart.userFiles);
            listing.icons = std::move(apart.templateIcons);
            if (kind == MediaKind::panorama) {
                // Only panoramas read the main panorama and titles; for other kinds both stay
                // empty.
                listing.mainPanorama = QString::fromStdString(KvrService::getFirstPanorama(folder));
                listing.titles = readTitles(folder);
            }
        } catch (const std::exception& e) {
            listing.error = QStringLiteral("Failed to load files:\n") + errorText(e);
        }
        return listing;
    }));
}

void MediaGridTab::applyListing(const Listing& listing)
{
    // On error the previous files are kept; refreshBody() shows the error state over them.
    if (listing.error) {
        m_error = listing.error;
    } else {
        m_files = listing.files;
        m_icons = listing.icons;
        m_mainPanorama = listing.mainPanorama;
        m_titles = listing.titles;
    }
    m_loading = false;
    refreshHeader();
    refreshBody();
    if (!listing.error) {
        // The grid has its size before the tiles on screen are made.
        if (QLayout* bodyLayout = m_body->layout())
            bodyLayout->setGeometry(m_body->contentsRect());
        rebuildTiles();
    }
    // Emitted after both success and error.
    emit loaded();
}

void MediaGridTab::rebuildTiles()
{
    std::vector<MediaTileModel::Row> rows;
    // Two extra slots for the note and heading rows.
    rows.reserve(m_files.size() + m_icons.size() + 2);
    for (const auto& file : m_files)
        rows.push_back({MediaTileModel::Kind::file, file});
    // The heading comes with any icons, and the note only when the user has no files of their own.
    // No files and 3 icons give note, heading and 3 icon rows: 5 rows.
    if (!m_icons.empty()) {
        if (m_files.empty())
            rows.push_back({MediaTileModel::Kind::note, {}});
        rows.push_back({MediaTileModel::Kind::heading, {}});
        for (const auto& file : m_icons)
            rows.push_back({MediaTileModel::Kind::icon, file});
    }
    m_model->setRows(std::move(rows));
    m_view->rebuild();
}

QWidget* MediaGridTab::makeTile(int row)
{
    const MediaTileModel::Row& r = m_model->row(row);
    // Copied, because the tile's actions keep the path after the model's rows are replaced.
    const std::filesystem::path file = r.file;
    const bool icon = r.kind == MediaTileModel::Kind::icon;
    // Matched by file name; hotspot icons are never main.
    const bool isMain = m_kind == MediaKind::panorama && !icon && baseName(file) == m_mainPanorama;
    MediaTile::Actions actions;
    if (m_kind == MediaKind::panorama)
        actions.setMain = [this, file] { handleSetMainPanorama(file); };
    actions.contextMenu = [this, file](const QPoint& at) { showContextMenu(file, at); };
    auto* tile = new MediaTile(file, m_kind, isMain, std::move(actions));
    // Icons are shown whole at their own size, not cropped to the preview.
    tile->setFitPicture(icon);
    tile->setProperty("hotspotIcon", icon);
    if (!icon)
        showTitle(tile);
    // The preview from the cache, or asked for now that the tile shows.
    if (media::isPictureKind(m_kind)) {
        const QString path = media::toQString(file);
        // A cached preview shows at once; otherwise the request's result arrives through the ready
        // handler in the constructor.
        if (auto preview = m_thumbnails->cached(path))
            tile->setPreview(*preview);
        else
            m_thumbnails->request(path);
    }
    return tile;
}

void MediaGridTab::refreshMainBadges()
{
    for (const auto& [row, widget] : m_view->tiles()) {
        auto* tile = tileOf(widget);
        tile->setMain(!tile->property("hotspotIcon").toBool() && baseName(tile->file()) == m_mainPanorama);
    }
}

void MediaGridTab::showTitle(QWidget* tile) const
{
    const QString name = baseName(tileOf(tile)->file());
    // Empty when the panorama has no title of its own, so the tooltip shows only the file name.
    const QString title = m_titles.value(name);
    tile->setProperty("panoramaTitle", title);
    // Shown as typed, never as markup.
    tile->setToolTip(title.isEmpty() ? name
                                     : QStringLiteral("<p style='white-space:pre'>%1</p>")
                                           .arg((name + QStringLiteral("\nTitle: ") + title).toHtmlEscaped()));
}

void MediaGridTab::refreshTitles()
{
    for (const auto& [row, tile] : m_view->tiles())
        if (!tile->property("hotspotIcon").toBool())
            showTitle(tile);
}

// --- adding --------------------------------------------------------------------

void MediaGridTab::handleAdd()
{
    if (m_adding)
        return;
    // Set before the dialog opens, so a click or a drop during the dialog is turned away.
    m_adding = true;
    refreshHeader();
    // The native dialog runs its own event loop, in which the tab may be deleted.
    QPointer<MediaGridTab> self(this);
    QStringList picked;
    try {
        picked = pickFiles(this, m_kind);
    } catch (const std::exception& e) {
        // If the tab was deleted during the dialog, nothing of it may be touched.
        if (!self)
            return;
        showNotice(this, QStringLiteral("Failed to add files:\n") + errorText(e), NoticeKind::error);
        m_adding = false;
        refreshHeader();
        return;
    }
    if (!self)
        return;
    // Cancelling the dialog only restores the header.
    if (picked.isEmpty()) {
        m_adding = false;
        refreshHeader();
        return;
    }
    startAdd(picked);
}

void MediaGridTab::addFiles(const QStringList& paths)
{
    // The same guard as handleAdd() for dropped files.
    if (m_adding)
        return;
    m_adding = true;
    refreshHeader();
    startAdd(paths);
}

void MediaGridTab::startAdd(const QStringList& paths)
{
    std::vector<std::filesystem::path> sources;
    for (const QString& path : paths) {
        // Filtered by extension only: dropping a .txt with a .jpg onto images keeps just the .jpg.
        // Content is checked later by the job.
        const auto file = media::toPath(path);
        // Files of other types are left out without a word.
        if (ProjectMediaService::accepts(m_kind, file))
            sources.push_back(file);
    }
    // addFinished is emitted on this path too, so anything waiting on an add sees it end.
    if (sources.empty()) {
        showNotice(this,
                   QStringLiteral("No valid files. Allowed: ") +
                       QString::fromStdString(ProjectMediaService::allowedLabelFor(m_kind)),
                   NoticeKind::warning);
        m_adding = false;
        refreshHeader();
        emit addFinished();
        return;
    }
    if (m_kind == MediaKind::panorama) {
        // The confirmation dialog runs an event loop in which the tab may be deleted.
        QPointer<MediaGridTab> self(this);
        confirmStretchedPanoramas(sources);
        if (!self)
            return;
        if (sources.empty()) {
            // The user kept them out: nothing to say.
            m_adding = false;
            refreshHeader();
            emit addFinished();
            return;
        }
    }

    // The section's window tells the result, also once the section is gone.
    attachAdd(MediaAddJob::start(m_projectFolder, m_kind, std::move(sources), window()));
}

void MediaGridTab::confirmStretchedPanoramas(std::vector<std::filesystem::path>& sources)
{
    // Files that are no picture at all, or claim more pixels than a panorama
    // has, are refused by the add itself: nothing to ask about them.
    QStringList stretched;
    std::vector<std::filesystem::path> kept;
    std::vector<std::filesystem::path> asked;
    for (const auto& source : sources) {
        const auto size = MediaContent::pictureSize(source);
        // Only files whose size reads, that are not 2:1 and that pass the size-plausibility check
        // are asked about. 6000 × 3000 is kept without a question, 4000 × 3000 is asked about.
        if (size && !MediaContent::isTwoToOne(*size) && checkPanoramaPlausible(source).empty()) {
            stretched << QStringLiteral("\"%1\" (%2 × %3)")
                             .arg(baseName(source))
                             .arg(size->width)
                             .arg(size->height);
            asked.push_back(source);
        } else {
            kept.push_back(source);
        }
    }
    // Nothing to ask: `sources` stays as it is.
    if (asked.empty())
        return;
    const QString message =
        (asked.size() == 1
             ? QStringLiteral("%1 is not twice as wide as it is tall (2:1).").arg(stretched.front())
             : QStringLiteral("These pictures are not twice as wide as they are tall (2:1):\n%1")
                   .arg(stretched.join(QLatin1Char('\n')))) +
        QStringLiteral("\n\nThe tour wraps every panorama around the whole sphere, so %1 will look "
                       "stretched. A full 360° panorama is 2:1, for example 6000 × 3000.")
            .arg(asked.size() == 1 ? QStringLiteral("it") : QStringLiteral("they"));
    const bool add = confirm(this,
                             asked.size() == 1 ? QStringLiteral("Add a stretched panorama?")
                                               : QStringLiteral("Add stretched panoramas?"),
                             message, QStringLiteral("Add Anyway"));
    // Declining keeps only the unasked files; accepting leaves `sources` whole, stretched ones
    // included.
    if (!add)
        sources = std::move(kept);
}

void MediaGridTab::attachAdd(MediaAddJob* job)
{
    // Used for a new job and for one found still running when the tab is built.
    m_job = job;
    m_adding = true;
    m_addTotal = job->total();
    connect(job, &MediaAddJob::progressed, this, [this](int done) { updateAddProgress(done); });
    connect(job, &MediaAddJob::finished, this,
            [this](const MediaAddJob::Outcome& outcome) { finishAdd(outcome); });
    // Catches up with progress made before this tab attached.
    updateAddProgress(job->done());
    refreshHeader();
}

void MediaGridTab::updateAddProgress(int started)
{
    // `started` files are done; the next one is being copied.
    const bool show = m_adding && m_addTotal > 1;
    // The label, bar and Cancel button show only for adds of more than one file.
    m_cancelAdd->setVisible(show);
    if (show) {
        // With 5 files and 2 done it shows "File 3 of 5"; with all 5 done the min keeps it at
        // "File 5 of 5".
        const int current = std::min(started + 1, m_addTotal);
        m_progressLabel->setText(QStringLiteral("File %1 of %2").arg(current).arg(m_addTotal));
        // Room for the widest count, so the header does not shift while it runs.
        const QString widest = QStringLiteral("File %1 of %1").arg(m_addTotal);
        // With 12 files the width is taken from "File 12 of 12".
        m_progressLabel->setMinimumWidth(m_progressLabel->fontMetrics().horizontalAdvance(widest) + 4);
        m_progressBar->setRange(0, m_addTotal);
        m_progressBar->setValue(started);
    }
    m_progressLabel->setVisible(show);
    m_progressBar->setVisible(show);
}

void MediaGridTab::finishAdd(const MediaAddJob::Outcome& outcome)
{
    // The job has told the result in the window.
    m_job.clear();
    m_adding = false;
    m_addTotal = 0;
    // With m_adding now false this hides the label, bar and Cancel button.
    updateAddProgress(0);
    refreshHeader();
    // What was copied (also before a failure or a cancel) is in the project: show it.
    if (outcome.added > 0)
        loadFiles();
    emit addFinished();
}

// --- main panorama, removal, context menu -----------------------------------------

void MediaGridTab::handleSetMainPanorama(std::filesystem::path file)
{
    const QString name = baseName(file);
    // Setting the current main again does nothing.
    if (name == m_mainPanorama)
        return;
    std::string stored;
    bool hasProjectFile = true;
    try {
        // The change is recorded as one undo step with its own label.
        ProjectUndo::record(m_projectFolder,
                            QStringLiteral("set \"") + name + QStringLiteral("\" as the main panorama"),
                            [&] { KvrService::setFirstPanorama(m_projectFolder, name.toStdString()); });
        // The store leaves the file alone when the panorama is not listed or
        // the file is gone: read back what it holds now.
        hasProjectFile = KvrService::load(m_projectFolder, ProjectReading::lenient).has_value();
        // Read back whatever the store holds now, so the checks below can compare.
        stored = KvrService::getFirstPanorama(m_projectFolder);
    } catch (const std::exception& e) {
        showNotice(this, QStringLiteral("Failed to set main panorama:\n") + errorText(e), NoticeKind::error);
        return;
    }
    if (!hasProjectFile) {
        showNotice(this,
                   QStringLiteral("Failed to set main panorama:\nThe project file is missing from the project folder."),
                   NoticeKind::error);
        return;
    }
    // The store kept the previous main, so the name was not listed.
    if (stored != name.toStdString()) {
        showNotice(this,
                   QStringLiteral("Failed to set main panorama:\n\"") + name +
                       QStringLiteral("\" is not listed in the project file. Reload the list and try again."),
                   NoticeKind::error);
        return;
    }
    // Local state and badges change only after the store confirmed the new main.
    m_mainPanorama = name;
    refreshMainBadges();
    showNotice(this, QStringLiteral("\"") + name + QStringLiteral("\" is now the main panorama."),
               NoticeKind::success);
}

bool MediaGridTab::showConfirmRemoveDialog(const QString& name)
{
    return confirm(this, QStringLiteral("Remove file?"),
                   QStringLiteral("\"") + name +
                       QStringLiteral("\" will be moved from the project folder to the trash. Undo brings it "
                                      "back."),
                   QStringLiteral("Remove"));
}

void MediaGridTab::handleRemoveFile(std::filesystem::path file)
{
    const QString name = baseName(file);
    // The main panorama cannot be removed; the notice stays up for 4 seconds.
    if (m_kind == MediaKind::panorama && name == m_mainPanorama) {
        showNotice(this,
                   QStringLiteral(
                       "This is the main panorama. Set another panorama as main first before removing it."),
                   NoticeKind::warning, 4);
        return;
    }
    // The confirmation dialog runs an event loop in which the tab may be deleted.
    QPointer<MediaGridTab> self(this);
    const bool yes = showConfirmRemoveDialog(name);
    if (!self || !yes)
        return;
    TrashedFile trashed;
    try {
        const QString label = QStringLiteral("remove %1 \"%2\"").arg(kindWord(m_kind), name);
        // For panoramas, the listing removal and the move to the trash are one undo step; other
        // kinds only move the file.
        ProjectUndo::record(m_projectFolder, label, [&](UndoHistory::Action& action) {
            if (m_kind == MediaKind::panorama)
                KvrService::removePanorama(m_projectFolder, name.toStdString());
            // The file goes to the trash as part of the step: Undo brings it back.
            trashed = action.moveToTrash(file);
        });
    } catch (const std::exception& e) {
        showNotice(this, QStringLiteral("Failed to remove file:\n") + errorText(e), NoticeKind::error);
        loadFiles();
        return;
    }
    showNotice(this,
               QStringLiteral("\"") + name +
                   (trashed.inProject
                        ? QStringLiteral("\" removed: kept in the project's hidden folder %1 (the system's trash "
                                         "could not take it). Undo brings it back.")
                              .arg(QString::fromUtf8(projectTrashFolderName.data(),
                                                     static_cast<qsizetype>(projectTrashFolderName.size())))
                        : QStringLiteral("\" removed: moved to the trash. Undo brings it back.")),
               NoticeKind::info);
    loadFiles();
}

void MediaGridTab::showContextMenu(std::filesystem::path file, QPoint globalPos)
{
    // menu.exec() runs an event loop; the action picked is then told apart by its data string.
    QPointer<MediaGridTab> self(this);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("mediaContextMenu"));
    if (m_kind == MediaKind::panorama)
        menu.addAction(QStringLiteral("Set title"))->setData(QStringLiteral("title"));
    menu.addAction(platform::revealInFileManagerLabel())->setData(QStringLiteral("reveal"));
    menu.addAction(QStringLiteral("Remove"))->setData(QStringLiteral("remove"));
    QAction* chosen = menu.exec(globalPos);
    if (!self || !chosen)
        return;
    const QString value = chosen->data().toString();
    if (value == QLatin1String("title"))
        handleSetTitle(file);
    else if (value == QLatin1String("reveal"))
        revealFile(file);
    else if (value == QLatin1String("remove"))
        handleRemoveFile(file);
}

void MediaGridTab::handleSetTitle(std::filesystem::path file)
{
    const QString name = baseName(file);
    QPointer<MediaGridTab> self(this);
    // The title as stored now, not as listed earlier.
    const QHash<QString, QString> stored = readTitles(m_projectFolder);
    // The current title comes from the store as it is now.
    const std::optional<QString> title = showPanoramaTitleDialog(this, name, stored.value(name));
    if (!self || !title)
        return;
    try {
        // A photo put in the folder by hand is listed first, as an add would.
        ProjectUndo::record(
            m_projectFolder, QStringLiteral("set the title of \"") + name + QStringLiteral("\""), [&] {
                // Listing the file first means the entry exists for setPanoramaTitle(), also for a
                // photo placed in the folder by hand.
                KvrService::addPanorama(m_projectFolder, name.toStdString());
                KvrService::setPanoramaTitle(m_projectFolder, name.toStdString(), title->toStdString());
            });
    } catch (const std::exception& e) {
        showNotice(this, QStringLiteral("Failed to set the title:\n") + errorText(e), NoticeKind::error);
        return;
    }
    // An empty title drops the local entry, so the tooltip goes back to the file name.
    if (title->isEmpty())
        m_titles.remove(name);
    else
        m_titles.insert(name, *title);
    refreshTitles();
    // An empty title for "hall.jpg" shows as "hall".
    const QString shown = title->isEmpty() ? fileStem(name) : *title;
    showNotice(this,
               QStringLiteral("\"") + name + QStringLiteral("\" shows as \"") + shown +
                   QStringLiteral("\" in the tour."),
               NoticeKind::success);
}

void MediaGridTab::revealFile(const std::filesystem::path& file)
{
    revealInFileManager(file, this, [this](const QString& error) {
        // An empty error string means the file manager opened.
        if (!error.isEmpty())
            showNotice(this, QStringLiteral("Failed to open file manager:\n") + error, NoticeKind::error);
    });
}

// --- drag and drop -----------------------------------------------------------------

void MediaGridTab::dragEnterEvent(QDragEnterEvent* event)
{
    // Refused while adding, or when nothing local is dragged, so the overlay never appears.
    if (m_adding || localFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDropHighlight(true);
}

void MediaGridTab::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    setDropHighlight(false);
}

void MediaGridTab::dropEvent(QDropEvent* event)
{
    setDropHighlight(false);
    const QStringList files = localFiles(event->mimeData());
    // Checked again at the drop, because an add may have started after the drag entered.
    if (m_adding || files.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Added once the drop is over, so the file manager is not kept waiting.
    QTimer::singleShot(0, this, [this, files] { addFiles(files); });
}

void MediaGridTab::setDropHighlight(bool on)
{
    // Sized here as well as in resizeEvent, so it covers the tab at the moment it is shown.
    m_dropOverlay->setGeometry(rect());
    m_dropOverlay->setVisible(on);
    if (on)
        m_dropOverlay->raise();
}

void MediaGridTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_dropOverlay->setGeometry(rect());
}

// --- what the screen shows -----------------------------------------------------------

void MediaGridTab::refreshHeader()
{
    // The count includes the template's hotspot icons.
    const std::size_t count = m_files.size() + m_icons.size();
    m_countBadge->setVisible(count > 0);
    m_countBadge->setText(QString::number(count));
    // Reload is off while a listing or an add is running.
    m_reloadButton->setEnabled(!m_loading && !m_adding);
    m_addButton->setEnabled(!m_adding);
    // While adding, the spinner timer turns the Add button's icon; otherwise the timer stops and
    // the plain label and icon return.
    if (m_adding) {
        m_addButton->setText(QStringLiteral("Adding..."));
        m_addButton->setIcon(spinnerIcon(m_addSpinAngle, QColor::fromRgb(theme::textHint)));
        m_addSpin->start();
    } else {
        m_addSpin->stop();
        m_addButton->setText(m_addLabel);
        m_addButton->setIcon(icons::icon(icons::add, Qt::white, 18));
    }
}

void MediaGridTab::refreshBody()
{
    // The page state picks loading, error, empty or the grid from these three values.
    m_body->showState(m_loading, m_error, m_files.empty() && m_icons.empty());
}

} // namespace kivra::ui
