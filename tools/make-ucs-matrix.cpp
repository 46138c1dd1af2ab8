// make-ucs-matrix: computes the UCS semantic matrix (one text-tower vector per CatID) on the
// installed sound model and writes ucs_matrix.bin and ucs_map.json, with the record of the files
// they were made from. The app makes the same files itself once the model is usable, through the
// same code; the tool makes them on demand (another folder, another model).
//
//   make-ucs-matrix [--out DIR] [--models DIR] [--config full|tiny]
//
// --out defaults to the support folder's Models/, where the app looks first. --models reads the
// model's files from DIR instead of the support and resource folders; --config tiny runs the
// tiny stand-in text tower (tests).
#include "Extensions/Resources.h"
#include "Extensions/VessaDirectory.h"
#include "Services/Glap/GlapModel.h"
#include "Services/Library/UCSMatrixBuilder.h"
#include "Services/Metadata/UCSManager.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace vessa;

namespace {

int usage() {
    std::fprintf(stderr, "usage: make-ucs-matrix [--out DIR] [--models DIR] [--config full|tiny]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString out = QDir(VessaDirectory::appSupportDirectory()).filePath(QStringLiteral("Models"));
    std::string models;
    std::string config = "full";
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (i + 1 >= args.size()) return usage();
        const QString value = args[++i];
        if (arg == "--out") out = value;
        else if (arg == "--models") models = value.toStdString();
        else if (arg == "--config") config = value.toStdString();
        else return usage();
    }
    if (config != "full" && config != "tiny") return usage();
    const glap::TextModelConfig text = config == "tiny" ? glap::TextModelConfig::tiny() : glap::TextModelConfig{};

    const ModelFiles installed(VessaDirectory::appSupportDirectory().toStdString(), resourcesDirectory().toStdString());
    const GlapModel::Locator locate = [&](std::string_view name) -> std::optional<std::filesystem::path> {
        if (models.empty()) return installed.locate(name);
        const std::filesystem::path file = std::filesystem::path(models) / std::string(name);
        std::error_code error;
        if (std::filesystem::is_regular_file(file, error)) return file;
        return std::nullopt;
    };
    GlapModel model(locate, {}, text);

    UCSManager& ucs = UCSManager::shared();
    if (ucs.rows().empty()) {
        std::fprintf(stderr, "The UCS catalogue could not be loaded from %s\n", qPrintable(resourcesDirectory()));
        return 1;
    }
    const Result<void> written = UCSMatrixBuilder::build(ucs, model, out, UCSMatrixBuilder::sourcesFor(locate, ucs));
    if (!written) {
        std::fprintf(stderr, "%s\n", written.error().description().c_str());
        return 1;
    }
    std::printf("Wrote %zu rows to %s\n", ucs.rows().size(), qPrintable(QDir(out).absolutePath()));
    return 0;
}
