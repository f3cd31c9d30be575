/*
 * Shows a panorama photo on a sphere that the user turns and zooms by mouse drag, wheel, touch and
 * trackpad pinch, with hotspot markers and an optional pending marker drawn over it. The photo is
 * decoded on a worker thread, at most one decode at a time, and not before the widget is first
 * shown; the result becomes the SphereTexture that SphereRenderer draws. Every input path ends in
 * the camera's onScaleStart/onScaleUpdate or onScroll. cameraChanged then marks the view as
 * interacting, so paintEvent may render at a reduced size until the settle timer fires. A tap that
 * stays within tapSlop while a picture is shown emits placeRequested with the direction under it.
 */
#include "ui/hotspots/panorama_sphere_view.h"

#include "core/models/hotspot.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace kivra::ui {
namespace {

const QColor kAccent(0xFF00B16D);
const QColor kAmber(0xFFFFC107);
const QColor kErrorText(0xFFFF9800);
// 55% opacity rounded to a byte: 0.55 * 255 = 140.25, and after adding 0.5 and truncating this is
// 140.
const QColor kMarkerOutline(0, 0, 0, int(0.55 * 255 + 0.5));

// A decoded picture bigger than this (in MB) is refused by Qt unless allowed;
// the largest photo we decode at full size before reducing it must fit.
constexpr qint64 kMaxDecodeMegabytes = 4096;

// Soft black halo behind label text: the text's alpha, blurred.
QImage blurredAlpha(const QImage& src, int radius)
{
    // One alpha byte per pixel: the colour is dropped and only the text's coverage is blurred.
    QImage img = src.convertToFormat(QImage::Format_Alpha8);
    const int w = img.width();
    const int h = img.height();
    // A single scratch buffer sized for the longer side serves both the row and the column passes.
    // It keeps the original values because the row itself is overwritten while the window slides
    // along it.
    std::vector<int> line(std::size_t(std::max(w, h)));
    // Three box passes each way approximate a Gaussian.
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) {
            uchar* row = img.scanLine(y);
            for (int x = 0; x < w; ++x)
                line[std::size_t(x)] = row[x];
            int sum = 0;
            // The window starts at x = -radius..radius, and pixels outside the image count as
            // zero, so the halo fades toward the edges. With radius 2 the window holds 5 pixels
            // and each output is their sum divided by 5.
            for (int x = -radius; x <= radius; ++x)
                sum += x >= 0 && x < w ? line[std::size_t(x)] : 0;
            for (int x = 0; x < w; ++x) {
                row[x] = uchar(sum / (2 * radius + 1));
                // Sliding the window takes out the pixel leaving on the left and adds the one
                // entering on the right, so each pixel costs the same whatever the radius.
                const int out = x - radius;
                const int in = x + radius + 1;
                sum -= out >= 0 ? line[std::size_t(out)] : 0;
                sum += in < w ? line[std::size_t(in)] : 0;
            }
        }
        // The same running-sum box pass runs down each column, reading the column into the buffer
        // first.
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y)
                line[std::size_t(y)] = img.scanLine(y)[x];
            int sum = 0;
            for (int y = -radius; y <= radius; ++y)
                sum += y >= 0 && y < h ? line[std::size_t(y)] : 0;
            for (int y = 0; y < h; ++y) {
                img.scanLine(y)[x] = uchar(sum / (2 * radius + 1));
                const int out = y - radius;
                const int in = y + radius + 1;
                sum -= out >= 0 ? line[std::size_t(out)] : 0;
                sum += in < h ? line[std::size_t(in)] : 0;
            }
        }
    }
    return img;
}

// One fixed font serves both for measuring and for drawing labels, so the measured size matches
// the drawn text.
QFont labelFont()
{
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(11);
    font.setWeight(QFont::Bold);
    return font;
}

} // namespace

