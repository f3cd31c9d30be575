#include "ui/widgets/asset_chooser_dialog.h"

#include "ui/widgets/media_preview.h"
#include "ui/widgets/thumbnail_cache.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/util/plain_text.h"
#include "ui/widgets/file_tile.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/tile_grid.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <functional>

namespace kivra::ui {
namespace {

constexpr int tileMaxWidth = 120;
constexpr int tileSpacing = 12;
constexpr qreal tileRatio = 0.85;
constexpr int gridMargin = 16;
constexpr int nameLines = 2;

QFont nameFont()
{
    return theme::font(11.5, QFont::Medium);
}

// One file to choose: its picture (or a document icon) above its name.
class AssetTile : public QWidget {
  public:
    AssetTile(std::filesystem::path file, std::function<void()> onChoose, QWidget* parent = nullptr)
        : QWidget(parent), m_file(std::move(file)), m_onChoose(std::move(onChoose))
    {
        setObjectName(QStringLiteral("assetTile"));
        setCursor(Qt::PointingHandCursor);
        setProperty("fileName", media::toQString(m_file.filename()));
        setProperty("preview", QStringLiteral("pending"));
        setToolTip(plainToolTip(media::toQString(m_file.filename())));
    }

    const std::filesystem::path& file() const { return m_file; }

    // A decoded picture, or a null image for a file that is not one.
    void setPreview(const QImage& image)
    {
        m_pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
        setProperty("preview", image.isNull() ? QStringLiteral("icon") : QStringLiteral("picture"));
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        tiles::FileTileStyle style;
        style.ground = QColor::fromRgb(theme::inputSurface);
        style.border = m_hover ? QColor::fromRgb(theme::accent) : QColor::fromRgb(theme::outline);
        style.borderWidth = m_hover ? 1.5 : 1.0;
        style.fallback = {icons::insertDriveFile, 36, QColor::fromRgb(theme::textHint)};
        style.nameFont = nameFont();
        style.nameColor = QColor::fromRgb(theme::text);
        style.nameLines = nameLines;
        tiles::paintFileTile(p, QRectF(rect()), tiles::pictureStateOf(property("preview").toString()),
                             m_pixmap, media::toQString(m_file.filename()), style);
    }

    void enterEvent(QEnterEvent* event) override
    {
        QWidget::enterEvent(event);
        m_hover = true;
        setProperty("hovered", true);
        update();
    }

    void leaveEvent(QEvent* event) override
    {
        QWidget::leaveEvent(event);
        m_hover = false;
        setProperty("hovered", false);
        update();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onChoose)
            m_onChoose();
    }

  private:
    std::filesystem::path m_file;
    std::function<void()> m_onChoose;
    QPixmap m_pixmap;
    bool m_hover = false;
};

} // namespace

