/*
 * Builds a stacked widget with four pages: loading (a spinner and an optional line), error (one
 * wrapped label with an optional button laid over it by hand), the empty note and the caller's
 * content. The constructor adds them in that order, at indexes 0 to 3. Pages switch through
 * setPage, which records the shown page in m_page. Replacing the empty or content page goes
 * through retire, and the new page takes the old one's index, so the order holds and a page that
 * was shown stays shown. A compact state asks only for the room of its current page, so each
 * switch re-announces its geometry.
 */
#include "ui/widgets/page_state.h"

#include "ui/theme/icons.h"
#include "ui/theme/theme.h"
#include "ui/widgets/spinner.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace kivra::ui {
namespace {

// The measures of one size (null margins: the layout's own).
struct Measures {
    int spinner;
    QMargins loadingMargins;
    // One stretch above and this many below. For section, 1 above and 2 below put the spinner a
    // third of the way into the spare height.
    int loadingBelow; // stretch under the spinner (above it: 1); 0 for none
    QMargins errorMargins;
    QMargins emptyMargins;
    int emptySpacing;
    // Size passed to icons::label for the empty note's glyph.
    int glyph;
    // Extra spacing after the glyph; 0 adds none.
    int afterGlyph;
    // First argument to theme::font for the empty note's title.
    qreal titleSize;
    int emptyBelow; // stretch under the note (above it: 1); 0 for none
};

// Each row lists the fields in declaration order. For section, the error margins' 80 at the bottom
// lifts the centred error text 40 pixels above the middle. Compact has no stretches at all, so its
// pages take only the height of what they hold.
Measures measuresOf(PageState::Size size)
{
    switch (size) {
    case PageState::Size::section:
        return {32, {}, 2, {24, 0, 24, 80}, {}, 8, 64, 6, 17, 2};
    case PageState::Size::dialog:
        return {32, {}, 1, {24, 24, 24, 24}, {}, 8, 56, 0, 15, 1};
    case PageState::Size::compact:
        return {28, {0, 24, 0, 24}, 0, {8, 16, 8, 8}, {8, 16, 8, 8}, 6, 44, 0, 14, 0};
    }
    // Reached only for a value outside the named enumerators; it falls back to section.
    return measuresOf(PageState::Size::section);
}

// Pixels between a note's text and its button, on both the empty page and the error page.
constexpr int actionGap = 10;

} // namespace

PageState::PageState(Size size, QWidget* parent) : QStackedWidget(parent), m_size(size)
{
    const Measures m = measuresOf(size);
    // The default constraint sets the widget's minimum size from the stacked layout, which spans
    // every page. Lifting it lets a compact state shrink to the page it shows.
    if (size == Size::compact)
        layout()->setSizeConstraint(QLayout::SetNoConstraint);

    m_loading = new QWidget(this);
    auto* loading = new QVBoxLayout(m_loading);
    if (!m.loadingMargins.isNull())
        loading->setContentsMargins(m.loadingMargins);
    loading->setSpacing(10);
    // Without stretches (compact), the page is only as tall as its spinner and text.
    if (m.loadingBelow)
        loading->addStretch(1);
    auto* spinner = new Spinner(m.spinner, QColor::fromRgb(theme::accent), m_loading);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    loading->addWidget(spinner, 0, Qt::AlignCenter);
    m_loadingText = new QLabel(m_loading);
    m_loadingText->setObjectName(QStringLiteral("loadingText"));
    m_loadingText->setTextFormat(Qt::PlainText);
    m_loadingText->setAlignment(Qt::AlignCenter);
    m_loadingText->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textHint)));
    // Hidden until setLoadingText gets a non-empty line, so it takes no room under the spinner.
    m_loadingText->hide();
    loading->addWidget(m_loadingText);
    if (m.loadingBelow)
        loading->addStretch(m.loadingBelow);
    addWidget(m_loading);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("errorText"));
    // Error texts quote paths and names: shown as they are, never as markup.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    // Lets the user select and copy the message.
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // setErrorAction later adds the button's height and gap to the bottom margin; the text centres
    // in what the margins leave.
    m_error->setContentsMargins(m.errorMargins);
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::orange)));
    addWidget(m_error);

    // Builds an empty page with no glyph, title or hint. This is the first call, with m_empty
    // still null, so the page is appended at index 2 and m_empty is set from here on.
    setEmpty({});

    // A placeholder at index 3 until setContent replaces it.
    m_content = new QWidget(this);
    addWidget(m_content);
    // Starts on the loading page, matching m_page's initial value.
    setPage(Page::loading, m_loading);
}