PanoramaSphereView::PanoramaSphereView(QWidget* parent) : QWidget(parent)
{
    // Every paint covers the whole widget, with black or with the full frame, so Qt need not clear
    // the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Move events then arrive only while a button is held, which is all mouseMoveEvent uses.
    setMouseTracking(false);
    setFocusPolicy(Qt::ClickFocus);

    // Restarted by each camera change. 150 ms after the last change, interacting ends and a
    // full-size frame is painted.
    m_settleTimer.setSingleShot(true);
    m_settleTimer.setInterval(150);
    connect(&m_settleTimer, &QTimer::timeout, this, [this] {
        m_interacting = false;
        update();
    });
    // Repaints about every 16 ms to animate the spinner and stops itself once loading is over.
    m_spinnerTimer.setInterval(16);
    connect(&m_spinnerTimer, &QTimer::timeout, this, [this] {
        if (m_loading)
            update();
        else
            m_spinnerTimer.stop();
    });
}

PanoramaSphereView::~PanoramaSphereView()
{
    // A decode still running finishes on its own; its result is dropped with the watcher.
    if (m_watcher)
        m_watcher->disconnect(this);
}

void PanoramaSphereView::setPanoramaFile(const QString& path)
{
    // The same path does nothing, so repeated calls never decode again.
    if (path == m_file)
        return;
    m_file = path;
    // Before the first show only the path is stored; showEvent starts the first load.
    if (m_shownOnce)
        loadImage();
}

void PanoramaSphereView::setHotspots(const std::vector<Hotspot>& hotspots)
{
    std::vector<SphereMarker> markers;
    markers.reserve(hotspots.size());
    for (const Hotspot& h : hotspots)
        markers.push_back({h.position, QString::fromStdString(h.title)});
    setMarkers(std::move(markers));
}

void PanoramaSphereView::setMarkers(std::vector<SphereMarker> markers)
{
    m_markers = std::move(markers);
    update();
}

void PanoramaSphereView::setPendingDirection(const std::optional<Vec3>& direction)
{
    // Repaints only on a real change, including a change between none and a direction.
    if (direction == m_pending)
        return;
    m_pending = direction;
    update();
}

void PanoramaSphereView::lookAt(const Vec3& direction)
{
    m_camera.lookAt(direction);
    update();
    emit viewChanged();
}

void PanoramaSphereView::setCamera(const PanoramaCamera& camera)
{
    m_camera = camera;
    update();
    emit viewChanged();
}

Vec3 PanoramaSphereView::directionForScreenPoint(const QPointF& point) const
{
    return m_camera.directionForScreenPoint(point.x(), point.y(), width(), height());
}

std::optional<QPointF> PanoramaSphereView::screenPointForDirection(const Vec3& direction) const
{
    // The direction is normalized before projecting. Nothing is returned when the camera does not
    // give a screen point for it.
    auto p = m_camera.project(direction.normalized(), width(), height());
    if (!p)
        return std::nullopt;
    return QPointF(p->x, p->y);
}

// ---- loading ---------------------------------------------------------------