AssetChooserDialog::AssetChooserDialog(QWidget* context, MediaKind kind, std::filesystem::path projectFolder,
                                       const QString& title, AssetOffer offer)
    // A pop-up window closes on a click outside it, like the dimmed surround
    // of a dialog.
    : QDialog(context, Qt::Popup | Qt::FramelessWindowHint), m_context(context), m_kind(kind),
      m_projectFolder(std::move(projectFolder)), m_offer(offer)
{
    setObjectName(QStringLiteral("assetChooserDialog"));
    setWindowTitle(title);
    setModal(true);
    setAttribute(Qt::WA_TranslucentBackground, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 12, 14);
    headerRow->setSpacing(10);
    headerRow->addWidget(icons::label(icons::image, 22, QColor::fromRgb(theme::accent), header));
    auto* titleLabel = new QLabel(title, header);
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(theme::font(17, QFont::Bold));
    titleLabel->setWordWrap(true);
    headerRow->addWidget(titleLabel, 1);
    auto* close = new QPushButton(header);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setProperty(theme::kindProperty, QStringLiteral("icon"));
    close->setIcon(icons::icon(icons::close, QColor::fromRgb(theme::textSecondary), 20));
    close->setIconSize(QSize(20, 20));
    close->setToolTip(QStringLiteral("Close"));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    headerRow->addWidget(close);
    layout->addWidget(header);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(theme::css(theme::outline)));
    layout->addWidget(divider);

    m_body = new QStackedWidget(this);
    // 0: loading
    auto* loadingPage = new QWidget(m_body);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    loadingLayout->addWidget(new Spinner(32, QColor::fromRgb(theme::accent), loadingPage), 0,
                             Qt::AlignCenter);
    m_body->addWidget(loadingPage);
    // 1: listing failed
    m_errorLabel = new QLabel(m_body);
    m_errorLabel->setObjectName(QStringLiteral("errorText"));
    // Error texts quote paths and names: shown as they are, never as markup.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setContentsMargins(24, 24, 24, 24);
    m_errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::orange)));
    m_body->addWidget(m_errorLabel);
    // 2: nothing to choose
    const QString folder = QString::fromUtf8(ProjectMediaService::subFolderFor(kind).data(),
                                             qsizetype(ProjectMediaService::subFolderFor(kind).size()));
    auto* empty = new QWidget(m_body);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch(1);
    const char16_t emptyGlyph =
        icons::hasGlyph(icons::folderOff) ? char16_t(icons::folderOff) : char16_t(icons::folder);
    emptyLayout->addWidget(icons::label(emptyGlyph, 56, theme::withOpacity(theme::textHint, 0.7), empty), 0,
                           Qt::AlignHCenter);
    auto* emptyTitle = new QLabel(QStringLiteral("No files in \"%1/\" yet").arg(folder), empty);
    emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    emptyTitle->setFont(theme::font(15, QFont::DemiBold));
    emptyTitle->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textSecondary)));
    emptyLayout->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    auto* emptyHint = new QLabel(QStringLiteral("Add files from the %1 tab first.").arg(folder), empty);
    emptyHint->setObjectName(QStringLiteral("emptyHint"));
    emptyHint->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textHint)));
    emptyLayout->addWidget(emptyHint, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_body->addWidget(empty);
    // 3: the grid
    auto* scroll = new QScrollArea(m_body);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    m_grid = new TileGrid(tileMaxWidth, tileSpacing, tileRatio,
                          QMargins(gridMargin, gridMargin, gridMargin, gridMargin));
    m_grid->setObjectName(QStringLiteral("assetGrid"));
    contentLayout->addWidget(m_grid);
    m_iconsHeading = new QLabel(QStringLiteral("Hotspot icons"), content);
    m_iconsHeading->setObjectName(QStringLiteral("hotspotIconsTitle"));
    m_iconsHeading->setFont(theme::font(13, QFont::DemiBold));
    m_iconsHeading->setContentsMargins(gridMargin, 4, gridMargin, 0);
    m_iconsHeading->hide();
    contentLayout->addWidget(m_iconsHeading);
    m_iconGrid = new TileGrid(tileMaxWidth, tileSpacing, tileRatio,
                              QMargins(gridMargin, gridMargin, gridMargin, gridMargin));
    m_iconGrid->setObjectName(QStringLiteral("hotspotIconGrid"));
    m_iconGrid->hide();
    contentLayout->addWidget(m_iconGrid);
    contentLayout->addStretch(1);
    scroll->setWidget(content);
    m_body->addWidget(scroll);
    layout->addWidget(m_body, 1);

    const qreal dpr = std::max<qreal>(1.0, devicePixelRatioF());
    m_thumbnails = new ThumbnailCache(QSize(int(tileMaxWidth * dpr), int(110 * dpr)), this);
    connect(m_thumbnails, &ThumbnailCache::ready, this, [this](const QString& file, const QImage& image) {
        for (TileGrid* grid : {m_grid, m_iconGrid})
            for (QWidget* widget : grid->tiles()) {
                auto* tile = static_cast<AssetTile*>(widget);
                if (media::toQString(tile->file()) == file)
                    tile->setPreview(image);
            }
    });

    placeOverContext();
    refreshBody();
    loadFiles();
}

