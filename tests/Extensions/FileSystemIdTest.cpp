/*
 * Tests how a path becomes an identity string of two numbers joined by an underscore, using real
 * files and folders under pathOf: the string must match what stat reports, stay the same after a
 * move, differ for a copy and be absent for a missing path.
 */
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "Extensions/Bookmark.h"
#include "tests/Services/Database/TestDatabase.h"

using namespace vessa;

namespace {
class FileSystemId : public vessa::test::LibraryTest {};
} // namespace

TEST_F(FileSystemId, IsFileSystemAndInodeAndSurvivesAMove) {
    const QString dir = pathOf("Kicks");
    ASSERT_TRUE(QDir().mkpath(dir));
    const auto before = fileSystemID(dir);
    ASSERT_TRUE(before);
    EXPECT_TRUE(QRegularExpression("^[0-9]+_[0-9]+$").match(*before).hasMatch()) << before->toStdString();
    struct stat st {};
    // Asks the system directly, as a second source for the inode number.
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_TRUE(before->endsWith(QStringLiteral("_") + QString::number(st.st_ino)));
    const auto identity = fileSystemIdentity(dir);
    ASSERT_TRUE(identity);
    EXPECT_EQ(*before, QString::number(identity->fileSystem) + "_" + QString::number(identity->file));

    ASSERT_TRUE(QDir().mkpath(pathOf("Moved/Deeper")));
    // A rename within one volume keeps the inode, so the new path must give the string taken
    // before the move.
    ASSERT_TRUE(QDir().rename(dir, pathOf("Moved/Deeper/Kicks renamed")));
    EXPECT_EQ(fileSystemID(pathOf("Moved/Deeper/Kicks renamed")), before);
}

TEST_F(FileSystemId, DiffersForACopyAndIsAbsentForAMissingPath) {
    QFile original(pathOf("a.wav"));
    ASSERT_TRUE(original.open(QIODevice::WriteOnly));
    original.write("RIFF");
    original.close();
    ASSERT_TRUE(QFile::copy(pathOf("a.wav"), pathOf("b.wav")));
    const auto a = fileSystemID(pathOf("a.wav"));
    const auto b = fileSystemID(pathOf("b.wav"));
    ASSERT_TRUE(a && b);
    // Both files hold the same bytes, so content plays no part in the result.
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->section('_', 0, 0), b->section('_', 0, 0)); // same volume
    EXPECT_FALSE(fileSystemID(pathOf("missing")));
    EXPECT_FALSE(fileSystemID(QString()));
}
