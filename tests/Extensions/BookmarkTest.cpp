/*
 * Checks that a bookmark made for a file or folder leads back to it after renames and moves, and
 * that damaged bytes lead nowhere. The tests take the bytes while the item exists, change the
 * disk, then ask resolveBookmark for a path and a state of fresh, stale or identityChanged.
 * bookmarkedPath is tested as the reader that needs no disk. The last test adds the database:
 * resolveRegularURL answers at once, while the folder rows are rewritten later from the event
 * loop, so events must be pumped before the rows are read.
 */
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include "DataModels/Folder.h"
#include "DataModels/FolderBookmarks.h"
#include "Extensions/Bookmark.h"
#include "tests/Services/Database/TestDatabase.h"

using namespace vessa;

namespace {

class Bookmark : public vessa::test::LibraryTest {
protected:
    // Creates missing parents too, so a test can name a deep path in one call.
    QString makeDir(const QString& relative) {
        const QString path = pathOf(relative);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
    // The item must exist on disk, because makeBookmark gives nothing for a missing path. EXPECT
    // is used since a gtest ASSERT cannot return from a function with a result; a failure yields
    // empty bytes, which resolve to nothing.
    static QByteArray bookmarkOf(const QString& path) {
        auto bytes = makeBookmark(path);
        EXPECT_TRUE(bytes) << path.toStdString();
        return bytes.value_or(QByteArray());
    }
    // A failing ASSERT here leaves only this helper, not the test that called it.
    static void rename(const QString& from, const QString& to) { ASSERT_TRUE(QDir().rename(from, to)); }
};

// Pumps the event loop until `done` holds or two seconds pass.
template <typename F>
bool waitFor(F done) {
    // Each round handles events for at most about 10 ms, so the condition is looked at often
    // within the two seconds.
    QDeadlineTimer deadline(2000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so a condition met by the very last round of events still counts.
    return done();
}

} // namespace

TEST_F(Bookmark, ResolvesFreshAtItsPath) {
    const QString dir = makeDir("Library/Drums");
    const auto resolved = resolveBookmark(bookmarkOf(dir));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, dir);
    EXPECT_EQ(resolved->state, BookmarkState::fresh);
    // Relative and untidy paths are stored absolute and clean.
    QFile file(pathOf("Library/Drums/kick.wav"));
    // Opening for writing creates the empty file, which has to exist before it can be bookmarked.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(resolveBookmark(bookmarkOf(dir + "/../Drums/./kick.wav"))->path, dir + "/kick.wav");
}

// Each case bookmarks one folder, renames it or a folder above it, and expects either the new path
// marked stale or nothing.
TEST_F(Bookmark, FindsAMovedItemNearbyAndReportsItStale) {
    struct Case {
        const char* made;
        const char* movedFrom;
        const char* movedTo;
        const char* expected; // "" when it is too far away to be found
    };
    // The search has a limited reach. A renamed sibling, a renamed parent and a move one folder
    // down (Library/Sub/Drums) are found; three folders down (Library/One/Two/Three/Drums) or a
    // whole Library moved elsewhere is not. Each case has its own top folder, a to e, so the trees
    // do not mix.
    const Case cases[] = {
        {"a/Library/Drums", "a/Library/Drums", "a/Library/Drums (old)", "a/Library/Drums (old)"},
        {"b/Library/Drums/Kicks", "b/Library/Drums", "b/Library/Percussion", "b/Library/Percussion/Kicks"},
        {"c/Library/Drums", "c/Library/Drums", "c/Library/Sub/Drums", "c/Library/Sub/Drums"},
        {"d/Library/Drums", "d/Library/Drums", "d/Library/One/Two/Three/Drums", ""},
        {"e/Library/Drums", "e/Library", "far/away/Library", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.made);
        const QByteArray bytes = bookmarkOf(makeDir(c.made));
        // A rename does not create the parents of its target, so "c/Library/Sub" has to be there
        // first.
        QDir().mkpath(QFileInfo(pathOf(c.movedTo)).path());
        rename(pathOf(c.movedFrom), pathOf(c.movedTo));
        const auto resolved = resolveBookmark(bytes);
        if (*c.expected == 0) {
            EXPECT_FALSE(resolved);
            continue;
        }
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->path, pathOf(c.expected));
        EXPECT_EQ(resolved->state, BookmarkState::stale);
    }
}

