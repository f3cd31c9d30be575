/*
 * Lists one card per panorama file in the project's panorama folder, showing its hotspots as
 * chips, and turns each card or chip button into a dialog or placement page whose answer is
 * written through KvrService inside ProjectUndo::record. loadAll reads the file list and the
 * project in the background; reloadKvrOnly reads only the project again, right away, after each
 * change. rebuildCards maps each file name to its entry in m_project and hands the rows to the
 * card model, and the view then builds only the cards it shows, through cardHeight and buildCard.
 * Thumbnails come from two ThumbnailCache objects, and deliverPreview hands each finished picture
 * to the Thumb widgets of the cards already made.
 */
#include "ui/hotspots/hotspots_tab.h"

#include "core/models/project.h"
#include "core/project/kvr_service.h"
#include "core/models/panorama_math.h"
#include "core/project/project_media_service.h"
#include "core/util/error.h"
#include "ui/hotspots/hotspot_action_dialog.h"
#include "ui/hotspots/hotspot_card_list.h"
#include "ui/hotspots/hotspot_icon_picker_dialog.h"
#include "ui/hotspots/hotspot_placement_screen.h"
#include "ui/widgets/media_preview.h"
#include "ui/widgets/thumbnail_cache.h"
#include "ui/widgets/notice_bar.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/util/background.h"
#include "ui/util/plain_text.h"
#include "ui/util/project_undo.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/file_tile.h"
#include "ui/widgets/flow_layout.h"
#include "ui/widgets/page_state.h"
#include "ui/widgets/panel_card.h"
#include "ui/widgets/section_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <memory>

namespace kivra::ui {
namespace {

namespace glyphs = icons;

// Sizes in logical pixels; the constructor multiplies the two thumbnail sizes by the device pixel
// ratio for the caches.
constexpr int panoramaThumbSize = 56;
constexpr int iconThumbSize = 22;
// Used both as the chip title's maximum width in buildChip and as the cap in cardHeight's
// estimate, so the two stay in step.
constexpr int chipTitleMaxWidth = 140;
// Also sets the button corner radius in cardStyleSheet (half of it, 14px), which makes the chip
// buttons round.
constexpr int chipButtonSize = 28;

// fromStdString reads the bytes as UTF-8.
QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

// A picture decoded off the window thread, drawn cropped to fill. A round one
// falls back to a small accent dot, a square one to a broken-image sign.
class Thumb : public QWidget {
  public:
    // The object name is what deliverPreview looks for, and the "file" property is what it matches
    // on. "preview" starts as "pending" and is what paintEvent reads to choose what to draw.
    Thumb(QString file, int size, bool round, QWidget* parent)
        : QWidget(parent), m_file(std::move(file)), m_round(round)
    {
        setObjectName(round ? QStringLiteral("iconThumb") : QStringLiteral("panoramaThumb"));
        setFixedSize(size, size);
        setProperty("file", m_file);
        setProperty("preview", QStringLiteral("pending"));
    }
    const QString& file() const { return m_file; }
    // A null image means the picture could not be had; it switches the state to "fallback" rather
    // than leaving it pending.
    void setPreview(const QImage& image)
    {
        m_pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
        setProperty("preview", image.isNull() ? QStringLiteral("fallback") : QStringLiteral("picture"));
        update();
    }

  protected:
    // Clips to a circle for round thumbs and to a 10px rounded rectangle for square ones before
    // anything is drawn.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF area(rect());
        QPainterPath shape;
        if (m_round)
            shape.addEllipse(area);
        else
            shape.addRoundedRect(area, 10, 10);
        p.setClipPath(shape);
        const QString state = property("preview").toString();
        // Square thumbs pass every state (pending, fallback, picture) to tiles::paintPicture, with
        // the broken-image glyph for failures. Round thumbs draw the picture there only once it
        // has arrived.
        if (state == QLatin1String("picture") || !m_round) {
            tiles::paintPicture(p, area, tiles::pictureStateOf(state), m_pixmap,
                                {glyphs::brokenImage, 26, QColor::fromRgb(theme::textHint)});
        } else {
            p.fillRect(area, QColor::fromRgb(tiles::previewGround));
            // The dot is 36% of the width: on a 22px icon thumb that is about 7.9px across,
            // centred.
            const qreal d = area.width() * 0.36;
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgb(theme::accent));
            p.drawEllipse(area.center(), d / 2, d / 2);
        }
    }

  private:
    QString m_file;
    bool m_round;
    QPixmap m_pixmap;
};

// Every chip button is built the same way so that cardStyleSheet can style them by object name
// alone.
QPushButton* chipButton(const QIcon& icon, const QString& tip, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(chipButtonSize, chipButtonSize);
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    // Keeps the button from becoming the default button that Enter presses in a surrounding
    // dialog.
    button->setAutoDefault(false);
    return button;
}

