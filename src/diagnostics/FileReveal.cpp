#include "diagnostics/FileReveal.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace cw {

namespace {

bool openFolder(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace

void revealFile(const QString& path, QObject* context, std::function<void(bool shown)> done, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Still answered later, as with a file manager, so callers have one order of events.
        const bool shown = openFolder(path);
        QMetaObject::invokeMethod(context, [done, shown] { done(shown); }, Qt::QueuedConnection);
        return;
    }
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"), service,
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // A file manager that is not running is not started for this: the folder opens instead.
    call.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, path, done] {
        watcher->deleteLater();
        // Shown only when the file manager says so: a message that merely left is no answer.
        if (!watcher->isError()) {
            done(true);
            return;
        }
        const QDBusError::ErrorType error = watcher->error().type();
        if (error == QDBusError::NoReply || error == QDBusError::Timeout || error == QDBusError::TimedOut) {
            done(false);
            return;
        }
        // No file manager on the bus, or it turned the request down.
        done(openFolder(path));
    });
}

} // namespace cw
