// Applications the user registers as external editors: a freedesktop .desktop file or an
// executable. DesktopEntry reads the [Desktop Entry] group (localised Name, Exec, TryExec, Icon),
// turns Exec into an argument list with the field codes and quoting rules of the freedesktop.org
// desktop entry standard, and launches it without a shell, so that whatever Exec holds ($(...), ';', '|',
// backticks) reaches the program as literal text.
#pragma once

#include "Extensions/VessaError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vessa {

struct DesktopEntry {
    // Anything larger is not a desktop entry we read (the files are a few KiB).
    static constexpr qint64 kMaxFileBytes = 256 * 1024;
    static constexpr int kMaxLineBytes = 16 * 1024;

    QString filePath;
    QString name; // Name, localised
    QString exec;
    QString tryExec;
    QString icon;
    QStringList execWords; // Exec split and unquoted, field codes still in place

    // `locale` is a POSIX locale name ("de_DE.UTF-8@euro"); empty: LC_ALL, LC_MESSAGES, LANG.
    static Result<DesktopEntry> load(const QString& path, const QString& locale = {});
    static Result<DesktopEntry> parse(const QByteArray& content, const QString& path, const QString& locale = {});

    // The program and arguments that open `files` (one launch). Decision of the app: an Exec
    // without a file or URL field code gets the files appended, since the user asked for them.
    Result<QStringList> commandFor(const QStringList& files) const;
    // The program the entry runs: TryExec, else the first Exec word, found through PATH.
    QString programPath() const;
};

namespace ExecLine {
// Splits an Exec value (after the general string escapes were removed) into words: quoted words
// with \" \` \$ \\ escapes inside; an unbalanced quote or a dangling escape is an error.
Result<QStringList> split(const QString& exec);
// Expands the field codes in every word: %f %F (paths), %u %U (file URLs), %i (--icon and the
// icon), %c (the name), %k (the entry's path), %% ('%'); the deprecated %d %D %n %N %v %m vanish.
// %F, %U and %i stand only as whole words. A substituted value is one argument, never re-split.
// Any other code is an error, as is a '%' at the end of a word.
Result<QStringList> expand(const QStringList& words, const QStringList& files, const QString& name,
                           const QString& icon, const QString& entryPath);
} // namespace ExecLine

// One registered application, wherever it came from.
namespace EditorApplication {
// What a path is worth as an editor: the display name, or the reason it cannot be one.
Result<QString> validate(const QString& path);
// Program and arguments that open `filePath` in the application at `appPath`.
Result<QStringList> openCommand(const QString& appPath, const QString& filePath);
// The program the application runs (canonical path), for finding its running process.
QString programPath(const QString& appPath);
// The Icon key of a desktop entry, empty for an executable.
QString iconName(const QString& appPath);
// Starts the command detached (no shell); the launch error when it cannot start.
Result<void> launch(const QStringList& command);
} // namespace EditorApplication

} // namespace vessa
