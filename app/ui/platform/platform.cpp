/*
 * Hands URLs, folders and files to the desktop, with one test hook that, once set, answers every
 * request in place of the desktop. openUrl and openFolder go through QDesktopServices. revealFile
 * asks the file manager to select a file and blocks for up to three seconds on D-Bus, while
 * revealInFileManager does the same without blocking and reports through a callback. Both fall
 * back to opening the file's parent folder. The hook is a single function-local static shared by
 * every caller, and it stays until an empty function is set.
 */
#include "ui/platform/platform.h"

#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#ifndef Q_OS_MACOS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace kivra::ui::platform {
namespace {

// A function-local static is built on first use, so setOpenHook can be called from anywhere,
// whatever the order of static initialisation.
std::function<bool(const QUrl&)>& hook()
{
    static std::function<bool(const QUrl&)> h;
    return h;
}

QUrl fileUrl(const std::filesystem::path& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

} // namespace

void setOpenHook(std::function<bool(const QUrl&)> h)
{
    hook() = std::move(h);
}

// When a hook is set, its answer is returned and QDesktopServices is never called.
bool openUrl(const QUrl& url)
{
    if (hook())
        return hook()(url);
    return QDesktopServices::openUrl(url);
}

bool openFolder(const std::filesystem::path& folder)
{
    return openUrl(fileUrl(folder));
}

// With a hook set, the hook gets the file's own URL, not its folder's.
bool revealFile(const std::filesystem::path& file)
{
    if (hook())
        return hook()(fileUrl(file));
#ifdef Q_OS_MACOS
    // startDetached reports only that `open` was launched, not that Finder showed the file.
    if (QProcess::startDetached(QStringLiteral("open"),
                                {QStringLiteral("-R"), QString::fromStdString(file.string())}))
        return true;
#else
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id; the id is sent empty.
    call << QStringList{fileUrl(file).toString()} << QString();
    // This blocks the calling thread for up to 3000 ms. A missing or hung file manager yields an
    // error reply, which falls through to opening the folder.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
#endif
    // Reached when the platform call failed; for example, /a/b/tour.kvr opens /a/b.
    return openFolder(file.parent_path());
}

void revealInFileManager(const std::filesystem::path& file, QObject* context,
                         std::function<void(const QString& error)> done)
{
    // The QPointer becomes null once context is destroyed, so finish then calls nothing.
    QPointer<QObject> guard(context);
    auto finish = [guard, done](const QString& error) {
        if (guard && done)
            done(error);
    };
    // The error_code overload makes an unreadable path count as missing instead of throwing.
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        finish(QStringLiteral("%1: the file does not exist").arg(QString::fromStdString(file.string())));
        return;
    }
    // The lambda captures file and finish by value, so it stays usable inside the D-Bus callback
    // after this function has returned.
    auto openContainingFolder = [file, finish] {
        if (openFolder(file.parent_path()))
            finish(QString());
        else
            finish(QStringLiteral("the desktop could not open the folder %1")
                       .arg(QString::fromStdString(file.parent_path().string())));
    };
    // With a hook set, done runs before this function returns.
    if (hook()) {
        finish(
            hook()(fileUrl(file))
                ? QString()
                : QStringLiteral("the desktop could not show %1").arg(QString::fromStdString(file.string())));
        return;
    }
#ifdef Q_OS_MACOS
    if (QProcess::startDetached(QStringLiteral("open"),
                                {QStringLiteral("-R"), QString::fromStdString(file.string())}))
        finish(QString());
    else
        openContainingFolder();
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus, or without a context to own the watcher, the folder is opened at
    // once.
    if (!bus.isConnected() || !context) {
        openContainingFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{fileUrl(file).toString()} << QString();
    // Answered on the event loop: a slow or missing file manager never holds up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), context);
    // The watcher is parented to context and context is the receiver, so neither the watcher nor
    // this lambda outlives context.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, finish, openContainingFolder] {
                         // deleteLater only schedules the deletion, so the watcher is still valid
                         // for the isError check below.
                         watcher->deleteLater();
                         // A reply that times out after 5000 ms also arrives as an error and leads
                         // to the folder fallback.
                         if (watcher->isError())
                             openContainingFolder();
                         else
                             finish(QString());
                     });
#endif
}

QString revealInFileManagerLabel()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("Reveal in Finder");
#elif defined(Q_OS_WIN)
    return QStringLiteral("Show in Explorer");
#else
    return QStringLiteral("Show in Files");
#endif
}

} // namespace kivra::ui::platform