// The look of a card, its chips and their round buttons, set once on the card
// (a style sheet of each of a card's hundred widgets would be read a hundred times).
const QString& cardStyleSheet()
{
    // Built once on first use and shared by every card.
    static const QString sheet = [] {
        const QString buttons = QStringLiteral(
            "QPushButton#renameButton, QPushButton#changeIconButton, QPushButton#actionsButton, "
            "QPushButton#repositionButton, QPushButton#removeButton, QPushButton#clearStartViewButton");
        // Makes the hover selector list from the plain one: each "Button," becomes
        // "Button:hover,", and the last selector, which has no comma, gets ":hover" appended. For
        // example, "…#removeButton, QPushButton#clearStartViewButton" becomes
        // "…#removeButton:hover, QPushButton#clearStartViewButton:hover".
        const QString hovered = QString(buttons).replace(QStringLiteral("Button,"), QStringLiteral("Button:hover,")) +
                                QStringLiteral(":hover");
        // A chip's 19px radius and a button's radius of chipButtonSize / 2 give pill-shaped chips
        // with round buttons.
        return QStringLiteral("QFrame#panoramaCard { background: %1; border: 1px solid %2; border-radius: 14px; }\n"
                              "QFrame#hotspotChip { background: %3; border: 1px solid %2; border-radius: 19px; }\n")
                   .arg(theme::css(theme::cardSurface), theme::css(theme::outline),
                        theme::css(theme::inputSurface)) +
               buttons +
               QStringLiteral(" { background: %1; border: none; border-radius: %2px; padding: 0; }\n")
                   .arg(theme::css(theme::withOpacity(0xFFFFFFFF, 0.06)))
                   .arg(chipButtonSize / 2) +
               hovered +
               QStringLiteral(" { background: %1; }\n").arg(theme::css(theme::withOpacity(0xFFFFFFFF, 0.14)));
    }();
    return sheet;
}

// The notice texts quote titles and file names as they are.
QString quoted(const QString& text)
{
    // Adds plain double quotes only, with no escaping, so a title that contains quotes shows them
    // unchanged.
    return QStringLiteral("\"") + text + QStringLiteral("\"");
}

QString quoted(const std::string& text)
{
    return quoted(qs(text));
}

} // namespace

// The member widgets are built before loadAll, because loadAll's refresh touches the reload
// button, the count badge and the body at once.
HotspotsTab::HotspotsTab(std::filesystem::path projectFolder, QWidget* parent)
    : QWidget(parent), m_projectFolder(std::move(projectFolder))
{
    setObjectName(QStringLiteral("hotspotsTab"));
    // Clamped to at least 1; at a ratio of 2 the caches decode panoramas to 112×112 and icons to
    // 44×44.
    const qreal dpr = std::max<qreal>(1.0, devicePixelRatioF());
    m_panoramaThumbs =
        new ThumbnailCache(QSize(int(panoramaThumbSize * dpr), int(panoramaThumbSize * dpr)), this);
    m_iconThumbs = new ThumbnailCache(QSize(int(iconThumbSize * dpr), int(iconThumbSize * dpr)), this);
    // Both caches report to the same slot, which tells the two kinds of thumb apart only by file.
    connect(m_panoramaThumbs, &ThumbnailCache::ready, this, &HotspotsTab::deliverPreview);
    connect(m_iconThumbs, &ThumbnailCache::ready, this, &HotspotsTab::deliverPreview);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 0);
    layout->setSpacing(18);
    buildHeader(layout);
    buildBody(layout);
    loadAll();
}

// Each glyph and colour pair is drawn once and then served from m_buttonIcons.
QIcon HotspotsTab::buttonIcon(char16_t glyph, const QColor& color)
{
    // The same few icons on every chip, drawn once.
    const quint64 key = (quint64(glyph) << 32) | color.rgba();
    auto it = m_buttonIcons.find(key);
    if (it == m_buttonIcons.end())
        it = m_buttonIcons.insert(key, icons::icon(glyph, color, 16));
    return *it;
}

// Still busy while the background read runs or while the view is still making its first cards.
bool HotspotsTab::isLoading() const
{
    return m_loading || m_view->isFilling();
}

// Cards made later ask the cache themselves in buildCard, so a picture that arrives before its
// card exists is not lost.
void HotspotsTab::deliverPreview(const QString& file, const QImage& image)
{
    // Only the cards on screen are made, and only they asked for pictures.
    for (const auto& [row, card] : m_view->cards()) {
        for (QWidget* w : card->findChildren<QWidget*>()) {
            if (w->objectName() != QLatin1String("panoramaThumb") &&
                w->objectName() != QLatin1String("iconThumb"))
                continue;
            // The cast holds because Thumb is the only code here that sets these two object names.
            auto* thumb = static_cast<Thumb*>(w);
            if (thumb->file() == file)
                thumb->setPreview(image);
        }
    }
}

void HotspotsTab::buildHeader(QVBoxLayout* layout)
{
    auto* header = new SectionHeader(QStringLiteral("Hotspots"), this);
    m_countBadge = header->addCountBadge();
    m_reloadButton = header->addReloadButton();
    connect(m_reloadButton, &QPushButton::clicked, this, &HotspotsTab::loadAll);
    layout->addWidget(header);
}

