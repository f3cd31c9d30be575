/*
 * Shows a map image fitted and centred inside a dark rounded frame, with one child widget per pin
 * placed over it by percent position, and turns presses, drags and double-clicks into signals for
 * the owner to act on. The map picture is a MapSurface child sized to the fitted rectangle. Pins
 * are sibling TourMapPin widgets positioned in canvas coordinates and kept above the surface. Both
 * kinds of child read the canvas's private state through friendship and emit the canvas's own
 * signals. The owner must pass pins through setPins before updatePin, because syncPinWidgets is
 * what keeps one widget per pin.
 */
#include "ui/tourmap/tour_map_canvas.h"

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace kivra::ui {
namespace {

constexpr qreal surfaceInset = 20;    // the surface fits into the canvas less 40 pixels each way
constexpr qreal pinWidthShare = 0.05; // a pin is as wide as 5 % of the surface
constexpr qreal dragSlop = 2;         // pointer travel before a press becomes a drag
constexpr QRgb canvasGround = 0xFF1E252E;
constexpr QRgb canvasOuter = 0xFF252D37;

} // namespace

// Scales `natural` uniformly to the largest size that fits the inset area, then centres it.
// Example: natural 2000x1000 in an 840x540 area with inset 20 leaves 800x500 of room; scale =
// min(0.4, 0.5) = 0.4, giving 800x400 placed at (20, 70).
QRectF fitMapSurface(const QSizeF& natural, const QRectF& area, qreal inset)
{
    const QSizeF room(area.width() - 2 * inset, area.height() - 2 * inset);
    if (natural.width() <= 0 || natural.height() <= 0 || room.width() <= 0 || room.height() <= 0)
        return {};
    const qreal scale = std::min(room.width() / natural.width(), room.height() / natural.height());
    const QSizeF size(natural.width() * scale, natural.height() * scale);
    return QRectF(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2, size.width(),
                  size.height());
}

// The map picture, stretched to its rectangle; clicks on it place pins or clear
// the selection.
class MapSurface : public QWidget {
  public:
    // Hidden by the canvas constructor until layoutAll finds room for it.
    explicit MapSurface(TourMapCanvas* canvas) : QWidget(canvas), m_canvas(canvas)
    {
        setObjectName(QStringLiteral("mapSurface"));
    }

  protected:
    // The picture is stretched to the whole widget; layoutAll has already given the widget the
    // picture's proportions. An empty optional means the picture is still decoding, and only the
    // plain ground is drawn. A null image means decoding failed, and a notice is drawn.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const std::optional<QImage>& picture = m_canvas->m_picture;
        if (!picture) {
            p.fillRect(rect(), QColor::fromRgb(canvasOuter));
            return;
        }
        if (picture->isNull()) {
            p.fillRect(rect(), QColor::fromRgb(canvasOuter));
            p.setPen(QColor::fromRgb(theme::textHint));
            p.setFont(theme::font(13));
            p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("Map image not found"));
            return;
        }
        p.drawImage(QRectF(rect()), *picture);
    }

    // While placing, setPlacing makes the pins transparent to the mouse, so any click inside the
    // map lands here. The position sent with placeRequested is local to the surface, and the
    // surface size is sent with it so the receiver can turn the position into percentages.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        if (m_canvas->m_placing)
            emit m_canvas->placeRequested(event->position(), QSizeF(size()));
        else
            emit m_canvas->emptyClicked();
    }

  private:
    TourMapCanvas* m_canvas;
};

// The surface is created before any pin widget, so later pins stack above it. It stays hidden
// until a layout fits it.
TourMapCanvas::TourMapCanvas(QWidget* parent) : QWidget(parent), m_surface(new MapSurface(this))
{
    setObjectName(QStringLiteral("tourMapCanvas"));
    setMinimumSize(200, 160);
    m_surface->hide();
}

// The tooltips only change at the next layout of the pins.
void TourMapCanvas::setNameLookup(NameLookup lookup)
{
    m_names = std::move(lookup);
}

