// Writes what a finished welcome flow leaves in the settings (the flag and a clip folder), so the
// install tests' app goes straight to its library. Through Settings and makeBookmark themselves:
// the file's format is theirs.
//   install_seed_settings SETTINGS_JSON CLIP_FOLDER
#include "Extensions/Bookmark.h"
#include "Extensions/Settings.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: install_seed_settings SETTINGS_JSON CLIP_FOLDER\n");
        return 2;
    }
    const QString clips = QString::fromLocal8Bit(argv[2]);
    if (!QDir().mkpath(clips)) return 1;
    const auto bookmark = vessa::makeBookmark(clips);
    if (!bookmark) return 1;
    vessa::Settings settings(QString::fromLocal8Bit(argv[1]));
    if (!settings.setValue(QStringLiteral("hasSeenWelcome"), true)) return 1;
    if (!settings.setValue(QStringLiteral("customClipDirectoryBookmark"), *bookmark)) return 1;
    return 0;
}
