/*
 * Routes notices to the single NoticeBar floating in a window's title-bar area. showNotice walks
 * up from the caller to find the bar and records the navigator page the caller sits on; pageShown
 * ends that notice once another page is on top. layOut sizes the bar to its text, cuts the text to
 * shortLines lines unless the pointer is over it, and centres the bar in the area. layOut runs on
 * each show, on enter and leave, and whenever the host or area moves or resizes. A single-shot
 * timer ends the notice and is paused while the pointer is over it.
 */
#include "ui/widgets/notice_bar.h"

#include "core/util/debug_log.h"
#include "ui/widgets/navigator.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>

namespace kivra::ui {
namespace {

NoticeBar* findBar(const QWidget* from)
{
    // Each ancestor's direct children are checked, starting at `from` itself, so a widget in a
    // dialog reaches the bar of the window the dialog is parented to. The first bar found on the
    // way up is used.
    for (const QWidget* w = from; w; w = w->parentWidget()) {
        if (auto* bar = w->findChild<NoticeBar*>(QString(), Qt::FindDirectChildrenOnly))
            return bar;
    }
    return nullptr;
}

constexpr int kMaxWidth = 560;
constexpr int kMinWidth = 160;
// Room kept free between the notice and what is beside it in the title bar.
constexpr int kSideGap = 10;
constexpr int kPadLeft = 10;
constexpr int kIconSize = 16;
constexpr int kIconGap = 8;
constexpr int kPadRight = 12;
constexpr int kPadY = 4;

// The page of a navigator that holds `widget` (a dialog's widgets count for the
// page the dialog belongs to), or nullptr.
QWidget* pageOf(const QWidget* widget)
{
    // Returns the ancestor whose parent is a Navigator, which is the page itself. Outside any
    // navigator the result is nullptr, so the notice belongs to the window.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<Navigator*>(w->parentWidget()))
            return const_cast<QWidget*>(w);
    }
    return nullptr;
}

char16_t glyphFor(NoticeKind kind)
{
    switch (kind) {
    case NoticeKind::success:
        return icons::check;
    case NoticeKind::info:
        return icons::infoOutline;
    case NoticeKind::warning:
        return icons::warning;
    case NoticeKind::error:
        return icons::errorOutline;
    }
    return icons::infoOutline;
}

// `text` broken into the lines it takes at `width`, its own line breaks kept.
QStringList wrappedLines(const QString& text, const QFont& font, int width)
{
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        // A blank paragraph, such as a trailing newline, still counts as one line, so the count
        // matches the label.
        if (paragraph.isEmpty()) {
            lines << QString();
            continue;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        // A word too long for the width breaks anywhere instead of overflowing.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // trimmed drops the space a line break falls on before the lines are joined again.
            lines << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    return lines;
}

} // namespace

void showNotice(const QWidget* from, const QString& text, NoticeKind kind, int seconds)
{
    if (NoticeBar* bar = findBar(from)) {
        bar->showNotice(text, kind, seconds, pageOf(from));
        return;
    }
    // With no bar on the way up, the notice is only logged.
    kivra::debugLog("[Notice] " + text.toStdString());
}

NoticeBar::NoticeBar(QWidget* host, QWidget* area)
    : QWidget(host), m_area(area), m_icon(new QLabel(this)), m_label(new QLabel(this)),
      m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("noticeBar"));
    setAttribute(Qt::WA_StyledBackground, false);
    setAttribute(Qt::WA_Hover);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPadLeft, kPadY, kPadRight, kPadY);
    layout->setSpacing(kIconGap);
    m_icon->setFont(icons::font(kIconSize));
    m_icon->setFixedWidth(kIconSize);
    m_icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_icon->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    m_label->setObjectName(QStringLiteral("noticeText"));
    // Notices quote names the user typed; they are shown as typed, never as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(theme::font(13, QFont::Medium));
    m_label->setStyleSheet(QStringLiteral("color: white;"));
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_label, 1);
    m_timer->setObjectName(QStringLiteral("noticeTimer"));
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &NoticeBar::dismiss);
    // Both host and area are watched so that layOut follows the moves and resizes of either.
    host->installEventFilter(this);
    if (area)
        area->installEventFilter(this);
    // The bar stays hidden until the first notice; layOut does nothing while it is hidden.
    hide();
}

QColor NoticeBar::colorFor(NoticeKind kind)
{
    switch (kind) {
    case NoticeKind::success:
        // Deeper than the title bar's own green, so it stands out on it.
        return QColor::fromRgb(theme::accent).darker(175);
    case NoticeKind::info:
        return QColor::fromRgb(theme::cardSurface);
    case NoticeKind::warning:
        return QColor::fromRgb(theme::orange700);
    case NoticeKind::error:
        return QColor::fromRgb(theme::red700);
    }
    return QColor::fromRgb(theme::cardSurface);
}

void NoticeBar::showNotice(const QString& text, NoticeKind kind, int seconds, QWidget* page)
{
    m_page = page;
    // This is kept apart from m_page, a QPointer that becomes null once the page is deleted, so
    // pageShown still knows the notice had a page.
    m_forPage = page != nullptr;
    m_kind = kind;
    m_text = text;
    // A new notice starts cut even if the pointer is already over the bar.
    m_open = false;
    m_history << text;
    m_icon->setText(icons::text(glyphFor(kind)));
    setAccessibleName(text);
    // The bar is shown before layOut because layOut returns early while the bar is hidden.
    show();
    layOut();
    raise();
    // Zero or negative seconds still give one second. Restarting replaces the previous notice's
    // time.
    m_timer->start(std::max(1, seconds) * 1000);
}

