#pragma once
// Transient notices at the bottom of the window. The bar takes its own room below
// the page stack while it shows, so it never covers a page's controls; a notice
// belongs to the page that showed it and ends when that page is left.
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace kivra::ui {

enum class NoticeKind {
    success, // accent green
    info,    // dark grey: list changes ("… removed from list.")
    warning, // orange
    error,   // red
};

// Shows `text` in the notice bar of the window that holds `from` (a widget in a
// dialog finds its parent window's bar). A new notice replaces the one shown.
// The notice belongs to the page of the stack that holds `from`. Without any
// shell the notice only goes to the debug log.
void showNotice(const QWidget* from, const QString& text, NoticeKind kind, int seconds = 4);

class NoticeBar : public QWidget {
    Q_OBJECT
  public:
    explicit NoticeBar(QWidget* host);

    // `page`: the page of the stack the notice belongs to (nothing: the window's own).
    void showNotice(const QString& text, NoticeKind kind, int seconds, QWidget* page = nullptr);
    void dismiss();
    // The page stack shows `top` now: a notice of another page ends.
    void pageShown(QWidget* top);
    QWidget* page() const { return m_page; }

    // What is shown now (empty when nothing is), for tests and accessibility.
    QString text() const;
    NoticeKind kind() const { return m_kind; }
    bool isShowing() const { return isVisible(); }
    // Every notice shown since start, oldest first (tests read it).
    const QStringList& history() const { return m_history; }

    // Room to keep free on the right (the support button sits there).
    void setRightReserve(int pixels);
    void reposition();

    static QColor colorFor(NoticeKind kind);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* m_label;
    QTimer m_timer;
    NoticeKind m_kind = NoticeKind::info;
    QStringList m_history;
    int m_rightReserve = 0;
    QPointer<QWidget> m_page;
    bool m_forPage = false;
};

} // namespace kivra::ui
