// UCS catalogue costs on the real catalogue, each against a baseline measured in the same run:
// loading with every index vs parsing the same JSON with nlohmann-json; the browse model's
// filtering vs a bare substring loop over the same fields; text inference on a file name vs one
// ICU word-break pass over it; audio inference vs the bare matrix product. Cases and baselines
// run as interleaved repetitions and the ratios compare their medians, so a change of machine
// load hits both alike.
#include "bench/BenchRatio.h"
#include "Extensions/Resources.h"
#include "Services/Metadata/UCSManager.h"
#include "Services/Metadata/UCSViewModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <nlohmann/json.hpp>
#include <QLocale>
#include <QTemporaryDir>

#include <Eigen/Core>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

using namespace vessa;

namespace {

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Every case and its baseline run as interleaved repetitions; the ratios compare medians.
constexpr int kRepetitions = 9;

// One iteration of either browse case or of the bare loop runs all eight queries, so their times
// divide directly. The literals hold UTF-8 and have to go through fromUtf8.
const char* const kQueries[] = {"a", "do", "rai", "木", "wo", "cr", "x", "sw"};
// Both text inference and the ICU pass work on this string. It is plain ASCII, so its 60
// characters are also the 60 B in the ratio's label.
const QString kName = QStringLiteral("Heavy rain on glass roof with distant thunder rumbles 01.wav");

// If the file cannot be opened the result is empty, and nlohmann's parse throws on empty input.
QByteArray readAll(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Starts from the default locations and replaces only the model directories: none for the plain
// catalogue, the temporary directory for AudioFixture.
UCSManager::Locations catalogue(QStringList modelDirectories = {}) {
    UCSManager::Locations locations = UCSManager::defaultLocations();
    locations.modelDirectories = std::move(modelDirectories);
    return locations;
}

// A quiet manager: the loader's diagnostics would drown the benchmark's table.
std::unique_ptr<UCSManager> quietManager(const UCSManager::Locations& locations) {
    // Flushing first puts pending output ahead of the switch. Only the stdio pointer is swapped,
    // which glibc allows; descriptor 1 stays as it was. The change is process-wide, so it has to
    // be undone before the benchmark library prints again.
    std::fflush(stdout);
    FILE* saved = stdout;
    stdout = std::fopen("/dev/null", "w");
    auto manager = std::make_unique<UCSManager>(locations, UCSManager::AlertSink{});
    std::fclose(stdout);
    stdout = saved;
    return manager;
}

// Loaded on first use and then shared by the view model, the text case and the audio fixture. Its
// construction finishes before that of the statics that use it, so it is destroyed after them.
const UCSManager& sharedCatalogue() {
    static const std::unique_ptr<UCSManager> manager = quietManager(catalogue());
    return *manager;
}

void BM_LoadWithIndexes(benchmark::State& state) {
    const UCSManager::Locations locations = catalogue();
    FILE* devNull = std::fopen("/dev/null", "w");
    FILE* saved = stdout;
    // The null device is opened once, outside the loop, so silencing costs two pointer assignments
    // per iteration. The manager dies at the end of each pass, so the time covers teardown as well
    // as loading.
    for (auto _ : state) {
        stdout = devNull;
        UCSManager manager(locations, {});
        stdout = saved;
        benchmark::DoNotOptimize(manager.rows().size());
    }
    std::fclose(devNull);
}
// All cases share kRepetitions, which main also prints in its heading.
BENCHMARK(BM_LoadWithIndexes)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// Both files are read again on each pass, so the baseline includes file access and the freeing of
// both documents, not parsing alone.
void BM_NlohmannParse(benchmark::State& state) {
    const UCSManager::Locations locations = catalogue();
    for (auto _ : state) {
        const QByteArray rows = readAll(locations.categoriesFile);
        const QByteArray top = readAll(locations.topCategoriesFile);
        auto a = nlohmann::json::parse(rows.begin(), rows.end());
        auto b = nlohmann::json::parse(top.begin(), top.end());
        benchmark::DoNotOptimize(a.size() + b.size());
    }
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// Both browse cases use this one instance, built over the shared catalogue, so its construction is
// not part of their timing.
UCSViewModel& viewModel() {
    static UCSViewModel model(sharedCatalogue());
    return model;
}

void BM_GetFlatUCSTokens(benchmark::State& state) {
    UCSViewModel& model = viewModel();
    for (auto _ : state)
        for (const char* q : kQueries) benchmark::DoNotOptimize(model.getFlatUCSTokens(QString::fromUtf8(q)).size());
}
BENCHMARK(BM_GetFlatUCSTokens)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_GetBrowserNodes(benchmark::State& state) {
    UCSViewModel& model = viewModel();
    for (auto _ : state)
        for (const char* q : kQueries) benchmark::DoNotOptimize(model.getBrowserNodes(QString::fromUtf8(q)).size());
}
BENCHMARK(BM_GetBrowserNodes)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// The same fields, lower-cased once, searched with a bare loop that only counts matching rows.
void BM_BareFindLoop(benchmark::State& state) {
    const QLocale locale = QLocale::system();
    // The fields are lowered before timing starts; inside the loop only the query is. The Zh
    // fields go in unchanged, and a missing optional becomes an empty field that none of the
    // queries can match.
    std::vector<std::vector<QString>> fields;
    for (const UCSCategory& r : sharedCatalogue().rows())
        fields.push_back({locale.toLower(r.category), locale.toLower(r.subCategory), locale.toLower(r.catID),
                          locale.toLower(r.catShort), locale.toLower(r.explanations.value_or(QString())),
                          locale.toLower(r.synonyms.value_or(QString())), r.categoryZh, r.subCategoryZh,
                          r.synonymsZh.value_or(QString())});
    for (auto _ : state) {
        for (const char* query : kQueries) {
            const QString q = locale.toLower(QString::fromUtf8(query));
            std::size_t hits = 0;
            for (const auto& row : fields)
                for (const QString& f : row)
                    if (f.contains(q)) {
                        ++hits;
                        // Leaving at the first matching field counts a row once, even if "rai"
                        // occurs in both its category and its synonyms.
                        break;
                    }
            benchmark::DoNotOptimize(hits);
        }
    }
}
BENCHMARK(BM_BareFindLoop)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_ExtractUCSFromText(benchmark::State& state) {
    const UCSManager& ucs = sharedCatalogue();
    FILE* devNull = std::fopen("/dev/null", "w");
    FILE* saved = stdout;
    // Output stays redirected for the whole loop, so the switch adds nothing to an iteration, and
    // is restored before the function returns to the library, which prints the results.
    stdout = devNull;
    for (auto _ : state) benchmark::DoNotOptimize(ucs.extractUCSFromText(kName));
    stdout = saved;
    std::fclose(devNull);
}
BENCHMARK(BM_ExtractUCSFromText)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_IcuWordBreakPass(benchmark::State& state) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    // QString and ICU both store 16-bit UTF-16 units, so the cast changes no data. The iterator
    // refers to this string after setText, so it has to live as long as the loop.
    const icu::UnicodeString text(reinterpret_cast<const UChar*>(kName.utf16()), static_cast<int32_t>(kName.size()));
    for (auto _ : state) {
        words->setText(text);
        int32_t count = 0;
        // Each boundary's rule status describes the segment that ends there; values below
        // UBRK_WORD_NONE_LIMIT mean spaces and punctuation. For kName that leaves nine words, "01"
        // and "wav", a count of 11.
        for (int32_t end = words->next(); end != icu::BreakIterator::DONE; end = words->next())
            if (words->getRuleStatus() >= UBRK_WORD_NONE_LIMIT) ++count;
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_IcuWordBreakPass)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

// Writes a made-up embedding matrix with its row map and loads it through the ordinary catalogue
// path. Members are destroyed in reverse order, so the manager goes before the directory holding
// its files is removed.
struct AudioFixture {
    QTemporaryDir dir;
    std::unique_ptr<UCSManager> manager;
    Embeddings audio{64, Embeddings::kDimension};

    AudioFixture() {
        // The fixed seed gives the same matrix and audio on each run.
        std::mt19937 random(7);
        std::normal_distribution<float> normal;
        const auto& rows = sharedCatalogue().rows();
        std::vector<float> matrix(rows.size() * Embeddings::kDimension);
        // 32 is the square root of 1024, the row width BM_BareProduct uses, so each row's length
        // comes out close to 1.
        for (float& v : matrix) v = normal(random) / 32.0f;
        nlohmann::json map = nlohmann::json::array();
        // Entry i names the category of matrix row i, so both must follow the order of rows().
        for (const UCSCategory& r : rows) map.push_back(r.catID.toStdString());
        QFile bin(dir.filePath("ucs_matrix.bin")), json(dir.filePath("ucs_map.json"));
        bin.open(QIODevice::WriteOnly);
        // Raw 4-byte floats, row after row with no header: 752 rows of 1024 make 3080192 bytes.
        bin.write(reinterpret_cast<const char*>(matrix.data()), static_cast<qint64>(matrix.size() * 4));
        // Both files must be closed before the manager loads them, because QFile buffers writes
        // and these objects live until the constructor ends.
        bin.close();
        json.open(QIODevice::WriteOnly);
        json.write(QByteArray::fromStdString(map.dump()));
        json.close();
        for (float& v : audio.values) v = normal(random);
        manager = quietManager(catalogue({dir.path()}));
        // Loading here keeps the matrix load out of the timed loops, since main builds the fixture
        // first.
        manager->loadUCSMatrix();
    }
};

AudioFixture& audioFixture() {
    static AudioFixture fixture;
    return fixture;
}

void BM_InferUCSCategory(benchmark::State& state) {
    AudioFixture& f = audioFixture();
    FILE* devNull = std::fopen("/dev/null", "w");
    FILE* saved = stdout;
    stdout = devNull;
    for (auto _ : state) benchmark::DoNotOptimize(f.manager->inferUCSCategory(f.audio, std::nullopt));
    stdout = saved;
    std::fclose(devNull);
}
BENCHMARK(BM_InferUCSCategory)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

void BM_BareProduct(benchmark::State& state) {
    AudioFixture& f = audioFixture();
    // The maps below only view this memory, so the handle has to stay in scope as long as they do.
    const auto matrix = f.manager->matrix();
    const Eigen::Map<const RowMatrix> audio(f.audio.values.data(), 64, 1024);
    const Eigen::Map<const RowMatrix> rows(matrix->values.data(), static_cast<Eigen::Index>(matrix->rows()), 1024);
    for (auto _ : state) {
        // 64 × 1024 times 1024 × 752 gives 64 × 752 scores. The concrete type forces the product
        // to be computed; auto would hold an unevaluated expression.
        RowMatrix scores = audio * rows.transpose();
        benchmark::DoNotOptimize(scores.data());
    }
}
BENCHMARK(BM_BareProduct)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Built before any timing, so no repetition carries a one-off load.
    viewModel();
    // This reuses the catalogue that viewModel() has already loaded.
    audioFixture();
    std::map<std::string, double> times = bench::runInterleaved(argc, argv);
    // Compares several cases with one baseline: 12 against 10 prints 1.20. A missing case or
    // baseline ends the call, so the names after it print nothing either. The limit is shown
    // beside the result and does not affect the exit status.
    auto ratio = [&](const char* label, std::initializer_list<const char*> names, const char* baseline, double limit) {
        for (const char* name : names) {
            if (!times.count(name) || !times.count(baseline) || times[baseline] <= 0) return;
            const double r = times[name] / times[baseline];
            std::printf("%-48s %-22s %6.2f (target ≤ %.1f)\n", label, name, r, limit);
        }
    };
    std::printf("\nRatios (medians of %d interleaved repetitions)\n", kRepetitions);
    ratio("load with all indexes ÷ nlohmann-json parse", {"BM_LoadWithIndexes"}, "BM_NlohmannParse", 5);
    ratio("browse model ÷ bare find loop", {"BM_GetFlatUCSTokens", "BM_GetBrowserNodes"}, "BM_BareFindLoop", 2);
    ratio("extractUCSFromText (60 B) ÷ one ICU word pass", {"BM_ExtractUCSFromText"}, "BM_IcuWordBreakPass", 3);
    // The 752 is fixed text, while the real row count comes from the catalogue, so a catalogue of
    // another size needs a new label.
    ratio("inferUCSCategory (64 × 752) ÷ bare product", {"BM_InferUCSCategory"}, "BM_BareProduct", 1.3);
    return 0;
}