// insertWidget reparents the caller's widget to the stack. The old content page goes to retire,
// which deletes it later.
void PageState::setContent(QWidget* content)
{
    // Read before retire, because removing the current page changes currentWidget.
    const bool shown = currentWidget() == m_content;
    // Taken before the removal; inserting at the same index afterwards restores the page's
    // position.
    const int index = indexOf(m_content);
    retire(m_content);
    m_content = content;
    insertWidget(index, m_content);
    if (shown)
        setCurrentWidget(m_content);
}

// Builds a whole new page on each call and swaps it in like setContent. From the top: stretch 1,
// glyph and its spacing, title, hint, gap and button, then stretch emptyBelow.
void PageState::setEmpty(const Empty& empty, const std::optional<Action>& action)
{
    const Measures m = measuresOf(m_size);
    // False on the constructor's first call, when m_empty is still null.
    const bool shown = m_empty && currentWidget() == m_empty;
    auto* page = new QWidget(this);
    page->setObjectName(empty.name);
    auto* layout = new QVBoxLayout(page);
    if (!m.emptyMargins.isNull())
        layout->setContentsMargins(m.emptyMargins);
    layout->setSpacing(m.emptySpacing);
    if (m.emptyBelow)
        layout->addStretch(1);
    // A zero glyph adds neither the icon nor the spacing after it.
    if (empty.glyph) {
        auto* glyph = icons::label(empty.glyph, m.glyph, theme::withOpacity(theme::textHint, 0.7), page);
        glyph->setObjectName(QStringLiteral("emptyIcon"));
        layout->addWidget(glyph, 0, Qt::AlignHCenter);
        if (m.afterGlyph)
            layout->addSpacing(m.afterGlyph);
    }
    auto* title = new QLabel(empty.title, page);
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(theme::font(m.titleSize, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textSecondary)));
    // A hidden label takes no height and no spacing slot in the box layout, so an empty title or
    // hint leaves no gap.
    title->setVisible(!empty.title.isEmpty());
    // Full width: a wrapped label needs it to know its height.
    layout->addWidget(title);
    auto* hint = new QLabel(empty.hint, page);
    hint->setObjectName(QStringLiteral("emptyHint"));
    hint->setTextFormat(Qt::PlainText);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::textHint)));
    hint->setVisible(!empty.hint.isEmpty());
    layout->addWidget(hint);
    if (action) {
        layout->addSpacing(actionGap);
        // Primary: the filled style with a white icon, unlike the error page's outlined button.
        layout->addWidget(makeButton(*action, true, page), 0, Qt::AlignHCenter);
    }
    if (m.emptyBelow)
        layout->addStretch(m.emptyBelow);

    // Replacing keeps index 2. Appending also lands at 2, since loading and error were added
    // first.
    if (m_empty) {
        const int index = indexOf(m_empty);
        retire(m_empty);
        insertWidget(index, page);
    } else {
        addWidget(page);
    }
    m_empty = page;
    if (shown)
        setCurrentWidget(m_empty);
}

void PageState::retire(QWidget* page)
{
    // Out of the tree at once, so a look-up by name finds only its successor;
    // deleted later, as it may hold the button being clicked.
    removeWidget(page);
    page->hide();
    page->setParent(nullptr);
    page->deleteLater();
}

void PageState::setErrorName(const QString& name)
{
    m_error->setObjectName(name);
}

