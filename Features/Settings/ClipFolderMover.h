// Moving the clip folder's clips into a newly chosen folder. Only what the app itself made
// moves: the direct subfolders named by a UUID (either case). Hidden and other items stay, and
// nothing at the destination is ever deleted: a name that exists there keeps its item in the old
// folder. Runs on any thread; it touches no settings.
#pragma once

#include "Extensions/VessaError.h"

#include <QString>
#include <QStringList>

namespace vessa::ClipFolderMover {

struct Outcome {
    int moved = 0;
    QStringList keptBecauseTaken; // names that exist in the new folder, left in the old one
};

// True for "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" in hexadecimal digits of either case.
bool isClipFolderName(const QString& name);

// Whether two paths name one folder (canonical paths; false when either does not exist).
bool sameFolder(const QString& a, const QString& b);

// Checks that clips can go from `oldFolder` into `newFolder`: the new folder exists, is writable
// and is not inside one of the clips that would move (which cannot move into itself).
Result<void> check(const QString& oldFolder, const QString& newFolder);

// Moves the clips, in name order. The first failure stops the move: its error names the item
// and how many were already moved, which stay in the new folder.
Result<Outcome> moveClips(const QString& oldFolder, const QString& newFolder);

} // namespace vessa::ClipFolderMover
