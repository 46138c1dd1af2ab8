/*
 * Turns a desktop entry or a plain executable into a command that opens a file in an external
 * editor. An entry is read under size limits, its first [Desktop Entry] group is collected into a
 * table, and the Exec value passes through three stages in a fixed order: general unescaping,
 * splitting into words, then expansion of field codes. Parsing runs the last stage once with a
 * dummy path, so an entry that loads has an Exec line that expands. The command's first element is
 * a resolved program path, and launching takes the finished list. Entries are read again on each
 * call; nothing is cached.
 */
#include "Features/ExternalEditor/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUrl>

#include <optional>

namespace vessa {

namespace {

VessaError invalid(const QString& text) { return VessaError::invalidArgument(text.toStdString()); }

QString systemLocale() {
    // An empty variable counts as unset, so LC_ALL="" still lets LC_MESSAGES or LANG decide.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) return value;
    }
    return {};
}

// The Name[...] suffixes to try, best first, for "lang_COUNTRY.ENCODING@MODIFIER".
QStringList localeCandidates(QString locale) {
    // "de_AT.UTF-8@euro" gives de_AT@euro, de_AT, de@euro, de. The modifier is cut off first
    // because it follows the encoding; truncating at the dot before that would lose it.
    QString modifier;
    if (const int at = locale.indexOf(u'@'); at >= 0) {
        modifier = locale.mid(at + 1);
        locale.truncate(at);
    }
    if (const int dot = locale.indexOf(u'.'); dot >= 0) locale.truncate(dot);
    QString lang = locale, country;
    if (const int us = locale.indexOf(u'_'); us >= 0) {
        lang = locale.left(us);
        country = locale.mid(us + 1);
    }
    // These locales name no language, so the list stays empty and the caller keeps the unlocalized
    // Name.
    if (lang.isEmpty() || lang == u"C" || lang == u"POSIX") return {};
    QStringList out;
    if (!country.isEmpty() && !modifier.isEmpty()) out << lang + u'_' + country + u'@' + modifier;
    if (!country.isEmpty()) out << lang + u'_' + country;
    if (!modifier.isEmpty()) out << lang + u'@' + modifier;
    out << lang;
    return out;
}

// The general escapes of string values; the rest (\" \` \$) are left for the Exec quoting.
QString unescapeValue(const QString& raw) {
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar next = raw[i + 1];
        switch (next.unicode()) {
        case 's': out += u' '; ++i; break;
        case 'n': out += u'\n'; ++i; break;
        case 't': out += u'\t'; ++i; break;
        case 'r': out += u'\r'; ++i; break;
        case '\\': out += u'\\'; ++i; break;
        // Only the backslash is emitted and the index stays put, so the next character is copied
        // on the following pass. The sequence \" therefore reaches the Exec splitter intact, while
        // four backslashes become two here and one there when quoted.
        default: out += c; break;
        }
    }
    return out;
}

QString findProgram(const QString& word) {
    if (word.isEmpty()) return {};
    // A word with a slash is taken as a path and not looked up in PATH. Either way the result is
    // absolute with symbolic links resolved, so it stays valid when launch changes the working
    // directory; an empty string means no executable file was found.
    if (word.contains(u'/')) {
        const QFileInfo info(word);
        return info.isFile() && info.isExecutable() ? info.canonicalFilePath() : QString();
    }
    const QString found = QStandardPaths::findExecutable(word);
    return found.isEmpty() ? QString() : QFileInfo(found).canonicalFilePath();
}

bool isDesktopFile(const QString& path) { return path.endsWith(QStringLiteral(".desktop"), Qt::CaseInsensitive); }

} // namespace

Result<DesktopEntry> DesktopEntry::load(const QString& path, const QString& locale) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(VessaError::io(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()).toStdString()));
    // One byte more than allowed tells a file that is too large from one that just fits.
    const QByteArray content = file.read(kMaxFileBytes + 1);
    if (content.size() > kMaxFileBytes) return std::unexpected(invalid(QStringLiteral("The desktop entry is too large.")));
    return parse(content, path, locale);
}

