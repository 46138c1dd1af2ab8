#include "Services/Preprocess/AppModelFiles.h"

#include "Extensions/Resources.h"
#include "Extensions/VessaDirectory.h"

#include <QFile>

namespace vessa {

ModelFiles appModelFiles() {
    auto native = [](const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); };
    return ModelFiles(native(VessaDirectory::appSupportDirectory()), native(resourcesDirectory()));
}

} // namespace vessa