void NoticeBar::dismiss()
{
    m_timer->stop();
    m_open = false;
    hide();
}

// A notice shown without a page never ends here, only by its timer or dismiss.
void NoticeBar::pageShown(QWidget* top)
{
    // A page that is gone (m_page reset) has been left too.
    if (m_forPage && m_page != top)
        dismiss();
}

QString NoticeBar::text() const
{
    // The result is empty once the bar is dismissed, although m_text keeps the last notice.
    return isVisible() ? m_text : QString();
}

bool NoticeBar::isShownWhole() const
{
    return isVisible() && (!m_cut || m_open);
}

QRect NoticeBar::areaRect() const
{
    QWidget* host = parentWidget();
    // Without an area, the bar uses a band 44 pixels high across the whole host.
    if (!m_area || !host)
        return host ? QRect(0, 0, host->width(), 44) : QRect();
    // The area's origin is mapped into host coordinates because the bar is a child of the host.
    return QRect(m_area->mapTo(host, QPoint(0, 0)), m_area->size());
}

void NoticeBar::layOut()
{
    QWidget* host = parentWidget();
    if (!host || !isVisible())
        return;
    const QRect area = areaRect();
    // Padding, icon and gap take 10 + 16 + 8 + 12 = 46 pixels.
    const int chrome = kPadLeft + kIconSize + kIconGap + kPadRight;
    // An area 800 wide gives min(560, 780) = 560. An area 150 wide still gives 160, wider than the
    // room.
    const int widest = std::max(kMinWidth, std::min(kMaxWidth, area.width() - 2 * kSideGap));
    const QFontMetrics metrics(m_label->font());

    // As narrow as the text allows, as wide as the room.
    int natural = 0;
    for (const QString& line : m_text.split(QLatin1Char('\n')))
        natural = std::max(natural, metrics.horizontalAdvance(line) + 2);
    // A widest line of 200 gives 202 + 46 = 248, which lies within 160..560, so the text gets 202.
    const int width = std::clamp(natural + chrome, kMinWidth, widest);
    const int textWidth = width - chrome;

    const QStringList lines = wrappedLines(m_text, m_label->font(), textWidth);
    // Five wrapped lines with shortLines 2 keep the first line and join lines two to five into one
    // elided line.
    m_cut = lines.size() > shortLines;
    if (m_cut) {
        // The last short line runs on into the rest of the text, cut with "…".
        QStringList rest = lines.mid(shortLines - 1);
        QStringList shown = lines.mid(0, shortLines - 1);
        shown << metrics.elidedText(rest.join(QLatin1Char(' ')), Qt::ElideRight, textWidth);
        m_shortText = shown.join(QLatin1Char('\n'));
    } else {
        m_shortText = lines.join(QLatin1Char('\n'));
    }
    setCursor(m_cut ? Qt::WhatsThisCursor : Qt::ArrowCursor);

    const bool whole = !m_cut || m_open;
    m_label->setWordWrap(whole);
    m_label->setText(whole ? m_text : m_shortText);
    const int textHeight = whole ? m_label->heightForWidth(textWidth)
                                 : metrics.lineSpacing() * int(std::min<qsizetype>(lines.size(), shortLines));
    const int height = std::max(metrics.lineSpacing(), textHeight) + 2 * kPadY;
    // Vertical placement uses the short form's height, so the bar's top stays put when a long
    // notice opens and the extra lines grow downward.
    const int shortHeight =
        metrics.lineSpacing() * int(std::clamp<qsizetype>(lines.size(), 1, shortLines)) + 2 * kPadY;

    // Centred on the window where the title bar's free stretch allows it.
    const int left = area.left() + kSideGap;
    const int right = std::max(left, area.right() - kSideGap - width + 1);
    // The bar is centred on the host and clamped into the area. Host 1000 and width 248 give 376.
    // right is never below left, so a too-narrow area puts the bar at its left gap.
    const int x = std::clamp(host->width() / 2 - width / 2, left, right);
    const int y = area.top() + std::max(0, (area.height() - shortHeight) / 2);
    setGeometry(x, y, width, height);
    raise();
}

bool NoticeBar::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == parentWidget() || watched == m_area) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        layOut();
    // Events always pass on; the bar only watches them.
    return QWidget::eventFilter(watched, event);
}

void NoticeBar::enterEvent(QEnterEvent* event)
{
    // The pointer over the notice keeps it, and shows all of a long one.
    if (m_timer->isActive())
        m_remaining = m_timer->remainingTime();
    m_timer->stop();
    if (m_cut && !m_open) {
        m_open = true;
        layOut();
    }
    QWidget::enterEvent(event);
}

void NoticeBar::leaveEvent(QEvent* event)
{
    if (m_open) {
        m_open = false;
        layOut();
    }
    if (isVisible())
        m_timer->start(std::max(2000, m_remaining));
    QWidget::leaveEvent(event);
}

void NoticeBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the 1-pixel rim drawn on the path inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(path, colorFor(m_kind));
    // A light rim lifts it off the title bar's green.
    p.setPen(QPen(theme::withOpacity(0xFFFFFFFF, 0.35), 1));
    p.drawPath(path);
}

} // namespace kivra::ui
