// Views of the file list: 200 generated rows with stars, badges, waveforms, chips and
// highlighted words; the empty state; a new search running over a filled table.
#include "../SnapshotRegistry.h"

#include "Extensions/Settings.h"
#include "Features/FileList/FileListView.h"
#include "Features/FileList/RowSelection.h"
#include "Features/SearchBar/SearchHistoryManager.h"
#include "Features/SearchBar/SearchViewModel.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Library/LibraryManager.h"

#include <QMenu>
#include <QPromise>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QtEndian>

#include <cmath>

using namespace vessa;

namespace {

// Works out each row from its index alone, with no clock or random input, so two runs give the
// same table. The moduli differ from field to field, so neighbouring rows rarely look alike. For i
// = 0 the row is "Rain_Heavy_Roof_001.wav" with id 1, flac, 44100 Hz, no bit depth, a star, score
// 95 and no tags.
std::vector<SearchResultFile> generatedRows(int count) {
    static const char* words[] = {"Rain_Heavy_Roof", "Door_Wood_Slam", "Rain_Light_Window", "Footsteps_Gravel",
                                  "Thunder_Distant", "Wind_Howl_Forest", "Café_Crowd_Murmur", "Kick_Deep"};
    static const char* tagTitles[] = {"Impact", "Outdoor", "Wet", "Close", "Stereo", "Long", "Loop", "Dark",
                                      "Bright", "Field", "Foley", "Night"};
    static const char* colors[] = {"#D94C4C", "#4C7FD9", "#3DA35D", "#E0A030", "#9B59B6", "#1ABC9C"};
    static const char* catIDs[] = {"RAINHvy", "DOORWood", "WINDGust", "FOLYFtst", ""};
    std::vector<SearchResultFile> rows;
    for (int i = 0; i < count; ++i) {
        SearchResultFile row;
        row.id = i + 1;
        // One of the words holds an accented letter, so the bytes must be read as UTF-8. The
        // number is padded to three digits: i = 6 gives "_007".
        row.fileName = QStringLiteral("%1_%2.wav").arg(QString::fromUtf8(words[i % 8])).arg(i + 1, 3, 10, QLatin1Char('0'));
        row.folderPath = QStringLiteral("Field Recordings/Weather");
        row.format = i % 5 == 0 ? QStringLiteral("flac") : QStringLiteral("wav");
        row.sampleRate = i % 3 == 0 ? 44100 : 48000;
        row.bitDepth = i % 4 == 0 ? std::optional<int64_t>() : std::optional<int64_t>(24);
        row.channels = 1 + i % 2;
        row.duration = 2.5 + (i * 7) % 95;
        // i % 28 keeps the day between 1 and 28, which March always has, and noon UTC makes the
        // value independent of the machine's time zone.
        row.dateAdded = QDateTime(QDate(2024, 3, 1 + i % 28), QTime(12, 0), QTimeZone::utc());
        row.assetType = AssetType(i % 3);
        row.isFavorite = i % 7 == 0;
        // Falls by 0.4 a row, so 200 rows run from 95.0 down to 15.4. From i = 238 on, the score
        // would be negative.
        row.bestScore = float(95.0 - i * 0.4);
        row.ucsCatID = QString::fromUtf8(catIDs[i % 5]);
        row.artist = i % 2 ? std::optional<QString>(QStringLiteral("Vessa Field Team")) : std::nullopt;
        // Rows 4, 13, 22 and so on keep no blob, so the table also has rows without a waveform.
        // The others hold 100 little-endian 32-bit floats in 400 bytes.
        if (i % 9 != 4) {
            QByteArray blob(400, '\0');
            for (int k = 0; k < 100; ++k) {
                // The absolute sine times a falling exponential stays between 0 and 1. The index
                // shifts the phase and sets the decay length, from 30 to 69 steps, so the shapes
                // differ.
                const float v = float(std::fabs(std::sin((k + i) * 0.21)) * std::exp(-k / (30.0 + i % 40)));
                qToLittleEndian(v, blob.data() + k * 4);
            }
            row.waveformBlob = blob;
        }
        // Gives 0 to 12 tags, and 12 is the number of titles, so t stays inside tagTitles. i = 1
        // gives 5 tags, i = 5 gives 12 and i = 13 gives none. A larger modulus needs more titles.
        const int tags = (i * 5) % 13;
        for (int t = 0; t < tags; ++t)
            row.tags.push_back(AudioTag{t + 1, QString::fromUtf8(tagTitles[t]), QString::fromUtf8(colors[(t + i) % 6])});
        rows.push_back(std::move(row));
    }
    return rows;
}

// First page from `rows`, every later call left running (a search that never ends).
struct ScriptedPages : SearchPageSource {
    std::vector<SearchResultFile> rows;
    int answered = 0;
    int answerCalls = 1;
    // Keeps the unanswered promises alive. Destroying a QPromise that has not finished cancels its
    // future, and the search would then end.
    std::vector<std::shared_ptr<QPromise<Result<SearchPage>>>> pending;
    QFuture<Result<SearchPage>> fetchSearchResults(const SearchCriteria&, int64_t offset, int64_t limit) override {
        // Counts every call, answered or not. With answerCalls at 1 only the first call gets rows;
        // with 10 the first ten do.
        if (answered++ < answerCalls) {
            SearchPage page;
            // Stops at the end of the rows: offset 150 with limit 100 gives rows 150 to 199, and
            // an offset past the end gives an empty page.
            for (int64_t i = offset; i < std::min<int64_t>(offset + limit, int64_t(rows.size())); ++i)
                page.rows.push_back(rows[std::size_t(i)]);
            page.hasComputedVector = true;
            return QtFuture::makeReadyFuture(Result<SearchPage>(std::move(page)));
        }
        auto promise = std::make_shared<QPromise<Result<SearchPage>>>();
        promise->start();
        pending.push_back(promise);
        return promise->future();
    }
};

// The order of the members matters: settings need the folder's path and history needs the
// settings. Destruction runs backwards, so the model goes before the library, database, history
// and settings it was given. The lambdas capture this, so a world must stay where it was built.
struct FileListWorld {
    snapshot::ToolHome dir;
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    SearchHistoryManager history{settings};
    std::unique_ptr<DatabaseManager> database;
    std::unique_ptr<LibraryManager> library;
    std::shared_ptr<ScriptedPages> pages = std::make_shared<ScriptedPages>();
    std::unique_ptr<SearchViewModel> model;
    SelectionState selection;

