#include "ui/preview/preview_web_page.h"

#include "core/util/debug_log.h"
#include "ui/platform/platform.h"
#include "ui/theme/theme.h"

#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>

namespace kivra::ui {

PreviewWebPage::PreviewWebPage(const QUrl& tourUrl, QObject* parent)
    : QWebEnginePage(parent), m_tourUrl(tourUrl)
{
    // PDF overlays show the document in an inline frame: Chromium's viewer is a plug-in.
    settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
    // The tour asks for Inter first. What it leaves to the browser's defaults
    // (the hotspot labels keep the font of the button they sit in) is that face
    // too, never the engine's serif default, so the preview reads like the tour.
    for (const auto which : {QWebEngineSettings::StandardFont, QWebEngineSettings::SansSerifFont})
        settings()->setFontFamily(which, QString::fromLatin1(theme::fontFamily));
    // New windows (links with a target, window.open) never open inside the app.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) { handOut(request.requestedUrl()); });
}

bool PreviewWebPage::opensOnDesktop(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("mailto") || scheme == QLatin1String("tel");
}

bool PreviewWebPage::isTourPage(const QUrl& url) const
{
    return url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) ==
           m_tourUrl.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery);
}

bool PreviewWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    if (isMainFrame) {
        if (isTourPage(url))
            return true;
        handOut(url);
        return false;
    }
    // Frames inside the tour (a PDF overlay, embedded media) load in place.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("about") || scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
        return true;
    debugLog("[TourPreview] Refused to load in a frame: " + url.toDisplayString().toStdString());
    emit refused(url);
    return false;
}

QWebEnginePage* PreviewWebPage::createWindow(WebWindowType)
{
    return nullptr;
}

void PreviewWebPage::handOut(const QUrl& url)
{
    if (url.isEmpty())
        return;
    if (!opensOnDesktop(url)) {
        debugLog("[TourPreview] Refused to open: " + url.toDisplayString().toStdString());
        emit refused(url);
        return;
    }
    const bool opened = platform::openUrl(url);
    if (!opened)
        debugLog("[TourPreview] The desktop could not open: " + url.toDisplayString().toStdString());
    emit leftForDesktop(url, opened);
}

} // namespace kivra::ui