Result<DesktopEntry> DesktopEntry::parse(const QByteArray& content, const QString& path, const QString& locale) {
    // Repeated from load because parse can also be called with content that did not come through
    // it.
    if (content.size() > kMaxFileBytes) return std::unexpected(invalid(QStringLiteral("The desktop entry is too large.")));
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(content);
    if (decoder.hasError() || text.contains(QChar(0)))
        return std::unexpected(invalid(QStringLiteral("The desktop entry is not UTF-8 text.")));

    bool inEntry = false, sawEntry = false;
    QHash<QString, QString> values; // "Key" and "Key[locale]" of the [Desktop Entry] group
    for (const QString& rawLine : text.split(u'\n')) {
        // The limit counts UTF-8 bytes before trimming, so surrounding blanks count too. It
        // applies to comments and to lines of other groups as well.
        if (rawLine.toUtf8().size() > kMaxLineBytes)
            return std::unexpected(invalid(QStringLiteral("The desktop entry has a line longer than %1 bytes.").arg(kMaxLineBytes)));
        // Trimming also removes the carriage return of files with CRLF line ends.
        const QString line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']')) return std::unexpected(invalid(QStringLiteral("The desktop entry has a malformed group header.")));
            const QString group = line.mid(1, line.size() - 2);
            // Only the first [Desktop Entry] group counts.
            inEntry = group == u"Desktop Entry" && !sawEntry;
            sawEntry = sawEntry || inEntry;
            continue;
        }
        if (!inEntry) continue;
        const int eq = line.indexOf(u'=');
        if (eq <= 0) continue; // not a key line: ignored, as other desktop entry readers do
        const QString key = line.left(eq).trimmed();
        // The first occurrence of a key wins; later duplicates are ignored. The key keeps its
        // locale suffix, so "Name" and "Name[de]" are separate entries.
        if (!values.contains(key)) values.insert(key, line.mid(eq + 1).trimmed());
    }
    if (!sawEntry) return std::unexpected(invalid(QStringLiteral("The file has no [Desktop Entry] group.")));
    const QString type = values.value(QStringLiteral("Type"));
    if (type != u"Application")
        return std::unexpected(invalid(type.isEmpty() ? QStringLiteral("The desktop entry has no Type.")
                                                      : QStringLiteral("The desktop entry is not an application (Type=%1).").arg(type)));
    if (values.value(QStringLiteral("Hidden")) == u"true")
        return std::unexpected(invalid(QStringLiteral("The desktop entry is hidden (Hidden=true).")));

    DesktopEntry entry;
    entry.filePath = path;
    entry.exec = unescapeValue(values.value(QStringLiteral("Exec")));
    if (entry.exec.trimmed().isEmpty()) return std::unexpected(invalid(QStringLiteral("The desktop entry has no Exec command.")));
    entry.tryExec = unescapeValue(values.value(QStringLiteral("TryExec")));
    entry.icon = unescapeValue(values.value(QStringLiteral("Icon")));
    entry.name = unescapeValue(values.value(QStringLiteral("Name")));
    // The plain Name set above is only a default: the first candidate with a non-empty value
    // replaces it, and the candidates run from most to least specific.
    for (const QString& suffix : localeCandidates(locale.isEmpty() ? systemLocale() : locale)) {
        const auto it = values.constFind(QStringLiteral("Name[%1]").arg(suffix));
        if (it != values.constEnd() && !it->isEmpty()) {
            entry.name = unescapeValue(*it);
            break;
        }
    }
    // Only the last suffix is dropped: "my.editor.desktop" gives "my.editor".
    if (entry.name.isEmpty()) entry.name = QFileInfo(path).completeBaseName();

    // Splitting has to follow the unescaping, since quotes and their escapes are judged on the
    // unescaped text. Field codes are still in the words, so file names inserted later are never
    // split or unquoted.
    auto words = ExecLine::split(entry.exec);
    if (!words) return std::unexpected(words.error());
    if (words->isEmpty()) return std::unexpected(invalid(QStringLiteral("The desktop entry has no Exec command.")));
    entry.execWords = *words;
    // Unknown field codes are found now, not when the user first opens a file.
    if (auto probe = ExecLine::expand(entry.execWords, {QStringLiteral("/probe")}, entry.name, entry.icon, path); !probe)
        return std::unexpected(probe.error());
    return entry;
}

