#include "ui/platform/platform.h"

#include <QDesktopServices>
#include <QProcess>
#include <QString>
#include <QStringList>
#ifndef Q_OS_MACOS
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace kivra::ui::platform {
namespace {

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

bool revealFile(const std::filesystem::path& file)
{
    if (hook())
        return hook()(fileUrl(file));
#ifdef Q_OS_MACOS
    if (QProcess::startDetached(QStringLiteral("open"),
                                {QStringLiteral("-R"), QString::fromStdString(file.string())}))
        return true;
#else
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{fileUrl(file).toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
#endif
    return openFolder(file.parent_path());
}

} // namespace kivra::ui::platform
