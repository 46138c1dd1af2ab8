// glap-embed: runs the sound model's real code path on a model folder and prints embeddings, one
// JSON array of 1024 floats per line.
//   glap-embed --models DIR [--config tiny|full] --text "query"   the query's prompts
//   glap-embed --models DIR [--config tiny|full] --audio FILE     each 10 s window of the file
// DIR holds glap_audio_4bit.safetensors, glap_text_4bit.safetensors and
// sentencepiece.source.256000.model; glap_mel_filters.json is taken from DIR when it is there,
// else from the resources. Developer diagnostics go to standard error, so standard output holds
// only the vectors.
#include "Extensions/Resources.h"
#include "Services/Glap/GlapModel.h"
#include "Services/Preprocess/AudioLoader.h"
#include "Services/Preprocess/GlapAudioProcessor.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>
#include <string>
#include <system_error>

using namespace vessa;

namespace {

int usage() {
    std::fprintf(stderr, "usage: glap-embed --models DIR [--config tiny|full] (--text TEXT | --audio FILE)\n");
    return 2;
}

void printRows(std::FILE* out, const Embeddings& e) {
    std::string line;
    for (std::size_t r = 0; r < e.rows; ++r) {
        line = "[";
        char number[32];
        for (std::size_t c = 0; c < e.cols; ++c) {
            std::snprintf(number, sizeof number, "%s%.9g", c ? "," : "", double(e.row(r)[c]));
            line += number;
        }
        line += "]\n";
        std::fputs(line.c_str(), out);
    }
}

// The audio path as the indexer runs it: 16 kHz mono samples, 10 s windows every 5 s, log-mel.
Result<Embeddings> embedAudioFile(GlapModel& model, const std::filesystem::path& folder, const std::string& file) {
    auto heavy = AudioLoader::loadHeavySamplesAndWaveform(QString::fromStdString(file), 16000.0);
    if (!heavy) return std::unexpected(heavy.error());
    std::error_code ec;
    std::filesystem::path filters = folder / std::string(ModelFiles::melFiltersFileName);
    if (!std::filesystem::is_regular_file(filters, ec))
        filters = resourcePath(QStringLiteral("Models/") + QString::fromUtf8(ModelFiles::melFiltersFileName.data(),
                                                                           qsizetype(ModelFiles::melFiltersFileName.size())))
                      .toStdString();
    try {
        const GlapAudioProcessor processor(filters);
        const auto mel = processor.calculateLogMel(heavy->samples, 10, 5);
        if (!mel) return Embeddings(0, Embeddings::kDimension); // nothing but silence
        return model.computeAudioEmbeds(*mel);
    } catch (const VessaException& e) {
        return std::unexpected(VessaError(e));
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // the resource folder is found beside the executable
    std::string models, text, audio, config = "full";
    bool haveText = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        if (arg == "--models") models = argv[++i];
        else if (arg == "--config") config = argv[++i];
        else if (arg == "--text") text = argv[++i], haveText = true;
        else if (arg == "--audio") audio = argv[++i];
        else return usage();
    }
    if (models.empty() || haveText == !audio.empty() || (config != "tiny" && config != "full")) return usage();
    // The model's diagnostics are lines on stdout: send them to stderr and keep stdout for vectors.
    std::fflush(stdout);
    std::FILE* vectors = fdopen(dup(STDOUT_FILENO), "w");
    dup2(STDERR_FILENO, STDOUT_FILENO);
    const bool tiny = config == "tiny";
    const std::filesystem::path folder(models);
    GlapModel model(
        [folder](std::string_view name) -> std::optional<std::filesystem::path> {
            std::error_code ec;
            auto candidate = folder / std::filesystem::path(name);
            if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
            return std::nullopt;
        },
        tiny ? glap::AudioModelConfig::tiny() : glap::AudioModelConfig{},
        tiny ? glap::TextModelConfig::tiny() : glap::TextModelConfig{});

    const auto result = haveText ? model.computeTextEmbeds({text}, true, std::nullopt)
                                 : embedAudioFile(model, folder, audio);
    if (!result) {
        std::fprintf(stderr, "❌ %s\n", result.error().description().c_str());
        return 1;
    }
    printRows(vectors, *result);
    std::fclose(vectors);
    return 0;
}
