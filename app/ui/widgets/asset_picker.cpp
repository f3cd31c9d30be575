/*
 * Lists the files of one media folder of a project on a worker thread and shows each as a tile in
 * a grid or a row in a list, so the user can pick one or several. The constructor builds the page
 * body, a thumbnail cache sized to the shown previews and either the grid or the list, then calls
 * reload. reload runs the listing in the background and hands the newest result to applyListing,
 * which rebuilds every tile, keeps the surviving selection and asks the cache for previews that
 * arrive later in showPreview. Clicks go through pick, which either emits picked at once or
 * toggles the selection and repaints the marks. m_tiles holds AssetTile widgets when m_grid is set
 * and PickRow widgets otherwise, and every method that walks it branches on m_grid.
 */
#include "ui/widgets/asset_picker.h"

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/util/background.h"
#include "ui/util/plain_text.h"
#include "ui/widgets/file_tile.h"
#include "ui/widgets/media_preview.h"
#include "ui/widgets/pick_row.h"
#include "ui/widgets/thumbnail_cache.h"
#include "ui/widgets/tile_grid.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <functional>

namespace kivra::ui {
namespace {

constexpr int tileSpacing = 12;
constexpr qreal tileRatio = 0.85;
constexpr int gridMargin = 16;
constexpr int nameLines = 2;
constexpr QRgb hoverGreen = 0xFF009158;
constexpr int rowThumb = 36;
constexpr int listMaxHeight = 320;

QFont nameFont()
{
    return theme::font(11.5, QFont::Medium);
}

QScrollArea* transparentScroll(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    return scroll;
}

// One file of the grid: its picture (or a glyph) above its name. The current
// or a picked file wears an accent border and a check mark; others light up
// under the pointer.
class AssetTile : public QWidget {
  public:
    AssetTile(std::filesystem::path file, const QString& name, const QString& shown, bool markBroken,
              std::function<void()> onPick)
        : m_file(std::move(file)), m_name(shown), m_markBroken(markBroken), m_onPick(std::move(onPick))
    {
        setObjectName(name);
        setCursor(Qt::PointingHandCursor);
        const QString fileName = media::toQString(m_file.filename());
        // The tooltip is the shown name alone, or the shown name and the file name on a second
        // line when they differ, e.g. a panorama titled "Lobby" from "pano_01.jpg".
        setToolTip(plainToolTip(shown == fileName ? shown : shown + QStringLiteral("\n") + fileName));
        // The tile's state is mirrored in dynamic properties; paintEvent and isMarked read
        // "preview", "current" and "selected" back from them.
        setProperty("fileName", fileName);
        setProperty("shownName", shown);
        setProperty("current", false);
        setProperty("selected", false);
        // "pending" maps to PictureState::pending, a plain ground, until setPreview decides
        // between picture, broken and icon.
        setProperty("preview", QStringLiteral("pending"));
        // The first border is set directly; only later hover changes fade.
        m_border = targetBorder();
        m_fade.setDuration(120);
        // Each animation step stores the interpolated colour and repaints, so the border eases
        // over 120 ms instead of switching.
        connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_border = value.value<QColor>();
            update();
        });
    }

    const std::filesystem::path& file() const { return m_file; }

    // A decoded picture, or a null image for a file that is not one or cannot
    // be decoded.
    void setPreview(const QImage& image, bool isPicture)
    {
        m_pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
        // A decoded image gives "picture"; a null image of a picture file gives "broken" only with
        // markBroken set; everything else gives "icon". Both "broken" and "icon" paint as
        // fallback, and paintEvent picks the glyph from the string.
        const QString state = !image.isNull()             ? QStringLiteral("picture")
                              : isPicture && m_markBroken ? QStringLiteral("broken")
                                                          : QStringLiteral("icon");
        setProperty("preview", state);
        update();
    }