Result<QStringList> DesktopEntry::commandFor(const QStringList& files) const {
    auto expanded = ExecLine::expand(execWords, files, name, icon, filePath);
    if (!expanded) return expanded;
    // A quoted empty string in Exec is a word of its own, so the first element can be empty even
    // when the list is not.
    if (expanded->isEmpty() || expanded->front().isEmpty())
        return std::unexpected(invalid(QStringLiteral("The desktop entry has no Exec command.")));
    const QString program = findProgram(expanded->front());
    if (program.isEmpty())
        return std::unexpected(VessaError::notFound(QStringLiteral("The program %1 was not found.").arg(expanded->front()).toStdString()));
    (*expanded)[0] = program;
    return expanded;
}

QString DesktopEntry::programPath() const {
    // When TryExec is present it alone decides; a failed lookup does not fall back to Exec.
    if (!tryExec.isEmpty()) return findProgram(tryExec);
    return execWords.isEmpty() ? QString() : findProgram(execWords.front());
}

Result<QStringList> ExecLine::split(const QString& exec) {
    // Walks the text once with two flags: quoted says that blanks belong to the word, inWord that
    // a word has begun. Quotes do not end a word, so a"b c"d yields the single word "ab cd".
    QStringList words;
    QString word;
    bool inWord = false, quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\') {
                if (i + 1 == exec.size()) return std::unexpected(invalid(QStringLiteral("The Exec line ends inside an escape.")));
                const QChar next = exec[i + 1];
                // Inside quotes only these four are escaped; any other backslash is kept.
                if (next == u'"' || next == u'`' || next == u'$' || next == u'\\') {
                    word += next;
                    ++i;
                } else {
                    word += c;
                }
            } else {
                word += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inWord) words << word;
            word.clear();
            inWord = false;
        } else if (c == u'"') {
            quoted = true;
            // Set at the quote itself, not at the first character, so that "" produces an empty
            // argument instead of vanishing.
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    // Tested before the last word is stored, so an unclosed quote fails the whole line and no
    // partial command is returned.
    if (quoted) return std::unexpected(invalid(QStringLiteral("The Exec line has unbalanced quotes.")));
    if (inWord) words << word;
    return words;
}

Result<QStringList> ExecLine::expand(const QStringList& words, const QStringList& files, const QString& name,
                                     const QString& icon, const QString& entryPath) {
    QStringList out;
    // Records that a file code was met, even one that added nothing because the list was empty; it
    // decides whether the files are appended at the end.
    bool usedFiles = false;
    auto urlOf = [](const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); };
    for (const QString& word : words) {
        // A list code grows into one argument per file, which is possible only when it is the
        // whole word. With two files, "edit %F" gives three arguments.
        if (word == u"%F" || word == u"%U") {
            for (const QString& f : files) out << (word == u"%F" ? f : urlOf(f));
            usedFiles = true;
            continue;
        }
        if (word == u"%f" || word == u"%u") {
            // Without files the word disappears, so the program does not receive an empty
            // argument.
            if (!files.isEmpty()) out << (word == u"%f" ? files.front() : urlOf(files.front()));
            usedFiles = true;
            continue;
        }
        if (word == u"%i") {
            // Becomes two arguments, or none when the entry names no icon.
            if (!icon.isEmpty()) out << QStringLiteral("--icon") << icon;
            continue;
        }
        // Codes inside a longer word are replaced in place and the word stays one argument:
        // "--file=%f" with "/a b.wav" gives "--file=/a b.wav". Inserted text is not scanned again,
        // so a percent sign in a file name is harmless to the expansion.
        QString expanded;
        for (qsizetype i = 0; i < word.size(); ++i) {
            if (word[i] != u'%') {
                expanded += word[i];
                continue;
            }
            if (i + 1 == word.size()) return std::unexpected(invalid(QStringLiteral("The Exec line ends with a lone %.")));
            const QChar code = word[++i];
            switch (code.unicode()) {
            case '%': expanded += u'%'; break;
            case 'f': expanded += files.value(0); usedFiles = true; break;
            case 'u': if (!files.isEmpty()) expanded += urlOf(files.front()); usedFiles = true; break;
            case 'c': expanded += name; break;
            case 'k': expanded += entryPath; break;
            case 'd': case 'D': case 'n': case 'N': case 'v': case 'm': break;
            case 'F': case 'U': case 'i':
                return std::unexpected(invalid(QStringLiteral("The field code %%1 must stand alone in the Exec line.").arg(code)));
            default:
                return std::unexpected(invalid(QStringLiteral("The Exec line has the unknown field code %%1.").arg(code)));
            }
        }
        out << expanded;
    }
    // An Exec line without a file code still has to open something, so the files follow its own
    // arguments: "edit -n" with "/a.wav" runs edit -n /a.wav.
    if (!usedFiles) out << files;
    return out;
}

