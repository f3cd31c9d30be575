/*
 * Keeps the home page at index 0 of the stack with pushed pages above it. m_handlers holds one
 * callback per pushed page in the same order, so its back always belongs to the top page.
 */
#include "ui/widgets/navigator.h"

namespace kivra::ui {

Navigator::Navigator(QWidget* home, QWidget* parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
    addWidget(home);
    setCurrentWidget(home);
}

Navigator* Navigator::of(const QWidget* widget)
{
    // The search starts at the parent, so a Navigator passed in finds an enclosing one, not
    // itself.
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* nav = qobject_cast<Navigator*>(w))
            return nav;
    }
    return nullptr;
}

void Navigator::push(QWidget* page, ResultHandler onPopped)
{
    addWidget(page);
    // An empty handler is stored too, keeping m_handlers in step with the pages above home.
    m_handlers.push_back(std::move(onPopped));
    setCurrentWidget(page);
    page->setFocus();
    emit topChanged(page);
}

void Navigator::pop(std::optional<QVariant> result)
{
    if (!canPop())
        return;
    QWidget* page = widget(count() - 1);
    ResultHandler handler = std::move(m_handlers.back());
    m_handlers.pop_back();
    removeWidget(page);
    page->hide();
    // deleteLater lets a page pop itself from its own event handling without being deleted under
    // its caller.
    page->deleteLater();
    setCurrentWidget(widget(count() - 1));
    emit topChanged(currentWidget());
    // The handler runs last, after the new top is shown and topChanged has fired, so a push made
    // from it lands above the restored page.
    if (handler)
        handler(result);
}

void Navigator::popPage(QWidget* page, std::optional<QVariant> result)
{
    // A page that is no longer on top, for example one popped already, pops nothing.
    if (canPop() && page == widget(count() - 1))
        pop(std::move(result));
}

} // namespace kivra::ui