// Any earlier button is deleted. The new one is a child of the label and has no layout;
// placeErrorAction sets its geometry.
void PageState::setErrorAction(const Action& action)
{
    // Deleting a null pointer does nothing on the first call.
    delete m_errorAction;
    m_errorAction = makeButton(action, false, m_error);
    // The text keeps its place above the button.
    const Measures m = measuresOf(m_size);
    // Recomputed from the size's base margins on each call, so repeated calls do not pile up.
    // Example: a section with a 32-pixel button gets a bottom margin of 80 + 32 + 10 = 122.
    m_error->setContentsMargins(m.errorMargins +
                                QMargins(0, 0, 0, m_errorAction->sizeHint().height() + actionGap));
    placeErrorAction();
}

void PageState::setLoadingText(const QString& text)
{
    m_loadingText->setText(text);
    // An empty text hides the line again.
    m_loadingText->setVisible(!text.isEmpty());
}

void PageState::showLoading()
{
    setPage(Page::loading, m_loading);
}

void PageState::showError(const QString& text)
{
    m_error->setText(text);
    setPage(Page::error, m_error);
    // Placed after the text is set, because the button's position depends on how the new text
    // wraps.
    placeErrorAction();
}

void PageState::showEmpty()
{
    setPage(Page::empty, m_empty);
}

void PageState::showContent()
{
    setPage(Page::content, m_content);
}

PageState::Page PageState::showState(bool loading, const std::optional<QString>& error, bool empty)
{
    // An error given as an empty string still counts as present and shows the error page.
    if (loading)
        showLoading();
    else if (error)
        showError(*error);
    else if (empty)
        showEmpty();
    else
        showContent();
    return m_page;
}

// Each show method comes through here, so m_page and the current widget change together.
void PageState::setPage(Page page, QWidget* widget)
{
    m_page = page;
    setCurrentWidget(widget);
    // sizeHint follows the current page in compact size, so the parent layout is told that the
    // hint changed.
    if (m_size == Size::compact)
        updateGeometry();
}

QSize PageState::sizeHint() const
{
    // Example: a current page hinting 200×60 with a minimum size of 0×80 yields 200×80.
    if (QWidget* page = currentWidget(); m_size == Size::compact && page)
        return page->sizeHint().expandedTo(page->minimumSize());
    return QStackedWidget::sizeHint();
}

QSize PageState::minimumSizeHint() const
{
    if (QWidget* page = currentWidget(); m_size == Size::compact && page)
        return page->minimumSizeHint().expandedTo(page->minimumSize());
    return QStackedWidget::minimumSizeHint();
}

void PageState::resizeEvent(QResizeEvent* event)
{
    QStackedWidget::resizeEvent(event);
    // The label resizes with the stack, so its text may wrap differently and the button must move.
    placeErrorAction();
}

// Outlined buttons get an icon in the text colour. With autoDefault off, the button does not
// become a dialog's default button when it takes focus. run is copied into the lambda, and with
// this as context the connection ends when the PageState is destroyed; an empty run leaves the
// button unconnected.
QPushButton* PageState::makeButton(const Action& action, bool primary, QWidget* parent) const
{
    auto* button = new QPushButton(action.text, parent);
    button->setObjectName(action.name);
    button->setProperty(theme::kindProperty,
                        primary ? QStringLiteral("primary") : QStringLiteral("outlined"));
    if (action.glyph)
        button->setIcon(
            icons::icon(action.glyph, primary ? QColor(Qt::white) : QColor::fromRgb(theme::text), 18));
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    if (action.run)
        connect(button, &QPushButton::clicked, this, [run = action.run] { run(); });
    return button;
}

void PageState::placeErrorAction()
{
    // Does nothing until setErrorAction has made a button.
    if (!m_errorAction)
        return;
    // Right under the text, which the label centres in what its margins leave.
    const QRect area = m_error->contentsRect();
    const QRect text =
        m_error->fontMetrics().boundingRect(area, Qt::AlignCenter | Qt::TextWordWrap, m_error->text());
    const QSize size = m_errorAction->sizeHint();
    // Example: a contents rect centred at x 200 and a 120-wide button give x 140; the top sits
    // actionGap below the text's last line.
    m_errorAction->setGeometry(area.center().x() - size.width() / 2, text.bottom() + actionGap, size.width(),
                               size.height());
}

} // namespace kivra::ui