    void setMarks(bool current, bool selected)
    {
        setProperty("current", current);
        setProperty("selected", selected);
        // A running hover fade is stopped first, or its later steps would overwrite the marked
        // border colour set here.
        m_fade.stop();
        m_border = targetBorder();
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const bool marked = isMarked();
        const bool broken = property("preview").toString() == QLatin1String("broken");
        tiles::FileTileStyle style;
        style.ground = QColor::fromRgb(theme::inputSurface);
        style.border = m_border;
        // Border width: 2 when current or picked, 1.5 under the pointer, 1 otherwise.
        style.borderWidth = marked ? 2.0 : m_hover ? 1.5 : 1.0;
        style.fallback = broken
                             ? tiles::Fallback{icons::brokenImage, 32, QColor::fromRgb(theme::textHint)}
                             : tiles::Fallback{icons::insertDriveFile, 36, QColor::fromRgb(theme::textHint)};
        style.nameFont = nameFont();
        style.nameColor = QColor::fromRgb(theme::text);
        style.nameLines = nameLines;
        tiles::paintFileTile(p, QRectF(rect()), tiles::pictureStateOf(property("preview").toString()),
                             m_pixmap, m_name, style);
        if (marked) {
            // A small accent disc with a black check in the top-right corner.
            constexpr qreal d = 20;
            // A 20-pixel disc 6 pixels in from the top and right edges: for a 120-pixel-wide tile
            // it spans x 94 to 114.
            const QRectF disc(width() - d - 6, 6, d, d);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgb(theme::accent));
            p.drawEllipse(disc);
            p.setFont(icons::font(14));
            p.setPen(Qt::black);
            p.drawText(disc, Qt::AlignCenter, icons::text(icons::check));
        }
    }

    void enterEvent(QEnterEvent* event) override
    {
        QWidget::enterEvent(event);
        setHovered(true);
    }
    void leaveEvent(QEvent* event) override
    {
        QWidget::leaveEvent(event);
        setHovered(false);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only a left release still inside the tile picks, so pressing and dragging off the tile
        // picks nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onPick)
            m_onPick();
    }

  private:
    bool isMarked() const { return property("current").toBool() || property("selected").toBool(); }
    QColor targetBorder() const
    {
        if (isMarked())
            return QColor::fromRgb(theme::accent);
        // Marked tiles keep the accent whether hovered or not; unmarked ones switch between the
        // hover colour and the outline.
        return QColor::fromRgb(m_hover ? hoverGreen : theme::outline);
    }
    void setHovered(bool hovered)
    {
        m_hover = hovered;
        setProperty("hovered", hovered);
        // The fade starts from the colour shown now, possibly mid-fade, so a quick leave and
        // re-enter never jumps.
        m_fade.stop();
        m_fade.setStartValue(m_border);
        m_fade.setEndValue(targetBorder());
        m_fade.start();
    }

    std::filesystem::path m_file;
    QString m_name;
    bool m_markBroken;
    std::function<void()> m_onPick;
    QPixmap m_pixmap;
    bool m_hover = false;
    QColor m_border;
    QVariantAnimation m_fade;
};

// The empty page built from the kind's sub folder; a folder named "videos" gives the title "No
// files in "videos/" yet". The folder-off glyph is used only when the icon font has it.
PageState::Empty defaultEmpty(MediaKind kind)
{
    const std::string_view sub = ProjectMediaService::subFolderFor(kind);
    const QString folder = QString::fromUtf8(sub.data(), qsizetype(sub.size()));
    return {.glyph = icons::hasGlyph(icons::folderOff) ? char16_t(icons::folderOff) : char16_t(icons::folder),
            .title = QStringLiteral("No files in \"%1/\" yet").arg(folder),
            .hint = QStringLiteral("Add files from the %1 tab first.").arg(folder)};
}

} // namespace