// Pin sizes and pictures come from the lookup, so every pin is laid out again.
void TourMapCanvas::setPictureLookup(PictureLookup lookup)
{
    m_lookup = std::move(lookup);
    layoutAll();
}

void TourMapCanvas::setMap(std::optional<QSize> naturalSize, std::optional<QImage> picture)
{
    m_natural = naturalSize;
    m_picture = std::move(picture);
    layoutAll();
    m_surface->update();
    update();
}

// The widget count must match the pin count before layoutAll, because layoutPin indexes both
// vectors without bounds checks.
void TourMapCanvas::setPins(const std::vector<TourMapHotspot>& pins, bool anchorCenter)
{
    m_pins = pins;
    m_anchorCenter = anchorCenter;
    syncPinWidgets();
    layoutAll();
}

// Only the changed pin moves; this keeps drag steps cheap. While the surface is hidden it has no
// usable geometry, so the pin is left for the next layoutAll.
void TourMapCanvas::updatePin(int index, const TourMapHotspot& pin)
{
    if (index < 0 || index >= static_cast<int>(m_pins.size()))
        return;
    m_pins[static_cast<std::size_t>(index)] = pin;
    if (m_surface->isVisible())
        layoutPin(index);
}

void TourMapCanvas::setSelected(std::optional<int> index)
{
    m_selected = index;
    layoutAll();
}

// update() repaints the frame, which is thicker and in the accent colour while placing.
void TourMapCanvas::setPlacing(bool placing)
{
    m_placing = placing;
    m_surface->setCursor(placing ? Qt::CrossCursor : Qt::ArrowCursor);
    // While placing, pins let the click through to the map under them.
    for (TourMapPin* pin : m_pinWidgets)
        pin->setAttribute(Qt::WA_TransparentForMouseEvents, placing);
    update();
}

void TourMapCanvas::refreshPins()
{
    layoutAll();
}

QRect TourMapCanvas::surfaceRect() const
{
    // A hidden surface reports an empty rectangle instead of its last geometry.
    return m_surface->isVisible() ? m_surface->geometry() : QRect();
}

TourMapPin* TourMapCanvas::pinWidget(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_pinWidgets.size()))
        return nullptr;
    return m_pinWidgets[static_cast<std::size_t>(index)];
}

// Depends only on the natural size. A picture that is still decoding, or one that failed to
// decode, does not count as missing here.
bool TourMapCanvas::showsMissingImage() const
{
    return !m_natural || m_natural->width() <= 0 || m_natural->height() <= 0;
}

// Trims widgets from the back and appends new ones. Widget i is therefore always created with
// index i and shows pin i. New widgets copy the current placing state, because setPlacing only
// touched the widgets that existed when it ran.
void TourMapCanvas::syncPinWidgets()
{
    while (m_pinWidgets.size() > m_pins.size()) {
        delete m_pinWidgets.back();
        m_pinWidgets.pop_back();
    }
    while (m_pinWidgets.size() < m_pins.size()) {
        auto* pin = new TourMapPin(this, static_cast<int>(m_pinWidgets.size()));
        pin->setAttribute(Qt::WA_TransparentForMouseEvents, m_placing);
        m_pinWidgets.push_back(pin);
    }
}

// Width is 5 % of the surface, and height follows the picture's aspect. Example: an 800 px surface
// gives w = 40; a 64x96 picture gives 40x60. A pending, null or missing picture gives a 40x40
// square.
QSizeF TourMapCanvas::pinSize(const std::string& image, qreal surfaceWidth) const
{
    const qreal w = surfaceWidth * pinWidthShare;
    const std::optional<QImage> picture = m_lookup ? m_lookup(image) : std::optional<QImage>();
    if (picture && !picture->isNull() && picture->width() > 0)
        return {w, w * picture->height() / picture->width()};
    return {w, w};
}

