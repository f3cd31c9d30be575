#pragma once
// The stack of full-window pages below the title bar. Pages change at once,
// without animation. A pushed page may hand a result back when it is popped.
#include <QPointer>
#include <QStackedWidget>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

namespace kivra::ui {

class Navigator : public QStackedWidget {
    Q_OBJECT
  public:
    // Called after the page was popped, with its result (nothing when it was
    // closed without one, e.g. by a back button). Not called when the navigator
    // itself is destroyed.
    using ResultHandler = std::function<void(const std::optional<QVariant>& result)>;

    explicit Navigator(QWidget* home, QWidget* parent = nullptr);

    // The navigator that shows `widget` (any descendant of a page), or nullptr.
    static Navigator* of(const QWidget* widget);

    // Shows `page` on top; the navigator owns it from now on.
    void push(QWidget* page, ResultHandler onPopped = {});
    // Removes the top page (never the home page) and deletes it later.
    void pop(std::optional<QVariant> result = std::nullopt);
    // Pops `page` if it is the top page; for pages closing themselves.
    void popPage(QWidget* page, std::optional<QVariant> result = std::nullopt);
    bool canPop() const { return count() > 1; }
    QWidget* top() const { return currentWidget(); }
    QWidget* home() const { return widget(0); }
    int depth() const { return count(); }

  signals:
    void topChanged(QWidget* page);

  private:
    std::vector<ResultHandler> m_handlers; // one per page above the home page
};

} // namespace kivra::ui
