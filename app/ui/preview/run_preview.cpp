#include "ui/preview/run_preview.h"

#include "ui/preview/tour_preview_page.h"
#include "ui/widgets/navigator.h"
#include "ui/theme/icons.h"
#include "ui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kivra::ui {

QWidget* createPreviewPage(const std::filesystem::path& folder, QWidget* parent)
{
    return new TourPreviewPage(folder, parent);
}

QWidget* createPlaceholderPage(const QString& title, const QString& note, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("placeholderPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 16, 20, 20);
    auto* header = new QHBoxLayout;
    auto* back = new QPushButton(page);
    back->setObjectName(QStringLiteral("backButton"));
    back->setProperty(theme::kindProperty, QStringLiteral("icon"));
    back->setIcon(icons::icon(icons::arrowBack, QColor::fromRgb(theme::text), 22));
    back->setIconSize(QSize(22, 22));
    back->setToolTip(QStringLiteral("Back"));
    back->setCursor(Qt::PointingHandCursor);
    // Navigator::of looks for a navigator holding the page; when none is found, the click does
    // nothing.
    QObject::connect(back, &QPushButton::clicked, page, [page] {
        if (auto* nav = Navigator::of(page))
            nav->popPage(page);
    });
    header->addWidget(back);
    auto* titleLabel = new QLabel(title, page);
    titleLabel->setFont(theme::font(20, QFont::Bold));
    header->addWidget(titleLabel, 1);
    layout->addLayout(header);
    // A stretch of 1 above the note and 2 below it places the note a third of the way down the
    // free height.
    layout->addStretch(1);
    auto* noteLabel = new QLabel(note, page);
    noteLabel->setWordWrap(true);
    noteLabel->setAlignment(Qt::AlignCenter);
    // The hint colour is set through a style sheet, so it overrides the palette for this label
    // only.
    noteLabel->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textHint)));
    layout->addWidget(noteLabel);
    layout->addStretch(2);
    return page;
}

} // namespace kivra::ui
