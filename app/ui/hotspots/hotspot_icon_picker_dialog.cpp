#include "ui/hotspots/hotspot_icon_picker_dialog.h"

#include "core/project/project_media_service.h"
#include "ui/widgets/media_preview.h"
#include "ui/widgets/thumbnail_cache.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/util/background.h"
#include "ui/util/plain_text.h"
#include "ui/widgets/file_tile.h"
#include "ui/widgets/panel_card.h"
#include "ui/widgets/spinner.h"
#include "ui/widgets/tile_grid.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <functional>

namespace kivra::ui {
namespace {

constexpr int tileMaxWidth = 110;
constexpr int tileSpacing = 12;
constexpr qreal tileRatio = 0.85;
constexpr int gridMargin = 16;
constexpr int nameLines = 2;
constexpr QRgb hoverGreen = 0xFF009158;

QFont nameFont()
{
    return theme::font(11.5, QFont::Medium);
}

// One picture to choose: the image above its name. The current icon wears an
// accent border and a check mark; others light up under the pointer.
class IconTile : public QWidget {
  public:
    IconTile(std::filesystem::path file, bool current, std::function<void()> onChoose,
             QWidget* parent = nullptr)
        : QWidget(parent), m_file(std::move(file)), m_name(media::toQString(m_file.filename())),
          m_current(current), m_onChoose(std::move(onChoose))
    {
        setObjectName(QStringLiteral("iconTile"));
        setCursor(Qt::PointingHandCursor);
        setToolTip(plainToolTip(m_name));
        setProperty("fileName", m_name);
        setProperty("current", m_current);
        setProperty("preview", QStringLiteral("pending"));
        m_border = targetBorder();
        m_fade.setDuration(120);
        connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_border = value.value<QColor>();
            update();
        });
    }

    const std::filesystem::path& file() const { return m_file; }
    // A decoded picture, or a null image for a file that cannot be decoded.
    void setPreview(const QImage& image)
    {
        m_pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
        setProperty("preview", image.isNull() ? QStringLiteral("broken") : QStringLiteral("picture"));
        update();
    }
    // The border's colour now (tests read it).
    QColor borderColor() const { return m_border; }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        tiles::FileTileStyle style;
        style.radius = 10;
        style.ground = QColor::fromRgb(theme::inputSurface);
        style.border = m_border;
        style.borderWidth = m_current ? 2.0 : 1.0;
        style.fallback = {icons::brokenImage, 32, QColor::fromRgb(theme::textHint)};
        style.nameFont = nameFont();
        style.nameColor = QColor::fromRgb(theme::text);
        style.nameLines = nameLines;
        tiles::paintFileTile(p, QRectF(rect()), tiles::pictureStateOf(property("preview").toString()),
                             m_pixmap, m_name, style);

        if (m_current) {
            // A small accent disc with a black check in the top-right corner.
            constexpr qreal d = 20;
            const QRectF disc(width() - d - 6, 6, d, d);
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
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onChoose)
            m_onChoose();
    }

  private:
    QColor targetBorder() const
    {
        if (m_current)
            return QColor::fromRgb(theme::accent);
        return QColor::fromRgb(m_hover ? hoverGreen : theme::outline);
    }
    void setHovered(bool hovered)
    {
        m_hover = hovered;
        setProperty("hovered", hovered);
        m_fade.stop();
        m_fade.setStartValue(m_border);
        m_fade.setEndValue(targetBorder());
        m_fade.start();
    }

    std::filesystem::path m_file;
    QString m_name;
    bool m_current;
    std::function<void()> m_onChoose;
    QPixmap m_pixmap;
    bool m_hover = false;
    QColor m_border;
    QVariantAnimation m_fade;
};

} // namespace

