/*
 * Finds the clip folders inside one folder and moves them into another. Both check and moveClips
 * go through checkAgainst, so a move is refused by the same rules as a check alone. moveClips
 * lists the clips, checks the target, sets aside names that are taken, and hands the rest over as
 * one batch; until that batch starts, nothing on disk has changed.
 */
#include "Features/Settings/ClipFolderMover.h"

#include "Extensions/Diagnostics.h"
#include "Extensions/FileOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

namespace vessa::ClipFolderMover {

namespace {
// A symbolic link is left out even when its name is a UUID, so what it points to stays untouched.
QStringList clipNames(const QString& folder) {
    QStringList out;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name))
        if (isClipFolderName(name)) out << name;
    return out;
}
VessaError failure(const QString& text) { return VessaError::io(text.toStdString()); }
} // namespace

bool isClipFolderName(const QString& name) {
    // Built on the first call and then reused; the initialization is thread safe, which matters
    // because moves run on a worker.
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    return pattern.match(name).hasMatch();
}

bool sameFolder(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    // A missing path has an empty canonical path, so without the first test two missing folders
    // would count as the same.
    return !ca.isEmpty() && ca == cb;
}

namespace {
// Takes the list from the caller, so that moveClips checks exactly the clips it goes on to move.
Result<void> checkAgainst(const QStringList& clips, const QString& oldFolder, const QString& newFolder) {
    const QFileInfo target(newFolder);
    if (!target.isDir()) return std::unexpected(failure(QStringLiteral("The folder %1 does not exist.").arg(newFolder)));
    if (!target.isWritable()) return std::unexpected(failure(QStringLiteral("The folder %1 cannot be written to.").arg(newFolder)));
    const QString canonicalNew = target.canonicalFilePath();
    const QString canonicalOld = QFileInfo(oldFolder).canonicalFilePath();
    // An old folder that is empty or does not exist has no clips the new one could lie in.
    if (canonicalOld.isEmpty()) return {};
    for (const QString& name : clips) {
        const QString clip = canonicalOld + u'/' + name;
        // The added slash limits the match to real descendants: for clip /c/A, /c/A/in is refused
        // but /c/AB is not.
        if (canonicalNew == clip || canonicalNew.startsWith(clip + u'/'))
            return std::unexpected(failure(QStringLiteral("The new folder lies inside the clip %1, which cannot be moved into itself.").arg(name)));
    }
    return {};
}
} // namespace

Result<void> check(const QString& oldFolder, const QString& newFolder) {
    // QDir reads an empty path as the current directory, so an empty old folder must not be
    // listed.
    return checkAgainst(oldFolder.isEmpty() ? QStringList() : clipNames(oldFolder), oldFolder, newFolder);
}

Result<Outcome> moveClips(const QString& oldFolder, const QString& newFolder) {
    const QStringList clips = clipNames(oldFolder);
    if (auto ok = checkAgainst(clips, oldFolder, newFolder); !ok) return std::unexpected(ok.error());
    Outcome outcome;
    const QString targetPrefix = newFolder + u'/', sourcePrefix = oldFolder + u'/';
    std::vector<std::pair<QString, QString>> moves;
    QStringList names;
    for (const QString& name : clips) {
        const QString destination = targetPrefix + name;
        struct stat taken {};
        // lstat does not follow links, so even a dangling link at the destination counts as taken.
        if (::lstat(QFile::encodeName(destination).constData(), &taken) == 0) {
            diag::warning(QStringLiteral("Clip %1 stays in %2: the new folder already holds that name").arg(name, oldFolder).toStdString());
            outcome.keptBecauseTaken << name;
            continue;
        }
        moves.emplace_back(sourcePrefix + name, destination);
        // Stays parallel to moves, so a position in one is valid in the other.
        names << name;
    }
    // One batch, so that a move across file systems flushes the copies to disk once, not per clip.
    const auto moved = FileOps::moveDirectories(moves);
    outcome.moved = int(moved.moved);
    if (moved.error) {
        // The batch stops at the first failure, so the moved count is also the index of the failed
        // clip: after 2 moves, names[2] is the third.
        return std::unexpected(failure(QStringLiteral("The clip %1 could not be moved (%2 of the clips were already moved): %3")
                                           .arg(names[qsizetype(moved.moved)])
                                           .arg(outcome.moved)
                                           .arg(QString::fromStdString(moved.error->description()))));
    }
    return outcome;
}

} // namespace vessa::ClipFolderMover
