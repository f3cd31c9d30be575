/*
 * Builds a clickable row and a small picture thumbnail. PickRow reparents the caller's leading
 * widget and stacks an eliding title over an optional detail line. It paints its own rounded
 * background, whose outline turns accent while the row is marked or hovered, and calls onPick on a
 * left-button release inside it. FileThumb starts with its "preview" property at "pending".
 * setPreview sets it to "picture" or "broken", and paintEvent turns that string back into a state
 * for tiles::paintPicture.
 */
#include "ui/widgets/pick_row.h"

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/file_tile.h"
#include "ui/widgets/panel_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kivra::ui {

PickRow::PickRow(QWidget* leading, const QString& title, const QString& detail, bool chevron,
                 std::function<void()> onPick, QWidget* parent)
    : QWidget(parent), m_onPick(std::move(onPick))
{
    setCursor(Qt::PointingHandCursor);
    // WA_Hover brings paint events when the pointer enters and leaves, so the underMouse check in
    // paintEvent is repainted in time.
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(12);
    // The row takes the leading widget as its child.
    leading->setParent(this);
    row->addWidget(leading, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new ElidedLabel(title, Qt::ElideRight, this);
    name->setObjectName(QStringLiteral("tileTitle"));
    name->setFont(theme::font(13.5, QFont::DemiBold));
    name->setColor(QColor::fromRgb(theme::text));
    texts->addWidget(name);
    // With an empty detail, only the title line is added.
    if (!detail.isEmpty()) {
        auto* second = new ElidedLabel(detail, Qt::ElideRight, this);
        second->setObjectName(QStringLiteral("tileDetail"));
        second->setFont(theme::font(12));
        second->setColor(QColor::fromRgb(theme::textHint));
        texts->addWidget(second);
    }
    row->addLayout(texts, 1);
    if (chevron)
        row->addWidget(icons::label(icons::chevronRight, 20, QColor::fromRgb(theme::textHint), this));
}

void PickRow::setMarked(bool marked)
{
    m_marked = marked;
    update();
}

void PickRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool lit = m_marked || underMouse();
    p.setBrush(QColor::fromRgb(theme::inputSurface));
    p.setPen(QPen(QColor::fromRgb(lit ? theme::accent : theme::outline), 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void PickRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Fires only when the release lands inside the row, so dragging off it cancels the pick; a
    // null onPick is ignored.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onPick)
        m_onPick();
}

FileThumb::FileThumb(QString file, int size, QWidget* parent) : QWidget(parent), m_file(std::move(file))
{
    setObjectName(QStringLiteral("fileThumb"));
    setFixedSize(size, size);
    setProperty("preview", QStringLiteral("pending"));
}

void FileThumb::setPreview(const QImage& image)
{
    // A null image clears any earlier pixmap.
    m_pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    setProperty("preview", image.isNull() ? QStringLiteral("broken") : QStringLiteral("picture"));
    update();
}

void FileThumb::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Clipping to a 6-radius rounded rect cuts the picture's corners.
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    p.setClipPath(shape);
    // Passes the state read back from "preview", the pixmap, and a 20-pixel broken-image glyph in
    // the hint colour; drawing each state is left to tiles::paintPicture.
    tiles::paintPicture(p, QRectF(rect()), tiles::pictureStateOf(property("preview").toString()), m_pixmap,
                        {icons::brokenImage, 20, QColor::fromRgb(theme::textHint)});
}

} // namespace kivra::ui