// PageState switches between the loading, error and empty states and the card list, driven by
// refresh.
void HotspotsTab::buildBody(QVBoxLayout* layout)
{
    m_body = new PageState(PageState::Size::section, this);
    m_body->setObjectName(QStringLiteral("hotspotsBody"));
    m_body->setErrorName(QStringLiteral("loadError"));
    m_body->setEmpty({.name = QStringLiteral("noPanoramasEmptyState"),
                      .glyph = glyphs::addLocation,
                      .title = QStringLiteral("No panoramas yet"),
                      .hint = QStringLiteral("Add panoramas first from the Panoramas tab, then come back here "
                                             "to place hotspots on them.")});

    // One card per panorama, made while it is on screen.
    m_model = new HotspotCardModel(this);
    m_view = new HotspotCardView(m_body);
    m_view->setObjectName(QStringLiteral("cardsScroll"));
    m_view->setStyleSheet(QStringLiteral("QListView#cardsScroll { background: transparent; border: none; }"));
    m_view->setModel(m_model);
    // The view asks for a row's height before the card exists and builds the card only when it
    // comes on screen. The builder reads the row's content fresh each time.
    m_view->setCardMaker([this](int row, int width) { return cardHeight(row, width); },
                         [this](int row) { return buildCard(cardContent(m_model->row(row).panofile)); });
    m_body->setContent(m_view);

    layout->addWidget(m_body, 1);
}

// The file list and the project are read off the window thread; the reload button stays disabled
// until the answer arrives.
void HotspotsTab::loadAll()
{
    m_loading = true;
    m_loadError.reset();
    refresh();
    // Each call bumps the counter, so only the newest load's answer is applied and an earlier one
    // finishing late is dropped.
    const int generation = ++m_loadGeneration;
    runInBackground(
        this,
        [folder = m_projectFolder] {
            // Shared, so handing it over copies no project.
            auto result = std::make_shared<LoadResult>();
            result->files = ProjectMediaService::listFiles(MediaKind::panorama, folder);
            // A damaged entry spoils only its own card.
            result->project = KvrService::load(folder, ProjectReading::lenient);
#ifdef __GLIBC__
            // The decoded document of a big file is gone again: hand its
            // memory back rather than keep it in this worker's heap.
            malloc_trim(0);
#endif
            return result;
        },
        [this, generation](BackgroundResult<std::shared_ptr<LoadResult>> result) {
            if (generation != m_loadGeneration)
                return;
            try {
                // If get() throws, m_panoramaFiles and m_project keep their previous values and
                // only the error is set.
                const std::shared_ptr<LoadResult> loaded = result.get();
                m_panoramaFiles = std::move(loaded->files);
                m_project = std::move(loaded->project);
            } catch (const std::exception& e) {
                // What was shown before stays underneath.
                m_loadError = QStringLiteral("Failed to load hotspots:\n") + QString::fromUtf8(e.what());
            }
            m_loading = false;
            // The cards of the first screen come a few at a time.
            rebuildCards(false);
            refresh();
            emit loaded();
        });
}

// Synchronous and project-only: the list of panorama files is left as it is. On failure the old
// project and cards stay and the user gets a notice.
void HotspotsTab::reloadKvrOnly()
{
    try {
        m_project = KvrService::load(m_projectFolder, ProjectReading::lenient);
    } catch (const std::exception& e) {
        showNotice(this, QStringLiteral("Failed to refresh hotspots:\n") + QString::fromUtf8(e.what()),
                   NoticeKind::error);
        return;
    }
    // Right after a change: the cards on screen show it before this returns.
    rebuildCards(true);
    refresh();
    emit loaded();
}

// Returns null for a file on disk that has no entry in the project. The pointer stays valid until
// the next rebuildCards replaces the map.
const Panorama* HotspotsTab::panoramaEntry(const std::string& panofile) const
{
    const auto it = m_entries.find(panofile);
    return it == m_entries.end() ? nullptr : it->second;
}

// A title of only spaces counts as none: "   " gives the file name, such as "pano1.jpg".
QString HotspotsTab::panoramaName(const std::string& panofile) const
{
    // The title the user gave the panorama, where there is one.
    if (const Panorama* panorama = panoramaEntry(panofile); panorama && panorama->title) {
        const QString name = qs(*panorama->title).trimmed();
        if (!name.isEmpty())
            return name;
    }
    return qs(panofile);
}

// A missing entry gives no hotspots. An entry whose hotspots could not be read throws, carrying
// the stored problem text, so the card can show why.
std::vector<Hotspot> HotspotsTab::hotspotsFor(const std::string& panofile) const
{
    const Panorama* panorama = panoramaEntry(panofile);
    if (!panorama)
        return {};
    if (!panorama->hotspotsProblem.empty())
        throw Error(panorama->hotspotsProblem);
    return panorama->hotspots;
}

// For the placement pages, which only need markers: unreadable hotspots just show none.
std::vector<Hotspot> HotspotsTab::hotspotsOrEmpty(const std::string& panofile) const
{
    try {
        return hotspotsFor(panofile);
    } catch (const std::exception&) {
        return {};
    }
}

// Counts only files that are on disk and have an entry. For example, files a (3 hotspots), b (no
// entry) and c (entry with a problem) give 3.
int HotspotsTab::totalHotspotCount() const
{
    int total = 0;
    for (const auto& file : m_panoramaFiles) {
        // Those of an entry that cannot be read do not count.
        const Panorama* panorama = panoramaEntry(file.filename().string());
        if (panorama && panorama->hotspotsProblem.empty())
            total += int(panorama->hotspots.size());
    }
    return total;
}

QString HotspotsTab::panoramaPath(const std::string& panofile) const
{
    return media::toQString(ProjectMediaService::folderFor(MediaKind::panorama, m_projectFolder) / panofile);
}

// The count badge is hidden while loading and when there are no panorama files at all.
void HotspotsTab::refresh()
{
    m_reloadButton->setEnabled(!m_loading);
    const bool showCount = !m_loading && !m_panoramaFiles.empty();
    m_countBadge->setVisible(showCount);
    if (showCount)
        m_countBadge->setText(QString::number(totalHotspotCount()));
    m_body->showState(m_loading, m_loadError, m_panoramaFiles.empty());
}

