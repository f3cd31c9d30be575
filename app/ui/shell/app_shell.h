#pragma once
// The frame around every page: the title bar strip on top (with the "Support
// Us" button and the notices in it), the page stack below it.
#include <QWidget>

namespace kivra::ui {

class Navigator;
class NoticeBar;
class SupportButton;
class TopBar;
class WindowController;

class AppShell : public QWidget {
    Q_OBJECT
  public:
    // `home` is the first page of the stack (the welcome screen). The shell is
    // meant to be the top-level window; it creates its WindowController.
    explicit AppShell(QWidget* home, QWidget* parent = nullptr);

    // The shell that holds `widget`, or nullptr.
    static AppShell* of(const QWidget* widget);

    Navigator* navigator() const { return m_navigator; }
    NoticeBar* noticeBar() const { return m_notices; }
    SupportButton* supportButton() const;
    TopBar* topBar() const { return m_topBar; }
    WindowController* windowController() const { return m_window; }

  protected:
    // Screens with unsaved edits are asked first; Cancel keeps the window open.
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent*) override;

  private:
    WindowController* m_window;
    TopBar* m_topBar;
    Navigator* m_navigator;
    NoticeBar* m_notices;
};

} // namespace kivra::ui
