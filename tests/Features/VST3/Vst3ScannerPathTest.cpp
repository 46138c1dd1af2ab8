// Where the app looks for Lumbra: beside itself in the build folder, in libexec when installed.
#include "Features/VST3/VST3Manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vessa::VST3Manager;

// Checks how the scanner's path is chosen from the folder the app runs in. Each table row builds
// its own scratch prefix with a bin folder and the listed files, passes bin to defaultScannerPath
// and compares the answer with a path under the same prefix. The lookup may climb from bin to its
// sibling libexec/vessa, but falls back to the place in bin when neither holds the scanner.
TEST(Vst3ScannerPath, BesideTheAppThenTheInstalledPlace) {
    struct Case {
        const char* name;
        QStringList files;    // made under the scratch prefix
        const char* expected; // relative to the prefix
    };
    const Case cases[] = {
        {"build folder", {"bin/Lumbra"}, "bin/Lumbra"},
        {"installed", {"libexec/vessa/Lumbra"}, "libexec/vessa/Lumbra"},
        {"both: the one beside wins", {"bin/Lumbra", "libexec/vessa/Lumbra"}, "bin/Lumbra"},
        {"neither: the place beside is named", {}, "bin/Lumbra"},
        {"a scanner elsewhere in libexec is not taken", {"libexec/Lumbra"}, "bin/Lumbra"},
    };
    for (const Case& c : cases) {
        // A new prefix for each row, so a file made for one row cannot satisfy the next.
        QTemporaryDir prefix;
        ASSERT_TRUE(prefix.isValid());
        ASSERT_TRUE(QDir().mkpath(prefix.filePath("bin")));
        for (const QString& file : c.files) {
            // QFile creates the file but not its parent folders.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(prefix.filePath(file)).path()));
            QFile f(prefix.filePath(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(VST3Manager::defaultScannerPath(prefix.filePath("bin")), prefix.filePath(c.expected)) << c.name;
    }
}