// When the stored path is occupied by a different item, that path wins over a search: the original
// still exists next door as Samples-moved, yet the result is the old path with identityChanged.
TEST_F(Bookmark, AnotherItemAtThePathIsReportedNotReplaced) {
    const QString dir = makeDir("Volume/Samples");
    const QByteArray bytes = bookmarkOf(dir);
    // An empty folder takes the place (the mount point of an unplugged disk looks like this).
    makeDir("Volume/Replacement");
    // Both folders exist at the same time before the swap, so they are sure to have different
    // inode numbers. Deleting and recreating one folder could give the same number again.
    rename(dir, pathOf("Volume/Samples-moved"));
    rename(pathOf("Volume/Replacement"), dir);
    const auto resolved = resolveBookmark(bytes);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, dir);
    EXPECT_EQ(resolved->state, BookmarkState::identityChanged);
}

// Inode numbers are reused: a deleted folder's number may come back as a new file beside it
// (the test database's own "-shm" file once did). Only an item of the same kind and birth time
// counts as the bookmarked one.
TEST_F(Bookmark, AReusedInodeNumberIsNotTakenForTheItem) {
    makeDir("Lib");
    QFile file(pathOf("Lib/old.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray bytes = bookmarkOf(pathOf("Lib/old.wav"));
    rename(pathOf("Lib/old.wav"), pathOf("Lib/new.wav"));
    // Shows first that the untouched bytes do find the renamed file, so the refusals below come
    // from the altered fields and not from the search.
    ASSERT_TRUE(resolveBookmark(bytes));
    EXPECT_EQ(resolveBookmark(bytes)->path, pathOf("Lib/new.wav"));

    const qsizetype origin = bytes.size() - 16; // kind (4), birth seconds (8), nanoseconds (4)
    QByteArray asFolder = bytes;
    const quint32 directoryKind = S_IFDIR;
    // Writes the kind with its lowest byte first: S_IFDIR is 0x4000, so the four bytes become 00
    // 40 00 00.
    for (int i = 0; i < 4; ++i) asFolder[origin + i] = static_cast<char>((directoryKind >> (8 * i)) & 0xff);
    EXPECT_FALSE(resolveBookmark(asFolder));
    QByteArray bornLater = bytes;
    // Flips a single bit of the birth seconds; kind, path and nanoseconds stay as they were.
    bornLater[origin + 4] = static_cast<char>(bornLater[origin + 4] ^ 0x01);
    EXPECT_FALSE(resolveBookmark(bornLater));
    // At its own path, another item of the same number is reported, never taken as fresh.
    rename(pathOf("Lib/new.wav"), pathOf("Lib/old.wav"));
    EXPECT_EQ(resolveBookmark(bornLater)->state, BookmarkState::identityChanged);
    EXPECT_EQ(resolveBookmark(bytes)->state, BookmarkState::fresh);
}

// bookmarkedPath works from the bytes alone, so it still names a folder whose whole drive has been
// removed.
TEST_F(Bookmark, ThePathItWasMadeForIsReadWithoutTheDisk) {
    const QString dir = makeDir("Drive/Foley");
    const QByteArray bytes = bookmarkOf(dir);
    ASSERT_TRUE(QDir(pathOf("Drive")).removeRecursively());
    EXPECT_FALSE(resolveBookmark(bytes)) << "the drive is gone";
    EXPECT_EQ(bookmarkedPath(bytes), dir) << "where it will be again";
    // The path comes before the 16 bytes of kind and birth time, so it is complete here; the
    // bookmark is still refused because its end is cut off.
    EXPECT_FALSE(bookmarkedPath(bytes.left(bytes.size() - 1)));
    EXPECT_FALSE(bookmarkedPath(QByteArray("junk")));
}

// Offsets used below: the version is at 4, the path length starts at 5 and the path itself at 9.
// Each damaged copy changes one byte of a good bookmark, so only one rule is broken at a time.
TEST_F(Bookmark, MalformedBytesResolveToNothing) {
    const QByteArray good = bookmarkOf(makeDir("Good"));
    // Every truncation of a good bookmark, then hand-made damage.
    for (qsizetype size = 0; size < good.size(); ++size) EXPECT_FALSE(resolveBookmark(good.left(size))) << size;
    QByteArray withNul = good;
    withNul[9] = '\0'; // the first byte of the path
    QByteArray relative = good;
    // Overwrites the leading slash, which makes the stored path relative.
    relative[9] = 'x';
    QByteArray newerVersion = good;
    newerVersion[4] = 3;
    QByteArray longerLength = good;
    longerLength[5] = static_cast<char>(longerLength[5] + 1);
    QByteArray badUtf8 = good;
    // The byte 0xff never occurs in valid UTF-8.
    badUtf8[10] = static_cast<char>(0xff);
    const QByteArray cases[] = {
        QByteArray(),
        good + "x",
        withNul,
        relative,
        newerVersion,
        longerLength,
        badUtf8,
        QByteArray("book\0\0\0\0mark", 12), // a store-edition bookmark of an imported library
        QByteArray(64, '\xff'),
    };
    // The hex dump tells which case failed, as the bytes are not printable.
    for (const auto& bytes : cases) EXPECT_FALSE(resolveBookmark(bytes)) << bytes.toHex().toStdString();
    EXPECT_FALSE(makeBookmark(pathOf("does-not-exist")));
    EXPECT_FALSE(makeBookmark(QString()));
}

// Two rows share one bookmark and a third has another. After the rename, a single repair must
// update both matching rows, leave the third alone and call the hook once.
TEST_F(Bookmark, StaleFolderRowsAreRepairedOnceAndTheHookRuns) {
    auto manager = vessa::test::openLibrary(databasePath());
    ASSERT_TRUE(manager);
    auto& pool = manager->dbPool();
    int hookCalls = 0;
    setFolderRepairHook([&] { ++hookCalls; });

    const QString drums = makeDir("Library/Drums");
    const QString keys = makeDir("Library/Keys");
    const QByteArray stale = bookmarkOf(drums);
    const QByteArray other = bookmarkOf(keys);
    vessa::test::expectValue(pool.write([&](Connection& db) {
        for (const auto& bookmark : {stale, stale, other}) {
            // The three rows all start with the name "Drums", even the one for Keys, so a changed
            // name shows exactly which rows were rewritten.
            Folder folder{std::nullopt, std::nullopt, "Drums", FolderType::local, std::nullopt, bookmark, 0, std::nullopt, false};
            FolderTable::insert(db, folder);
        }
    }));

    // A fresh bookmark changes nothing and calls nothing.
    EXPECT_EQ(resolveRegularURL(other, pool), keys);
    EXPECT_EQ(resolveRegularURL(QByteArray("not a bookmark"), pool), std::nullopt);
    // Lets a wrongly queued repair run now; its hook call would raise the final count above 1.
    QCoreApplication::processEvents();

    const QString renamed = pathOf("Library/Drum Loops");
    rename(drums, renamed);
    EXPECT_EQ(resolveRegularURL(stale, pool), renamed); // at once, before the repair is written
    ASSERT_TRUE(waitFor([&] { return hookCalls > 0; }));
    // Keeps pumping after the first call, because a second repair for the duplicate row would only
    // show up later.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(hookCalls, 1);

    const auto folders = vessa::test::expectValue(pool.read([](Connection& db) { return FolderTable::fetchAll(db); }));
    ASSERT_EQ(folders.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(folders[i].name, QStringLiteral("Drum Loops"));
        // The stored bytes must be a new bookmark: the old ones would still resolve to this path,
        // but as stale.
        const auto now = resolveBookmark(*folders[i].bookmarkData);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->state, BookmarkState::fresh);
        EXPECT_EQ(now->path, renamed);
    }
    EXPECT_EQ(folders[2].name, QStringLiteral("Drums"));
    EXPECT_EQ(folders[2].bookmarkData, other);

    // Something else at the stored path: the path comes back, the rows stay.
    makeDir("Library/New Keys");
    rename(keys, pathOf("Library/Keys old"));
    rename(pathOf("Library/New Keys"), keys);
    EXPECT_EQ(resolveRegularURL(other, pool), keys);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(hookCalls, 1);
    // The hook holds a reference to the local hookCalls, so it must be cleared before the test
    // returns.
    setFolderRepairHook({});
}
