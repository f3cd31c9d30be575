/*
 * A full-window page for tapping a point on a panorama, either to give a new hotspot its position
 * and name or to move one existing hotspot; with a StartViewChoice it also sets the panorama's
 * start view and north. The sphere view reports taps through placeRequested. handlePlace keeps the
 * tapped direction in m_pending, and updatePending then shows the confirmation card and switches
 * further taps off until the user confirms or taps again. Confirming, Escape and the close button
 * all go through close(), which emits finished once. present() pushes the page on the Navigator
 * when the context has one, otherwise lays it over the context's window, and hands the result to
 * the done callback.
 */
#include "ui/hotspots/hotspot_placement_screen.h"

#include "core/models/panorama_math.h"
#include "ui/hotspots/north_map_view.h"
#include "ui/hotspots/panorama_sphere_view.h"
#include "ui/widgets/navigator.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/notice_bar.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace kivra::ui {
namespace {

// The sphere view gives yaw and pitch in radians but its field of view in degrees, and StartView
// is all degrees; dividing by this turns 90° into π/2 and multiplying turns it back.
constexpr double degreesPerRadian = 180.0 / M_PI;

// The button starts hidden; updateStartViewControls and updateNorthControls show it only once the
// matching store callback is set.
QPushButton* barButton(const QString& text, char16_t glyph, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(icons::icon(glyph, Qt::white, 18), text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty(theme::kindProperty, "text");
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; }"));
    button->hide();
    return button;
}

// The card's own look; buttons and the field come from the theme.
const char* kCardStyle = R"(
QFrame#placementCard { background: %1; border: 1px solid %2; border-radius: 16px; }
QLabel#placementHeading { color: %3; font-size: 16px; font-weight: 600; }
)";

} // namespace

