// Desktop entries: the parser's checks, localised names, Exec quoting and field codes, and the
// commands that open a file, run for real without a shell.
#include "Features/ExternalEditor/DesktopEntry.h"

#include "EditorTestSupport.h"

#include <QFileInfo>

using namespace vessa;
using namespace vessa::test;

namespace {
// Follows a desktop entry from its text to a running program. Parsing checks the entry and splits
// Exec into words, expansion puts the file into those words, and the word list is launched as it
// stands. The first tests work on strings in memory, the later ones on files in a temporary
// folder. This helper supplies the group header and type, so a test body holds just the keys it is
// about; cases that need a wrong header or type write the whole text themselves.
QByteArray entry(const QByteArray& body) { return "[Desktop Entry]\nType=Application\n" + body; }
}

TEST(DesktopEntry, ExecFieldCodesAndQuotingTable) {
    struct Case {
        QString exec;
        QStringList expected; // after expansion for the one file "/t/a b.wav"
    };
    // The space matters: the path must stay one argument, and in the URL codes it must appear as
    // %20.
    const QString file = QStringLiteral("/t/a b.wav");
    // A word can grow or stay empty on expansion: %i turns into the two words --icon and snd,
    // while %d, %n and their like leave empty words in place. Where no file code occurs, as with
    // %i %c %k, the file goes last.
    const std::vector<Case> cases{
        {"ed %f", {"ed", file}},
        {"ed %F", {"ed", file}},
        {"ed %u", {"ed", "file:///t/a%20b.wav"}},
        {"ed %U --new", {"ed", "file:///t/a%20b.wav", "--new"}},
        {"ed --file=%f", {"ed", "--file=" + file}},
        {"ed", {"ed", file}},                       // no file code: the file is appended
        {"ed --x", {"ed", "--x", file}},
        {"ed %i %c %k", {"ed", "--icon", "snd", "Sound Ed", "/apps/ed.desktop", file}},
        {"ed 100%% %f", {"ed", "100%", file}},
        {"ed %d %D %n %N %v %m %f", {"ed", "", "", "", "", "", "", file}},
        {R"(ed "two words" %f)", {"ed", "two words", file}},
        {R"("/opt/My Ed/ed" %f)", {"/opt/My Ed/ed", file}},
        {R"(ed "say \"hi\"" "\$HOME" "a\\b" "\`x\`")", {"ed", "say \"hi\"", "$HOME", "a\\b", "`x`", file}},
        {R"(ed "")", {"ed", "", file}},
        {"ed\t  %f  ", {"ed", file}},
        // Shell syntax is plain text: one word each, never interpreted.
        {"ed $(rm -rf ~) ; | `id` && %f", {"ed", "$(rm", "-rf", "~)", ";", "|", "`id`", "&&", file}},
    };
    for (const auto& c : cases) {
        // Splitting comes before expansion, so quotes are already resolved when the path is
        // inserted and its space can't break the word again.
        auto words = ExecLine::split(c.exec);
        ASSERT_TRUE(words) << c.exec.toStdString() << ": " << words.error().description();
        auto out = ExecLine::expand(*words, {file}, "Sound Ed", "snd", "/apps/ed.desktop");
        ASSERT_TRUE(out) << c.exec.toStdString() << ": " << out.error().description();
        EXPECT_EQ(*out, c.expected) << c.exec.toStdString() << " gave " << out->join(u'|').toStdString();
    }

    // What cannot be read: an error, never a guess.
    for (const QString bad : {R"(ed "open)", R"(ed "a\)", "ed %x", "ed %", "ed --f=%F", "ed a%U"}) {
        auto words = ExecLine::split(bad);
        // Either stage may refuse, and the result replaces the words, so one check covers both. A
        // list code must stand alone: --f=%F fails although --file=%f is accepted.
        if (words) words = ExecLine::expand(*words, {file}, "n", "", "");
        EXPECT_FALSE(words) << bad.toStdString();
    }
}

TEST(DesktopEntry, ParsesNamesByLocaleAndStringEscapes) {
    // The doubled backslash puts a literal \s into the entry, which the parser turns into a space
    // before it splits Exec.
    const QByteArray content = entry("Name=Editor\nName[de]=Bearbeiter\nName[de_AT]=Austro\nName[sr@latin]=Latinica\n"
                                     "Exec=ed\\s--x %f\nIcon=ed-icon\n# Name=Comment\n[Other Group]\nName=Nope\n");
    struct Case { QString locale; QString name; };
    // The encoding suffix is ignored and the closest name wins: de_AT has its own, de_DE falls
    // back to de, and sr_RS@latin drops the country but keeps the modifier. With no match, as for
    // fr_FR, the plain Name is used.
    for (const auto& c : std::vector<Case>{{"de_DE.UTF-8", "Bearbeiter"}, {"de_AT.UTF-8", "Austro"},
                                           {"de", "Bearbeiter"}, {"sr_RS@latin", "Latinica"},
                                           {"fr_FR.UTF-8", "Editor"}, {"C", "Editor"}}) {
        auto parsed = DesktopEntry::parse(content, "/a/ed.desktop", c.locale);
        ASSERT_TRUE(parsed) << parsed.error().description();
        EXPECT_EQ(parsed->name, c.name) << c.locale.toStdString();
    }
    auto parsed = DesktopEntry::parse(content, "/a/ed.desktop", "C");
    ASSERT_TRUE(parsed);
    // The words are stored unexpanded, so %f is still there to be filled for each opened file.
    EXPECT_EQ(parsed->execWords, (QStringList{"ed", "--x", "%f"}));
    EXPECT_EQ(parsed->icon, "ed-icon");
    // A group other than [Desktop Entry] never overrides it, and an entry without Name takes the file's.
    auto unnamed = DesktopEntry::parse(entry("Exec=ed\n"), "/a/Wave Tool.desktop", "C");
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->name, "Wave Tool");
}