// Rounding the fitted rectangle to whole pixels can make it empty in a tiny canvas. In that case
// the surface and all pins hide, and the missing-image text or plain frame shows instead.
void TourMapCanvas::layoutAll()
{
    const QRectF fitted =
        showsMissingImage()
            ? QRectF()
            : fitMapSurface(QSizeF(*m_natural), QRectF(QPointF(0, 0), QSizeF(size())), surfaceInset);
    const QRect surface = fitted.toRect();
    if (surface.isEmpty()) {
        m_surface->hide();
        for (TourMapPin* pin : m_pinWidgets)
            pin->hide();
        update();
        return;
    }
    m_surface->setGeometry(surface);
    m_surface->show();
    // Keeps the surface beneath its sibling pins, so a pin under the pointer gets the click before
    // the map does.
    m_surface->lower();
    for (int i = 0; i < static_cast<int>(m_pinWidgets.size()); ++i)
        layoutPin(i);
    update();
}

// Example: a pin at 25 %, 50 % on a surface at (20, 70) sized 800x400 lands at (220, 270). With
// centre anchoring and a 40x40 size, its top-left becomes (200, 250).
void TourMapCanvas::layoutPin(int index)
{
    TourMapPin* widget = m_pinWidgets[static_cast<std::size_t>(index)];
    const TourMapHotspot& pin = m_pins[static_cast<std::size_t>(index)];
    const QRectF surface = QRectF(m_surface->geometry());
    const QSizeF size = pinSize(pin.image, surface.width());
    QPointF at(surface.left() + pin.posX / 100.0 * surface.width(),
               surface.top() + pin.posY / 100.0 * surface.height());
    if (m_anchorCenter)
        at -= QPointF(size.width() / 2, size.height() / 2);
    const std::optional<QImage> picture = m_lookup ? m_lookup(pin.image) : std::optional<QImage>();
    // Tooltip example: a pin named "Harbour" that leads to a panorama reads "Harbour", a line
    // break, then "Go to: " followed by the name lookup's text. Without a lookup, the raw
    // destination file name follows "Go to: ".
    QString tooltip = pin.destpano.empty()
                          ? QStringLiteral("No destination set (double-click to set)")
                          : QStringLiteral("Go to: ") +
                                (m_names ? m_names(pin, index) : QString::fromStdString(pin.destpano));
    // A pin the user named shows its name first.
    if (const QString name = QString::fromStdString(pin.name.value_or("")).trimmed(); !name.isEmpty())
        tooltip = name + QLatin1Char('\n') + tooltip;
    widget->setState(QRectF(at, size), picture, m_selected == index, !pin.destpano.empty(),
                     plainToolTip(tooltip));
    widget->show();
    // Raising each pin in turn keeps later pins on top where pins overlap.
    widget->raise();
}

void TourMapCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The frame is inset by half the pen width, so the whole stroke stays inside the widget and is
    // not clipped.
    const qreal border = m_placing ? 1.6 : 1.0;
    const QRectF frame = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    p.setPen(QPen(m_placing ? QColor::fromRgb(theme::accent) : QColor::fromRgb(theme::outline), border));
    p.setBrush(QColor::fromRgb(canvasGround));
    p.drawRoundedRect(frame, 12, 12);
    if (showsMissingImage()) {
        p.setPen(QColor::fromRgb(theme::textHint));
        p.setFont(theme::font(14));
        p.drawText(rect().adjusted(24, 24, -24, -24), Qt::AlignCenter | Qt::TextWordWrap,
                   QStringLiteral("Map image not found or could not be read."));
    }
}

void TourMapCanvas::resizeEvent(QResizeEvent*)
{
    layoutAll();
}

// A hover attribute is set so the pin repaints on hover. SizeAll hints that the pin can be
// dragged.
TourMapPin::TourMapPin(TourMapCanvas* canvas, int index) : QWidget(canvas), m_canvas(canvas), m_index(index)
{
    setObjectName(QStringLiteral("tourMapPin"));
    setCursor(Qt::SizeAllCursor);
    setAttribute(Qt::WA_Hover);
}

// Reports which of the three drawings paintEvent would use, matching its branches.
QString TourMapPin::look() const
{
    if (!m_picture)
        return QStringLiteral("pending");
    return m_picture->isNull() ? QStringLiteral("marker") : QStringLiteral("picture");
}

