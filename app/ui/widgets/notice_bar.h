#pragma once
// Transient notices, shown in the free middle of the title bar: a notice never
// covers, squeezes or moves a page's controls. A notice longer than two lines
// shows its start there and all of it while the pointer is over it. A notice
// belongs to the page that showed it and ends when that page is left.
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace kivra::ui {

enum class NoticeKind {
    success, // deep green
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
    // Lines a notice shows before the pointer is over it.
    static constexpr int shortLines = 2;

    // `host`: the window the notice floats in; `area`: the part of it the
    // notice sits in (the title bar's empty stretch), followed as it moves.
    NoticeBar(QWidget* host, QWidget* area);

    // `page`: the page of the stack the notice belongs to (nothing: the window's own).
    void showNotice(const QString& text, NoticeKind kind, int seconds, QWidget* page = nullptr);
    void dismiss();
    // The page stack shows `top` now: a notice of another page ends.
    void pageShown(QWidget* top);
    QWidget* page() const { return m_page; }

    // What is shown now, all of it (empty when nothing is), for tests and accessibility.
    QString text() const;
    NoticeKind kind() const { return m_kind; }
    bool isShowing() const { return isVisible(); }
    // Whether all of the text is on screen now (a long notice: only while the pointer is over it).
    bool isShownWhole() const;
    // Every notice shown since start, oldest first (tests read it).
    const QStringList& history() const { return m_history; }

    static QColor colorFor(NoticeKind kind);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void layOut();
    QRect areaRect() const;

    QPointer<QWidget> m_area;
    QLabel* m_icon;
    QLabel* m_label;
    QString m_text;
    QString m_shortText; // at most shortLines lines, the last one cut with "…"
    bool m_cut = false;
    bool m_open = false; // showing all of a long notice
    QTimer* m_timer;
    int m_remaining = 0; // of the notice's time, when the pointer came over it
    NoticeKind m_kind = NoticeKind::info;
    QStringList m_history;
    QPointer<QWidget> m_page;
    bool m_forPage = false;
};

} // namespace kivra::ui