AssetPicker::AssetPicker(std::filesystem::path projectFolder, AssetPickerOptions options, QWidget* parent)
    : QWidget(parent), m_projectFolder(std::move(projectFolder)), m_options(std::move(options))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const bool grid = m_options.layout == AssetLayout::grid;
    m_body = new PageState(grid ? PageState::Size::dialog : PageState::Size::compact, this);
    m_body->setObjectName(QStringLiteral("pickerBody"));
    // The caller's empty page wins; otherwise the one derived from the kind.
    m_body->setEmpty(m_options.empty.value_or(defaultEmpty(m_options.kind)));
    layout->addWidget(m_body, 1);

    // Previews at the size they are shown, in device pixels.
    const qreal dpr = std::max<qreal>(1.0, devicePixelRatioF());
    // Grid previews take the tile width and eleven twelfths of it in height, list previews the
    // 36-pixel square. With tileWidth 120 on a ratio-2 screen: 120×110 logical, 240×220 device
    // pixels.
    const QSize box =
        grid ? QSize(m_options.tileWidth, m_options.tileWidth * 11 / 12) : QSize(rowThumb, rowThumb);
    m_thumbnails = new ThumbnailCache(QSize(int(box.width() * dpr), int(box.height() * dpr)), this);
    // Connected before reload, so previews requested by the first applyListing reach showPreview.
    connect(m_thumbnails, &ThumbnailCache::ready, this, &AssetPicker::showPreview);

    // Exactly one of the two is built; m_grid stays null in list mode, and later code uses that to
    // tell the modes apart.
    if (grid)
        buildGrid();
    else
        buildList();
    reload();
}

void AssetPicker::buildGrid()
{
    // One scrolled column holds the user's grid, then a heading and a second grid for the hotspot
    // icons.
    auto* scroll = transparentScroll(m_body);
    scroll->setObjectName(m_options.names + QStringLiteral("Scroll"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QMargins margins(gridMargin, gridMargin, gridMargin, gridMargin);
    m_grid = new TileGrid(m_options.tileWidth, tileSpacing, tileRatio, margins);
    m_grid->setObjectName(m_options.names + QStringLiteral("Grid"));
    column->addWidget(m_grid);
    auto* heading = new QLabel(QStringLiteral("Hotspot icons"), content);
    heading->setObjectName(QStringLiteral("hotspotIconsTitle"));
    heading->setFont(theme::font(13, QFont::DemiBold));
    heading->setContentsMargins(gridMargin, 4, gridMargin, 0);
    // The heading and the icon grid stay hidden until applyListing finds icons.
    heading->hide();
    m_iconsHeading = heading;
    column->addWidget(m_iconsHeading);
    m_iconGrid = new TileGrid(m_options.tileWidth, tileSpacing, tileRatio, margins);
    m_iconGrid->setObjectName(QStringLiteral("hotspotIconGrid"));
    m_iconGrid->hide();
    column->addWidget(m_iconGrid);
    // The stretch keeps the grids at the top when they are shorter than the view.
    column->addStretch(1);
    scroll->setWidget(content);
    m_body->setContent(scroll);
}

void AssetPicker::buildList()
{
    auto* box = new QWidget(m_body);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The intro label exists only when the options give one.
    if (!m_options.intro.isEmpty()) {
        auto* intro = new QLabel(m_options.intro, box);
        intro->setObjectName(QStringLiteral("pickerIntro"));
        intro->setWordWrap(true);
        intro->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textSecondary)));
        column->addWidget(intro);
    }
    // The list's height is set in applyListing once its rows are known.
    m_list = transparentScroll(box);
    m_list->setObjectName(QStringLiteral("pickerList"));
    auto* rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(6);
    m_list->setWidget(rows);
    column->addWidget(m_list);
    m_body->setContent(box);
}

void AssetPicker::reload()
{
    // Loading starts over: the flag is set, any earlier error cleared and the loading page shown
    // until the result arrives.
    m_loading = true;
    m_error.reset();
    m_body->showLoading();
    // Each call takes a new generation number, and the completion below compares against it to
    // drop results of older calls.
    const int generation = ++m_generation;
    runInBackground(
        this,
        [folder = m_projectFolder, kind = m_options.kind, offer = m_options.offer] {
            Listing listing;
            // Panorama titles are read only for the panorama kind; other kinds keep an empty
            // titles object.
            if (kind == MediaKind::panorama)
                listing.titles = PanoramaTitles::read(folder);
            // allFiles lists the folder as one, so the icons stay empty and the template icons
            // appear among the user's files.
            if (offer == AssetOffer::allFiles) {
                listing.files = ProjectMediaService::listFiles(kind, folder);
                return listing;
            }
            auto apart = ProjectMediaService::listFilesApart(kind, folder);
            listing.files = std::move(apart.userFiles);
            // With userFiles the template icons are listed apart and then dropped.
            if (offer == AssetOffer::userFilesAndHotspotIcons)
                listing.icons = std::move(apart.templateIcons);
            return listing;
        },
        [this, generation](BackgroundResult<Listing> result) {
            // A newer listing replaced this one.
            if (generation != m_generation)
                return;
            // An exception from get or from applyListing ends in the error page; loaded is still
            // emitted so listeners learn the listing finished.
            try {
                applyListing(result.get());
            } catch (const std::exception& e) {
                m_error = m_options.errorPrefix + QString::fromUtf8(e.what());
                m_loading = false;
                m_body->showError(*m_error);
                emit loaded();
            }
        });
}