// With atOnce false the view may make the first screen's cards a few at a time; with true they
// exist before this returns.
void HotspotsTab::rebuildCards(bool atOnce)
{
    m_entries.clear();
    if (m_project)
        for (const Panorama& panorama : m_project->panoramas)
            m_entries.emplace(panorama.file, &panorama);
    // Keep the reading position across the rebuild that follows each change.
    const int scrolled = m_view->verticalScrollBar()->value();
    std::vector<HotspotCardModel::Row> rows;
    rows.reserve(m_panoramaFiles.size());
    // One row per file on disk, in the list's order; the entry is null for a file the project does
    // not mention.
    for (const auto& file : m_panoramaFiles) {
        std::string panofile = file.filename().string();
        const Panorama* entry = panoramaEntry(panofile);
        rows.push_back({std::move(panofile), entry});
    }
    m_model->setRows(std::move(rows));
    m_view->rebuild(scrolled, atOnce);
}

// Exactly one of hotspots and readError is filled: a read problem leaves the hotspot list empty,
// so the card gets no chips.
HotspotsTab::CardContent HotspotsTab::cardContent(const std::string& panofile) const
{
    CardContent content;
    content.panofile = panofile;
    content.path = panoramaPath(panofile);
    content.name = panoramaName(panofile);
    try {
        content.hotspots = hotspotsFor(panofile);
    } catch (const std::exception& e) {
        content.readError = QString::fromUtf8(e.what());
    }
    content.start = startViewFor(panofile);
    return content;
}

// Estimates a card's height without building it, except for cards with a read error, whose wrapped
// message decides the height and so is measured on a real card.
int HotspotsTab::cardHeight(int row, int width)
{
    const HotspotCardModel::Row& r = m_model->row(row);
    if (r.entry && !r.entry->hotspotsProblem.empty()) {
        // A card that says what is wrong has a text of its own height: measured as it is.
        std::unique_ptr<QWidget> card(buildCard(cardContent(r.panofile), true));
        // Parented to the viewport so it picks up the same style as real cards; the unique_ptr
        // deletes it at the end of the scope.
        card->setParent(m_view->viewport());
        card->ensurePolished();
        return card->heightForWidth(width);
    }
    CardMeasure& m = m_measure;
    // Measurements depend on the width, so they are redone, and the title memo cleared, whenever
    // it changes.
    if (m.width != width) {
        // Sample cards made like the real ones (in the list, so they are styled alike).
        m.width = width;
        m.titleWidths.clear();
        // Two sample heads: one without a start view, and one with it (index 1), whose line also
        // holds the clear button.
        for (int start = 0; start < 2; ++start) {
            CardContent sample;
            sample.name = QStringLiteral("Sample");
            if (start)
                sample.start = StartView{0, 0, 90};
            std::unique_ptr<QWidget> card(buildCard(sample, true));
            card->setParent(m_view->viewport());
            card->ensurePolished();
            m.head[start] = card->heightForWidth(width);
            if (!start) {
                card->resize(width, m.head[0]);
                card->layout()->activate();
                // The width the chips can flow in: the card's width minus its left and right
                // margins.
                m.chipsWidth = card->layout()->contentsRect().width();
            }
        }
        CardContent withChip;
        withChip.hotspots.emplace_back();
        // An empty title makes chipBase everything in a chip except its text: the icon, the
        // buttons, the margins and the spacing.
        withChip.hotspots.back().title.clear();
        std::unique_ptr<QWidget> sample(buildCard(withChip, true));
        sample->setParent(m_view->viewport());
        sample->ensurePolished();
        auto* chip = sample->findChild<QWidget*>(QStringLiteral("hotspotChip"));
        auto* title = chip->findChild<ElidedLabel*>(QStringLiteral("hotspotTitle"));
        m.titleFont = title->font();
        m.chipBase = chip->sizeHint().width() - title->sizeHint().width();
        m.chipHeight = chip->sizeHint().height();
    }
    // Indexes head[] with the bool: 0 without a start view, 1 with one.
    const bool start = r.entry && r.entry->startView;
    const std::vector<Hotspot> none;
    const std::vector<Hotspot>& hotspots = r.entry ? r.entry->hotspots : none;
    if (hotspots.empty())
        return m.head[start];
    // The chips flow as the card's flow layout puts them.
    const QFontMetricsF metrics(m.titleFont);
    const int area = std::max(0, m.chipsWidth);
    int x = 0;
    int lines = 1;
    for (const Hotspot& hotspot : hotspots) {
        const QString text = qs(hotspot.title);
        auto known = m.titleWidths.constFind(text);
        if (known == m.titleWidths.cend())
            known = m.titleWidths.insert(
                text, std::min(chipTitleMaxWidth, int(std::ceil(metrics.horizontalAdvance(text))) + 1));
        const int title = *known;
        // A chip is never counted wider than the whole line, so an overlong one takes a line by
        // itself.
        const int w = std::min(m.chipBase + title, area);
        if (x > 0 && x + w > area) {
            x = 0;
            ++lines;
        }
        x += w + 8;
    }
    // 14 is the card layout's spacing between the head and the chips, and 8 the flow's line
    // spacing. Two lines give head + 14 + 2·chipHeight + 8.
    return m.head[start] + 14 + lines * m.chipHeight + (lines - 1) * 8;
}