// Only the widgets are built here. The start view and north controls stay hidden until
// setStartViewChoice supplies their store callbacks.
HotspotPlacementScreen::HotspotPlacementScreen(const QString& panoramaFile, std::vector<Hotspot> hotspots,
                                               std::optional<Hotspot> repositioning, QWidget* parent)
    : QWidget(parent), m_repositioning(std::move(repositioning))
{
    setObjectName(QStringLiteral("hotspotPlacementScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);

    // The hotspot being moved is matched by hotspotId and left out of the markers, so its old spot
    // does not show beside the new tap. Without repositioning, every hotspot is kept.
    for (Hotspot& h : hotspots)
        if (!m_repositioning || h.hotspotId != m_repositioning->hotspotId)
            m_contextHotspots.push_back(std::move(h));

    m_view = new PanoramaSphereView(this);
    m_view->setPanoramaFile(panoramaFile);
    m_view->setHotspots(m_contextHotspots);
    connect(m_view, &PanoramaSphereView::placeRequested, this, &HotspotPlacementScreen::handlePlace);
    // The card keeps clear of the tapped point while the user looks around.
    connect(m_view, &PanoramaSphereView::viewChanged, this, [this] {
        if (m_pending)
            layoutOverlays();
        updateNorthControls();
    });
    // When moving a hotspot, the page opens facing its current position, and setStartViewChoice
    // leaves that camera alone.
    if (m_repositioning)
        m_view->lookAt(m_repositioning->position);

    // Top bar: what to do, and the way out.
    m_topBar = new QWidget(this);
    m_topBar->setObjectName(QStringLiteral("placementTopBar"));
    m_topBar->setAttribute(Qt::WA_StyledBackground);
    m_topBar->setStyleSheet(QStringLiteral("#placementTopBar { background: rgba(0, 0, 0, 140); }"));
    auto* bar = new QHBoxLayout(m_topBar);
    bar->setContentsMargins(16, 10, 10, 10);
    bar->setSpacing(12);
    bar->addWidget(icons::label(icons::place, 24, QColor(theme::accent), m_topBar));
    m_instruction = new QLabel(m_topBar);
    m_instruction->setObjectName(QStringLiteral("instructionLabel"));
    m_instruction->setWordWrap(true);
    m_instruction->setTextFormat(Qt::PlainText);
    m_instruction->setStyleSheet(QStringLiteral("color: white; font-size: 14px;"));
    // The label is plain text, so quotes or markup in the hotspot title show as typed.
    m_instruction->setText(m_repositioning
                               ? QStringLiteral("Drag to look around, then tap the new spot for \"") +
                                     QString::fromStdString(m_repositioning->title) + QStringLiteral("\".")
                               : QStringLiteral("Drag to look around. Tap anywhere on the panorama to "
                                                "place a new hotspot."));
    bar->addWidget(m_instruction, 1);
    m_setStartButton = barButton(QStringLiteral("Set start view"), icons::centerFocusStrong,
                                 "setStartViewButton", m_topBar);
    m_setStartButton->setToolTip(QStringLiteral("Visitors entering this panorama face the view shown now"));
    connect(m_setStartButton, &QPushButton::clicked, this, [this] { storeStartView(currentView()); });
    bar->addWidget(m_setStartButton);
    m_clearStartButton = barButton(QStringLiteral("Clear start view"), icons::close, "clearStartViewButton",
                                   m_topBar);
    m_clearStartButton->setToolTip(QStringLiteral("Visitors entering this panorama face the photo's centre"));
    connect(m_clearStartButton, &QPushButton::clicked, this, [this] { storeStartView(std::nullopt); });
    bar->addWidget(m_clearStartButton);
    m_setNorthButton = barButton(QStringLiteral("Set north here"), icons::nearMe, "setNorthButton", m_topBar);
    m_setNorthButton->setToolTip(QStringLiteral("The direction you face now points to the top of the tour map"));
    connect(m_setNorthButton, &QPushButton::clicked, this, [this] { storeNorth(currentView().yaw); });
    bar->addWidget(m_setNorthButton);
    m_clearNorthButton = barButton(QStringLiteral("Clear north"), icons::close, "clearNorthButton", m_topBar);
    m_clearNorthButton->setToolTip(QStringLiteral("The tour map shows no view cone for this panorama"));
    connect(m_clearNorthButton, &QPushButton::clicked, this, [this] { storeNorth(std::nullopt); });
    bar->addWidget(m_clearNorthButton);
    m_closeButton = new QPushButton(m_topBar);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setProperty(theme::kindProperty, "icon");
    m_closeButton->setToolTip(QStringLiteral("Close"));
    m_closeButton->setIcon(icons::icon(icons::close, Qt::white, 24));
    m_closeButton->setIconSize(QSize(24, 24));
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setAutoDefault(false);
    // Closing with no result is how the page reports a cancel.
    connect(m_closeButton, &QPushButton::clicked, this, [this] { close(std::nullopt); });
    bar->addWidget(m_closeButton);

    // Confirmation card, shown while a tapped point waits.
    m_card = new QFrame(this);
    m_card->setObjectName(QStringLiteral("placementCard"));
    m_card->setStyleSheet(
        QString::fromLatin1(kCardStyle)
            .arg(theme::css(theme::cardSurface), theme::css(theme::outline), theme::css(theme::text)));
    auto* card = new QVBoxLayout(m_card);
    card->setContentsMargins(20, 20, 20, 16);
    card->setSpacing(14);
    auto* heading = new QLabel(m_repositioning ? QStringLiteral("Use this spot as the new position?")
                                               : QStringLiteral("Give the hotspot a name"),
                               m_card);
    heading->setObjectName(QStringLiteral("placementHeading"));
    heading->setWordWrap(true);
    card->addWidget(heading);
    // The name field exists only for a new hotspot. confirmNewHotspot returns early when
    // repositioning, before m_nameField is read, so the null field is never touched.
    if (!m_repositioning) {
        m_nameField = new QLineEdit(m_card);
        m_nameField->setObjectName(QStringLiteral("nameField"));
        m_nameField->setPlaceholderText(QStringLiteral("Hotspot name (e.g. \"Front Door\")"));
        connect(m_nameField, &QLineEdit::returnPressed, this, &HotspotPlacementScreen::confirmNewHotspot);
        card->addWidget(m_nameField);
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* tapAgain = new QPushButton(QStringLiteral("Tap again"), m_card);
    tapAgain->setObjectName(QStringLiteral("tapAgainButton"));
    tapAgain->setProperty(theme::kindProperty, "text");
    tapAgain->setCursor(Qt::PointingHandCursor);
    tapAgain->setAutoDefault(false);
    connect(tapAgain, &QPushButton::clicked, this, &HotspotPlacementScreen::cancelPending);
    row->addWidget(tapAgain);
    row->addStretch(1);
    auto* confirm = new QPushButton(m_card);
    confirm->setProperty(theme::kindProperty, "primary");
    confirm->setCursor(Qt::PointingHandCursor);
    confirm->setAutoDefault(false);
    confirm->setIconSize(QSize(18, 18));
    // One button with two meanings: a new hotspot confirms with a name, a moved hotspot confirms
    // its position only.
    if (m_repositioning) {
        confirm->setObjectName(QStringLiteral("savePositionButton"));
        confirm->setText(QStringLiteral("Save Position"));
        confirm->setIcon(icons::icon(icons::check, Qt::white, 18));
        connect(confirm, &QPushButton::clicked, this, &HotspotPlacementScreen::confirmReposition);
    } else {
        confirm->setObjectName(QStringLiteral("addHotspotButton"));
        confirm->setText(QStringLiteral("Add Hotspot"));
        confirm->setIcon(icons::icon(icons::add, Qt::white, 18));
        connect(confirm, &QPushButton::clicked, this, &HotspotPlacementScreen::confirmNewHotspot);
    }
    row->addWidget(confirm);
    card->addLayout(row);

    // The north check, low on the left: what to do, where north is, and the
    // map with the cone when a pin leads here.
    m_northPanel = new QFrame(this);
    m_northPanel->setObjectName(QStringLiteral("northPanel"));
    m_northPanel->setAttribute(Qt::WA_StyledBackground);
    m_northPanel->setStyleSheet(
        QStringLiteral("#northPanel { background: rgba(0, 0, 0, 150); border-radius: 12px; }"));
    auto* north = new QVBoxLayout(m_northPanel);
    north->setContentsMargins(12, 10, 12, 12);
    north->setSpacing(8);
    auto* hint = new QLabel(
        QStringLiteral("Turn until you face the top of the tour map, then choose Set north here."), m_northPanel);
    hint->setObjectName(QStringLiteral("northHint"));
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: white; font-size: 13px;"));
    north->addWidget(hint);
    m_northState = new QLabel(m_northPanel);
    m_northState->setObjectName(QStringLiteral("northState"));
    m_northState->setTextFormat(Qt::PlainText);
    m_northState->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 180); font-size: 12px;"));
    north->addWidget(m_northState);
    m_northPanel->hide();

    // With nothing pending, this hides the card, turns taps on and gives the page focus, so Escape
    // reaches keyPressEvent from the start.
    updatePending();
}

// Turns the vertical field of view into the horizontal one through the view's aspect:
// 2·atan(tan(v/2)·aspect). For example, 90° vertical on a 2:1 view gives 2·atan(2) ≈ 126.9°. A
// zero height counts as aspect 1, so the result equals the vertical angle.
double HotspotPlacementScreen::horizontalFieldOfView() const
{
    const double vertical = m_view->fieldOfView() / degreesPerRadian;
    const double aspect = m_view->height() > 0 ? double(m_view->width()) / m_view->height() : 1.0;
    return 2 * std::atan(std::tan(vertical / 2) * aspect) * degreesPerRadian;
}

// The callback decides. North is kept and the controls redrawn only when a callback exists and
// returns true, so a refused store leaves the shown north as it was.
void HotspotPlacementScreen::storeNorth(const std::optional<double>& north)
{
    if (!m_storeNorth || !m_storeNorth(north))
        return;
    m_north = north;
    updateNorthControls();
}

void HotspotPlacementScreen::updateNorthControls()
{
    // The view may turn while the page is still being made.
    if (!m_northPanel)
        return;
    const bool offered = bool(m_storeNorth);
    m_setNorthButton->setVisible(offered);
    m_clearNorthButton->setVisible(offered && m_north.has_value());
    m_northPanel->setVisible(offered);
    if (!offered)
        return;
    // The cone turns with the view: its direction is the yaw measured from north.
    const double yaw = currentView().yaw;
    std::optional<double> direction;
    if (m_north) {
        // Brings the turn into (-180, 180]. With yaw 10 and north 350, fmod gives -340 and adding
        // 360 gives 20. With yaw 350 and north 10 it gives 340, and subtracting 360 gives -20.
        double turned = std::fmod(yaw - *m_north, 360.0);
        if (turned <= -180)
            turned += 360;
        else if (turned > 180)
            turned -= 360;
        direction = turned;
    }
    if (m_northMap)
        m_northMap->setCone(direction, horizontalFieldOfView());
    // The text does not depend on yaw, but this runs on every viewChanged, so the label is only
    // set when the text differs.
    const QString state = m_north ? QStringLiteral("North: %1°").arg(*m_north, 0, 'f', 1)
                                  : QStringLiteral("No north set: the tour map shows no view cone here.");
    if (m_northState->text() != state)
        m_northState->setText(state);
}

// Each control is offered only when its store callback is set. The map is added once, and only
// when both a map and storeNorth are given, because it serves the north check alone.
void HotspotPlacementScreen::setStartViewChoice(StartViewChoice choice)
{
    m_startView = choice.current;
    m_storeStartView = std::move(choice.store);
    m_north = choice.north;
    m_storeNorth = std::move(choice.storeNorth);
    if (choice.map && m_storeNorth && !m_northMap) {
        m_northMap = new NorthMapView(m_northPanel);
        QImageReader reader(choice.map->image);
        reader.setAutoTransform(true);
        // Decoded no larger than the map is shown.
        const QSize natural = reader.size();
        if (natural.isValid() && !natural.isEmpty())
            reader.setScaledSize(natural.scaled(m_northMap->size() * 2, Qt::KeepAspectRatio).boundedTo(natural));
        m_northMap->setMap(reader.read(), choice.map->pin);
        m_northMap->setToolTip(choice.map->pinName);
        m_northMap->setAccessibleName(QStringLiteral("Tour map: the pin of ") + choice.map->pinName);
        m_northPanel->layout()->addWidget(m_northMap);
    }
    // The page opens where visitors arrive, unless it is about one hotspot.
    if (m_startView && !m_repositioning) {
        PanoramaCamera camera = m_view->camera();
        // Degrees go into the camera's radians. Pitch and field of view are clamped to the
        // camera's limits, so a stored value outside them still opens a valid view.
        camera.yaw = m_startView->yaw / degreesPerRadian;
        camera.pitch = std::clamp(m_startView->pitch / degreesPerRadian, -PanoramaCamera::pitchLimit,
                                  PanoramaCamera::pitchLimit);
        camera.fieldOfView =
            std::clamp(m_startView->fov, PanoramaCamera::minFieldOfView, PanoramaCamera::maxFieldOfView);
        m_view->setCamera(camera);
    }
    updateStartViewControls();
    updateNorthControls();
    // Runs after the buttons were shown or hidden, because their visibility can change the bar's
    // height and with it where the card sits.
    layoutOverlays();
}

// Makes the page a start-view chooser. Any waiting point is dropped, and taps stay off from then
// on, because handlePlace and updatePending both check m_lookOnly.
void HotspotPlacementScreen::setLookOnly()
{
    m_lookOnly = true;
    m_pending.reset();
    m_instruction->setText(QStringLiteral("Drag to look around and scroll to zoom until the view is the one "
                                          "visitors should see first, then press Set start view."));
    updatePending();
}

// Yaw and pitch are converted from radians; the field of view is already in degrees.
StartView HotspotPlacementScreen::currentView() const
{
    return StartView{m_view->yaw() * degreesPerRadian, m_view->pitch() * degreesPerRadian,
                     m_view->fieldOfView()}
        .normalised();
}

// Same pattern as storeNorth: the shown start view changes only when the callback accepts it, and
// the relayout follows because the clear button may appear or vanish.
void HotspotPlacementScreen::storeStartView(const std::optional<StartView>& view)
{
    if (!m_storeStartView || !m_storeStartView(view))
        return;
    m_startView = view;
    updateStartViewControls();
    layoutOverlays();
}

void HotspotPlacementScreen::updateStartViewControls()
{
    const bool offered = bool(m_storeStartView);
    m_setStartButton->setVisible(offered);
    m_clearStartButton->setVisible(offered && m_startView.has_value());
}

void HotspotPlacementScreen::handlePlace(const Vec3& direction)
{
    // Placement is off while a point waits, so this only comes without one.
    if (m_pending || m_lookOnly)
        return;
    m_pending = direction;
    updatePending();
}

void HotspotPlacementScreen::cancelPending()
{
    m_pending.reset();
    updatePending();
}

// An empty or all-blank name falls back to Hotspot::defaultTitle. The stored direction becomes a
// hotspot position through PanoramaMath.
void HotspotPlacementScreen::confirmNewHotspot()
{
    if (!m_pending || m_repositioning)
        return;
    const QString name = m_nameField->text().trimmed();
    close(HotspotPlacementResult{PanoramaMath::positionForDirection(*m_pending),
                                 name.isEmpty() ? std::string(Hotspot::defaultTitle) : name.toStdString()});
}

void HotspotPlacementScreen::confirmReposition()
{
    if (!m_pending || !m_repositioning)
        return;
    // A moved hotspot's result carries a position and no title.
    close(HotspotPlacementResult{PanoramaMath::positionForDirection(*m_pending), std::nullopt});
}

// m_closed makes finished fire at most once, so a second Escape or click after the result went out
// emits nothing.
void HotspotPlacementScreen::close(const std::optional<HotspotPlacementResult>& result)
{
    if (m_closed)
        return;
    m_closed = true;
    emit finished(result);
}

// While a point waits, taps are off and the card is laid out clear of the point and raised over
// the view. Focus goes to the name field for typing, or back to the page when nothing waits, so
// Escape still works.
void HotspotPlacementScreen::updatePending()
{
    m_view->setPendingDirection(m_pending);
    m_view->setPlacementEnabled(!m_pending && !m_lookOnly);
    m_card->setVisible(m_pending.has_value());
    if (m_pending) {
        layoutOverlays();
        m_card->raise();
        if (m_nameField)
            m_nameField->setFocus();
    } else {
        setFocus();
    }
}

// Every overlay is recomputed from the page size. The card is up to 380 px wide and the north
// panel up to 264 px, each keeping 20 px margins; on a 300 px wide page both get 260 px. The panel
// is pinned 20 px from the lower left.
void HotspotPlacementScreen::layoutOverlays()
{
    m_view->setGeometry(rect());
    // heightForWidth is -1 when the layout has no height-for-width, and then the size hint's
    // height is used.
    const int barHeight = m_topBar->heightForWidth(width()) > 0 ? m_topBar->heightForWidth(width())
                                                                : m_topBar->sizeHint().height();
    m_topBar->setGeometry(0, 0, width(), barHeight);
    // max(0, …) keeps a page narrower than 40 px from producing a negative width.
    const int cardWidth = std::max(0, std::min(380, width() - 40));
    const int cardHeight = m_card->layout()->hasHeightForWidth()
                               ? m_card->layout()->totalHeightForWidth(cardWidth)
                               : m_card->sizeHint().height();
    m_card->setGeometry(cardRect(QSize(cardWidth, cardHeight), barHeight));
    const int panelWidth = std::max(0, std::min(264, width() - 40));
    const int panelHeight = m_northPanel->layout()->hasHeightForWidth()
                                ? m_northPanel->layout()->totalHeightForWidth(panelWidth)
                                : m_northPanel->sizeHint().height();
    m_northPanel->setGeometry(20, height() - 20 - panelHeight, panelWidth, panelHeight);
    updateNorthControls();
}

QRect HotspotPlacementScreen::cardRect(const QSize& card, int barHeight) const
{
    // Low in the view, where it covers the least of what one looks at; at the
    // top when the tapped point lies under that spot. Either way the point and
    // its marker stay in sight.
    const int margin = 20;
    const int x = (width() - card.width()) / 2;
    const QRect bottom(x, height() - margin - card.height(), card.width(), card.height());
    const QRect top(x, barHeight + margin, card.width(), card.height());
    const std::optional<QPointF> point =
        m_pending ? m_view->screenPointForDirection(*m_pending) : std::nullopt;
    if (!point)
        return bottom;
    // The point counts as under the bottom spot when it lies within the marker radius plus 12 px
    // of the card's rectangle.
    const int clearance = int(PanoramaSphereView::pendingMarkerRadius) + 12;
    if (!bottom.adjusted(-clearance, -clearance, clearance, clearance).contains(point->toPoint()))
        return bottom;
    return top;
}

void HotspotPlacementScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutOverlays();
}

// Escape cancels the page without a result; every other key goes on to QWidget.
void HotspotPlacementScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

namespace {

// Keeps the page covering its window when the window is resized.
class CoverFilter : public QObject {
  public:
    // The filter is a child of the page, so it is deleted with the page, and Qt then drops it from
    // the host's filters.
    CoverFilter(QWidget* host, QWidget* page) : QObject(page), m_host(host), m_page(page)
    {
        host->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_host && event->type() == QEvent::Resize)
            m_page->setGeometry(m_host->rect());
        // Returning false lets the host handle its own resize as usual.
        return false;
    }

  private:
    QWidget* m_host;
    QWidget* m_page;
};

} // namespace