void AssetChooserDialog::placeOverContext()
{
    QWidget* window = m_context ? m_context->window() : nullptr;
    const QRect area = window ? window->geometry() : QRect(0, 0, 1280, 800);
    const int w = std::min(640, std::max(320, area.width() - 80));
    const int h = std::min(580, std::max(300, area.height() - 80));
    resize(w, h);
    move(area.center() - QPoint(w / 2, h / 2));
}

void AssetChooserDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    placeOverContext();
}

void AssetChooserDialog::loadFiles()
{
    m_loading = true;
    auto* watcher = new QFutureWatcher<Listing>(this);
    connect(watcher, &QFutureWatcher<Listing>::finished, this, [this, watcher] {
        watcher->deleteLater();
        applyListing(watcher->result());
    });
    watcher->setFuture(
        QtConcurrent::run([folder = m_projectFolder, kind = m_kind, offer = m_offer]() -> Listing {
            Listing listing;
            try {
                auto apart = ProjectMediaService::listFilesApart(kind, folder);
                listing.files = std::move(apart.userFiles);
                if (offer == AssetOffer::userFilesAndHotspotIcons)
                    listing.icons = std::move(apart.templateIcons);
            } catch (const std::exception& e) {
                listing.error = QString::fromUtf8(e.what());
            }
            return listing;
        }));
}

void AssetChooserDialog::applyListing(const Listing& listing)
{
    if (listing.error) {
        m_error = listing.error;
    } else {
        m_files = listing.files;
        m_icons = listing.icons;
        const auto tilesFor = [this](const std::vector<std::filesystem::path>& files) {
            QList<QWidget*> tiles;
            for (const auto& file : files) {
                auto* tile = new AssetTile(file, [this, file] { choose(file); });
                if (!media::isPictureKind(m_kind)) {
                    // Videos, sounds and documents are never pictures.
                    tile->setPreview(QImage());
                } else if (auto preview = m_thumbnails->cached(media::toQString(file))) {
                    tile->setPreview(*preview);
                }
                tiles << tile;
            }
            return tiles;
        };
        m_grid->setTiles(tilesFor(m_files));
        m_iconGrid->setTiles(tilesFor(m_icons));
        m_grid->setVisible(!m_files.empty());
        m_iconsHeading->setVisible(!m_icons.empty());
        m_iconGrid->setVisible(!m_icons.empty());
        if (media::isPictureKind(m_kind))
            for (const auto* files : {&m_files, &m_icons})
                for (const auto& file : *files)
                    m_thumbnails->request(media::toQString(file));
    }
    m_loading = false;
    refreshBody();
    emit loaded();
}

void AssetChooserDialog::refreshBody()
{
    if (m_loading) {
        m_body->setCurrentIndex(0);
    } else if (m_error) {
        m_errorLabel->setText(QStringLiteral("Failed to load files:\n") + *m_error);
        m_body->setCurrentIndex(1);
    } else if (m_files.empty() && m_icons.empty()) {
        m_body->setCurrentIndex(2);
    } else {
        m_body->setCurrentIndex(3);
    }
}

void AssetChooserDialog::choose(const std::filesystem::path& file)
{
    m_chosen = file;
    accept();
}

void AssetChooserDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(theme::cardSurface));
    p.setPen(QColor::fromRgb(theme::outline));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

std::optional<std::filesystem::path> showAssetChooserDialog(QWidget* context, MediaKind kind,
                                                            const std::filesystem::path& projectFolder,
                                                            const QString& title, AssetOffer offer)
{
    AssetChooserDialog dialog(context, kind, projectFolder, title, offer);
    dialog.exec();
    return dialog.chosen();
}

} // namespace kivra::ui
