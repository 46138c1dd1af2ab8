/*
 * Builds the name in stages: the given or default text becomes one path component, the extension
 * is split off, and the stem is cut to the bytes the extension leaves before the two are joined
 * again. Cutting the stem alone keeps the extension intact however long the name is.
 */
#include "Features/Waveform/ClipName.h"

namespace vessa {

namespace {

QString oneComponent(QString name) {
    name = name.trimmed();
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QChar(u'\0'), QLatin1Char('_'));
    qsizetype dots = 0;
    while (dots < name.size() && name[dots] == QLatin1Char('.')) ++dots;
    // The second trim removes blanks that the dots had covered: "..  take" becomes "take".
    return name.mid(dots).trimmed();
}

// The longest prefix of `stem` (whole characters) whose UTF-8 form has at most `bytes` bytes.
QString fitBytes(const QString& stem, qsizetype bytes) {
    qsizetype used = 0, end = 0;
    while (end < stem.size()) {
        // A surrogate pair is measured and taken as one step, so the cut never leaves half a
        // character.
        const qsizetype step = (stem[end].isHighSurrogate() && end + 1 < stem.size()) ? 2 : 1;
        const qsizetype size = stem.mid(end, step).toUtf8().size();
        if (used + size > bytes) break;
        used += size;
        end += step;
    }
    return stem.left(end);
}

} // namespace

QString constructClipName(const QString& displayName, double lower, double upper, const std::optional<QString>& clipName) {
    const QString fallback = displayName + QString::asprintf("_slice_%.1f_%.1f", lower, upper);
    QString name = oneComponent(clipName ? *clipName : fallback);
    if (name.isEmpty()) name = oneComponent(fallback);
    if (name.isEmpty()) name = QString::asprintf("clip_slice_%.1f_%.1f", lower, upper);
    const bool hasExtension = name.toLower().endsWith(QStringLiteral(".wav"));
    const QString stem = hasExtension ? name.left(name.size() - 4) : name;
    const QString extension = hasExtension ? name.right(4) : QStringLiteral(".wav");
    return fitBytes(stem, 255 - 4) + extension;
}

} // namespace vessa