// The card has no parent; the caller owns it. With measuring set, no thumbnails are requested from
// the caches.
QWidget* HotspotsTab::buildCard(const CardContent& content, bool measuring)
{
    const std::string& panofile = content.panofile;
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("panoramaCard"));
    card->setProperty("panoramaFile", qs(panofile));
    card->setStyleSheet(cardStyleSheet());
    auto* layout = new QVBoxLayout(card);
    // These margins and the 14 spacing are what cardHeight's arithmetic assumes; change both
    // together.
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(14);

    auto* head = new QHBoxLayout;
    head->setSpacing(14);
    const QString& path = content.path;
    auto* thumb = new Thumb(path, panoramaThumbSize, false, card);
    if (!measuring) {
        if (auto preview = m_panoramaThumbs->cached(path))
            thumb->setPreview(*preview);
        else
            m_panoramaThumbs->request(path);
    }
    head->addWidget(thumb);

    const std::vector<Hotspot>& hotspots = content.hotspots;
    const std::optional<QString>& readError = content.readError;

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addStretch(1);
    auto* name = new ElidedLabel(content.name, Qt::ElideRight, card);
    name->setObjectName(QStringLiteral("panoramaName"));
    name->setToolTip(plainToolTip(qs(panofile)));
    name->setFont(theme::font(15, QFont::DemiBold));
    name->setColor(QColor::fromRgb(theme::text));
    texts->addWidget(name);
    auto* subtitle = new QLabel(card);
    subtitle->setObjectName(QStringLiteral("panoramaSubtitle"));
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setWordWrap(true);
    // A card with a read error states it in orange; there are no chips then, since the hotspot
    // list is empty.
    if (readError) {
        // The rest of the tab stays usable; this card says what is wrong.
        subtitle->setText(QStringLiteral("Its hotspots cannot be read:\n") + *readError);
        subtitle->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(theme::css(theme::orange)));
    } else {
        const std::size_t count = hotspots.size();
        // For example, 0 gives "No hotspots yet", 1 gives "1 hotspot" and 3 gives "3 hotspots".
        subtitle->setText(count == 0 ? QStringLiteral("No hotspots yet")
                                     : QString::number(count) + QStringLiteral(" hotspot") +
                                           (count == 1 ? QString() : QStringLiteral("s")));
        subtitle->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(theme::css(theme::textHint)));
    }
    texts->addWidget(subtitle);
    auto* startLine = new QHBoxLayout;
    startLine->setSpacing(4);
    const std::optional<StartView>& start = content.start;
    auto* startText = new QLabel(card);
    startText->setObjectName(QStringLiteral("startViewText"));
    startText->setTextFormat(Qt::PlainText);
    startText->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(theme::css(theme::textHint)));
    // Yaw and pitch show one decimal and zoom none: yaw 12.345 becomes "12.3" and fov 89.6 becomes
    // "90".
    startText->setText(start ? QStringLiteral("Opens facing yaw %1°, pitch %2°, zoom %3°")
                                   .arg(start->yaw, 0, 'f', 1)
                                   .arg(start->pitch, 0, 'f', 1)
                                   .arg(start->fov, 0, 'f', 0)
                             : QStringLiteral("Opens facing the photo's centre"));
    startLine->addWidget(startText);
    // The clear button appears only with a start view, which is why cardHeight measures two head
    // heights.
    if (start) {
        auto* clear = chipButton(buttonIcon(glyphs::close, QColor::fromRgb(theme::textSecondary)),
                                 QStringLiteral("Clear start view"), "clearStartViewButton", card);
        clear->setFixedSize(22, 22);
        connect(clear, &QPushButton::clicked, this,
                [this, panofile] { storeStartView(panofile, std::nullopt); });
        startLine->addWidget(clear);
    }
    startLine->addStretch(1);
    texts->addLayout(startLine);
    texts->addStretch(1);
    head->addLayout(texts, 1);

    auto* startView = new QPushButton(QStringLiteral("Start View"), card);
    startView->setObjectName(QStringLiteral("startViewButton"));
    startView->setIcon(icons::icon(glyphs::centerFocusStrong, QColor::fromRgb(theme::textSecondary), 18));
    startView->setIconSize(QSize(18, 18));
    startView->setToolTip(QStringLiteral("Choose the view visitors see first in this panorama"));
    startView->setCursor(Qt::PointingHandCursor);
    connect(startView, &QPushButton::clicked, this, [this, panofile] { handleStartView(panofile); });
    head->addWidget(startView, 0, Qt::AlignVCenter);

    auto* add = new QPushButton(QStringLiteral("Add Hotspot"), card);
    add->setObjectName(QStringLiteral("addHotspotButton"));
    add->setProperty(theme::kindProperty, QStringLiteral("primary"));
    add->setIcon(icons::icon(glyphs::add, Qt::white, 18));
    add->setIconSize(QSize(18, 18));
    add->setCursor(Qt::PointingHandCursor);
    connect(add, &QPushButton::clicked, this, [this, panofile] { handleAddHotspot(panofile); });
    head->addWidget(add, 0, Qt::AlignVCenter);
    layout->addLayout(head);

    // No chip area at all without hotspots, matching cardHeight returning only the head height.
    if (!hotspots.empty()) {
        auto* chips = new QWidget(card);
        chips->setObjectName(QStringLiteral("hotspotChips"));
        auto* flow = new FlowLayout(chips, 8, 8);
        for (const Hotspot& hotspot : hotspots)
            flow->addWidget(buildChip(panofile, hotspot, chips, measuring));
        layout->addWidget(chips);
    }
    return card;
}

