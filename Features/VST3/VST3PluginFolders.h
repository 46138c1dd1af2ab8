// Where VST 3 bundles are installed on Linux: the system folders, the user's, then each absolute
// entry of VST3_PATH. Lumbra's arguments, the in-process scan and the bundle signature all use
// this one list, so they never disagree about what is installed.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vessa::VST3PluginFolders {

// The folders for this process: $HOME and $VST3_PATH.
QStringList folders();
// /usr/lib/vst3, /usr/local/lib/vst3, <home>/.vst3, then the absolute entries of the
// colon-separated `vst3Path` in order. An entry whose canonical path (the cleaned absolute path
// when it does not exist) repeats an earlier one is dropped.
QStringList folders(const QString& home, const QByteArray& vst3Path);

} // namespace vessa::VST3PluginFolders