// The widget is the pin rectangle grown by `margin` on every side. The selection frame, drawn 3 px
// outside the rectangle, and the dot, with a radius of at most 5.5 at the top-right corner, both
// fit in that margin.
void TourMapPin::setState(const QRectF& pinRect, const std::optional<QImage>& picture, bool selected,
                          bool hasDestination, const QString& tooltip)
{
    m_pinRect = pinRect;
    m_picture = picture;
    m_selected = selected;
    m_hasDestination = hasDestination;
    setToolTip(tooltip);
    setGeometry(pinRect.toAlignedRect().adjusted(-margin, -margin, margin, margin));
    update();
}

void TourMapPin::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // m_pinRect is in canvas coordinates, and subtracting the widget position makes it local.
    // Example: rect (200, 250) with the widget at (193, 243) draws at (7, 7).
    const QRectF r = m_pinRect.translated(-QPointF(pos()));
    if (m_picture && !m_picture->isNull()) {
        p.drawImage(r, *m_picture);
    } else if (m_picture) {
        // A picture that cannot be decoded: a green disc with a white rim and a marker.
        const qreal rim = std::max<qreal>(1.5, r.width() * 0.07);
        p.setPen(QPen(Qt::white, rim));
        p.setBrush(QColor::fromRgb(theme::accent));
        p.drawEllipse(r.adjusted(rim / 2, rim / 2, -rim / 2, -rim / 2));
        const int glyph = std::max(6, int(r.width() * 0.6));
        p.setFont(icons::font(glyph));
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, icons::text(icons::place));
    }
    if (m_selected) {
        p.setPen(QPen(QColor::fromRgb(theme::accent), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(-3, -3, 3, 3), 4, 4);
    }
    if (!m_hasDestination) {
        // The dot radius is 16 % of the width, kept within 3.5–5.5. Example: a 40 px pin gives
        // 6.4, clamped to 5.5.
        const qreal radius = std::clamp(r.width() * 0.16, 3.5, 5.5);
        p.setPen(QPen(QColor::fromRgb(0xFF1E252E), 1.5));
        p.setBrush(QColor::fromRgb(theme::orange));
        p.drawEllipse(r.topRight(), radius, radius);
    }
}

// A right press reports at once; there is no context menu. A left press only arms a possible drag
// and selects the pin; the release decides whether it was a drag.
void TourMapPin::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        emit m_canvas->pinRightClicked(m_index);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_dragging = false;
    m_pressAt = m_lastAt = event->globalPosition();
    emit m_canvas->pinPressed(m_index);
}

// Global coordinates are used because the pin widget itself moves while it is dragged. Positions
// local to the widget would shift under the pointer.
void TourMapPin::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF at = event->globalPosition();
    if (!m_dragging) {
        const QPointF travel = at - m_pressAt;
        // The press becomes a drag only once the pointer has moved 2 px from where it went down.
        // Small jitter during a click therefore never moves the pin.
        if (std::hypot(travel.x(), travel.y()) < dragSlop)
            return;
        m_dragging = true; // the first step carries the travel since the press
    }
    const QPointF step = at - m_lastAt;
    m_lastAt = at;
    const QSizeF surface = QSizeF(m_canvas->m_surface->size());
    if (surface.width() <= 0 || surface.height() <= 0)
        return;
    // Each step is sent in percent of the surface. Example: 8 px on an 800 px wide surface is 1 %.
    emit m_canvas->pinMoved(m_index, step.x() / surface.width() * 100.0, step.y() / surface.height() * 100.0);
}

void TourMapPin::mouseReleaseEvent(QMouseEvent* event)
{
    // pinDragFinished fires only when the press turned into a drag. A plain click ends quietly
    // after pinPressed.
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    if (m_dragging) {
        m_dragging = false;
        emit m_canvas->pinDragFinished(m_index);
    }
}

void TourMapPin::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    emit m_canvas->pinDoubleClicked(m_index);
}

} // namespace kivra::ui
