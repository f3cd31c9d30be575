/*
 * Builds a header row with a plain-text title at the left, then a stretch, then whatever the add
 * methods append. The count badge is inserted directly after the title, before the stretch. Reload
 * buttons and trailing widgets are appended after the stretch, so they line up at the right in the
 * order they are added.
 */
#include "ui/widgets/section_header.h"

#include "ui/theme/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace kivra::ui {

SectionHeader::SectionHeader(const QString& title, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sectionHeader"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(10);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("sectionTitle"));
    // Plain text, so characters in a title that look like markup are shown as they are.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(theme::font(22, QFont::Bold));
    m_row->addWidget(m_title);
    // What comes after it sits at the right.
    m_row->addStretch(1);
}

QLabel* SectionHeader::addCountBadge()
{
    auto* badge = new QLabel(this);
    badge->setObjectName(QStringLiteral("countBadge"));
    badge->setFont(theme::font(12, QFont::Bold));
    badge->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 11px; padding: 0px 8px; }")
            .arg(theme::css(theme::accent), theme::css(theme::withOpacity(theme::accent, 0.22))));
    badge->setAlignment(Qt::AlignCenter);
    badge->setMinimumWidth(24);
    // A height of 22 with the 11px border radius gives the badge fully rounded ends.
    badge->setFixedHeight(22);
    badge->hide();
    // Beside the title, before the stretch.
    m_row->insertWidget(m_row->indexOf(m_title) + 1, badge, 0, Qt::AlignVCenter);
    return badge;
}

QPushButton* SectionHeader::addReloadButton(QRgb color, const QString& name)
{
    auto* button = new QPushButton(this);
    button->setObjectName(name);
    button->setProperty(theme::kindProperty, QStringLiteral("icon"));
    button->setIcon(icons::icon(icons::refresh, QColor::fromRgb(color), 22));
    button->setIconSize(QSize(22, 22));
    button->setToolTip(QStringLiteral("Reload"));
    button->setCursor(Qt::PointingHandCursor);
    m_row->addWidget(button);
    return button;
}

void SectionHeader::addTrailing(QWidget* widget, Qt::Alignment alignment)
{
    // Parented to the header so it is deleted with it; addWidget below only adds it to the row.
    widget->setParent(this);
    m_row->addWidget(widget, 0, alignment);
}

} // namespace kivra::ui