void AssetPicker::applyListing(const Listing& listing)
{
    m_files = listing.files;
    m_icons = listing.icons;
    // Labels are rebuilt from scratch; only panoramas get entries, so other kinds fall back to
    // file names in labelOf.
    m_labels.clear();
    if (m_options.kind == MediaKind::panorama) {
        std::vector<std::string> names;
        for (const auto& file : m_files)
            names.push_back(file.filename().string());
        // The titles give one label per name, matched to names by index and stored by file name.
        const std::vector<PanoramaLabel> labels = listing.titles.labels(names);
        for (std::size_t i = 0; i < names.size(); ++i)
            m_labels.emplace(names[i], labels[i]);
    }
    // What was picked and is still there stays picked.
    std::erase_if(m_selection, [this](const std::filesystem::path& file) {
        return std::find(m_files.begin(), m_files.end(), file) == m_files.end() &&
               std::find(m_icons.begin(), m_icons.end(), file) == m_icons.end();
    });
    m_tiles.clear();
    if (m_grid) {
        QList<QWidget*> own, icons;
        for (const auto& file : m_files)
            own << makeTile(file);
        for (const auto& file : m_icons)
            icons << makeTile(file);
        // m_tiles keeps the user's tiles before the icons, the same order as the preview requests
        // below.
        m_tiles = own + icons;
        m_grid->setTiles(own);
        m_iconGrid->setTiles(icons);
        m_grid->setVisible(!m_files.empty());
        m_iconsHeading->setVisible(!m_icons.empty());
        m_iconGrid->setVisible(!m_icons.empty());
    } else {
        // Old rows go later: this may run from a click on one of them.
        while (QLayoutItem* item = m_rows->takeAt(0)) {
            if (QWidget* row = item->widget()) {
                row->hide();
                row->deleteLater();
            }
            delete item;
        }
        // In list mode the icons follow the user's files in the same column, without a heading.
        for (const auto* files : {&m_files, &m_icons})
            for (const auto& file : *files) {
                QWidget* row = makeRow(file);
                m_rows->addWidget(row);
                m_tiles << row;
            }
        // The list is as tall as its rows up to 320 pixels: a content hint of 150 gives 150, one
        // of 500 gives 320 and scrolling.
        m_list->setFixedHeight(std::min(listMaxHeight, m_list->widget()->sizeHint().height()));
    }
    // Marks are applied to the new widgets, which start unmarked.
    refreshMarks();
    // Ask for the previews in the order the files are shown.
    if (m_options.previews && media::isPictureKind(m_options.kind))
        for (const auto* files : {&m_files, &m_icons})
            for (const auto& file : *files)
                m_thumbnails->request(media::toQString(file));
    m_loading = false;
    // The third argument is true only when both the files and the icons are empty.
    m_body->showState(false, std::nullopt, m_files.empty() && m_icons.empty());
    emit loaded();
}

QWidget* AssetPicker::makeTile(const std::filesystem::path& file)
{
    // The callback holds its own copy of the path, so the click picks that file whatever happens
    // to the lists later.
    auto* tile = new AssetTile(file, m_options.names + QStringLiteral("Tile"), labelOf(file).oneLine(),
                               m_options.markBroken, [this, file] { pick(file); });
    const bool pictures = m_options.previews && media::isPictureKind(m_options.kind);
    // Without pictures the tile goes straight to the glyph; with a cached preview it shows the
    // picture at once; otherwise it stays pending until showPreview.
    if (!pictures)
        tile->setPreview(QImage(), false);
    else if (auto preview = m_thumbnails->cached(media::toQString(file)))
        tile->setPreview(*preview, true);
    return tile;
}

