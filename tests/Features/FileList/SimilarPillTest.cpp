// The search bar beside the file list on one search model: a similar-audio search started from the
// row menu or restored from the history shows its pill on the bar (on screen, with its width, not
// only in the layout), and clearing it, by the pill or by the clear button, runs the search the
// list showed before.
#include "Features/FileList/FileListActions.h"
#include "Features/SearchBar/CompletionItem.h"
#include "Features/SearchBar/SearchHeaderView.h"
#include "Features/SearchBar/UniversalMenuView.h"
#include "Services/Helper/GlobalShortcuts.h"
#include "tests/Features/FileList/FileListFixture.h"
#include "tests/Features/SearchBar/ShownPills.h"

#include <QAction>
#include <QToolButton>
#include <QVBoxLayout>

using namespace vessa;
using namespace vessa::test;

namespace {

// Returns the first action whose text matches exactly, or null, which the caller has to check
// before triggering it.
QAction* actionTitled(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions())
        if (action->text() == title) return action;
    return nullptr;
}

// The trigger is an id for one run of a search, so two equal searches can still differ in it. It
// is blanked on both sides before criteria are compared.
SearchCriteria withoutTrigger(SearchCriteria c) {
    c.searchTrigger = QUuid();
    return c;
}

} // namespace

// Puts a real search header and the list's view on the same model. The browse criteria are
// recorded before the first similar search, so each way of clearing it can be compared with that
// starting point.
class SimilarPill : public FileListTest {
protected:
    void SetUp() override {
        FileListTest::SetUp();
        rain = HubTest::addAsset(QStringLiteral("rain.wav"));
        // The asset gets a stored vector, so the similar search started from its row has something
        // to compare with.
        addChunkVector(rain, floatBlob(std::vector<float>(1024, 0.25f)));
        browse = {listRow(rain, QStringLiteral("rain.wav")), listRow(rain + 100, QStringLiteral("wind.wav"))};
        similar = {listRow(rain + 200, QStringLiteral("drizzle.wav")), listRow(rain, QStringLiteral("rain.wav"))};
        makeView(browse);
        // Taken from the last page request, so it is what was really asked for when the view was
        // made.
        browseCriteria = withoutTrigger(pages->calls.back().criteria);

        shortcuts = std::make_unique<GlobalShortcuts>(*settings);
        SearchHeaderSources sources;
        sources.history = history.get();
        sources.library = hub.get();
        sources.settings = settings.get();
        sources.globalShortcuts = shortcuts.get();
        sources.ucsLookup = [](const QString&) { return std::vector<UCSToken>{}; };
        sources.openMainWindow = [] {};
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        header = new SearchHeaderView(*model, [](const SearchScope&) {}, sources, window.get());
        layout->addWidget(header);
        window->resize(900, 160);
        // The pill must be seen on screen, so the window is shown and exposed before a test looks
        // at it.
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
    }
    void TearDown() override {
        // The window owns the header, which was given a pointer to the shortcuts and a reference
        // to the model, so it goes first, then the shortcuts, then the fixture's own objects.
        window.reset();
        shortcuts.reset();
        FileListTest::TearDown();
    }

    QStringList listedNames() const {
        QStringList names;
        for (const SearchResultFile& row : model->results()) names << row.fileName;
        return names;
    }
    // Answers the search that clearing has started, then checks that its criteria equal the
    // recorded ones apart from the trigger, that the browse rows are listed and that the pill is
    // gone.
    void expectBrowseAgain() {
        answer(browse);
        EXPECT_EQ(withoutTrigger(pages->calls.back().criteria), browseCriteria);
        EXPECT_EQ(listedNames(), (QStringList{"rain.wav", "wind.wav"}));
        EXPECT_EQ(shownSimilarPill(*header), QString());
    }

    int64_t rain = 0;
    // The browse rows and the similar rows both hold rain.wav but differ in the other name, so the
    // listed names tell which answer the list shows.
    std::vector<SearchResultFile> browse, similar;
    SearchCriteria browseCriteria;
    std::unique_ptr<GlobalShortcuts> shortcuts;
    std::unique_ptr<QWidget> window;
    // Owned by the window, so it must not be used after the window is reset.
    SearchHeaderView* header = nullptr;
};

TEST_F(SimilarPill, TheRowMenuAndTheHistoryShowThePillAndClearingBringsTheBrowseBack) {
    ASSERT_EQ(shownSimilarPill(*header), QString());
    ASSERT_TRUE(header->pills().isEmpty());

    // The row menu of the first row.
    std::unique_ptr<QMenu> menu(view->makeRowMenu(0));
    ASSERT_TRUE(menu);
    QAction* search = actionTitled(menu.get(), QStringLiteral("Search Similar Audio"));
    ASSERT_TRUE(search);
    search->trigger();
    // The source reaches the criteria some time after the trigger, so the test waits for it before
    // answering the search.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->criteria().similarAudioSource.has_value(); }, 30000));
    answer(similar, true);
    EXPECT_EQ(listedNames(), (QStringList{"drizzle.wav", "rain.wav"}));
    // The pill names the file without its extension, and the text field stays empty because the
    // source is not part of the typed text.
    EXPECT_EQ(shownSimilarPill(*header), QStringLiteral("Similar: rain"));
    EXPECT_EQ(header->field()->text(), QString());

    // The pill's own remove.
    QList<QWidget*> pills = header->pills();
    // The click below uses the first pill, so there must be exactly one.
    ASSERT_EQ(pills.size(), 1);
    QTest::mouseClick(pills[0], Qt::LeftButton, {}, pills[0]->rect().center());
    settle();
    expectBrowseAgain();

    // The same search again, from the history the model kept.
    ASSERT_FALSE(history->entries().empty());
    // A copy, so choosing the entry cannot change it through the history while the test still uses
    // it.
    const SearchHistoryEntry entry = history->entries().front();
    ASSERT_TRUE(entry.criteria.similarAudioSource);
    header->handleItemSelection(CompletionItem::history(entry));
    settle();
    answer(similar, true);
    EXPECT_EQ(shownSimilarPill(*header), QStringLiteral("Similar: rain"));

    // The clear button.
    ASSERT_TRUE(header->clearButton()->isVisible());
    // This time the search is cleared through the button instead of the pill, and the result has
    // to be the same.
    header->clearButton()->click();
    settle();
    expectBrowseAgain();
}
