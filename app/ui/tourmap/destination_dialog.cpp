/*
 * Shows a modal list of panoramas for choosing a destination and returns the choice. The result is
 * a panorama name, an empty string for "Clear destination", or nullopt when the dialog is
 * cancelled or closed. Each PanoramaRow is a custom-painted button. Its click stores the row's
 * name in a local optional and accepts the dialog. The lambdas capture locals by reference; those
 * stay alive because exec() blocks until the dialog closes.
 */
#include "ui/tourmap/destination_dialog.h"

#include "ui/widgets/dialog.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/tourmap/tour_map_canvas.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kivra::ui {
namespace {

constexpr int listWidth = 400;
// Used both as each row's fixed height and to size the scroll area, so the two stay in step.
constexpr int rowHeight = 44;

// One panorama of the list: its icon, its title and, where needed to tell it
// from the others, its file name below; the current destination is drawn in the
// accent colour with a check mark.
class PanoramaRow : public QAbstractButton {
  public:
    // The dynamic properties carry the row's data for anything that queries the widget. Painting
    // here reads only m_label and m_current.
    PanoramaRow(const QString& file, const PanoramaLabel& label, bool current, QWidget* parent)
        : QAbstractButton(parent), m_label(label), m_current(current)
    {
        setText(label.oneLine());
        setObjectName(QStringLiteral("destinationRow"));
        setProperty("current", current);
        setProperty("fileName", file);
        setProperty("title", label.title);
        setProperty("detail", label.detail);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(rowHeight);
        setToolTip(plainToolTip(label.title + QStringLiteral("\n") + file));
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts a 1-pixel pen on pixel centres, so the rounded outline is
        // crisp and not clipped at the edges.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor accent = QColor::fromRgb(theme::accent);
        // The current row gets an accent outline and a 16 % accent fill. A hovered row gets a
        // faint white fill with no outline. Other rows get no background.
        if (m_current || underMouse()) {
            p.setPen(m_current ? QPen(accent, 1) : Qt::NoPen);
            p.setBrush(m_current ? theme::withOpacity(theme::accent, 0.16)
                                 : theme::withOpacity(0xFFFFFFFF, 0.06));
            p.drawRoundedRect(area, 8, 8);
        }
        const QColor ink = m_current ? accent : QColor::fromRgb(theme::text);
        const int icon = 22;
        p.setFont(icons::font(icon));
        p.setPen(m_current ? accent : QColor::fromRgb(theme::textSecondary));
        p.drawText(QRectF(12, (height() - icon) / 2.0, icon, icon), Qt::AlignCenter,
                   icons::text(icons::panorama));
        // The current row reserves room on the right for the check mark. In a 400-pixel row, left
        // is 46. The text then ends at 358 when current (312 wide) or at 388 otherwise (342 wide).
        const qreal right = m_current ? width() - 12 - icon - 8 : width() - 12;
        QFont font = theme::font(14, m_current ? QFont::DemiBold : QFont::Normal);
        p.setFont(font);
        p.setPen(ink);
        const qreal left = 12 + icon + 12;
        const qreal textWidth = right - left;
        // Without a detail line, the title is centred vertically in the full row height.
        if (m_label.detail.isEmpty()) {
            p.drawText(QRectF(left, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(font).elidedText(m_label.title, Qt::ElideRight, int(textWidth)));
        } else {
            const QFont small = theme::font(11.5);
            // With a detail line, both lines are stacked and the pair is centred as one block: top
            // = (44 − (title height + detail height)) / 2.
            const qreal lines = QFontMetrics(font).height() + QFontMetrics(small).height();
            const qreal top = (height() - lines) / 2.0;
            p.drawText(QRectF(left, top, textWidth, QFontMetrics(font).height()), Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(font).elidedText(m_label.title, Qt::ElideRight, int(textWidth)));
            p.setFont(small);
            p.setPen(QColor::fromRgb(theme::textSecondary));
            // The detail is elided in the middle, so both the start and the end of a long file
            // name stay visible; the title is elided at the right.
            p.drawText(QRectF(left, top + QFontMetrics(font).height(), textWidth, QFontMetrics(small).height()),
                       Qt::AlignVCenter | Qt::AlignLeft,
                       QFontMetrics(small).elidedText(m_label.detail, Qt::ElideMiddle, int(textWidth)));
        }
        if (m_current) {
            p.setFont(icons::font(icon));
            p.setPen(accent);
            p.drawText(QRectF(width() - 12 - icon, (height() - icon) / 2.0, icon, icon), Qt::AlignCenter,
                       icons::text(icons::check));
        }
    }
    // paintEvent reads underMouse(), so entering and leaving must trigger a repaint to show or
    // remove the hover fill.
    void enterEvent(QEnterEvent* event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent* event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }

  private:
    PanoramaLabel m_label;
    bool m_current;
};

} // namespace

std::optional<std::string> showDestinationDialog(QWidget* parent, const std::vector<std::string>& panoramas,
                                                 const std::string& current, const PanoramaTitles& titles)
{
    Dialog dialog(parent, QStringLiteral("Choose Destination Panorama"));
    dialog.setObjectName(QStringLiteral("destinationDialog"));

    auto* scroll = new QScrollArea(&dialog);
    scroll->setObjectName(QStringLiteral("destinationList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);

    std::optional<std::string> answer;
    // The labels are indexed in step with the panoramas below, one label per name.
    const std::vector<PanoramaLabel> labels = titles.labels(panoramas);
    for (std::size_t i = 0; i < panoramas.size(); ++i) {
        const std::string& name = panoramas[i];
        auto* row = new PanoramaRow(QString::fromStdString(name), labels[i], name == current, list);
        // name is captured by value because the loop's reference would not outlive the loop;
        // answer and dialog live until exec() returns.
        QObject::connect(row, &QAbstractButton::clicked, &dialog, [&answer, &dialog, name] {
            answer = name;
            dialog.accept();
        });
        rows->addWidget(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    // As tall as the list, up to a screenful of rows.
    const int count = static_cast<int>(panoramas.size());
    // Rows are 44 pixels plus 2 of spacing, and the height is capped at 9 rows. For example, 3
    // panoramas give 138 pixels, while 20 give 414 and scroll.
    scroll->setFixedSize(listWidth, std::min(count, 9) * (rowHeight + 2));
    dialog.body()->addWidget(scroll);

    // Offered only when a destination is set. It answers with an empty string, which the caller
    // can tell apart from nullopt for a cancel.
    if (!current.empty()) {
        QPushButton* clear = dialog.addButton(QStringLiteral("Clear destination"), "text");
        clear->setObjectName(QStringLiteral("clearDestination"));
        QObject::connect(clear, &QPushButton::clicked, &dialog, [&answer, &dialog] {
            answer = std::string();
            dialog.accept();
        });
    }
    QPushButton* cancel = dialog.addButton(QStringLiteral("Cancel"), "text");
    // Rejecting leaves answer unset, so the function returns nullopt; closing the window has the
    // same result.
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    // Blocks until a row, Clear or Cancel ends the dialog.
    dialog.exec();
    return answer;
}

} // namespace kivra::ui
