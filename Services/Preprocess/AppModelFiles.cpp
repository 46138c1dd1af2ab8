/*
 * Ties the model lookup to this application's own folders and builds the texts that tell the user
 * where the sound model belongs, the message taking its path from soundModelFolder().
 */
#include "Services/Preprocess/AppModelFiles.h"

#include "Extensions/Resources.h"
#include "Extensions/VessaDirectory.h"
#include "Services/Glap/GlapModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace vessa {

ModelFiles appModelFiles() {
    auto native = [](const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); };
    return ModelFiles(native(VessaDirectory::appSupportDirectory()), native(resourcesDirectory()));
}

bool isSoundModelInstalled() { return GlapModel::shared().isInstalled(); }

QString soundModelFolder() {
    // cleanPath drops a trailing slash, so the one added on return is not doubled.
    const QString folder = QDir::cleanPath(VessaDirectory::appSupportDirectory() + QStringLiteral("/Models"));
    // Under the home folder it reads as the README writes it.
    const QString home = QDir::homePath();
    // Comparing with the slash included keeps sibling folders out: with home /home/u,
    // /home/user2/Models is not shortened, while /home/u/x/Models becomes ~/x/Models/.
    if (folder.startsWith(home + u'/')) return QStringLiteral("~") + folder.mid(home.size()) + u'/';
    return folder + u'/';
}

QString soundModelNotInstalledTitle() { return QCoreApplication::translate("Vessa", "Sound Model Not Installed"); }

QString soundModelNotInstalledMessage() {
    return QCoreApplication::translate("Vessa",
                                       "The sound model is not installed. Put its files into %1 to use description "
                                       "and similarity search; everything else works without it.")
        .arg(soundModelFolder());
}

} // namespace vessa