// Each button's lambda copies the hotspot as the card showed it; the stored hotspot is addressed
// by its hotspotId.
QWidget* HotspotsTab::buildChip(const std::string& panofile, const Hotspot& hotspot, QWidget* parent,
                                bool measuring)
{
    auto* chip = new QFrame(parent);
    chip->setObjectName(QStringLiteral("hotspotChip"));
    chip->setProperty("hotspotId", qs(hotspot.hotspotId));
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);

    // The icon is a file of the images folder; a stored name that reaches
    // elsewhere is not followed and shows the dot.
    const bool plainName = !hotspot.icon.empty() && hotspot.icon.find('/') == std::string::npos &&
                           hotspot.icon.find('\\') == std::string::npos && hotspot.icon != "." &&
                           hotspot.icon != "..";
    const QString iconPath =
        plainName ? media::toQString(ProjectMediaService::folderFor(MediaKind::image, m_projectFolder) /
                                     hotspot.icon)
                  : QString();
    auto* icon = new Thumb(iconPath, iconThumbSize, true, chip);
    // Without a path the state goes straight to "fallback", so the round thumb paints the accent
    // dot instead of waiting.
    if (!plainName)
        icon->setPreview(QImage());
    else if (!measuring) {
        if (auto preview = m_iconThumbs->cached(iconPath))
            icon->setPreview(*preview);
        else
            m_iconThumbs->request(iconPath);
    }
    row->addWidget(icon);

    auto* title = new ElidedLabel(qs(hotspot.title), Qt::ElideRight, chip);
    title->setObjectName(QStringLiteral("hotspotTitle"));
    title->setFont(theme::font(13, QFont::Medium));
    title->setColor(QColor::fromRgb(theme::text));
    title->setMaximumWidth(chipTitleMaxWidth);
    // As wide as the title, up to the limit; longer ones are cut.
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    title->setToolTip(plainToolTip(qs(hotspot.title)));
    row->addWidget(title);
    row->addSpacing(2);

    const QColor grey = QColor::fromRgb(theme::textSecondary);
    auto* rename = chipButton(buttonIcon(glyphs::edit, grey), QStringLiteral("Rename"), "renameButton", chip);
    connect(rename, &QPushButton::clicked, this,
            [this, panofile, hotspot] { handleRename(panofile, hotspot); });
    row->addWidget(rename);

    auto* changeIcon =
        chipButton(buttonIcon(glyphs::image, grey), QStringLiteral("Change icon"), "changeIconButton", chip);
    connect(changeIcon, &QPushButton::clicked, this,
            [this, panofile, hotspot] { handleChangeIcon(panofile, hotspot); });
    row->addWidget(changeIcon);

    // The icon colour, the tooltip and the "accent" property follow the count. For example, 3
    // actions gives an accent icon with "Actions (3)", and 0 gives a hint-coloured icon with "Add
    // action".
    const int actionCount = hotspot.totalActionCount();
    auto* actions = chipButton(
        buttonIcon(glyphs::bolt,
                   actionCount > 0 ? QColor::fromRgb(theme::accent) : QColor::fromRgb(theme::textHint)),
        actionCount > 0 ? QStringLiteral("Actions (%1)").arg(actionCount) : QStringLiteral("Add action"),
        "actionsButton", chip);
    actions->setProperty("accent", actionCount > 0);
    connect(actions, &QPushButton::clicked, this,
            [this, panofile, hotspot] { handleManageActions(panofile, hotspot); });
    row->addWidget(actions);

    auto* reposition =
        chipButton(buttonIcon(glyphs::myLocation, grey), QStringLiteral("Reposition"), "repositionButton", chip);
    connect(reposition, &QPushButton::clicked, this,
            [this, panofile, hotspot] { handleReposition(panofile, hotspot); });
    row->addWidget(reposition);

    auto* remove = chipButton(buttonIcon(glyphs::deleteOutline, QColor::fromRgb(theme::red700)), QStringLiteral("Remove"),
                              "removeButton", chip);
    connect(remove, &QPushButton::clicked, this,
            [this, panofile, hotspot] { handleDelete(panofile, hotspot); });
    row->addWidget(remove);
    return chip;
}

// --- handlers: open a screen, store its answer, read the file again ---------

void HotspotsTab::handleAddHotspot(const std::string& panofile)
{
    // The page can outlive the tab; the QPointer makes the callback do nothing if the tab is gone
    // by then.
    QPointer<HotspotsTab> self(this);
    showHotspotPlacementDialog(
        this, hotspotsOrEmpty(panofile), panoramaPath(panofile), std::nullopt,
        [self, panofile](const std::optional<HotspotPlacementResult>& result) {
            if (self && result)
                self->placeNewHotspot(panofile, *result);
        },
        startViewChoice(panofile));
}

void HotspotsTab::handleStartView(const std::string& panofile)
{
    // Only this page is also offered the north and the tour map (the second argument of
    // startViewChoice).
    showStartViewPage(this, hotspotsOrEmpty(panofile), panoramaPath(panofile), startViewChoice(panofile, true));
}