Result<QString> EditorApplication::validate(const QString& path) {
    const QFileInfo info(path);
    // Must precede the plain existence test: exists() follows links, so a dangling link would
    // otherwise be reported as a missing file.
    if (info.isSymLink() && !info.exists())
        return std::unexpected(invalid(QStringLiteral("The link %1 points to nothing.").arg(path)));
    if (!info.exists()) return std::unexpected(VessaError::notFound(QStringLiteral("%1 does not exist.").arg(path).toStdString()));
    if (info.isDir()) return std::unexpected(invalid(QStringLiteral("%1 is a folder, not an application.").arg(path)));
    if (!info.isFile()) return std::unexpected(invalid(QStringLiteral("%1 is not a regular file.").arg(path)));
    // The entry itself needs no execute permission; what counts is that the program it names can
    // be found. On success the display name is returned, or the file name for a plain program.
    if (isDesktopFile(path)) {
        auto entry = DesktopEntry::load(path);
        if (!entry) return std::unexpected(entry.error());
        if (entry->programPath().isEmpty()) {
            // The first Exec word can be taken unchecked because parse rejects an entry that has
            // none.
            const QString program = entry->tryExec.isEmpty() ? entry->execWords.front() : entry->tryExec;
            return std::unexpected(VessaError::notFound(QStringLiteral("The program %1 is not installed.").arg(program).toStdString()));
        }
        return entry->name;
    }
    if (!info.isExecutable()) return std::unexpected(invalid(QStringLiteral("%1 is not executable.").arg(path)));
    return info.fileName();
}

Result<QStringList> EditorApplication::openCommand(const QString& appPath, const QString& filePath) {
    if (isDesktopFile(appPath)) {
        // Loading afresh means that changes to the entry since it was chosen take effect, and that
        // an entry removed meanwhile gives an error here.
        auto entry = DesktopEntry::load(appPath);
        if (!entry) return std::unexpected(entry.error());
        return entry->commandFor({filePath});
    }
    const QString program = findProgram(appPath);
    if (program.isEmpty())
        return std::unexpected(VessaError::notFound(QStringLiteral("%1 is not an executable program.").arg(appPath).toStdString()));
    // A plain program gets the file as its only argument.
    return QStringList{program, filePath};
}

QString EditorApplication::programPath(const QString& appPath) {
    if (isDesktopFile(appPath)) {
        auto entry = DesktopEntry::load(appPath);
        // A failed load and a program that is not found both read as an empty path; validate is
        // the call that tells them apart.
        return entry ? entry->programPath() : QString();
    }
    return findProgram(appPath);
}

QString EditorApplication::iconName(const QString& appPath) {
    if (!isDesktopFile(appPath)) return {};
    auto entry = DesktopEntry::load(appPath);
    return entry ? entry->icon : QString();
}

Result<void> EditorApplication::launch(const QStringList& command) {
    if (command.isEmpty()) return std::unexpected(invalid(QStringLiteral("There is no program to start.")));
    QProcess process;
    process.setProgram(command.front());
    // Arguments go over as a list with no shell in between, so blanks and quotes in a file name
    // need no escaping.
    process.setArguments(command.mid(1));
    process.setWorkingDirectory(QDir::homePath());
    // Detached, so the editor outlives this local object and the app itself. Success means only
    // that the program started; its exit code is not observed.
    if (!process.startDetached())
        return std::unexpected(VessaError::io(QStringLiteral("%1 could not be started: %2").arg(command.front(), process.errorString()).toStdString()));
    return {};
}

} // namespace vessa