DecodedPanorama PanoramaSphereView::decodePanorama(const QString& path)
{
    // Runs on a worker thread and touches no member. It reports everything through the result: on
    // failure error is set and texture stays null, which is what onLoaded checks.
    DecodedPanorama result;
    const QString name = QFileInfo(path).fileName();
    if (path.isEmpty()) {
        result.error = QStringLiteral("no panorama file given");
        return result;
    }
    if (!QFileInfo(path).isFile()) {
        result.error = name + QStringLiteral(": the file does not exist or is not readable");
        return result;
    }
    QImageReader reader(path);
    // Browsers show photos upright by their camera orientation; so do we.
    reader.setAutoTransform(true);
    // The size comes from the file's header. Asking for a scaled size lets readers that support it
    // shrink while decoding; a photo twice as wide as maxTextureWidth is read at half size in both
    // directions.
    const QSize size = reader.size();
    result.originalSize = size;
    if (size.isValid() && (size.width() > maxTextureWidth || size.height() > maxTextureHeight))
        reader.setScaledSize(size.scaled(maxTextureWidth, maxTextureHeight, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) {
        result.error = name + QStringLiteral(": ") + reader.errorString();
        return result;
    }
    // Formats that ignore the scaled size come back full size and are reduced here. So are
    // pictures whose size could not be read beforehand.
    if (image.width() > maxTextureWidth || image.height() > maxTextureHeight)
        image = image.scaled(QSize(maxTextureWidth, maxTextureHeight), Qt::KeepAspectRatio,
                             Qt::SmoothTransformation);
    result.texture = SphereTexture(std::move(image));
    // A null texture made from a non-null image is reported as a lack of memory.
    if (result.texture.isNull())
        result.error = name + QStringLiteral(": not enough memory to hold the picture");
    return result;
}

void PanoramaSphereView::loadImage()
{
    m_loading = true;
    m_loadError.clear();
    // Drop the previous picture first so two are never held at once.
    m_texture = SphereTexture();
    m_frame = QImage();
    // The spinner's arc starts again from turn zero.
    m_spinnerClock.restart();
    m_spinnerTimer.start();
    update();

    // One decode at a time, so two decoded photos never coexist: a newer
    // file waits until the running decode is done.
    if (m_watcher) {
        m_reloadQueued = true;
        return;
    }
    startDecode();
}

void PanoramaSphereView::startDecode()
{
    // Cleared here so that a file change during this new decode queues yet another one.
    m_reloadQueued = false;
    // Photos that cannot be reduced while decoding (PNG) are decoded whole
    // and reduced afterwards; let Qt allocate that much, within reason.
    const QSize size = QImageReader(m_file).size();
    if (size.isValid()) {
        // Example: a 16000x8000 photo needs 16000 * 8000 * 4 bytes, about 488 MB, and 1 is added
        // to give 489. The limit is raised only when one is set (0 means none), when it is lower
        // than this, and when the need stays within kMaxDecodeMegabytes. This changes a
        // process-wide setting that stays raised for later reads.
        const qint64 megabytes = qint64(size.width()) * size.height() * 4 / (1024 * 1024) + 1;
        const int limit = QImageReader::allocationLimit();
        if (limit != 0 && megabytes > limit && megabytes <= kMaxDecodeMegabytes)
            QImageReader::setAllocationLimit(int(megabytes));
    }
    m_watcher = new QFutureWatcher<DecodedPanorama>(this);
    // onLoaded runs on this widget's thread once the worker finishes.
    connect(m_watcher, &QFutureWatcherBase::finished, this, &PanoramaSphereView::onLoaded);
    // QtConcurrent::run copies the path at the start, so a later change of m_file does not reach
    // this decode.
    m_watcher->setFuture(QtConcurrent::run(&PanoramaSphereView::decodePanorama, m_file));
}

void PanoramaSphereView::onLoaded()
{
    if (!m_watcher)
        return;
    DecodedPanorama result = m_watcher->future().takeResult();
    // The watcher is deleted later because this slot runs from its own finished signal.
    m_watcher->deleteLater();
    m_watcher = nullptr;
    if (m_reloadQueued) {
        // The file changed meanwhile: this picture is stale.
        result = DecodedPanorama();
        startDecode();
        return;
    }
    m_loading = false;
    m_spinnerTimer.stop();
    // An empty error text becomes "unknown error"; paintEvent shows it.
    if (result.texture.isNull())
        m_loadError = result.error.isEmpty() ? QStringLiteral("unknown error") : result.error;
    else
        m_texture = std::move(result.texture);
    update();
    // Emitted for a failed load as well as a successful one.
    emit loadFinished();
}

void PanoramaSphereView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show starts a load; later shows keep the loaded picture.
    if (!m_shownOnce) {
        m_shownOnce = true;
        loadImage();
    }
}

// ---- gestures --------------------------------------------------------------

void PanoramaSphereView::onScaleStart()
{
    m_camera.onScaleStart();
}

void PanoramaSphereView::onScaleUpdate(double dx, double dy, double scale)
{
    m_camera.onScaleUpdate(dx, dy, scale);
    cameraChanged();
}

void PanoramaSphereView::onTapUp(const QPointF& position)
{
    // Taps do nothing unless placement is enabled.
    if (!m_placementEnabled)
        return;
    emit placeRequested(directionForScreenPoint(position));
}

void PanoramaSphereView::cameraChanged()
{
    // Starting the timer again on each change pushes the end of interaction 150 ms past the latest
    // change.
    m_interacting = true;
    m_settleTimer.start();
    update();
    emit viewChanged();
}

