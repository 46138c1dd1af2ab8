// The bundle signature, its number format (whatever the locale), the plug-in folders and the
// cache file's round trip.
#include "tests/Features/VST3/Vst3AppSupport.h"

#include "Features/VST3/VST3PluginFolders.h"
#include "Features/VST3/VST3ScanCache.h"
#include "Features/VST3/VST3Signature.h"

#include <QDir>
#include <QLocale>
#include <QScopeGuard>

#include <clocale>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vessa;

namespace {

// Tests the text that stands for the installed plug-ins, the folders searched and the stored scan
// result, all against real files in temporary folders. writeFile lays out bundles with chosen
// sizes and modification times, which directorySignature must then report exactly. GermanLocale
// surrounds the signature tests, so a number formatted through the current locale would show a
// comma and fail. The folder test feeds search paths with repeats and links, and the cache test
// writes a result and expects an equal one back.
void writeFile(const QString& path, const QByteArray& bytes, std::optional<timespec> mtime = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    if (mtime) {
        // The first entry is the access time, which UTIME_OMIT leaves alone; the second sets the
        // modification time to the nanosecond. This comes after the close, since a later write
        // would change the time again.
        const timespec times[2] = {{0, UTIME_OMIT}, *mtime};
        ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
}

// Runs with the C and Qt locales set to German, whose decimal separator is a comma.
struct GermanLocale {
    // setlocale with null only asks for the current name. The returned text may be overwritten by
    // the next call, so it is copied into a string before the locale changes.
    GermanLocale() : previous(std::setlocale(LC_ALL, nullptr)) {
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    ~GermanLocale() {
        std::setlocale(LC_ALL, previous.c_str());
        QLocale::setDefault(QLocale::c());
    }
    std::string previous;
};

} // namespace

TEST(VST3Signature, TimesAreWrittenShortestWithAPointWhateverTheLocale) {
    GermanLocale german;
    // Whole seconds keep one decimal and large values get no exponent. Near 1.7e9 neighbouring
    // doubles lie about 2.4e-7 apart, so seven decimals are enough to identify the value and the
    // 89 at the end is dropped.
    const std::pair<double, const char*> rows[] = {
        {10.0, "10.0"},
        {10.25, "10.25"},
        {0.1, "0.1"},
        {1700000000.123456789, "1700000000.1234567"},
        {1e20, "100000000000000000000.0"},
        {4102444800.5, "4102444800.5"},
    };
    for (const auto& [seconds, text] : rows) EXPECT_EQ(signatureSeconds(seconds), text) << seconds;
}

TEST(VST3Signature, ListsBundlesAndTheirExecutablesInByteOrder) {
    GermanLocale german;
    QTemporaryDir dir;
    const QString system = dir.filePath("system");
    const QString user = dir.filePath("user");
    // 10 s and 250000000 ns make 10.25, and "abc" has 3 bytes, hence b.so:10.25:3 in the expected
    // text.
    writeFile(system + "/b.vst3/Contents/x86_64-linux/b.so", "abc", timespec{10, 250000000});
    writeFile(system + "/b.vst3/Contents/x86_64-linux/a-helper", "12345", timespec{7, 0});
    writeFile(system + "/B.VST3", "plain");                      // a plain file: its bare name
    writeFile(system + "/notes.txt", "ignored");
    writeFile(system + "/x.vst3x/Contents/x86_64-linux/x.so", "ignored");
    QDir().mkpath(system + "/Empty.vst3");                       // no Contents/x86_64-linux
    // The link points to itself, so following it fails, yet its name must still be listed.
    ASSERT_EQ(symlink("Loop.vst3", QFile::encodeName(system + "/Loop.vst3").constData()), 0);  // a link loop
    // Put together from bytes because 0xff is not valid UTF-8. The expected signature has no entry
    // for it.
    const QByteArray notUtf8 = QFile::encodeName(system) + "/\xff.vst3";
    ::close(::open(notUtf8.constData(), O_CREAT | O_WRONLY, 0644));
    // QTemporaryDir removes by QString names, which cannot spell this one: it goes by its bytes.
    const auto removeNotUtf8 = qScopeGuard([&] { ::unlink(notUtf8.constData()); });
    writeFile(user + "/Echo.vst3/Contents/x86_64-linux/Echo.so", QByteArray(4096, 'e'), timespec{1700000000, 0});

    // Folders keep the order given, which is why Echo.vst3 follows b.vst3; names are sorted only
    // within a folder. Byte order puts the capitals B, E and L before b, and a-helper before b.so.
    // The absent folder adds nothing, and entries without executables appear as bare names.
    EXPECT_EQ(directorySignature({system, dir.filePath("absent"), user}).toStdString(),
              "B.VST3\nEmpty.vst3\nLoop.vst3\nb.vst3|a-helper:7.0:5|b.so:10.25:3\nEcho.vst3|Echo.so:1700000000.0:4096");
    EXPECT_EQ(directorySignature({dir.filePath("absent")}), "");
    EXPECT_EQ(directorySignature({system + "/notes.txt"}), "");
}

TEST(VST3PluginFolders, SystemThenUserThenVst3PathWithoutRepeats) {
    QTemporaryDir dir;
    const QString real = dir.filePath("real");
    QDir().mkpath(real);
    const QString link = dir.filePath("link");
    ASSERT_EQ(symlink(QFile::encodeName(real).constData(), QFile::encodeName(link).constData()), 0);
    const QString home = dir.filePath("home");

    struct Row {
        const char* what;
        QByteArray vst3Path;
        QStringList extra;
    };
    // Repeats are judged by the place a path leads to, not its spelling. In the last row link
    // leads to real and /opt/./a to /opt/a, so each is dropped and the first spelling stays.
    const Row rows[] = {
        {"unset", "", {}},
        {"absolute entries in order", "/opt/b:/opt/a", {"/opt/b", "/opt/a"}},
        {"relative and empty entries are left out", "relative::/opt/a:", {"/opt/a"}},
        {"a repeat of a standard folder", "/usr/lib/vst3/:/usr/local/lib/vst3", {}},
        {"a repeat of the user folder", (home + "/.vst3").toUtf8(), {}},
        {"a link to an earlier entry", (real + ":" + link + ":/opt/a:/opt/./a").toUtf8(), {real, "/opt/a"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The three standard folders are expected in every row, even though this test never
        // creates the one under home.
        EXPECT_EQ(VST3PluginFolders::folders(home, row.vst3Path),
                  QStringList({"/usr/lib/vst3", "/usr/local/lib/vst3", home + "/.vst3"}) + row.extra);
    }
}

TEST(VST3ScanCache, WritesAndReadsBackEveryField) {
    QTemporaryDir dir;
    const QString path = dir.filePath("deeper/folder/vst3-scan-cache.json");
    // Accents, quotes, a tab and a line break are characters that JSON has to escape or encode, so
    // a slip in either direction makes the results differ.
    const LumbraResult result{{VST3Effect{"/p/É \"x\".vst3|AB", "AB", "Nämé\t1", "", "/p/É \"x\".vst3", "Fx|Delay"},
                               VST3Effect{"/p/b.vst3|CD", "CD", "b", "Vendor", "/p/b.vst3", ""}},
                              "sig\nlines",
                              false,
                              {{"/p/Ç \"c\".vst3", "crashed the scanner (SIGSEGV)"}}};
    // The folders deeper/folder do not exist yet, so write has to create them.
    VST3ScanCache cache(path);
    // A missing cache file reads as no result.
    EXPECT_FALSE(cache.read());
    cache.write(result);
    EXPECT_EQ(cache.read(), result);
    EXPECT_TRUE(VST3ScanCache::defaultPath().endsWith("/Vessa/vst3-scan-cache.json"));
}
