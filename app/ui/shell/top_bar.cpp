/*
 * Builds the title bar of the frameless window: three round window buttons, the logo, the name and
 * version labels, a stretching drag area and the support pill, all on an accent-coloured strip.
 * The buttons and the drag area forward their actions to the WindowController. The maximize button
 * follows its maximizedChanged signal to switch between the maximize and restore glyphs. A drag is
 * handed to the system when startDragging succeeds; otherwise the window is moved by the pointer's
 * offset from the press.
 */
#include "ui/shell/top_bar.h"

#include "ui/shell/support_button.h"
#include "ui/shell/window_controller.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace kivra::ui {

// --- TrafficLight -------------------------------------------------------------

TrafficLight::TrafficLight(QRgb color, Glyph glyph, QWidget* parent)
    : QAbstractButton(parent), m_color(color), m_glyph(glyph)
{
    setFixedSize(12, 12);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void TrafficLight::setGlyph(Glyph glyph)
{
    m_glyph = glyph;
    update();
}

void TrafficLight::enterEvent(QEnterEvent* e)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(e);
}

void TrafficLight::leaveEvent(QEvent* e)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void TrafficLight::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The quarter-pixel inset keeps the 0.5 px outline, which straddles the path, inside the fixed
    // 12 × 12 widget.
    const QRectF circle = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    p.setPen(QPen(theme::withOpacity(0xFF000000, 0.15), 0.5));
    p.setBrush(QColor::fromRgb(m_color));
    p.drawEllipse(circle);
    // The glyph appears only while the pointer is over the button; at rest only the coloured
    // circle is drawn.
    if (!m_hovered)
        return;
    // The glyph: 7 pixels, centred, 55 % black.
    const QColor ink = theme::withOpacity(0xFF000000, 0.55);
    const QPointF c = circle.center();
    // Half of the glyph's 7 px span around the circle's centre; the close diagonals and the
    // minimize bar are shortened from that span at each end.
    const qreal h = 3.5;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (m_glyph) {
    case Glyph::close:
        p.drawLine(QPointF(c.x() - h + 0.8, c.y() - h + 0.8), QPointF(c.x() + h - 0.8, c.y() + h - 0.8));
        p.drawLine(QPointF(c.x() - h + 0.8, c.y() + h - 0.8), QPointF(c.x() + h - 0.8, c.y() - h + 0.8));
        break;
    case Glyph::minimize:
        p.drawLine(QPointF(c.x() - h + 0.5, c.y()), QPointF(c.x() + h - 0.5, c.y()));
        break;
    case Glyph::maximize:
        p.setPen(QPen(ink, 1.0));
        p.drawRect(QRectF(c.x() - 2.5, c.y() - 2.5, 5, 5));
        break;
    case Glyph::restore:
        // Restore draws a 4.5 px square shifted down-left, plus the top and right edges of a
        // second square shifted up-right behind it.
        p.setPen(QPen(ink, 1.0));
        p.drawRect(QRectF(c.x() - 3.0, c.y() - 1.5, 4.5, 4.5));
        p.drawPolyline(QPolygonF({QPointF(c.x() - 1.5, c.y() - 3.0), QPointF(c.x() + 3.0, c.y() - 3.0),
                                  QPointF(c.x() + 3.0, c.y() + 1.5)}));
        break;
    }
}

// --- TrafficLights ------------------------------------------------------------

