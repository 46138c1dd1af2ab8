#include <cerrno>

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

} // namespace
} // namespace vessa::test
