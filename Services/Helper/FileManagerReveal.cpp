/*
 * Reveals a path through a replaceable function when one is set; otherwise it asks the file
 * manager over the session bus and opens the parent folder if that call does not succeed.
 */
#include "Services/Helper/FileManagerReveal.h"

#include "Extensions/Diagnostics.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace vessa::FileManagerReveal {

namespace {
Revealer& installed() {
    static Revealer revealer;
    return revealer;
}
} // namespace

void setRevealer(Revealer revealer) { installed() = std::move(revealer); }

bool showItemsOverDBus(const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, left empty here. Full encoding keeps spaces
    // and non-ASCII characters valid in the URI.
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // Blocks the calling thread for up to 3000 ms; a timeout comes back as an error message, so
    // reveal() goes on to the folder.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void openContainingFolder(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        diag::warning("Could not open the folder of " + path.toStdString());
}

void reveal(const QString& path) {
    if (path.isEmpty()) return;
    if (const Revealer& revealer = installed()) return revealer(path);
    if (!showItemsOverDBus(path)) openContainingFolder(path);
}

} // namespace vessa::FileManagerReveal