void PanoramaSphereView::mousePressEvent(QMouseEvent* event)
{
    // Other buttons, and presses during a touch pinch, are ignored and passed on to the parent.
    if (event->button() != Qt::LeftButton || m_pinching) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_movedBeyondSlop = false;
    m_pressPos = m_lastPos = event->position();
    // Each press starts the camera gesture afresh; the drag is then fed as deltas with scale 1.
    onScaleStart();
    event->accept();
}

void PanoramaSphereView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || m_pinching)
        return;
    const QPointF pos = event->position();
    const QPointF delta = pos - m_lastPos;
    m_lastPos = pos;
    // Distance is measured from the press point, not the last point, so slow drift adds up until
    // it reaches tapSlop, and after that the release is no tap.
    if (QLineF(m_pressPos, pos).length() >= tapSlop)
        m_movedBeyondSlop = true;
    if (!delta.isNull())
        onScaleUpdate(delta.x(), delta.y(), 1);
    event->accept();
}

void PanoramaSphereView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    m_pressed = false;
    const QPointF pos = event->position();
    if (QLineF(m_pressPos, pos).length() >= tapSlop)
        m_movedBeyondSlop = true;
    // A tap counts only while a picture is shown: not during loading and not after a load error.
    if (!m_movedBeyondSlop && !m_pinching && !m_loading && m_loadError.isEmpty())
        onTapUp(pos);
    event->accept();
}

void PanoramaSphereView::wheelEvent(QWheelEvent* event)
{
    // Scroll distance in logical pixels, positive when scrolling down (towards
    // the user), which widens the view.
    double dy = 0;
    // Trackpads give pixelDelta, which is preferred. Otherwise angleDelta is in eighths of a
    // degree, 120 per notch, so one notch down (-120) gives dy = pixelsPerWheelNotch.
    if (!event->pixelDelta().isNull())
        dy = -event->pixelDelta().y();
    else
        dy = -event->angleDelta().y() / 120.0 * pixelsPerWheelNotch;
    // When the system reports inverted scrolling, the sign is flipped back.
    if (event->inverted())
        dy = -dy;
    if (dy != 0) {
        m_camera.onScroll(dy);
        cameraChanged();
    }
    event->accept();
}

bool PanoramaSphereView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        // Both kinds of event are handled here and reported as consumed instead of going to
        // QWidget::event.
        touchEvent(static_cast<QTouchEvent*>(event));
        return true;
    case QEvent::NativeGesture:
        nativeGestureEvent(static_cast<QNativeGestureEvent*>(event));
        return true;
    default:
        return QWidget::event(event);
    }
}

void PanoramaSphereView::touchEvent(QTouchEvent* event)
{
    event->accept();
    // A cancel forgets all fingers and never counts as a tap.
    if (event->type() == QEvent::TouchCancel) {
        m_touchCount = 0;
        m_pinching = false;
        return;
    }
    QPointF focal;
    QPointF releasedAt;
    QList<QPointF> down;
    // A released point gives the place of the lift; every other point counts as a finger down.
    for (const QEventPoint& p : event->points()) {
        if (p.state() == QEventPoint::Released)
            releasedAt = p.position();
        else
            down.append(p.position());
    }
    // The focal point is the mean of the fingers down, and the span is their mean distance from
    // it. Fingers at (0,0) and (100,0) give focal (50,0) and span 50; moved to (0,0) and (200,0)
    // they give span 100, which is scale 2.
    for (const QPointF& p : down)
        focal += p / down.size();
    double span = 0;
    for (const QPointF& p : down)
        span += QLineF(focal, p).length() / down.size();

    // When the finger count changes, no delta is applied on that event, so the jump of the focal
    // point does not turn the camera.
    if (down.size() != m_touchCount) {
        // A finger landed or lifted: the gesture starts over from here.
        const int before = m_touchCount;
        m_touchCount = int(down.size());
        if (before == 0) {
            m_touchPress = focal;
            m_touchMoved = false;
        }
        // A gesture that ever had two fingers is never a tap.
        if (m_touchCount > 1)
            m_touchMoved = true;
        m_pinching = m_touchCount > 1;
        m_touchFocal = focal;
        m_touchStartSpan = span;
        if (m_touchCount > 0)
            onScaleStart();
        else if (before == 1 && !m_touchMoved && QLineF(m_touchPress, releasedAt).length() < tapSlop &&
                 !m_loading && m_loadError.isEmpty())
            onTapUp(releasedAt);
        return;
    }
    if (m_touchCount == 0)
        return;
    const QPointF delta = focal - m_touchFocal;
    m_touchFocal = focal;
    if (QLineF(m_touchPress, focal).length() >= tapSlop)
        m_touchMoved = true;
    // The scale is relative to the span at the last restart, so it is cumulative since
    // onScaleStart, just like the mouse path's fixed 1.
    const double scale = m_touchCount > 1 && m_touchStartSpan > 0 ? span / m_touchStartSpan : 1.0;
    if (!delta.isNull() || scale != 1.0)
        onScaleUpdate(delta.x(), delta.y(), scale);
}

