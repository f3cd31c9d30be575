#pragma once
// Transient notices at the bottom of the window.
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
// Without any shell the notice only goes to the debug log.
void showNotice(const QWidget* from, const QString& text, NoticeKind kind, int seconds = 4);

class NoticeBar : public QWidget {
    Q_OBJECT
  public:
    explicit NoticeBar(QWidget* host);

    void showNotice(const QString& text, NoticeKind kind, int seconds);
    void dismiss();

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
};

} // namespace kivra::ui