HotspotIconPickerDialog::HotspotIconPickerDialog(QWidget* context, std::filesystem::path projectFolder,
                                                 std::string currentIcon)
    : PopupDialog(context, icons::image, QStringLiteral("Choose hotspot icon")),
      m_projectFolder(std::move(projectFolder)), m_currentIcon(std::move(currentIcon))
{
    setObjectName(QStringLiteral("hotspotIconPickerDialog"));
    connect(closeButton(), &QPushButton::clicked, this, &QDialog::reject);

    // The line under the header sits above the divider.
    auto* note = new QLabel(QStringLiteral("Images from the project's images/ folder."), this);
    note->setObjectName(QStringLiteral("pickerNote"));
    note->setContentsMargins(20, 10, 20, 10);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textSecondary)));
    content()->addWidget(note);
    content()->addWidget(makeDivider(this));

    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("pickerBody"));
    // 0: loading
    auto* loadingPage = new QWidget(m_body);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    auto* spinner = new Spinner(32, QColor::fromRgb(theme::accent), loadingPage);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_body->addWidget(loadingPage);
    // 1: listing failed
    m_errorLabel = new QLabel(m_body);
    m_errorLabel->setObjectName(QStringLiteral("errorText"));
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setContentsMargins(24, 24, 24, 24);
    m_errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::orange)));
    m_body->addWidget(m_errorLabel);
    // 2: no pictures
    auto* empty = new QWidget(m_body);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(icons::label(icons::image, 56, theme::withOpacity(theme::textHint, 0.7), empty), 0,
                           Qt::AlignHCenter);
    auto* emptyTitle = new QLabel(QStringLiteral("No images in this project"), empty);
    emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    emptyTitle->setFont(theme::font(15, QFont::DemiBold));
    emptyTitle->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textSecondary)));
    emptyLayout->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    auto* emptyHint = new QLabel(QStringLiteral("Add images from the Image Assets tab first."), empty);
    emptyHint->setObjectName(QStringLiteral("emptyHint"));
    emptyHint->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textHint)));
    emptyLayout->addWidget(emptyHint, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_body->addWidget(empty);
    // 3: the grid
    auto* scroll = new QScrollArea(m_body);
    scroll->setObjectName(QStringLiteral("iconScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    m_grid = new TileGrid(tileMaxWidth, tileSpacing, tileRatio,
                          QMargins(gridMargin, gridMargin, gridMargin, gridMargin));
    m_grid->setObjectName(QStringLiteral("iconGrid"));
    scroll->setWidget(m_grid);
    m_body->addWidget(scroll);
    content()->addWidget(m_body, 1);

    const qreal dpr = std::max<qreal>(1.0, devicePixelRatioF());
    m_thumbnails = new ThumbnailCache(QSize(int(tileMaxWidth * dpr), int(100 * dpr)), this);
    connect(m_thumbnails, &ThumbnailCache::ready, this, [this](const QString& file, const QImage& image) {
        for (QWidget* widget : m_grid->tiles()) {
            auto* tile = static_cast<IconTile*>(widget);
            if (media::toQString(tile->file()) == file)
                tile->setPreview(image);
        }
    });

    setBoxLimits(360, 620, 560);
    refreshBody();
    loadImages();
}

void HotspotIconPickerDialog::loadImages()
{
    m_loading = true;
    m_error.reset();
    refreshBody();
    runInBackground(
        this,
        [folder = m_projectFolder]() -> Listing {
            Listing listing;
            try {
                listing.images = ProjectMediaService::listFiles(MediaKind::image, folder);
            } catch (const std::exception& e) {
                listing.error = QString::fromUtf8(e.what());
            }
            return listing;
        },
        [this](BackgroundResult<Listing> result) {
            Listing listing;
            try {
                listing = result.get();
            } catch (const std::exception& e) {
                listing.error = QString::fromUtf8(e.what());
            }
            applyListing(listing);
        });
}

void HotspotIconPickerDialog::applyListing(const Listing& listing)
{
    if (listing.error) {
        m_error = listing.error;
    } else {
        m_images = listing.images;
        QList<QWidget*> tiles;
        for (const auto& file : m_images) {
            const std::string name = file.filename().string();
            auto* tile = new IconTile(file, name == m_currentIcon, [this, name] { choose(name); });
            if (auto preview = m_thumbnails->cached(media::toQString(file)))
                tile->setPreview(*preview);
            tiles << tile;
        }
        m_grid->setTiles(tiles);
        for (const auto& file : m_images)
            m_thumbnails->request(media::toQString(file));
    }
    m_loading = false;
    refreshBody();
    emit loaded();
}

void HotspotIconPickerDialog::refreshBody()
{
    if (m_loading) {
        m_body->setCurrentIndex(0);
    } else if (m_error) {
        m_errorLabel->setText(QStringLiteral("Failed to load images:\n") + *m_error);
        m_body->setCurrentIndex(1);
    } else if (m_images.empty()) {
        m_body->setCurrentIndex(2);
    } else {
        m_body->setCurrentIndex(3);
    }
}

void HotspotIconPickerDialog::choose(const std::string& baseName)
{
    m_chosen = baseName;
    accept();
}

std::optional<std::string> showHotspotIconPickerDialog(QWidget* context, const std::string& currentIcon,
                                                       const std::filesystem::path& projectFolder)
{
    HotspotIconPickerDialog dialog(context, projectFolder, currentIcon);
    dialog.exec();
    return dialog.chosen();
}

} // namespace kivra::ui
