// The clip folder row on temporary trees: first choice, same folder, what moves and what stays,
// collisions, moving into itself, unwritable folders and a move across file systems.
#include "Features/Settings/ClipDirectorySetting.h"

#include "Extensions/Bookmark.h"
#include "Extensions/FileOps.h"
#include "Features/Settings/ClipFolderMover.h"

#include "../ExternalEditor/EditorTestSupport.h"

#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>
#include <QUuid>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

using namespace vessa;
using namespace vessa::test;

namespace {

// The braces are left out because a clip folder is named by the bare 36 characters. toString gives
// lower-case digits, so the upper-case form has to be asked for to test that both spellings are
// accepted.
QString uuidName(bool upper = false) {
    const QString s = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return upper ? s.toUpper() : s;
}

// Each test gets its own temporary library and a row bound to that library's settings. The row is
// declared after lib and so is destroyed first, while the settings it was built on still exist.
// Tests set up folders with folder() and clip(), pretend an earlier choice with storeClipFolder(),
// then run the row's real flow through choose().
struct ClipFixture : ::testing::Test {
    LibraryFixture lib;
    std::unique_ptr<ClipDirectorySetting> row;
    std::optional<QString> nextChoice;

    void SetUp() override {
        row = std::make_unique<ClipDirectorySetting>(*lib.settings);
        // The lambda reads nextChoice when the row asks, not when it is installed, so one chooser
        // serves several choices in the same test.
        row->setChooser([this] { return nextChoice; });
    }
    // mkpath also creates missing parents, which lets a test ask for a nested path such as
    // "A/<id>/sub" in one call.
    QString folder(const QString& name) {
        const QString path = lib.path(name);
        QDir().mkpath(path);
        return path;
    }
    // Writes both keys directly, as if the folder had been chosen earlier, without going through
    // the row or its confirmation. The bookmark result is dereferenced unchecked, so callers
    // create the folder first.
    void storeClipFolder(const QString& path) {
        lib.settings->setValue(SettingsKeys::customClipDirectoryBookmark.name, *makeBookmark(path));
        lib.settings->setValue(SettingsKeys::customClipDirectory.name, path);
    }
    // The file's content ends in the clip's own name, so a test can tell after a move that each
    // folder still holds its own data. The name is returned for use in the expectations.
    QString clip(const QString& parent, const QString& name) {
        writeFile(parent + "/" + name + "/clip.wav", "RIFF" + name.toUtf8());
        return name;
    }
    // Runs one whole choice and waits for it to finish. An answer is queued for the confirmation:
    // 0 cancels, 1 goes ahead; leave it out when no question is expected. A failed ASSERT here
    // only returns from this helper, so the calling test carries on to its own checks and cleanup.
    void choose(const QString& path, std::optional<int> answer = std::nullopt) {
        nextChoice = path;
        if (answer) lib.presenter->answers.push_back(*answer);
        ASSERT_TRUE(waitFor(row->selectNewClipFolder()));
    }
    QString storedPath() { return lib.settings->stringValue(SettingsKeys::customClipDirectory.name).value_or(QString()); }
    std::optional<QString> storedFolder() { return ClipDirectorySetting::storedClipFolder(*lib.settings); }
    // Hidden entries are listed too, so a leftover copy under a dot name would show up in the
    // comparisons. The result is sorted by name, which is why tests sort their random ids before
    // comparing.
    static QStringList entries(const QString& path) {
        return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
};

} // namespace

using ClipFolderMove = ClipFixture;

TEST_F(ClipFolderMove, FirstChoiceMovesNothingStoresBothKeysAndShowsThePath) {
    EXPECT_FALSE(row->currentClipPath());
    EXPECT_TRUE(row->revealButton()->isHidden());
    const QString a = folder("A");
    choose(a);
    // No answer was queued, and none was needed: with no earlier folder there is nothing to move
    // and so nothing to confirm.
    EXPECT_TRUE(lib.presenter->confirmations.isEmpty());
    EXPECT_EQ(storedPath(), a);
    EXPECT_EQ(storedFolder(), a);
    EXPECT_EQ(row->currentClipPath(), a);
    EXPECT_FALSE(row->revealButton()->isHidden());
    QString opened;
    row->setOpener([&](const QString& p) { opened = p; });
    row->revealButton()->click();
    EXPECT_EQ(opened, a);
}

TEST_F(ClipFolderMove, SameFolderAlsoThroughALinkChangesNothing) {
    const QString a = folder("A");
    const QString id = clip(a, uuidName());
    storeClipFolder(a);
    ASSERT_TRUE(QFile::link(a, lib.path("link-to-A")));
    for (const QString& same : {a, lib.path("link-to-A")}) {
        // A new spy for each pass starts its count at zero, so a write caused by the link cannot
        // be confused with one from the plain path.
        QSignalSpy changes(lib.settings.get(), &Settings::valueChanged);
        // The answer is 1, so the settings stay unchanged because both paths lead to the same
        // folder and not because the user cancelled. The question still comes each time, which
        // gives the two confirmations counted below.
        choose(same, 1);
        EXPECT_EQ(changes.count(), 0) << same.toStdString();
    }
    EXPECT_EQ(lib.presenter->confirmations.size(), 2);
    EXPECT_EQ(lib.presenter->confirmations.front().title, "Change Clip Folder Location?");
    EXPECT_EQ(entries(a), QStringList{id});
    EXPECT_TRUE(lib.presenter->alerts.isEmpty());
}

TEST_F(ClipFolderMove, CancelMovesAndStoresNothing) {
    const QString a = folder("A"), b = folder("B");
    const QString id = clip(a, uuidName());
    storeClipFolder(a);
    choose(b, 0);
    EXPECT_EQ(storedPath(), a);
    EXPECT_EQ(entries(a), QStringList{id});
    EXPECT_TRUE(entries(b).isEmpty());
}

TEST_F(ClipFolderMove, UuidFoldersMoveUserFilesAndDotfilesStay) {
    const QString a = folder("A"), b = folder("B");
    const QString lower = clip(a, uuidName()), upper = clip(a, uuidName(true));
    writeFile(a + "/notes.txt", "mine");
    writeFile(a + "/.hidden", "x");
    clip(a, "My Folder");
    clip(a, "." + uuidName()); // hidden, not a clip name
    storeClipFolder(a);
    choose(b, 1);
    EXPECT_TRUE(lib.presenter->alerts.isEmpty());
    // The ids are random and one is upper-case, so their order is known only after sorting them
    // the way entries() does.
    QStringList expected{lower, upper};
    expected.sort();
    EXPECT_EQ(entries(b), expected);
    for (const QString& id : expected) {
        QFile moved(b + "/" + id + "/clip.wav");
        ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
        EXPECT_EQ(moved.readAll(), "RIFF" + id.toUtf8());
    }
    // The four are notes.txt, .hidden, "My Folder" and the id with a dot in front.
    EXPECT_EQ(entries(a).size(), 4); // the old folder and what is not ours stay
    EXPECT_TRUE(QFileInfo::exists(a + "/notes.txt"));
    EXPECT_EQ(storedPath(), b);
    EXPECT_EQ(storedFolder(), b);
    EXPECT_EQ(row->currentClipPath(), b);
}

TEST_F(ClipFolderMove, AnExistingNameAtTheDestinationKeepsItsItemAndNothingIsDeleted) {
    const QString a = folder("A"), b = folder("B");
    const QString taken = clip(a, uuidName()), free = clip(a, uuidName());
    // The destination already has a folder with the first clip's name but other content. That clip
    // must be left in A, neither merged nor replaced, while the second one moves. This counts as
    // success: no alert comes and the setting changes to B.
    writeFile(b + "/" + taken + "/theirs.wav", "theirs");
    storeClipFolder(a);
    choose(b, 1);
    EXPECT_TRUE(lib.presenter->alerts.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(a + "/" + taken + "/clip.wav"));
    EXPECT_EQ(entries(b + "/" + taken), QStringList{"theirs.wav"});
    EXPECT_TRUE(QFileInfo::exists(b + "/" + free + "/clip.wav"));
    EXPECT_EQ(storedPath(), b);
}

TEST_F(ClipFolderMove, IntoItselfOrAnUnwritableFolderFailsWithTheAlertAndKeepsTheKeys) {
    const QString a = folder("A");
    const QString id = clip(a, uuidName());
    storeClipFolder(a);
    // The bookmark is kept as raw bytes so that the check after each failure also catches a
    // bookmark made anew for the same folder.
    const QByteArray bookmark = lib.settings->bytesValue(SettingsKeys::customClipDirectoryBookmark.name).value();
    // This target lies inside the very clip that would have to move, so the move would put a
    // folder into itself.
    const QString inside = folder("A/" + id + "/sub");
    const QString locked = folder("locked");
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    const bool lockedIsWritable = QFileInfo(locked).isWritable(); // root writes anywhere
    for (const QString& target : {inside, locked}) {
        if (target == locked && lockedIsWritable) continue;
        // Alerts are cleared for each target so that the count of one below belongs to this pass
        // alone.
        lib.presenter->alerts.clear();
        choose(target, 1);
        ASSERT_EQ(lib.presenter->alerts.size(), 1) << target.toStdString();
        EXPECT_EQ(lib.presenter->alerts.front().title, "Failed to Move Clip Folder");
        EXPECT_TRUE(lib.presenter->alerts.front().message.startsWith("An unexpected error occurred: "));
        EXPECT_EQ(storedPath(), a);
        EXPECT_EQ(lib.settings->bytesValue(SettingsKeys::customClipDirectoryBookmark.name), bookmark);
        EXPECT_TRUE(QFileInfo::exists(a + "/" + id + "/clip.wav"));
    }
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(ClipFolderMove, AFailureStopsTheMoveNamesTheItemAndKeepsTheKeys) {
    const QString a = folder("A"), b = folder("B");
    QStringList ids{uuidName(), uuidName(), uuidName()};
    // The test relies on clips being moved in name order. Once sorted, ids[1] is the clip of the
    // second rename, ids[0] has already moved and ids[2] has not been tried.
    ids.sort();
    for (const QString& id : ids) clip(a, id);
    storeClipFolder(a);
    // The second clip's rename fails as a full disk would.
    int calls = 0;
    FileOps::setRenameForTesting([&](const char* from, const char* to) {
        if (++calls == 2) {
            errno = ENOSPC;
            return -1;
        }
        // The other calls do a real rename. RENAME_NOREPLACE makes it fail when the target exists
        // instead of replacing it.
        return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    });
    choose(b, 1);
    // The hook captures the local counter by reference, so it has to be removed before the test
    // returns. Left in place, it would also make renames in later tests go through it.
    FileOps::setRenameForTesting({});
    ASSERT_EQ(lib.presenter->alerts.size(), 1);
    EXPECT_EQ(lib.presenter->alerts.front().title, "Failed to Move Clip Folder");
    EXPECT_TRUE(lib.presenter->alerts.front().message.contains(ids[1])) << lib.presenter->alerts.front().message.toStdString();
    // Only ids[0] had moved when ids[1] failed, so the message reports one clip.
    EXPECT_TRUE(lib.presenter->alerts.front().message.contains("1 of the clips")) << lib.presenter->alerts.front().message.toStdString();
    EXPECT_EQ(storedPath(), a);
    // Nothing lost: one moved, the rest where they were.
    EXPECT_EQ(entries(b), QStringList{ids[0]});
    EXPECT_EQ(entries(a), (QStringList{ids[1], ids[2]}));
}

// Across file systems the clips are copied first and placed together; a failure while copying
// one of them, or while renaming its copy into place, must still leave every clip whole in exactly
// one folder and no partial or hidden copy in the new one. EXDEV is injected for the renames out
// of the old folder, so this runs on one file system.
TEST_F(ClipFolderMove, AFailureMidwayAcrossFileSystemsLeavesTheSourceWholeAndNoPartialCopy) {
    enum class Fault { copy, placement };
    for (const Fault fault : {Fault::copy, Fault::placement}) {
        SCOPED_TRACE(fault == Fault::copy ? "copy fails" : "placement fails");
        // The first pass leaves a moved clip behind, so each pass works in its own pair: A1 and
        // B1, then A2 and B2.
        const QString tag = fault == Fault::copy ? "1" : "2";
        const QString a = folder("A" + tag), b = folder("B" + tag);
        QStringList ids{uuidName(), uuidName(), uuidName()};
        ids.sort();
        for (const QString& id : ids) clip(a, id);
        writeFile(a + "/" + ids[1] + "/inner/second.wav", "second");
        // A named pipe is neither a regular file nor a folder, so the copy of this clip fails. It
        // sits one level down beside second.wav, which puts the failure inside the recursion and
        // not at the clip's top level.
        if (fault == Fault::copy) { ASSERT_EQ(::mkfifo(QFile::encodeName(a + "/" + ids[1] + "/inner/pipe").constData(), 0600), 0); }
        storeClipFolder(a);
        // The hook receives file names as encoded bytes, so the comparison values are encoded as
        // well. The closing slash limits the match to entries inside the old folder.
        const QByteArray oldPrefix = QFile::encodeName(a + "/");
        const QByteArray failingTarget = QFile::encodeName(b + "/" + ids[1]);
        FileOps::setRenameForTesting([&](const char* from, const char* to) {
            if (QByteArray(from).startsWith(oldPrefix)) {
                errno = EXDEV;
                return -1;
            }
            // Only the rename that would give the copy its final name in B fails here. By then the
            // copy itself has been made, so this pass tests that the finished copy is cleaned up.
            if (fault == Fault::placement && failingTarget == to) {
                errno = ENOSPC;
                return -1;
            }
            return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
        });
        lib.presenter->alerts.clear();
        choose(b, 1);
        FileOps::setRenameForTesting({});

        ASSERT_EQ(lib.presenter->alerts.size(), 1);
        const QString message = lib.presenter->alerts.front().message;
        EXPECT_TRUE(message.contains(ids[1])) << message.toStdString();
        EXPECT_TRUE(message.contains("1 of the clips")) << message.toStdString();
        EXPECT_EQ(storedPath(), a);
        // The clip before the failure moved whole; the failed one and the one after it stayed.
        EXPECT_EQ(entries(b), QStringList{ids[0]});
        EXPECT_EQ(entries(b + "/" + ids[0]), QStringList{"clip.wav"});
        EXPECT_EQ(entries(a), (QStringList{ids[1], ids[2]}));
        // The failed clip still has both of its entries, so its original was not emptied before
        // the copy was in place.
        EXPECT_EQ(entries(a + "/" + ids[1]), (QStringList{"clip.wav", "inner"}));
        QFile second(a + "/" + ids[1] + "/inner/second.wav");
        ASSERT_TRUE(second.open(QIODevice::ReadOnly));
        EXPECT_EQ(second.readAll(), "second");
        EXPECT_EQ(entries(a + "/" + ids[2]), QStringList{"clip.wav"});
    }
}

TEST_F(ClipFolderMove, AcrossFileSystemsFromDevShm) {
    // Different st_dev values mean different file systems. Only then does a rename between the two
    // folders fail with a genuine EXDEV, without the hook used above.
    struct stat shm{}, tmp{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(lib.dir.path()).constData(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "/dev/shm is missing or on the same file system as the temporary folder";
    QTemporaryDir shmDir(QStringLiteral("/dev/shm/vessa-clips-XXXXXX"));
    ASSERT_TRUE(shmDir.isValid());

    const QString b = folder("B");
    const QString id = clip(shmDir.path(), uuidName());
    writeFile(shmDir.path() + "/" + id + "/second.wav", "2");
    storeClipFolder(shmDir.path());
    choose(b, 1);
    EXPECT_TRUE(lib.presenter->alerts.isEmpty()) << lib.presenter->titles().join(",").toStdString();
    EXPECT_EQ(entries(b + "/" + id), (QStringList{"clip.wav", "second.wav"}));
    // After the copies are in place the originals are removed, so a move across file systems ends
    // in the same state as a plain rename.
    EXPECT_TRUE(entries(shmDir.path()).isEmpty());
    EXPECT_EQ(storedPath(), b);
}

TEST_F(ClipFolderMove, OnlyUuidNamedFoldersCountAsClips) {
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    EXPECT_TRUE(ClipFolderMover::isClipFolderName(id));
    EXPECT_TRUE(ClipFolderMover::isClipFolderName(id.toUpper()));
    // Each name misses the form in one way: braces added, one character too many, a leading dot,
    // 35 characters instead of 36, an ordinary word, and no name at all.
    for (const QString& no : {"{" + id + "}", id + "x", "." + id, id.left(35), QString("notes"), QString()})
        EXPECT_FALSE(ClipFolderMover::isClipFolderName(no)) << no.toStdString();
}