QWidget* AssetPicker::makeRow(const std::filesystem::path& file)
{
    const QString path = media::toQString(file);
    QWidget* leading = nullptr;
    // Picture kinds with previews get a 36-pixel thumbnail; other files get a 28-pixel glyph
    // centred in a box of the same size.
    if (m_options.previews && media::isPictureKind(m_options.kind)) {
        auto* thumb = new FileThumb(path, rowThumb);
        if (auto preview = m_thumbnails->cached(path))
            thumb->setPreview(*preview);
        leading = thumb;
    } else {
        auto* glyph = icons::label(icons::insertDriveFile, 28, QColor::fromRgb(theme::accent));
        glyph->setFixedSize(rowThumb, rowThumb);
        glyph->setAlignment(Qt::AlignCenter);
        leading = glyph;
    }
    const PanoramaLabel label = labelOf(file);
    auto* row = new PickRow(leading, label.title, label.detail, !m_options.multiple, [this, file] { pick(file); });
    row->setObjectName(m_options.names + QStringLiteral("Tile"));
    row->setProperty("shownName", label.title);
    row->setProperty("detail", label.detail);
    row->setProperty("fileName", media::toQString(file.filename()));
    // refreshMarks reads "filePath" back to find the row's file.
    row->setProperty("filePath", path);
    return row;
}

PanoramaLabel AssetPicker::labelOf(const std::filesystem::path& file) const
{
    const std::string name = file.filename().string();
    // Labels are keyed by base name, so a panorama gets its project title and every other file its
    // file name with an empty detail.
    if (const auto found = m_labels.find(name); found != m_labels.end())
        return found->second;
    return {media::toQString(file.filename()), QString()};
}

void AssetPicker::showPreview(const QString& file, const QImage& image)
{
    // Each ready preview is matched against every tile by path string; in list mode through the
    // child thumb named "fileThumb".
    for (QWidget* widget : std::as_const(m_tiles)) {
        if (m_grid) {
            auto* tile = static_cast<AssetTile*>(widget);
            if (media::toQString(tile->file()) == file)
                tile->setPreview(image, true);
        } else if (auto* thumb = widget->findChild<FileThumb*>(QStringLiteral("fileThumb"));
                   thumb && thumb->file() == file) {
            thumb->setPreview(image);
        }
    }
}

std::vector<std::filesystem::path> AssetPicker::selection() const
{
    std::vector<std::filesystem::path> picked;
    // The result follows listing order, not click order: picking c then a returns a, c.
    for (const auto* files : {&m_files, &m_icons})
        for (const auto& file : *files)
            if (std::find(m_selection.begin(), m_selection.end(), file) != m_selection.end())
                picked.push_back(file);
    return picked;
}

void AssetPicker::pick(const std::filesystem::path& file)
{
    // A single-choice picker stores nothing and emits the file at once.
    if (!m_options.multiple) {
        emit picked(file);
        return;
    }
    const auto found = std::find(m_selection.begin(), m_selection.end(), file);
    // In multiple mode a click on a picked file removes it, on any other file adds it.
    if (found == m_selection.end())
        m_selection.push_back(file);
    else
        m_selection.erase(found);
    refreshMarks();
    emit selectionChanged();
}

void AssetPicker::refreshMarks()
{
    for (QWidget* widget : std::as_const(m_tiles)) {
        const std::filesystem::path file = m_grid ? static_cast<AssetTile*>(widget)->file()
                                                  : media::toPath(widget->property("filePath").toString());
        // "Current" compares base names only, and an empty current option marks nothing.
        const bool current = !m_options.current.empty() && file.filename().string() == m_options.current;
        const bool selected = std::find(m_selection.begin(), m_selection.end(), file) != m_selection.end();
        if (m_grid) {
            static_cast<AssetTile*>(widget)->setMarks(current, selected);
        } else {
            widget->setProperty("current", current);
            widget->setProperty("selected", selected);
            // Rows carry the same properties as tiles, and the row's single mark is on when either
            // applies.
            static_cast<PickRow*>(widget)->setMarked(current || selected);
        }
    }
}

} // namespace kivra::ui
