#include <cerrno>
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

class FileOps : public ::testing::Test {
protected:
    void TearDown() override { vessa::FileOps::setRenameForTesting({}); }
    QString make(const QString& path, const QByteArray& content) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    static QByteArray contentOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // No temporary of ours is left in the folder.
    static bool noTemporaries(const QString& directory) {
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
    const QString b = make(in("b.wav"), QByteArray(3 << 20, 'b'));
    ASSERT_TRUE(vessa::FileOps::copyFile(b, in("dest/b.wav")));
    EXPECT_EQ(contentOf(b), contentOf(in("dest/b.wav")));
    EXPECT_TRUE(noTemporaries(in("dest")));
}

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
        errno = ++calls == 1 ? EXDEV : ENOSPC;
        return -1;
    });
    const auto result = vessa::FileOps::moveFile(source, in("dest/s.wav"));
    ASSERT_FALSE(result);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(QFile::exists(in("dest/s.wav")));
    EXPECT_TRUE(noTemporaries(in("dest")));
    EXPECT_EQ(contentOf(source), "source bytes");
}

TEST_F(FileOps, OnlyRegularFilesAreTransferred) {
    QDir().mkpath(in("dest"));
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
    EXPECT_FALSE(QFileInfo(in("dest/link.wav")).isSymLink());
    EXPECT_EQ(contentOf(in("dest/link.wav")), "linked");
    EXPECT_FALSE(QFileInfo(in("link.wav")).isSymLink());
    EXPECT_EQ(contentOf(target), "linked");
}

TEST_F(FileOps, MissingSourcesFoldersAndOverlongNamesFail) {
    const QString source = make(in("s.wav"), "s");
    EXPECT_FALSE(vessa::FileOps::moveFile(in("vanished.wav"), in("v.wav")));
    EXPECT_FALSE(vessa::FileOps::copyFile(source, in("no/such/folder/s.wav")));
    EXPECT_FALSE(vessa::FileOps::moveFile(source, in("no/such/folder/s.wav")));
    const QString longName = QString(300, u'n') + ".wav";
    EXPECT_FALSE(vessa::FileOps::copyFile(source, in(longName)));
    EXPECT_FALSE(vessa::FileOps::moveFile(source, in(longName)));
    EXPECT_EQ(contentOf(source), "s");
    EXPECT_TRUE(noTemporaries(dir.path()));
}

TEST_F(FileOps, RenamingOntoAnExistingNameLeavesItByteIdentical) {
    make(in("take.wav"), "new");
    make(in("keep.wav"), "kept bytes");
    QDir().mkpath(in("Drums/inner"));
    make(in("Drums/inner/hit.wav"), "hit");
    QDir().mkpath(in("Empty"));
    // The real kernel call, then file systems without RENAME_NOREPLACE (with and without links).
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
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
        EXPECT_TRUE(QDir(in("Empty")).isEmpty());
    }
}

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
                                                ++links;
                                                if (c.linksWork) return ::link(from, to);
                                                errno = EPERM;
                                                return -1;
                                            });
        const QString source = make(in("a.wav"), "alpha");
        ASSERT_TRUE(vessa::FileOps::moveFile(source, in("b.wav")));
        EXPECT_FALSE(QFile::exists(source));
        EXPECT_EQ(contentOf(in("b.wav")), "alpha");
        EXPECT_EQ(links, 1);
        QDir().mkpath(in("Old"));
        make(in("Old/x.wav"), "x");
        ASSERT_TRUE(vessa::FileOps::moveDirectory(in("Old"), in("New")));
        EXPECT_EQ(contentOf(in("New/x.wav")), "x");
        EXPECT_FALSE(QFileInfo::exists(in("Old")));
        ASSERT_TRUE(QFile::remove(in("b.wav")));
        ASSERT_TRUE(QDir(in("New")).removeRecursively());
    }
}

TEST_F(FileOps, ACopyFailingMidwayLeavesNoFileUnderEitherName) {
    QDir().mkpath(in("dest"));
    const QByteArray bytes(4 << 20, 'q');
    const QString source = make(in("big.wav"), bytes);
    // A file-size limit stands for a disk that fills up during the copy: writes past 1 MiB fail.
    struct rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = previous;
    limited.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto copied = vessa::FileOps::copyFile(source, in("dest/big.wav"));
    // Across file systems a move copies too, and must keep its source.
    vessa::FileOps::setRenameForTesting([](const char*, const char*) { errno = EXDEV; return -1; });
    const auto moved = vessa::FileOps::moveFile(source, in("dest/big.wav"));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);
    for (const auto* result : {&copied, &moved}) {
        ASSERT_FALSE(*result);
        EXPECT_NE(result->error().description().find("big.wav"), std::string::npos) << result->error().description();
    }
    EXPECT_FALSE(QFile::exists(in("dest/big.wav")));
    EXPECT_TRUE(noTemporaries(in("dest")));
    EXPECT_EQ(contentOf(source), bytes);
}

// Folder moves onto another file system: copied into a hidden sibling, renamed into place, the
// source removed last. EXDEV is injected for the first rename so the path runs on any machine.
class FileOpsAcross : public FileOps {
protected:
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
    static bool noTemporaryFolders(const QString& directory) {
        return QDir(directory).entryList({".vessa-transfer-*"}, QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
    }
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
        EXPECT_EQ(QFileInfo(root + "/inner/link.wav").symLinkTarget(), QFileInfo(root + "/a.wav").absoluteFilePath());
        EXPECT_TRUE(QFileInfo(root + "/inner/up").isSymLink()) << "a link to a parent is copied as a link";
    }
};

TEST_F(FileOpsAcross, CopiesTheTreeRenamesItIntoPlaceAndRemovesTheSource) {
    makeTree(in("Drums"));
    QDir().mkpath(in("dest"));
    crossDevice(in("Drums"));
    ASSERT_TRUE(vessa::FileOps::moveDirectory(in("Drums"), in("dest/Drums")));
    expectTree(in("dest/Drums"));
    EXPECT_FALSE(QFileInfo::exists(in("Drums")));
    EXPECT_TRUE(noTemporaryFolders(in("dest")));
}

TEST_F(FileOpsAcross, RefusesAnExistingDestinationAndSpecialFilesWithoutLeftovers) {
    makeTree(in("Drums"));
    QDir().mkpath(in("dest/Drums"));
    crossDevice(in("Drums"));
    EXPECT_FALSE(vessa::FileOps::moveDirectory(in("Drums"), in("dest/Drums")));
    EXPECT_TRUE(QDir(in("dest/Drums")).isEmpty());

    ASSERT_EQ(::mkfifo(QFile::encodeName(in("Drums/inner/pipe")).constData(), 0600), 0);
    const auto moved = vessa::FileOps::moveDirectory(in("Drums"), in("dest/Other"));
    ASSERT_FALSE(moved);
    EXPECT_NE(moved.error().description().find("pipe"), std::string::npos) << moved.error().description();
    expectTree(in("Drums"));
    EXPECT_FALSE(QFileInfo::exists(in("dest/Other")));
    EXPECT_TRUE(noTemporaryFolders(in("dest")));
}

TEST_F(FileOpsAcross, MovesBetweenRealFileSystems) {
    QTemporaryDir shm(QStringLiteral("/dev/shm/vessa-fileops-XXXXXX"));
    struct stat a {}, b {};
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