    explicit FileListWorld(std::vector<SearchResultFile> rows, int answerCalls) {
        auto opened = DatabaseManager::open(dir.filePath(QStringLiteral("db.sqlite")));
        if (!opened) qFatal("the snapshot library could not be made");
        database = std::move(*opened);
        library = std::make_unique<LibraryManager>([this]() -> ConnectionPool& { return database->dbPool(); },
                                                   LibraryManagerSeams{});
        // Filled before the model exists, so even a fetch made while the model is being built
        // would see the final rows and call count.
        pages->rows = std::move(rows);
        pages->answerCalls = answerCalls;
        SearchViewModelDependencies deps;
        deps.pages = pages;
        deps.pool = [this]() -> ConnectionPool& { return database->dbPool(); };
        deps.library = library.get();
        deps.history = &history;
        deps.settings = &settings;
        model = std::make_unique<SearchViewModel>(std::move(deps));
    }
    // The view gets pointers into this world, so the world must outlive it. That is why each
    // factory below keeps its world in a static.
    FileListView* view() {
        FileListViewDependencies deps;
        deps.library = library.get();
        deps.pool = [this]() -> ConnectionPool& { return database->dbPool(); };
        deps.settings = &settings;
        deps.togglePlayback = [] {};
        deps.toast = [](const QString&) {};
        auto* view = new FileListView(model.get(), &selection, std::move(deps));
        view->resize(1400, 720);
        view->setMinimumSize(1400, 720);
        return view;
    }
};

} // namespace

VESSA_SNAPSHOT_VIEW(filelist, "filelist") {
    static FileListWorld world(generatedRows(200), 10);
    world.model->updateCriteria([](SearchCriteria& c) { c.text = QStringLiteral("rain door"); });
    // Ids start at 1, so these are the third and fourth generated rows,
    // "Rain_Light_Window_003.wav" and "Footsteps_Gravel_004.wav".
    world.selection.setIds({3, 4});
    return world.view();
}

VESSA_SNAPSHOT_VIEW(filelist_empty, "filelist-empty") {
    // Without rows every answered fetch returns an empty page, and the search still finishes.
    static FileListWorld world({}, 10);
    return world.view();
}

VESSA_SNAPSHOT_VIEW(filelist_searching, "filelist-searching") {
    // One answered call fills the table, and the next fetch stays pending.
    static FileListWorld world(generatedRows(200), 1);
    FileListView* view = world.view();
    // Once the first page is in, a new search starts and never finishes.
    QObject::connect(world.model.get(), &SearchViewModel::resultsReplaced, view, [] {
        static bool once = false;
        // The flag is set before the criteria change, so a further resultsReplaced, even one sent
        // from inside updateCriteria, starts no other search.
        if (std::exchange(once, true)) return;
        world.model->updateCriteria([](SearchCriteria& c) {
            c.text = QStringLiteral("thunder");
            c.searchTrigger = QUuid::createUuid();
        });
    });
    return view;
}