void PanoramaSphereView::nativeGestureEvent(QNativeGestureEvent* event)
{
    // Trackpad pinch: the scale arrives as increments.
    switch (event->gestureType()) {
    case Qt::BeginNativeGesture:
        m_nativeZooming = false;
        break;
    case Qt::ZoomNativeGesture:
        if (!m_nativeZooming) {
            m_nativeZooming = true;
            m_nativeScale = 1;
            onScaleStart();
        }
        // Increments are multiplied into a cumulative factor: 0.1 and then 0.1 give 1.21. The
        // camera gets it only while it is positive.
        m_nativeScale *= 1 + event->value();
        if (m_nativeScale > 0)
            onScaleUpdate(0, 0, m_nativeScale);
        break;
    case Qt::EndNativeGesture:
        m_nativeZooming = false;
        break;
    default:
        break;
    }
    event->accept();
}

// ---- painting --------------------------------------------------------------

void PanoramaSphereView::renderFrame(QImage& frame)
{
    QPainter painter(&frame);
    const double dpr = frame.devicePixelRatio();
    // The logical size is the frame's pixels divided by its density, drawn at full scale.
    paintScene(painter, QSize(qRound(frame.width() / dpr), qRound(frame.height() / dpr)), 1.0);
}

void PanoramaSphereView::paintScene(QPainter& painter, const QSize& logicalSize, double renderScale)
{
    const double dpr = painter.device()->devicePixelRatioF();
    // Example: 800x600 logical at density 2 with renderScale 0.5 gives an 800x600 pixel frame,
    // stretched over the whole widget. Each side is at least 1.
    const QSize deviceSize(std::max(1, qRound(logicalSize.width() * dpr * renderScale)),
                           std::max(1, qRound(logicalSize.height() * dpr * renderScale)));
    // The frame buffer is reused between paints and reallocated only when the size or format
    // changes.
    if (m_frame.size() != deviceSize || m_frame.format() != QImage::Format_RGB32)
        m_frame = QImage(deviceSize, QImage::Format_RGB32);
    SphereRenderer::render(m_texture, m_camera, m_frame);
    if (renderScale != 1.0)
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(logicalSize)), m_frame);

    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size(logicalSize);
    // Hotspot markers are drawn first and the pending marker last, so the pending one is on top.
    for (const SphereMarker& marker : m_markers)
        drawMarker(painter, size, marker.position.normalized(), kAccent, marker.label, hotspotMarkerRadius);
    if (m_pending)
        drawMarker(painter, size, m_pending->normalized(), kAmber, QString(), pendingMarkerRadius);
}

void PanoramaSphereView::drawMarker(QPainter& painter, const QSizeF& size, const Vec3& direction,
                                    const QColor& color, const QString& label, double radius)
{
    const auto p = m_camera.project(direction, size.width(), size.height());
    if (!p)
        return;
    const QPointF c(p->x, p->y);
    // Far off screen: nothing to see, and no reason to feed huge numbers to the painter.
    if (c.x() < -200 || c.y() < -200 || c.x() > size.width() + 200 || c.y() > size.height() + 200)
        return;
    painter.setBrush(color);
    painter.setPen(QPen(kMarkerOutline, 2));
    painter.drawEllipse(c, radius, radius);
    if (label.isEmpty())
        return;
    const QImage& img = labelImage(label);
    const double dpr = img.devicePixelRatio();
    const QSizeF imgSize(img.width() / dpr, img.height() / dpr);
    // The label image has a margin for the halo; its text is centred under the marker.
    painter.drawImage(QPointF(c.x() - imgSize.width() / 2, c.y() + radius + 4 - 6), img);
}

