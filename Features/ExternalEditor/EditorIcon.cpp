/*
 * Turns an application's icon into PNG bytes for storage and turns stored bytes back into an icon.
 * pngData() tries the named icon first and the file's own icon second, both through encode(),
 * which reports nothing at the first step that yields no pixels.
 */
#include "Features/ExternalEditor/EditorIcon.h"

#include "DesignSystem/Symbols.h"

#include <QBuffer>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPixmap>

namespace vessa::EditorIcon {

namespace {
std::optional<QByteArray> encode(const QIcon& icon) {
    if (icon.isNull()) return std::nullopt;
    const QPixmap pixmap = icon.pixmap(kSize, kSize);
    if (pixmap.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Drawn at exactly 16 × 16 whatever sizes the icon offers.
    if (!pixmap.scaled(kSize, kSize, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(&buffer, "PNG")) return std::nullopt;
    return bytes;
}
} // namespace

std::optional<QByteArray> pngData(const QString& appPath, const QString& iconName) {
    if (!iconName.isEmpty()) {
        const QIcon named = QFileInfo(iconName).isAbsolute() ? QIcon(iconName) : QIcon::fromTheme(iconName);
        // A name the theme lacks gives a null icon, and an image path that cannot be read gives
        // one without pixels. Either way encode() returns none and the file's icon is tried next.
        if (auto png = encode(named)) return png;
    }
    return encode(QFileIconProvider().icon(QFileInfo(appPath)));
}

QIcon icon(const std::optional<QByteArray>& png) {
    if (png) {
        QPixmap pixmap;
        if (pixmap.loadFromData(*png, "PNG")) return QIcon(pixmap);
    }
    return Symbols::icon(QStringLiteral("app"));
}

} // namespace vessa::EditorIcon
