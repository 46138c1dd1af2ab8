// A search header in a window of its own, on a real search state model, a history store and a
// library hub over throw-away files; every criteria write the header makes is recorded.
#pragma once

#include "Extensions/Settings.h"
#include "Features/SearchBar/FilterBarView.h"
#include "Features/SearchBar/SearchHeaderView.h"
#include "Features/SearchBar/SearchHistoryManager.h"
#include "Features/SearchBar/SearchViewModel.h"
#include "Features/SearchBar/TagSource.h"
#include "Features/SearchBar/UniversalMenuView.h"
#include "Services/Database/DatabaseManager.h"
#include "Services/Helper/GlobalShortcuts.h"
#include "Services/Library/LibraryManager.h"
#include "tests/Features/SearchBar/CompletionFixtures.h"

#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vessa::test {

// The header never waits for results: every page is empty and arrives at once.
struct EmptyPages : SearchPageSource {
    QFuture<Result<SearchPage>> fetchSearchResults(const SearchCriteria&, int64_t, int64_t) override {
        return QtFuture::makeReadyFuture(Result<SearchPage>(SearchPage{}));
    }
};

// The 50 ms wait never ends: the header's tests look at writes, not at searches.
struct HeldTimer : DebounceTimer {
    // The callback is dropped, not kept, so nothing can fire it later in the test.
    void start(int, std::function<void()>) override {}
    void stop() override {}
};

// Hands out a reference to its own list, so the object has to outlive the header that reads it.
// The harness fills the list before any header is built.
struct FixedTags : TagSource {
    QList<AudioTag> tags;
    const QList<AudioTag>& allTags() const override { return tags; }
};

// Construct it, prepare settings or history, call show() once, then drive the header and inspect
// writes. Several lambdas capture this, so a harness must stay where it was constructed.
class HeaderHarness {
public:
    // A null string leaves the setting unwritten, while an empty but non-null one, QString(""), is
    // stored as empty text. The shortcut tests depend on that difference.
    explicit HeaderHarness(const QString& storedFocusShortcut = QString()) {
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.json")));
        if (!storedFocusShortcut.isNull()) (void)settings->setValue(SettingsKeys::focusSearchInAppShortcut.name, storedFocusShortcut);
        history = std::make_unique<SearchHistoryManager>(*settings);
        auto opened = DatabaseManager::open(dir.filePath(QStringLiteral("db.sqlite")));
        EXPECT_TRUE(opened.has_value());
        database = std::move(*opened);
        // The pool is looked up through the harness at each call, so the database has to be in
        // place before the library first asks for it.
        library = std::make_unique<LibraryManager>([this]() -> ConnectionPool& { return database->dbPool(); }, LibraryManagerSeams{});
        shortcuts = std::make_unique<GlobalShortcuts>(*settings);
        // Comes after the settings, history and library, because makeModel() copies their raw
        // pointers into the model's dependencies.
        model = makeModel();
        tags.tags = {makeTag(1, QStringLiteral("Loud")), makeTag(2, QStringLiteral("Low")), makeTag(3, QStringLiteral("Soft"))};
        // Each signal stores a full copy of the criteria at that moment. A test can thus count the
        // writes and also compare the steps in between, such as writes[0] with writes[1].
        QObject::connect(model.get(), &SearchViewModel::criteriaChanged, [this] { writes.push_back(model->criteria()); });
    }

    // Builds the header into the window and shows it (the first show focuses the field).
    SearchHeaderView& show() {
        SearchHeaderSources sources;
        sources.tags = &tags;
        sources.history = history.get();
        sources.library = library.get();
        sources.settings = settings.get();
        sources.globalShortcuts = shortcuts.get();
        sources.ucsLookup = catalogueLookup();
        sources.openMainWindow = [this] { ++mainWindowOpens; };
        window = std::make_unique<QWidget>();
        window->resize(900, 400);
        auto* layout = new QVBoxLayout(window.get());
        // The window owns the header as its parent, and the member is a plain pointer that must
        // not be used once the window is reset.
        header = new SearchHeaderView(*model, [this](const SearchScope& s) { restoredScopes.push_back(s); }, sources, window.get());
        layout->addWidget(header);
        results = new QWidget(window.get());
        results->setMinimumHeight(200);
        layout->addWidget(results);
        window->show();
        window->activateWindow();
        // A widget reports hasFocus() only in the active window, so the focus checks in the tests
        // need this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QCoreApplication::processEvents();
        return *header;
    }

    // Adds to the store directly, bypassing the header, and sets nothing but the text.
    void addHistory(const QString& text) {
        SearchCriteria c;
        c.text = text;
        history->add(c);
    }
    // Writes the criteria as another view would (not recorded as the header's).
    void setCriteria(const std::function<void(SearchCriteria&)>& change) {
        SearchCriteria c = model->criteria();
        change(c);
        model->setCriteria(c);
        // Drops the write just made and also everything recorded earlier, so a test's counts start
        // from here. This relies on the model signalling before setCriteria() returns.
        writes.clear();
    }
    const SearchCriteria& criteria() const { return model->criteria(); }
    void settle() {
        // Several passes, so that work queued by one event turn also gets its own turn before the
        // test looks.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    std::unique_ptr<SearchViewModel> makeModel() {
        SearchViewModelDependencies deps;
        deps.pages = std::make_shared<EmptyPages>();
        deps.timer = std::make_unique<HeldTimer>();
        deps.pool = [this]() -> ConnectionPool& { return database->dbPool(); };
        deps.library = library.get();
        deps.history = history.get();
        deps.settings = settings.get();
        return std::make_unique<SearchViewModel>(std::move(deps));
    }

    // The order of these members is the teardown order reversed. The window with its header goes
    // first, then the tags, the model, the shortcuts, the library and the database, then history
    // and settings. The directory, declared first, removes the files only after their users are
    // gone.
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<SearchHistoryManager> history;
    std::unique_ptr<DatabaseManager> database;
    std::unique_ptr<LibraryManager> library;
    std::unique_ptr<GlobalShortcuts> shortcuts;
    std::unique_ptr<SearchViewModel> model;
    FixedTags tags;
    std::unique_ptr<QWidget> window;
    // Null until show() has run.
    SearchHeaderView* header = nullptr;
    QWidget* results = nullptr;
    std::vector<SearchCriteria> writes;
    std::vector<SearchScope> restoredScopes;
    int mainWindowOpens = 0;
};

} // namespace vessa::test
