#pragma once
// The page inside the preview's web view. The tour stays in the view: whatever
// would take the view elsewhere (a link, a script changing the address, a new
// window) goes to the desktop instead, for web, mail and phone addresses only.
#include <QUrl>
#include <QWebEnginePage>

namespace kivra::ui {

class PreviewWebPage : public QWebEnginePage {
    Q_OBJECT
  public:
    // `tourUrl` is the page the view shows; its reloads stay in the view.
    PreviewWebPage(const QUrl& tourUrl, QObject* parent = nullptr);

    // Whether `url` may be handed to the desktop: http, https, mailto and tel.
    static bool opensOnDesktop(const QUrl& url);

  signals:
    // An address was handed to the desktop (`opened`) or refused.
    void leftForDesktop(const QUrl& url, bool opened);
    void refused(const QUrl& url);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

  private:
    void handOut(const QUrl& url);
    bool isTourPage(const QUrl& url) const;

    QUrl m_tourUrl;
};

} // namespace kivra::ui