TEST(DesktopEntry, RefusesWhatIsNoApplication) {
    // A Comment key has no bearing on the launch, yet its length alone must refuse the entry.
    QByteArray huge = entry("Exec=ed\nComment=") + QByteArray(DesktopEntry::kMaxLineBytes + 10, 'x') + "\n";
    // Grows by short comment lines until it passes the size limit, so the total size is at fault
    // and not the length of a line.
    QByteArray tooLarge = entry("Exec=ed\n");
    while (tooLarge.size() <= DesktopEntry::kMaxFileBytes) tooLarge += "# padding padding padding padding\n";
    struct Case { const char* what; QByteArray content; };
    // Cases built with the helper have a valid header and type, so the body alone must cause the
    // refusal. An Exec of blanks counts as empty.
    const std::vector<Case> cases{
        {"no group", "Type=Application\nExec=ed\n"},
        {"other group only", "[Desktop Action new]\nType=Application\nExec=ed\n"},
        {"link", "[Desktop Entry]\nType=Link\nURL=http://x\n"},
        {"no type", "[Desktop Entry]\nExec=ed\n"},
        {"no exec", entry("Name=x\n")},
        {"empty exec", entry("Exec=  \n")},
        {"hidden", entry("Exec=ed\nHidden=true\n")},
        {"unbalanced", entry("Exec=ed \"%f\n")},
        {"unknown code", entry("Exec=ed %z\n")},
        {"huge line", huge},
        {"too large", tooLarge},
        {"not utf-8", entry("Name=\xff\xfe\nExec=ed\n")},
    };
    for (const auto& c : cases) {
        auto parsed = DesktopEntry::parse(c.content, "/a/x.desktop", "C");
        EXPECT_FALSE(parsed) << c.what;
        // The reason must be readable, not just present.
        if (!parsed) EXPECT_FALSE(parsed.error().description().empty()) << c.what;
    }
}

TEST(DesktopEntry, ValidatesApplicationFilesOnDisk) {
    QTemporaryDir dir;
    const QString script = dir.filePath("tool.sh");
    writeFile(script, "#!/bin/sh\n", true);
    writeFile(dir.filePath("plain"), "text");
    writeFile(dir.filePath("good.desktop"), entry("Name=Good Ed\nExec=" + script.toUtf8() + " %f\n"));
    // A well-formed entry is still refused when its program can't be found.
    writeFile(dir.filePath("missing.desktop"), entry("Exec=vessa-no-such-program-xyz %f\n"));
    // The link's target is never created, so the link dangles.
    QFile::link(dir.filePath("gone"), dir.filePath("broken"));
    QDir().mkpath(dir.filePath("folder"));

    auto good = EditorApplication::validate(dir.filePath("good.desktop"));
    ASSERT_TRUE(good) << good.error().description();
    // Validation returns the display name: the entry's Name here, and the file name with its
    // extension for a bare executable below.
    EXPECT_EQ(*good, "Good Ed");
    auto exe = EditorApplication::validate(script);
    ASSERT_TRUE(exe);
    EXPECT_EQ(*exe, "tool.sh");
    // The expected path is made canonical too, since the temporary folder may itself be reached
    // through a symbolic link.
    EXPECT_EQ(EditorApplication::programPath(dir.filePath("good.desktop")), QFileInfo(script).canonicalFilePath());
    for (const char* bad : {"plain", "broken", "folder", "missing.desktop", "absent"})
        EXPECT_FALSE(EditorApplication::validate(dir.filePath(bad))) << bad;
}

TEST(DesktopEntry, LaunchPassesShellTextLiterallyWithoutAShell) {
    QTemporaryDir dir;
    const QString log = dir.filePath("args.log");
    const QString script = dir.filePath("logger.sh");
    writeFile(script, argumentLogger(log), true);
    const QString canary = dir.filePath("canary");
    // Were this given to a shell, the canary file would appear.
    writeFile(dir.filePath("ed.desktop"),
              entry("Exec=" + script.toUtf8() + " \"$(touch " + canary.toUtf8() + ")\" ; `touch " + canary.toUtf8() + "` %f\n"));
    const QString target = dir.filePath("my file.wav");
    auto command = EditorApplication::openCommand(dir.filePath("ed.desktop"), target);
    ASSERT_TRUE(command) << command.error().description();
    ASSERT_TRUE(EditorApplication::launch(*command));
    // The program runs on its own after launch returns. Waiting for five lines, one for each
    // argument, avoids reading a log that is half written.
    ASSERT_TRUE(waitUntil([&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) && f.readAll().count('\n') == 5;
    }));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The quoted $(...) stays one word, while the backtick text splits at its space into two. With
    // the semicolon and the target that makes five.
    EXPECT_EQ(QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts),
              (QStringList{"$(touch " + canary + ")", ";", "`touch", canary + "`", target}));
    // Checked after the log is complete, when an interpreted touch would already have left its
    // file.
    EXPECT_FALSE(QFileInfo::exists(canary));
    // A program that can't be started is reported through the return value.
    EXPECT_FALSE(EditorApplication::launch({dir.filePath("nothing-here")}));
}
