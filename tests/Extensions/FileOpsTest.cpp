/*
 * Checks moving and copying of files and folders on a real temporary folder: nothing existing is
 * overwritten, a failed transfer leaves neither a partial file nor a temporary, and a source goes
 * only after a successful move. Copies are written under a hidden ".vessa-transfer-" name and then
 * renamed into place. Failures that are hard to provoke are injected by replacing the rename,
 * link, clone and kernel copy calls. These replacements are shared state, set before the operation
 * under test and reset after each test.
 */
#include <cerrno>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <vector>
#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "Extensions/FileOps.h"

namespace vessa::test {
namespace {

// The fixture's name hides vessa::FileOps inside this namespace, which is why the tests write the
// qualified name for the code under test.
class FileOps : public ::testing::Test {
protected:
    // gtest runs this even after a failed ASSERT, so a replacement that refers to a test's local
    // variables is not left behind for the next test.
    void TearDown() override {
        vessa::FileOps::setRenameForTesting({});
        vessa::FileOps::setCopyCallsForTesting({});
    }
    QString make(const QString& path, const QByteArray& content) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    // The marker "<missing>" keeps a file that cannot be opened apart from an empty one.
    static QByteArray contentOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // No temporary of ours is left in the folder.
    static bool noTemporaries(const QString& directory) {
        // The names begin with a dot, so without QDir::Hidden the list would be empty whatever is
        // in the folder.
        return QDir(directory).entryList({".vessa-transfer-*"}, QDir::Hidden | QDir::Files).isEmpty();
    }
    QString in(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(FileOps, MoveAndCopyTransferTheBytes) {
    QDir().mkpath(in("dest"));
    const QString a = make(in("a.wav"), "alpha");
    ASSERT_TRUE(vessa::FileOps::moveFile(a, in("dest/a.wav")));
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(contentOf(in("dest/a.wav")), "alpha");
    // Three MiB, so the copy is checked on more than a few bytes.
    const QString b = make(in("b.wav"), QByteArray(3 << 20, 'b'));
    ASSERT_TRUE(vessa::FileOps::copyFile(b, in("dest/b.wav")));
    EXPECT_EQ(contentOf(b), contentOf(in("dest/b.wav")));
    EXPECT_TRUE(noTemporaries(in("dest")));
}

// Both operations must refuse the taken name and say so, leaving source and destination as they
// were.
TEST_F(FileOps, AnExistingDestinationStaysByteIdentical) {
    QDir().mkpath(in("dest"));
    make(in("dest/same.wav"), "precious");
    const QString source = make(in("same.wav"), "intruder");
    for (bool copy : {false, true}) {
        const auto result = copy ? vessa::FileOps::copyFile(source, in("dest/same.wav"))
                                 : vessa::FileOps::moveFile(source, in("dest/same.wav"));
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().description().find("exists"), std::string::npos) << result.error().description();
        EXPECT_EQ(contentOf(in("dest/same.wav")), "precious");
        EXPECT_EQ(contentOf(source), "intruder");
    }
    // Onto its own place.
    EXPECT_FALSE(vessa::FileOps::moveFile(source, source));
    EXPECT_EQ(contentOf(source), "intruder");
    EXPECT_TRUE(noTemporaries(in("dest")));
}

// /dev/shm is normally a memory file system of its own, so a plain rename from there fails and the
// move has to copy. Where both folders share a device the test passes by way of the rename.
TEST_F(FileOps, ACrossDeviceMoveCopiesThenUnlinks) {
    QTemporaryDir shm(QStringLiteral("/dev/shm/vessa-fileops-XXXXXX"));
    ASSERT_TRUE(shm.isValid());
    const QString source = make(shm.filePath("x.wav"), QByteArray(1 << 20, 'x'));
    ASSERT_TRUE(vessa::FileOps::moveFile(source, in("x.wav")));
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(contentOf(in("x.wav")), QByteArray(1 << 20, 'x'));
    EXPECT_TRUE(noTemporaries(dir.path()));
}

TEST_F(FileOps, AFailedPlacementLeavesNoPartialFile) {
    const QString source = make(in("s.wav"), "source bytes");
    QDir().mkpath(in("dest"));
    int calls = 0;
    // The first rename (the move) crosses devices; the rename of the finished copy fails.
    vessa::FileOps::setRenameForTesting([&](const char*, const char*) {
        // The first call reports EXDEV, which sends the move into its copying path; the second
        // reports ENOSPC for the finished temporary.
        errno = ++calls == 1 ? EXDEV : ENOSPC;
        return -1;
    });
    const auto result = vessa::FileOps::moveFile(source, in("dest/s.wav"));
    ASSERT_FALSE(result);
    // Exactly two calls show that the copy was really made and that its placement was tried once.
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(QFile::exists(in("dest/s.wav")));
    EXPECT_TRUE(noTemporaries(in("dest")));
    EXPECT_EQ(contentOf(source), "source bytes");
}

TEST_F(FileOps, OnlyRegularFilesAreTransferred) {
    QDir().mkpath(in("dest"));
    // A blocking open of a FIFO waits for a writer, and there is none here, so a transfer that
    // simply opened its source would hang instead of failing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(in("p.wav")).constData(), 0644), 0);
    QDir().mkpath(in("folder.wav"));
    for (const QString& name : {QStringLiteral("p.wav"), QStringLiteral("folder.wav")})
        for (bool copy : {false, true}) {
            SCOPED_TRACE(name.toStdString() + (copy ? " copy" : " move"));
            const auto result = copy ? vessa::FileOps::copyFile(in(name), in("dest/" + name))
                                     : vessa::FileOps::moveFile(in(name), in("dest/" + name));
            ASSERT_FALSE(result);
            EXPECT_TRUE(result.error().is(VessaError::Kind::notRegularFile));
            EXPECT_FALSE(QFileInfo::exists(in("dest/" + name)));
        }
    EXPECT_TRUE(noTemporaries(in("dest")));
    // A symlink counts as its target: the bytes arrive, the link goes, the target stays.
    const QString target = make(in("target.wav"), "linked");
    ASSERT_TRUE(QFile::link(target, in("link.wav")));
    ASSERT_TRUE(vessa::FileOps::moveFile(in("link.wav"), in("dest/link.wav")));
    // A rename of the link itself would also make the content check below pass, so this line is
    // what proves that the bytes were copied.
    EXPECT_FALSE(QFileInfo(in("dest/link.wav")).isSymLink());
    EXPECT_EQ(contentOf(in("dest/link.wav")), "linked");
    // exists() follows links, so only isSymLink() tells whether the link itself is gone.
    EXPECT_FALSE(QFileInfo(in("link.wav")).isSymLink());
    EXPECT_EQ(contentOf(target), "linked");
}

TEST_F(FileOps, MissingSourcesFoldersAndOverlongNamesFail) {
    const QString source = make(in("s.wav"), "s");
    EXPECT_FALSE(vessa::FileOps::moveFile(in("vanished.wav"), in("v.wav")));
    EXPECT_FALSE(vessa::FileOps::copyFile(source, in("no/such/folder/s.wav")));
    EXPECT_FALSE(vessa::FileOps::moveFile(source, in("no/such/folder/s.wav")));
    // With its ending the name has 304 characters, beyond the 255 bytes that common Linux file
    // systems allow.
    const QString longName = QString(300, u'n') + ".wav";
    EXPECT_FALSE(vessa::FileOps::copyFile(source, in(longName)));
    EXPECT_FALSE(vessa::FileOps::moveFile(source, in(longName)));
    EXPECT_EQ(contentOf(source), "s");
    EXPECT_TRUE(noTemporaries(dir.path()));
}

// The refusal has to hold by each route a rename can take, also where the kernel cannot check and
// rename in one step.
TEST_F(FileOps, RenamingOntoAnExistingNameLeavesItByteIdentical) {
    make(in("take.wav"), "new");
    make(in("keep.wav"), "kept bytes");
    QDir().mkpath(in("Drums/inner"));
    make(in("Drums/inner/hit.wav"), "hit");
    QDir().mkpath(in("Empty"));
    // The real kernel call, then file systems without RENAME_NOREPLACE (with and without links).
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        // Mode 0 keeps the real calls. Mode 1 makes the rename fail with EINVAL, as for an
        // unsupported flag, and leaves links usable. Mode 2 makes links fail with EPERM as well.
        if (mode > 0)
            vessa::FileOps::setRenameForTesting([](const char*, const char*) { errno = EINVAL; return -1; },
                                                mode == 2 ? std::function<int(const char*, const char*)>(
                                                                [](const char*, const char*) { errno = EPERM; return -1; })
                                                          : std::function<int(const char*, const char*)>());
        const auto file = vessa::FileOps::moveFile(in("take.wav"), in("keep.wav"));
        ASSERT_FALSE(file);
        EXPECT_NE(file.error().description().find("exists"), std::string::npos) << file.error().description();
        EXPECT_EQ(contentOf(in("keep.wav")), "kept bytes");
        EXPECT_EQ(contentOf(in("take.wav")), "new");
        // Not even an empty directory is replaced by a folder rename.
        const auto folder = vessa::FileOps::moveDirectory(in("Drums"), in("Empty"));
        ASSERT_FALSE(folder);
        EXPECT_EQ(contentOf(in("Drums/inner/hit.wav")), "hit");
        // A plain POSIX rename replaces an empty folder without an error, so an empty destination
        // is the one that could get lost unnoticed.
        EXPECT_TRUE(QDir(in("Empty")).isEmpty());
    }
}

// The counterpart of the test above: with a free destination, both fallbacks must still complete
// the move.
TEST_F(FileOps, WithoutTheNoReplaceFlagFilesAndFoldersStillMove) {
    struct Case {
        const char* name;
        bool linksWork;
    };
    for (const Case c : {Case{"links", true}, Case{"no links", false}}) {
        SCOPED_TRACE(c.name);
        int links = 0;
        vessa::FileOps::setRenameForTesting([](const char*, const char*) { errno = EINVAL; return -1; },
                                            [&](const char* from, const char* to) {
                                                // Counted in both cases, so the check below shows
                                                // that a link was tried even where it then fails.
                                                ++links;
                                                if (c.linksWork) return ::link(from, to);
                                                errno = EPERM;
                                                return -1;
                                            });
        const QString source = make(in("a.wav"), "alpha");
        ASSERT_TRUE(vessa::FileOps::moveFile(source, in("b.wav")));
        EXPECT_FALSE(QFile::exists(source));
        EXPECT_EQ(contentOf(in("b.wav")), "alpha");
        // Read before the folder is moved, so the count covers the file move alone.
        EXPECT_EQ(links, 1);
        QDir().mkpath(in("Old"));
        make(in("Old/x.wav"), "x");
        ASSERT_TRUE(vessa::FileOps::moveDirectory(in("Old"), in("New")));
        EXPECT_EQ(contentOf(in("New/x.wav")), "x");
        EXPECT_FALSE(QFileInfo::exists(in("Old")));
        // Frees both names for the second case, which would otherwise be refused because its
        // destinations exist.
        ASSERT_TRUE(QFile::remove(in("b.wav")));
        ASSERT_TRUE(QDir(in("New")).removeRecursively());
    }
}

// Runs a copy and a cross-device move against a limit that stops the 4 MiB file after its first
// MiB; neither may leave anything in the destination folder.
TEST_F(FileOps, ACopyFailingMidwayLeavesNoFileUnderEitherName) {
    QDir().mkpath(in("dest"));
    const QByteArray bytes(4 << 20, 'q');
    const QString source = make(in("big.wav"), bytes);
    // A file-size limit stands for a disk that fills up during the copy: writes past 1 MiB fail.
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
    // the write fails with EFBIG and the code can handle it.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = previous;
    // Only the soft limit is lowered, so the process may raise it again without special rights.
    limited.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto copied = vessa::FileOps::copyFile(source, in("dest/big.wav"));
    // Across file systems a move copies too, and must keep its source.
    vessa::FileOps::setRenameForTesting([](const char*, const char*) { errno = EXDEV; return -1; });
    const auto moved = vessa::FileOps::moveFile(source, in("dest/big.wav"));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // Limit and signal handler are put back before any result is checked, because a failed ASSERT
    // returns at once and would leave them in force for later tests.
    std::signal(SIGXFSZ, oldHandler);
    for (const auto* result : {&copied, &moved}) {
        ASSERT_FALSE(*result);
        // The error has to name the file, since a user moving many files must be able to tell
        // which one failed.
        EXPECT_NE(result->error().description().find("big.wav"), std::string::npos) << result->error().description();
    }
    EXPECT_FALSE(QFile::exists(in("dest/big.wav")));
    EXPECT_TRUE(noTemporaries(in("dest")));
    EXPECT_EQ(contentOf(source), bytes);
}

// Bytes that differ from offset to offset, so a copy that repeats, skips or reorders a piece shows.
QByteArray patterned(int size) {
    QByteArray bytes(size, '\0');
    // The first term repeats every 256 bytes; the second shifts the pattern by one every 4099
    // bytes, so that equal-looking blocks differ. Byte 1 is 7, byte 256 is 0 again, and byte 4099
    // is 22 where the first term alone gives 21.
    for (int i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 4099) & 0xff);
    return bytes;
}

// Stands for copy_file_range copying at most `limit` bytes per call.
ssize_t copySome(int from, int to, size_t limit) { return ::copy_file_range(from, nullptr, to, nullptr, limit, 0); }

// A kernel copy that copies `bytes` a call for `calls` calls, then fails with `code`.
std::function<ssize_t(int, int, size_t)> copiesThenFails(int calls, size_t bytes, int code) {
    // The count lives behind a shared pointer because the lambda's own captures are constant and
    // std::function may be copied; all copies then count together.
    auto made = std::make_shared<int>(0);
    return [=](int from, int to, size_t) -> ssize_t {
        // With calls set to 0 the very first call fails, which stands for a kernel copy that is
        // not available at all.
        if (++*made <= calls) return copySome(from, to, bytes);
        errno = code;
        return -1;
    };
}

// A clone (or any call of that shape) that fails with `code`.
std::function<int(int, int)> failsWith(int code) {
    return [code](int, int) {
        errno = code;
        return -1;
    };
}

// A copy tries a clone, then copy_file_range, then read and write. Whatever the point of the
// handover, the result must be the same bytes with the same permissions.
TEST_F(FileOps, EachWayOfCopyingHandsOverWhereThePreviousStopped) {
    QDir().mkpath(in("dest"));
    const QByteArray bytes = patterned(3 << 20);
    const QString source = make(in("take.wav"), bytes);
    // Sets mode 0640, which a newly created file would not normally get, so the comparison below
    // shows that the permissions were copied.
    ASSERT_TRUE(QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    struct Case {
        const char* name;
        std::function<int(int, int)> clone;
        std::function<ssize_t(int, int, size_t)> copyRange;
    };
    // In the third case the kernel copies 3 times 100003 bytes, 300009 in all, and read/write must
    // supply the remaining 2845719 from that offset. In the last case the range call fails with
    // EIO, so a copy that went on after a successful clone would fail.
    const std::vector<Case> cases = {
        // A file system without reflinks and a kernel without copy_file_range: read/write.
        {"neither", failsWith(EOPNOTSUPP), copiesThenFails(0, 0, ENOSYS)},
        {"across file systems", failsWith(EXDEV), copiesThenFails(0, 0, EXDEV)},
        // copy_file_range gives up after some bytes: read/write goes on from there.
        {"kernel copy stops partway", failsWith(EINVAL), copiesThenFails(3, 100003, EOPNOTSUPP)},
        // A clone is the whole copy: nothing may be appended after it.
        {"clone", [](int from, int to) { return ::copy_file_range(from, nullptr, to, nullptr, 3 << 20, 0) == (3 << 20) ? 0 : -1; },
         [](int, int, size_t) -> ssize_t { errno = EIO; return -1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vessa::FileOps::setCopyCallsForTesting(c.clone, c.copyRange);
        const QString destination = in(QStringLiteral("dest/%1.wav").arg(QString::fromLatin1(c.name)));
        const auto copied = vessa::FileOps::copyFile(source, destination);
        ASSERT_TRUE(copied) << copied.error().description();
        EXPECT_EQ(contentOf(destination), bytes);
        EXPECT_EQ(QFileInfo(destination).permissions(), QFileInfo(source).permissions());
    }
    EXPECT_TRUE(noTemporaries(in("dest")));
}

// Unlike the "not supported" codes above, EIO is a real failure: after 65536 good bytes the copy
// must give up and not carry on with read/write.
TEST_F(FileOps, AKernelCopyFailingPartwayLeavesNothingAndNamesTheFile) {
    QDir().mkpath(in("dest"));
    const QString source = make(in("long take.wav"), patterned(2 << 20));
    vessa::FileOps::setCopyCallsForTesting(failsWith(EOPNOTSUPP), copiesThenFails(1, 65536, EIO));
    const auto copied = vessa::FileOps::copyFile(source, in("dest/long take.wav"));
    ASSERT_FALSE(copied);
    EXPECT_NE(copied.error().description().find("long take.wav"), std::string::npos) << copied.error().description();
    // The system's own text for the code must be in the message, so the cause is not lost.
    EXPECT_NE(copied.error().description().find(std::strerror(EIO)), std::string::npos) << copied.error().description();
    EXPECT_FALSE(QFile::exists(in("dest/long take.wav")));
    EXPECT_TRUE(noTemporaries(in("dest")));
}

// A batch whose copies fail at different steps: each failure is its own file's, named, and leaves
// neither a temporary nor a file under the final name; the others arrive whole.
TEST_F(FileOps, ABatchFailingMidwayPlacesTheRestAndLeavesNoPartialFile) {
    QDir().mkpath(in("dest"));
    std::vector<QString> sources;
    // The sizes run from 300007 to 1500035 bytes, each different, so copies that got mixed up
    // would not compare equal.
    for (int i = 0; i < 5; ++i) sources.push_back(make(in(QStringLiteral("s%1.wav").arg(i)), patterned((i + 1) * 300007)));
    make(in("dest/s4.wav"), "already here");
    // Used for staging and for checking, so both refer to the same final names.
    const auto destinationOf = [&](int i) { return in(QStringLiteral("dest/s%1.wav").arg(i)); };

    vessa::FileOps::CopyBatch batch;
    ASSERT_TRUE(batch.stage(sources[0], destinationOf(0)));
    // s1's copy breaks off partway (a full disk).
    vessa::FileOps::setCopyCallsForTesting(failsWith(EOPNOTSUPP), copiesThenFails(1, 4096, ENOSPC));
    const auto broken = batch.stage(sources[1], destinationOf(1));
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().description().find("s1.wav"), std::string::npos) << broken.error().description();
    // Restores the normal copy calls, so the failure stays with s1 alone.
    vessa::FileOps::setCopyCallsForTesting({});
    ASSERT_TRUE(batch.stage(sources[2], destinationOf(2)));
    ASSERT_TRUE(batch.stage(sources[3], destinationOf(3)));
    EXPECT_FALSE(batch.stage(in("gone.wav"), in("dest/gone.wav")));
    EXPECT_FALSE(batch.stage(sources[4], destinationOf(4))) << "an existing destination is refused before any copy";
    // Only s0, s2 and s3 are staged; a refused stage adds nothing to the batch.
    EXPECT_EQ(batch.size(), 3u);

    // s2's rename into place fails; the renames around it go through.
    const QByteArray refused = QFile::encodeName(destinationOf(2));
    // The finished copies are renamed from temporary names, so the hook has to recognise s2 by its
    // target and not by its source.
    vessa::FileOps::setRenameForTesting([&](const char* from, const char* to) {
        if (refused == to) {
            errno = ENOSPC;
            return -1;
        }
        // Other names get the real call with the flag that refuses an existing target, so they are
        // placed as usual.
        return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    });
    const std::vector<vessa::Result<void>> placed = batch.place();
    // There is one result per staged copy, in the order of staging. Failed stages have no entry,
    // so placed[1] belongs to s2 and not to s1.
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_TRUE(placed[0]);
    ASSERT_FALSE(placed[1]);
    EXPECT_NE(placed[1].error().description().find("s2.wav"), std::string::npos) << placed[1].error().description();
    EXPECT_TRUE(placed[2]);
    // Placing uses up the batch, including the copy that could not be placed.
    EXPECT_EQ(batch.size(), 0u);

    EXPECT_EQ(contentOf(destinationOf(0)), contentOf(sources[0]));
    EXPECT_FALSE(QFile::exists(destinationOf(1)));
    EXPECT_FALSE(QFile::exists(destinationOf(2)));
    EXPECT_EQ(contentOf(destinationOf(3)), contentOf(sources[3]));
    EXPECT_EQ(contentOf(destinationOf(4)), "already here");
    EXPECT_TRUE(noTemporaries(in("dest")));
}

// The batch owns its staged copies, so destroying it without calling place() removes them.
TEST_F(FileOps, ABatchGivenUpBeforePlacingLeavesNothing) {
    QDir().mkpath(in("dest"));
    {
        vessa::FileOps::CopyBatch batch;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(batch.stage(make(in(QStringLiteral("g%1.wav").arg(i)), "bytes"), in(QStringLiteral("dest/g%1.wav").arg(i))));
        // Proves that temporaries really exist while the batch is alive; without this the check
        // after the block could pass for nothing.
        EXPECT_FALSE(noTemporaries(in("dest")));
    }
    EXPECT_TRUE(QDir(in("dest")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A staged batch handed to another thread is placed there whole; the batch it was moved from is
// empty and takes nothing with it, and a batch moved over one with staged copies removes those.
TEST_F(FileOps, AStagedBatchMovesToAnotherThreadAndIsPlacedThere) {
    QDir().mkpath(in("dest"));
    vessa::FileOps::CopyBatch staged;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(staged.stage(make(in(QStringLiteral("m%1.wav").arg(i)), patterned(70001 * (i + 1))), in(QStringLiteral("dest/m%1.wav").arg(i))));
    vessa::FileOps::CopyBatch replaced;
    ASSERT_TRUE(replaced.stage(make(in("dropped.wav"), "dropped"), in("dest/dropped.wav")));
    // The batch assigned to already holds dropped.wav, whose temporary must go now because nothing
    // refers to it any more.
    replaced = std::move(staged);
    // Reading the batch after the move is intended: it must report itself as empty.
    EXPECT_EQ(staged.size(), 0u);
    EXPECT_EQ(staged.stagedBytes(), 0);
    EXPECT_EQ(replaced.size(), 3u);
    // Four copies were staged in all, three of them from the moved batch.
    EXPECT_EQ(QDir(in("dest")).entryList({".vessa-transfer-*"}, QDir::Hidden | QDir::Files).size(), 3) << "the replaced copy is gone";
    std::vector<vessa::Result<void>> placed =
        std::async(std::launch::async, [batch = std::move(replaced)]() mutable { return batch.place(); }).get();
    ASSERT_EQ(placed.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(placed[size_t(i)]);
        EXPECT_EQ(contentOf(in(QStringLiteral("dest/m%1.wav").arg(i))), patterned(70001 * (i + 1)));
    }
    // The exact list rules out dropped.wav as well as any leftover temporary.
    EXPECT_EQ(QDir(in("dest")).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList{"m0.wav", "m1.wav", "m2.wav"}));
}

// Folder moves onto another file system: copied into a hidden sibling, renamed into place, the
// source removed last. EXDEV is injected for the first rename so the path runs on any machine.
class FileOpsAcross : public FileOps {
protected:
    // Only a rename whose source is exactly this path fails. The later rename of the finished copy
    // has another source and goes to the real call. The path is captured by value, as the hook is
    // used after this helper has returned.
    void crossDevice(const QString& source) {
        const QByteArray from = QFile::encodeName(source);
        vessa::FileOps::setRenameForTesting([from](const char* a, const char* b) {
            if (from == a) {
                errno = EXDEV;
                return -1;
            }
            return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE);
        });
    }
    // The fixture's noTemporaries lists files only; a folder move leaves a temporary folder, which
    // needs QDir::Dirs to be seen.
    static bool noTemporaryFolders(const QString& directory) {
        return QDir(directory).entryList({".vessa-transfer-*"}, QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
    }
    // Both links are relative: one points to a file in the tree, the other to its own parent. A
    // copy that followed the second would go round in circles.
    void makeTree(const QString& root) {
        QDir().mkpath(root + "/inner/deeper");
        make(root + "/a.wav", "alpha");
        make(root + "/inner/deeper/b.wav", "beta");
        ASSERT_EQ(::symlink("../a.wav", QFile::encodeName(root + "/inner/link.wav").constData()), 0);
        ASSERT_EQ(::symlink("..", QFile::encodeName(root + "/inner/up").constData()), 0);
    }
    void expectTree(const QString& root) {
        EXPECT_EQ(contentOf(root + "/a.wav"), "alpha");
        EXPECT_EQ(contentOf(root + "/inner/deeper/b.wav"), "beta");
        // A relative target is worked out from the link's own folder, so a link copied unchanged
        // now leads to the a.wav of the new tree.
        EXPECT_EQ(QFileInfo(root + "/inner/link.wav").symLinkTarget(), QFileInfo(root + "/a.wav").absoluteFilePath());
        EXPECT_TRUE(QFileInfo(root + "/inner/up").isSymLink()) << "a link to a parent is copied as a link";
    }
};

// The complete path of a folder move between devices: the tree arrives with its links, the source
// is gone and no temporary folder stays.
TEST_F(FileOpsAcross, CopiesTheTreeRenamesItIntoPlaceAndRemovesTheSource) {
    makeTree(in("Drums"));
    QDir().mkpath(in("dest"));
    crossDevice(in("Drums"));
    ASSERT_TRUE(vessa::FileOps::moveDirectory(in("Drums"), in("dest/Drums")));
    expectTree(in("dest/Drums"));
    EXPECT_FALSE(QFileInfo::exists(in("Drums")));
    EXPECT_TRUE(noTemporaryFolders(in("dest")));
}

// Two refusals in a row on the same source tree, which must come through both unharmed.
TEST_F(FileOpsAcross, RefusesAnExistingDestinationAndSpecialFilesWithoutLeftovers) {
    makeTree(in("Drums"));
    QDir().mkpath(in("dest/Drums"));
    crossDevice(in("Drums"));
    EXPECT_FALSE(vessa::FileOps::moveDirectory(in("Drums"), in("dest/Drums")));
    // The destination was empty and must stay so: the tree is neither merged into it nor put in
    // its place.
    EXPECT_TRUE(QDir(in("dest/Drums")).isEmpty());

    // The FIFO lies in a subfolder, so the whole tree has to be examined and not just its top
    // level.
    ASSERT_EQ(::mkfifo(QFile::encodeName(in("Drums/inner/pipe")).constData(), 0600), 0);
    const auto moved = vessa::FileOps::moveDirectory(in("Drums"), in("dest/Other"));
    ASSERT_FALSE(moved);
    // The message names the offending item inside the tree, not merely the folder being moved.
    EXPECT_NE(moved.error().description().find("pipe"), std::string::npos) << moved.error().description();
    expectTree(in("Drums"));
    EXPECT_FALSE(QFileInfo::exists(in("dest/Other")));
    EXPECT_TRUE(noTemporaryFolders(in("dest")));
}

// Does the same without an injected error, in both directions, as the two file systems may support
// different calls.
TEST_F(FileOpsAcross, MovesBetweenRealFileSystems) {
    QTemporaryDir shm(QStringLiteral("/dev/shm/vessa-fileops-XXXXXX"));
    struct stat a {}, b {};
    // Comparing device numbers shows whether there really are two file systems; on one alone the
    // moves would be plain renames and prove nothing, so the test is skipped.
    if (!shm.isValid() || ::stat("/dev/shm", &a) != 0 || ::stat(QFile::encodeName(dir.path()).constData(), &b) != 0 ||
        a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system here";
    makeTree(shm.filePath("Drums"));
    ASSERT_TRUE(vessa::FileOps::moveDirectory(shm.filePath("Drums"), in("Drums")));
    expectTree(in("Drums"));
    EXPECT_FALSE(QFileInfo::exists(shm.filePath("Drums")));
    // And back again.
    ASSERT_TRUE(vessa::FileOps::moveDirectory(in("Drums"), shm.filePath("Drums")));
    expectTree(shm.filePath("Drums"));
}

} // namespace
} // namespace vessa::test