// The store functions hold a QPointer and answer false once the tab is gone.
StartViewChoice HotspotsTab::startViewChoice(const std::string& panofile, bool north)
{
    QPointer<HotspotsTab> self(this);
    StartViewChoice choice{startViewFor(panofile), [self, panofile](const std::optional<StartView>& view) {
                               return self && self->storeStartView(panofile, view);
                           }};
    if (!north)
        return choice;
    const Panorama* panorama = panoramaEntry(panofile);
    choice.north = panorama ? panorama->north : std::nullopt;
    choice.storeNorth = [self, panofile](const std::optional<double>& value) {
        return self && self->storeNorth(panofile, value);
    };
    // The map beside it, when a pin of the tour map leads to this panorama.
    if (m_project && m_project->tourMap && !m_project->tourMap->image.empty()) {
        const std::filesystem::path relative(m_project->tourMap->image);
        const std::filesystem::path normal = relative.lexically_normal();
        const auto& pins = m_project->tourMap->hotspots;
        for (std::size_t i = 0; i < pins.size() && !relative.is_absolute() && !normal.empty() &&
                                *normal.begin() != "..";
             ++i) {
            // The first pin that leads to this panorama wins.
            if (pins[i].destpano != panofile)
                continue;
            Panorama shown;
            shown.file = panofile;
            // Without an entry, a Panorama holding only the file name supplies the display title.
            // The pin number passed is 1-based.
            const std::string title = panorama ? panorama->displayTitle() : shown.displayTitle();
            choice.map = NorthMap{media::toQString(m_projectFolder / normal), QPointF(pins[i].posX, pins[i].posY),
                                  qs(pins[i].shownName(title, i + 1))};
            break;
        }
    }
    return choice;
}

// Returns whether it was stored; on failure it has already told the user, as StartViewChoice
// requires.
bool HotspotsTab::storeNorth(const std::string& panofile, const std::optional<double>& north)
{
    try {
        ProjectUndo::record(m_projectFolder,
                            (north ? QStringLiteral("set the north of ") : QStringLiteral("clear the north of ")) +
                                quoted(panoramaName(panofile)),
                            [&] { KvrService::setNorth(m_projectFolder, panofile, north); });
    } catch (const std::exception& e) {
        showNotice(this,
                   (north ? QStringLiteral("Failed to set north:\n") : QStringLiteral("Failed to clear north:\n")) +
                       QString::fromUtf8(e.what()),
                   NoticeKind::error);
        return false;
    }
    showNotice(this,
               north ? QStringLiteral("North of ") + quoted(panoramaName(panofile)) + QStringLiteral(" set.")
                     : QStringLiteral("North of ") + quoted(panoramaName(panofile)) + QStringLiteral(" cleared."),
               NoticeKind::success);
    // Reads the project again so the cards and later choices see the new north.
    reloadKvrOnly();
    return true;
}

std::optional<StartView> HotspotsTab::startViewFor(const std::string& panofile) const
{
    const Panorama* panorama = panoramaEntry(panofile);
    return panorama ? panorama->startView : std::nullopt;
}

// Same pattern as storeNorth: undo-recorded write, a notice either way, then a reload on success.
bool HotspotsTab::storeStartView(const std::string& panofile, const std::optional<StartView>& view)
{
    try {
        ProjectUndo::record(
            m_projectFolder,
            (view ? QStringLiteral("set the start view of ") : QStringLiteral("clear the start view of ")) +
                quoted(panoramaName(panofile)),
            [&] { KvrService::setStartView(m_projectFolder, panofile, view); });
    } catch (const std::exception& e) {
        showNotice(this,
                   (view ? QStringLiteral("Failed to set the start view:\n")
                         : QStringLiteral("Failed to clear the start view:\n")) +
                       QString::fromUtf8(e.what()),
                   NoticeKind::error);
        return false;
    }
    showNotice(this,
               view
                   ? quoted(panoramaName(panofile)) + QStringLiteral(" now opens facing this view.")
                   : quoted(panoramaName(panofile)) + QStringLiteral(" now opens facing the photo's centre."),
               NoticeKind::success);
    reloadKvrOnly();
    return true;
}

// A missing or empty name becomes Hotspot::defaultTitle, which is also what the undo label and the
// notice quote.
void HotspotsTab::placeNewHotspot(const std::string& panofile, const HotspotPlacementResult& result)
{
    const std::string name = result.name && !result.name->empty() ? *result.name : Hotspot::defaultTitle;
    try {
        ProjectUndo::record(m_projectFolder, QStringLiteral("add hotspot ") + quoted(name), [&] {
            // The position is written in the text form that PanoramaMath::positionToString gives
            // it.
            KvrService::addHotspot(m_projectFolder, panofile, PanoramaMath::positionToString(result.position),
                                   name);
        });
    } catch (const std::exception& e) {
        showNotice(this, QStringLiteral("Failed to add hotspot:\n") + QString::fromUtf8(e.what()),
                   NoticeKind::error);
        return;
    }
    showNotice(this, QStringLiteral("Hotspot ") + quoted(name) + QStringLiteral(" added."),
               NoticeKind::success);
    reloadKvrOnly();
}