const QImage& PanoramaSphereView::labelImage(const QString& label)
{
    const double dpr = std::max(1.0, devicePixelRatioF());
    // Labels are drawn for one pixel density; a move to another screen redraws them.
    if (dpr != m_labelCacheDpr || m_labelCache.size() > 256) {
        m_labelCache.clear();
        m_labelCacheDpr = dpr;
    }
    auto it = m_labelCache.find(label);
    if (it != m_labelCache.end())
        return *it;
    const QFont font = labelFont();
    const QFontMetricsF metrics(font);
    const int margin = 6;
    const QSizeF textSize(metrics.horizontalAdvance(label), metrics.height());
    const QSize logical(int(std::ceil(textSize.width())) + 2 * margin,
                        int(std::ceil(textSize.height())) + 2 * margin);

    // The image is in device pixels, while drawing uses logical coordinates through its pixel
    // ratio.
    QImage text(logical * dpr, QImage::Format_ARGB32_Premultiplied);
    text.setDevicePixelRatio(dpr);
    text.fill(Qt::transparent);
    {
        QPainter p(&text);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRectF(margin, margin, textSize.width() + 1, textSize.height()),
                   Qt::AlignLeft | Qt::AlignTop, label);
    }
    // The blur radius follows density: 1.5 * 2 = 3 at density 2, and round(1.5) = 2 at density 1.
    const QImage halo = blurredAlpha(text, std::max(1, int(std::round(1.5 * dpr))));

    QImage out(logical * dpr, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        QImage shadow(halo.size(), QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::black);
        // A solid black image that takes the blurred text coverage as its alpha.
        shadow.setAlphaChannel(halo);
        shadow.setDevicePixelRatio(dpr);
        p.drawImage(QPointF(0, 0), shadow);
        p.drawImage(QPointF(0, 0), shadow); // twice: a blurred halo alone is too faint on bright sky
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(margin, margin, textSize.width() + 1, textSize.height()),
                   Qt::AlignLeft | Qt::AlignTop, label);
    }
    return *m_labelCache.insert(label, out);
}

void PanoramaSphereView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_loading) {
        painter.fillRect(rect(), Qt::black);
        painter.setRenderHint(QPainter::Antialiasing);
        // One cycle takes 1400 ms. Within it the arc turns clockwise twice (angles in 1/16
        // degree), and its span swings twice between 60 and 260 degrees.
        const double turn = std::fmod(m_spinnerClock.elapsed() / 1400.0, 1.0);
        const QRectF box(width() / 2.0 - 18, height() / 2.0 - 18, 36, 36);
        QPen pen(kAccent, 4);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // The arc grows and shrinks while it turns.
        const double span = 60 + 200 * (0.5 - 0.5 * std::cos(turn * 2 * M_PI * 2));
        painter.drawArc(box.adjusted(2, 2, -2, -2), int(-turn * 360 * 16 * 2), int(span * 16));
        return;
    }
    // Not loading with no texture means the load failed.
    if (m_texture.isNull()) {
        painter.fillRect(rect(), Qt::black);
        QFont font = painter.font();
        font.setPixelSize(13);
        painter.setFont(font);
        painter.setPen(kErrorText);
        painter.drawText(rect().adjusted(24, 24, -24, -24), Qt::AlignCenter | Qt::TextWordWrap,
                         QStringLiteral("Failed to load panorama:\n") + m_loadError);
        return;
    }

    // Budget for a frame while the user drags: when a full-size frame took
    // longer, draw at a reduced size until the movement settles.
    constexpr double frameBudgetMs = 14;
    double renderScale = 1.0;
    if (m_interacting && m_lastFullFrameMs > frameBudgetMs)
        renderScale = std::clamp(std::sqrt(frameBudgetMs / m_lastFullFrameMs), 0.5, 1.0);
    QElapsedTimer clock;
    clock.start();
    paintScene(painter, size(), renderScale);
    // Only full-size frames update the measure, so reduced frames never make rendering look faster
    // than it is.
    if (renderScale == 1.0)
        m_lastFullFrameMs = clock.nsecsElapsed() / 1e6;
}

} // namespace kivra::ui