namespace {

// Two paths. With a Navigator, the stack owns the page and carries the result as a QVariant.
// Without one, the page lies over the window and deletes itself when finished.
void present(QWidget* context, HotspotPlacementScreen* page, HotspotPlacementDone done)
{
    if (Navigator* nav = context ? Navigator::of(context) : nullptr) {
        // The page leaves the stack with its result; the stack hands it on.
        QObject::connect(page, &HotspotPlacementScreen::finished, nav,
                         [nav, page](const std::optional<HotspotPlacementResult>& result) {
                             // The page asks the stack to pop itself and passes on the result, or
                             // nothing when the user cancelled.
                             nav->popPage(page, result ? std::optional<QVariant>(QVariant::fromValue(*result))
                                                       : std::nullopt);
                         });
        nav->push(page, [done = std::move(done)](const std::optional<QVariant>& result) {
            if (!done)
                return;
            // A result that does not convert back to a HotspotPlacementResult is reported as a
            // cancel.
            if (result && result->canConvert<HotspotPlacementResult>())
                done(result->value<HotspotPlacementResult>());
            else
                done(std::nullopt);
        });
        return;
    }
    QWidget* host = context ? context->window() : nullptr;
    if (host) {
        page->setParent(host);
        page->setGeometry(host->rect());
        new CoverFilter(host, page);
    } else {
        // With no window to cover, the page is shown as its own top-level widget at 1280×800.
        page->resize(1280, 800);
    }
    // The connection's context is the page, so it ends with the page. The page is hidden at once
    // and deleted later, after the signal has returned.
    QObject::connect(page, &HotspotPlacementScreen::finished, page,
                     [page, done = std::move(done)](const std::optional<HotspotPlacementResult>& result) {
                         page->hide();
                         page->deleteLater();
                         if (done)
                             done(result);
                     });
    page->show();
    page->raise();
    page->setFocus();
}

} // namespace

// The start view choice is applied before present, so the camera already faces the start view when
// the page first shows.
void showHotspotPlacementDialog(QWidget* context, const std::vector<Hotspot>& hotspots,
                                const QString& panoramaFile, const std::optional<Hotspot>& repositioning,
                                HotspotPlacementDone done, std::optional<StartViewChoice> startView)
{
    auto* page = new HotspotPlacementScreen(panoramaFile, hotspots, repositioning);
    if (startView)
        page->setStartViewChoice(std::move(*startView));
    present(context, page, std::move(done));
}

// There is no done callback: a look-only page reports nothing through finished, and its choices
// are saved only through the store callbacks in startView.
void showStartViewPage(QWidget* context, const std::vector<Hotspot>& hotspots, const QString& panoramaFile,
                       StartViewChoice startView)
{
    auto* page = new HotspotPlacementScreen(panoramaFile, hotspots);
    page->setLookOnly();
    page->setStartViewChoice(std::move(startView));
    present(context, page, nullptr);
}

} // namespace kivra::ui