// Passing the hotspot puts the page in reposition mode, so its old marker is hidden.
void HotspotsTab::handleReposition(const std::string& panofile, const Hotspot& hotspot)
{
    QPointer<HotspotsTab> self(this);
    showHotspotPlacementDialog(
        this, hotspotsOrEmpty(panofile), panoramaPath(panofile), hotspot,
        [self, panofile, hotspot](const std::optional<HotspotPlacementResult>& result) {
            if (self && result)
                self->applyPosition(panofile, hotspot, *result);
        },
        startViewChoice(panofile));
}

void HotspotsTab::applyPosition(const std::string& panofile, const Hotspot& hotspot,
                                const HotspotPlacementResult& result)
{
    try {
        ProjectUndo::record(m_projectFolder, QStringLiteral("move hotspot ") + quoted(hotspot.title), [&] {
            // Addressed by hotspotId, so a title change made meanwhile does not matter.
            KvrService::updateHotspotPosition(m_projectFolder, panofile, hotspot.hotspotId,
                                              PanoramaMath::positionToString(result.position));
        });
    } catch (const std::exception& e) {
        showNotice(this, QStringLiteral("Failed to update position:\n") + QString::fromUtf8(e.what()),
                   NoticeKind::error);
        return;
    }
    showNotice(this, quoted(hotspot.title) + QStringLiteral(" repositioned."), NoticeKind::success);
    reloadKvrOnly();
}

void HotspotsTab::handleRename(const std::string& panofile, const Hotspot& hotspot)
{
    QPointer<HotspotsTab> self(this);
    // The tab may be destroyed while the dialog is open, so it is checked through the QPointer
    // afterwards.
    const std::optional<QString> text = showRenameHotspotDialog(this, qs(hotspot.title));
    if (!self || !text)
        return;
    try {
        ProjectUndo::record(
            m_projectFolder,
            QStringLiteral("rename hotspot ") + quoted(hotspot.title) + QStringLiteral(" to ") +
                quoted(text->isEmpty() ? std::string(Hotspot::defaultTitle) : text->toStdString()),
            [&] {
                KvrService::updateHotspotTitle(m_projectFolder, panofile, hotspot.hotspotId,
                                               text->toStdString());
            });
    } catch (const std::exception& e) {
        showNotice(this, QStringLiteral("Failed to rename hotspot:\n") + QString::fromUtf8(e.what()),
                   NoticeKind::error);
        return;
    }
    reloadKvrOnly();
}

void HotspotsTab::handleChangeIcon(const std::string& panofile, const Hotspot& hotspot)
{
    QPointer<HotspotsTab> self(this);
    const std::optional<std::string> chosen =
        showHotspotIconPickerDialog(this, hotspot.icon, m_projectFolder);
    // Picking the same icon again writes nothing and shows no notice.
    if (!self || !chosen || *chosen == hotspot.icon)
        return;
    try {
        ProjectUndo::record(
            m_projectFolder, QStringLiteral("change the icon of hotspot ") + quoted(hotspot.title),
            [&] { KvrService::updateHotspotIcon(m_projectFolder, panofile, hotspot.hotspotId, *chosen); });
    } catch (const std::exception& e) {
        showNotice(this, QStringLiteral("Failed to update icon:\n") + QString::fromUtf8(e.what()),
                   NoticeKind::error);
        return;
    }
    showNotice(this,
               quoted(hotspot.title) + QStringLiteral(" icon updated to ") + quoted(*chosen) +
                   QStringLiteral("."),
               NoticeKind::success);
    reloadKvrOnly();
}

void HotspotsTab::handleManageActions(const std::string& panofile, const Hotspot& hotspot)
{
    QPointer<HotspotsTab> self(this);
    // The dialog writes by itself and sets the flag when it did; the tab only reloads.
    bool written = false;
    showHotspotActionDialog(this, hotspot, panofile, m_projectFolder, &written);
    // Whatever closed the dialog (its close button, Escape, a click outside),
    // the chip shows what was written.
    if (self && written)
        reloadKvrOnly();
}

void HotspotsTab::handleDelete(const std::string& panofile, const Hotspot& hotspot)
{
    QPointer<HotspotsTab> self(this);
    // A dialog closed without an answer counts as "no".
    const bool confirmed =
        showConfirmDialog(this, QStringLiteral("Remove hotspot?"),
                          quoted(hotspot.title) +
                              QStringLiteral(" will be removed from this panorama. Undo brings it back."),
                          QStringLiteral("Remove"))
            .value_or(false);
    if (!self || !confirmed)
        return;
    try {
        ProjectUndo::record(m_projectFolder, QStringLiteral("remove hotspot ") + quoted(hotspot.title),
                            [&] { KvrService::removeHotspot(m_projectFolder, panofile, hotspot.hotspotId); });
    } catch (const std::exception& e) {
        showNotice(this, QStringLiteral("Failed to remove hotspot:\n") + QString::fromUtf8(e.what()),
                   NoticeKind::error);
        return;
    }
    // Removal is reported as info rather than success.
    showNotice(this, quoted(hotspot.title) + QStringLiteral(" removed."), NoticeKind::info);
    reloadKvrOnly();
}

// Returns whatever askText gives back; handleRename treats nothing as cancelled and an empty text
// as a rename.
std::optional<QString> showRenameHotspotDialog(QWidget* parent, const QString& currentTitle)
{
    return askText(parent, {.title = QStringLiteral("Rename hotspot"),
                            .dialogName = QStringLiteral("renameHotspotDialog"),
                            .current = currentTitle,
                            .minimumWidth = 340});
}

} // namespace kivra::ui