TrafficLights::TrafficLights(WindowController* window, QWidget* parent)
    : QWidget(parent), m_window(window),
      m_close(new TrafficLight(0xFFFF5F57, TrafficLight::Glyph::close, this)),
      m_minimize(new TrafficLight(0xFFFFBD2E, TrafficLight::Glyph::minimize, this)),
      m_maximize(new TrafficLight(0xFF28C840, TrafficLight::Glyph::maximize, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    m_close->setObjectName(QStringLiteral("closeLight"));
    m_minimize->setObjectName(QStringLiteral("minimizeLight"));
    m_maximize->setObjectName(QStringLiteral("maximizeLight"));
    m_close->setToolTip(tr("Close"));
    m_minimize->setToolTip(tr("Minimize"));
    layout->addWidget(m_close);
    layout->addWidget(m_minimize);
    layout->addWidget(m_maximize);

    // Without a controller the lights are still shown, but clicks do nothing and the maximize
    // glyph stays in its unmaximized state.
    if (window) {
        connect(m_close, &QAbstractButton::clicked, window, &WindowController::close);
        connect(m_minimize, &QAbstractButton::clicked, window, &WindowController::minimize);
        connect(m_maximize, &QAbstractButton::clicked, window, &WindowController::toggleMaximize);
        connect(window, &WindowController::maximizedChanged, this, &TrafficLights::setMaximized);
        // Matches the glyph to a window that is already maximized when the bar is built.
        setMaximized(window->isMaximized());
    } else {
        setMaximized(false);
    }
}

void TrafficLights::setMaximized(bool maximized)
{
    m_maximized = maximized;
    m_maximize->setGlyph(maximized ? TrafficLight::Glyph::restore : TrafficLight::Glyph::maximize);
    m_maximize->setToolTip(maximized ? tr("Restore") : tr("Maximize"));
}

// --- DragArea -----------------------------------------------------------------

DragArea::DragArea(WindowController* window, QWidget* parent) : QWidget(parent), m_window(window)
{
    setObjectName(QStringLiteral("dragArea"));
    setCursor(Qt::SizeAllCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void DragArea::mousePressEvent(QMouseEvent* event)
{
    // Only the left button can start a drag; other buttons go to the base handler.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_manualMove = false;
    m_pressGlobal = event->globalPosition().toPoint();
    // The press point and the window's position are recorded so that a manual move places the
    // window at its start plus the pointer's total offset, rather than adding up each step.
    m_windowStart = window()->pos();
}

void DragArea::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || !m_window)
        return;
    const QPoint delta = event->globalPosition().toPoint() - m_pressGlobal;
    if (m_manualMove) {
        m_window->window()->move(m_windowStart + delta);
        return;
    }
    // Movements shorter than the platform's drag distance are ignored, so a click does not shift
    // the window; with a distance of 10, an offset of (3, 4) has a Manhattan length of 7 and is
    // ignored.
    if (delta.manhattanLength() < QApplication::startDragDistance())
        return;
    // The drag begins: hand it to the system; where there is no system move, follow the mouse.
    if (m_window->startDragging()) {
        // Once the system has taken over, m_pressed is cleared so later move events here do
        // nothing until the next press.
        m_pressed = false;
    } else {
        m_manualMove = true;
        // From now on m_manualMove makes every move follow the pointer, without the threshold,
        // until release.
        m_window->window()->move(m_windowStart + delta);
    }
}

void DragArea::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressed = false;
    m_manualMove = false;
    QWidget::mouseReleaseEvent(event);
}

void DragArea::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_pressed = false;
    if (event->button() == Qt::LeftButton && m_window)
        m_window->toggleMaximize();
}

// --- TopBar -------------------------------------------------------------------

namespace {

QWidget* makeLogo(const QByteArray& png, QWidget* parent)
{
    QImage image;
    // An empty or undecodable PNG leaves the image null, which selects the text badge below.
    if (!png.isEmpty())
        image.loadFromData(png);
    auto* logo = new QLabel(parent);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setFixedSize(26, 26);
    logo->setAlignment(Qt::AlignCenter);
    if (image.isNull()) {
        // The badge in place of a logo that cannot be loaded.
        logo->setText(QStringLiteral("360"));
        logo->setFont(theme::font(10, QFont::ExtraBold));
        logo->setStyleSheet(QStringLiteral("color: white; background: rgba(0,0,0,51); border-radius: 7px;"));
        return logo;
    }
    // The pixmap has twice the pixels with a device pixel ratio of 2, so it lays out at 26 logical
    // pixels but stays sharp on dense screens. The image is clipped to a rounded square with a
    // radius of 7.
    const qreal dpr = 2.0;
    QPixmap pm(qRound(26 * dpr), qRound(26 * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, 26, 26), 7, 7);
    p.setClipPath(clip);
    p.drawImage(QRectF(0, 0, 26, 26), image);
    p.end();
    logo->setPixmap(pm);
    return logo;
}

} // namespace

TopBar::TopBar(WindowController* window, const QByteArray& logoPng, QWidget* parent)
    : QWidget(parent), m_lights(new TrafficLights(window, this)), m_drag(new DragArea(window, this)),
      m_support(new SupportButton(this))
{
    setObjectName(QStringLiteral("topBar"));
    setFixedHeight(height);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 14, 0);
    layout->setSpacing(0);
    layout->addWidget(m_lights, 0, Qt::AlignVCenter);
    layout->addSpacing(8);
    layout->addWidget(makeLogo(logoPng, this), 0, Qt::AlignVCenter);
    layout->addSpacing(10);

    auto* name = new QLabel(QStringLiteral("Kivra"), this);
    name->setObjectName(QStringLiteral("appName"));
    name->setFont(theme::font(14, QFont::ExtraBold));
    name->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(name, 0, Qt::AlignVCenter);
    layout->addSpacing(8);

    auto* version = new QLabel(QStringLiteral("v1.0.0"), this);
    version->setObjectName(QStringLiteral("versionPill"));
    version->setFont(theme::font(10, QFont::Bold));
    version->setStyleSheet(
        QStringLiteral("color: white; background: rgba(0,0,0,46); border-radius: 5px; padding: 2px 6px;"));
    layout->addWidget(version, 0, Qt::AlignVCenter);
    // The drag area takes all the stretch, so it fills the space between the version pill and the
    // support button and pushes that button to the right end.
    layout->addWidget(m_drag, 1);
    layout->addSpacing(12);
    layout->addWidget(m_support, 0, Qt::AlignVCenter);
}

void TopBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(theme::accent));
}

} // namespace kivra::ui
