// The search history: which searches count as the same kind, the cut to ten, what add() strips,
// the stored JSON form, and how a store with duplicates or one that cannot be read is treated.
#include "Extensions/Settings.h"
#include "Features/SearchBar/SearchHistoryManager.h"
#include "tests/Services/Database/TestDatabase.h"

#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

namespace vessa::test {

namespace {

using Edit = std::function<void(SearchCriteria&)>;

// Starts from default criteria and lets the edit change them, so a test names only the fields it
// is about.
SearchCriteria criteriaWith(const Edit& edit) {
    SearchCriteria criteria;
    edit(criteria);
    return criteria;
}

SearchCriteria textSearch(const QString& text) {
    return criteriaWith([&](SearchCriteria& c) { c.text = text; });
}

// The colour is the same for every tag, so two tags differ only by id and title.
AudioTag tag(int64_t id, const QString& title) { return AudioTag{id, title, QStringLiteral("#123456")}; }

// Reads what is in the settings, not what the history holds in memory. EXPECT does not stop the
// helper: with no value stored it notes the failure and parses "null", whose size is 0, so the
// caller's size checks fail as well.
OrderedJson storedJson(Settings& settings) {
    const auto bytes = settings.bytesValue(SettingsKeys::searchHistory.name);
    EXPECT_TRUE(bytes.has_value());
    return OrderedJson::parse(bytes.value_or("null").toStdString());
}

// Each call makes a new random id but the same time. Entries with equal criteria can thus be told
// apart by id alone, which shows which of two duplicates was kept.
SearchHistoryEntry entryFor(const SearchCriteria& criteria) {
    return SearchHistoryEntry{QUuid::createUuid(), criteria, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)};
}

} // namespace

// Gives each test its own settings. Histories made here keep working on that one object, so they
// must not outlive it; calling makeHistory() a second time stands for a restart, as the new
// history knows only what was stored.
class SearchHistory : public LibraryTest {
protected:
    void SetUp() override { settings = std::make_unique<Settings>(pathOf(QStringLiteral("settings.json"))); }
    std::unique_ptr<SearchHistoryManager> makeHistory() { return std::make_unique<SearchHistoryManager>(*settings); }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void store(const QByteArray& bytes) {
        ASSERT_TRUE(settings->setValue(SettingsKeys::searchHistory.name, QVariant(bytes)));
    }

    std::unique_ptr<Settings> settings;
};

// Adds two searches to an empty history: one entry afterwards means they count as the same kind,
// two that they do not.
TEST_F(SearchHistory, pairsOfSearchesGiveOneOrTwoEntries) {
    QByteArray vectorA(4096, '\1');
    QByteArray vectorB(4096, '\2');
    struct Case {
        const char* name;
        SearchCriteria first;
        SearchCriteria second;
        int entries;
    };
    auto folder = [](bool local) {
        return criteriaWith([local](SearchCriteria& c) {
            c.text = QStringLiteral("door");
            c.scope = SearchScope::folder(12);
            c.isLocalSearch = local;
        });
    };
    auto everywhere = [](bool local) {
        return criteriaWith([local](SearchCriteria& c) {
            c.text = QStringLiteral("door");
            c.isLocalSearch = local;
        });
    };
    // Inserts the tags in the order given, so the same set can be built in two ways.
    auto tags = [](std::vector<AudioTag> order) {
        return criteriaWith([&](SearchCriteria& c) {
            for (const AudioTag& t : order) c.selectedTags.insert(t);
        });
    };
    auto similar = [](const QByteArray& vector, const QString& file) {
        return criteriaWith([&](SearchCriteria& c) {
            c.queryVectors = std::vector<QByteArray>{vector};
            c.similarAudioSource = SimilarAudioSource{file, 1.0, 2.0};
        });
    };
    // Forty tags, forwards and backwards: with so many, a comparison that depended on the order of
    // insertion would hardly pass by luck.
    std::vector<AudioTag> many;
    for (int i = 0; i < 40; ++i) many.push_back(tag(i, QStringLiteral("t%1").arg(i)));
    std::vector<AudioTag> reversed(many.rbegin(), many.rend());
    // The last value is the number of entries expected. In these cases outer blanks, the sort, the
    // order of tags and the audio a similarity search started from do not make a new kind; letter
    // case, connection, target and scope do. The local flag counts within a folder scope but not
    // when searching everywhere.
    const std::vector<Case> cases = {
        {"blanks around a word", textSearch("dog"), textSearch("  dog \n"), 1},
        {"letter case", textSearch("dog"), textSearch("DOG"), 2},
        {"another word", textSearch("dog"), textSearch("cat"), 2},
        {"folder scope L and G", folder(true), folder(false), 2},
        {"scope all ignores the local flag", everywhere(true), everywhere(false), 1},
        {"tag order", tags(many), tags(reversed), 1},
        {"two similar-audio searches", similar(vectorA, "a.wav"), similar(vectorB, "b.wav"), 1},
        {"another sort", textSearch("dog"),
         criteriaWith([](SearchCriteria& c) {
             c.text = QStringLiteral("dog");
             c.sortOption = SortOption::duration;
             c.isAscending = true;
         }),
         1},
        {"another connection", textSearch("dog"),
         criteriaWith([](SearchCriteria& c) {
             c.text = QStringLiteral("dog");
             c.searchTokenConnection = SearchTokenConnection::andConnection;
         }),
         2},
        {"another target", textSearch("dog"),
         criteriaWith([](SearchCriteria& c) {
             c.text = QStringLiteral("dog");
             c.target = SearchTarget::fileName;
         }),
         2},
        {"a smart group", textSearch("dog"),
         criteriaWith([](SearchCriteria& c) {
             c.text = QStringLiteral("dog");
             c.scope = SearchScope::smartGroup(SmartGroup::favorites);
         }),
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop shares one settings object, so the last case's entries must go before the
        // history is made, which is when it reads them.
        ASSERT_TRUE(settings->remove(SettingsKeys::searchHistory.name));
        auto history = makeHistory();
        QSignalSpy changed(history.get(), &SearchHistoryManager::entriesChanged);
        history->add(c.first);
        history->add(c.second);
        // Both adds signal, even where the second only replaces the first and the number of
        // entries stays 1.
        EXPECT_EQ(changed.count(), 2);
        ASSERT_EQ(history->entries().size(), c.entries);
        // The newest first, carrying the second search as it was written.
        const SearchCriteria& front = history->entries().front().criteria;
        // The blanks are ignored only for comparing: the entry keeps "  dog \n" as typed. The same
        // goes for the sort and the vectors, where a merged entry takes the second search's
        // values, not the first's.
        EXPECT_EQ(front.text, c.second.text);
        EXPECT_EQ(front.sortOption, c.second.sortOption);
        EXPECT_EQ(front.isAscending, c.second.isAscending);
        EXPECT_EQ(front.similarAudioSource, c.second.similarAudioSource);
        EXPECT_EQ(front.queryVectors, c.second.queryVectors);
        EXPECT_EQ(front.isLocalSearch, c.second.isLocalSearch);
        // Read straight after add(), so the store has to be up to date without a separate save.
        EXPECT_EQ(storedJson(*settings).size(), static_cast<std::size_t>(c.entries));
    }
}

TEST_F(SearchHistory, repeatingASearchMovesItToTheFrontWithANewId) {
    auto history = makeHistory();
    history->add(textSearch("dog"));
    // A copy, since the entry at the front changes with the adds below.
    const QUuid firstId = history->entries().front().id;
    history->add(textSearch("cat"));
    // The sort differs but does not make a new kind, so this still counts as repeating "dog" and
    // brings its own sort along.
    history->add(criteriaWith([](SearchCriteria& c) {
        c.text = QStringLiteral("dog");
        c.sortOption = SortOption::name;
    }));
    ASSERT_EQ(history->entries().size(), 2);
    EXPECT_EQ(history->entries()[0].criteria.text, "dog");
    EXPECT_EQ(history->entries()[0].criteria.sortOption, SortOption::name);
    // The repeat is a new entry in place of the old one, so an id held from before no longer finds
    // it.
    EXPECT_NE(history->entries()[0].id, firstId);
    EXPECT_EQ(history->entries()[1].criteria.text, "cat");
}

TEST_F(SearchHistory, elevenKindsKeepTheNewestTen) {
    auto history = makeHistory();
    // Adds "word 0" to "word 10", eleven kinds. The newest stands first, so the cut to ten drops
    // "word 0" and leaves "word 1" last.
    for (int i = 0; i < 11; ++i) history->add(textSearch(QStringLiteral("word %1").arg(i)));
    ASSERT_EQ(history->entries().size(), 10);
    EXPECT_EQ(history->entries().front().criteria.text, "word 10");
    EXPECT_EQ(history->entries().back().criteria.text, "word 1");
    const OrderedJson stored = storedJson(*settings);
    ASSERT_EQ(stored.size(), 10u);
    for (const auto& entry : stored) EXPECT_NE(entry["criteria"]["text"], "word 0");
    // And after a restart.
    auto again = makeHistory();
    ASSERT_EQ(again->entries().size(), 10);
    // The same id after reloading shows that ids are read from the store and not made anew.
    EXPECT_EQ(again->entries().front().id, history->entries().front().id);
}

TEST_F(SearchHistory, filtersAndDurationBoundsAreStripped) {
    auto history = makeHistory();
    // Sets the fields that must be stripped together with some that must stay: the text, the tag,
    // the folder scope and the local flag.
    SearchCriteria criteria = criteriaWith([](SearchCriteria& c) {
        c.text = QStringLiteral("rain");
        c.inputMode = SearchInputMode::selectingTag;
        c.selectedFormats = {QStringLiteral("wav")};
        c.selectedSampleRates = {48000};
        c.selectedChannels = {2};
        c.selectedBitDepths = {24};
        c.minDuration = 1.5;
        c.maxDuration = 9.0;
        c.selectedTags = {tag(3, QStringLiteral("wet"))};
        c.scope = SearchScope::folder(5);
        c.isLocalSearch = false;
    });
    history->add(criteria);
    ASSERT_EQ(history->entries().size(), 1);
    const SearchCriteria& kept = history->entries().front().criteria;
    // Starts from the whole input and undoes only what add() strips, so the comparison also fails
    // if add() touches a field it should keep.
    SearchCriteria expected = criteria;
    // The input mode is not emptied like the filters but set back to normal.
    expected.inputMode = SearchInputMode::normal;
    expected.selectedFormats.clear();
    expected.selectedSampleRates.clear();
    expected.selectedChannels.clear();
    expected.selectedBitDepths.clear();
    expected.minDuration.reset();
    expected.maxDuration.reset();
    // The trigger is given a new value by add(), so it cannot be predicted. It is taken over here
    // to keep it out of the comparison, and the last line checks that it did change.
    expected.searchTrigger = kept.searchTrigger;
    EXPECT_EQ(kept, expected);
    EXPECT_NE(kept.searchTrigger, criteria.searchTrigger);
}

TEST_F(SearchHistory, theStoredFormIsTheCriteriaJsonWithIdsAndTimes) {
    auto history = makeHistory();
    // Stored times count seconds from a point 978307200 s after the Unix epoch, so the same shift
    // is applied to the current time here.
    const double before = QDateTime::currentDateTimeUtc().toMSecsSinceEpoch() / 1000.0 - 978307200.0;
    history->add(criteriaWith([](SearchCriteria& c) {
        c.text = QStringLiteral("thunder");
        c.minDuration = 2;
        c.maxDuration = 4;
    }));
    const OrderedJson stored = storedJson(*settings);
    ASSERT_TRUE(stored.is_array());
    ASSERT_EQ(stored.size(), 1u);
    const OrderedJson& entry = stored[0];
    ASSERT_TRUE(entry["id"].is_string());
    const QString id = QString::fromStdString(entry["id"].get<std::string>());
    // The id is stored in upper case without braces, while QUuid writes lower case by itself; the
    // pattern holds the stored form to that.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(QUuid::fromString(id), history->entries()[0].id);
    ASSERT_TRUE(entry["timestamp"].is_number());
    // The time was taken just before add(), so 5 seconds leave room for a slow run.
    EXPECT_NEAR(entry["timestamp"].get<double>(), before, 5.0);
    EXPECT_EQ(entry["criteria"], history->entries()[0].criteria.toJsonObject());
    // A stripped bound is left out of the object altogether, not written as null.
    EXPECT_FALSE(entry["criteria"].contains("minDuration"));
    EXPECT_FALSE(entry["criteria"].contains("maxDuration"));
    EXPECT_EQ(entry["criteria"]["text"], "thunder");
    // Exactly id, timestamp and criteria: a new key in the stored form has to be added here too.
    EXPECT_EQ(entry.size(), 3u);
}

TEST_F(SearchHistory, aStoreRoundTripsAndIgnoresUnknownKeys) {
    const SearchCriteria criteria = criteriaWith([](SearchCriteria& c) {
        c.text = QStringLiteral("door");
        UCSToken wood;
        wood.category = QStringLiteral("DOORS");
        wood.subCategory = QStringLiteral("WOOD");
        wood.catID = QStringLiteral("DOORWood");
        c.selectedUCS = {wood};
    });
    OrderedJson list = OrderedJson::array();
    // Begins with a valid entry and replaces single keys, so whatever is not under test stays well
    // formed.
    OrderedJson entry = entryFor(criteria).toJson();
    entry["extra"] = OrderedJson{{"nested", 1}};
    entry["id"] = "0f8fad5b-d9cb-469f-a165-70867728950e"; // lower case reads too
    // A quarter of a second is exact in binary, so the time can be compared to the millisecond:
    // 757382400250 + 978307200000 = 1735689600250 ms since the Unix epoch.
    entry["timestamp"] = 757382400.25;
    list.push_back(entry);
    store(QByteArray::fromStdString(list.dump()));
    auto history = makeHistory();
    ASSERT_EQ(history->entries().size(), 1);
    const SearchHistoryEntry& read = history->entries()[0];
    EXPECT_EQ(read.id, QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")));
    EXPECT_EQ(read.timestamp.toMSecsSinceEpoch(), (757382400250LL + 978307200000LL));
    EXPECT_EQ(read.criteria.text, "door");
    EXPECT_EQ(read.criteria.selectedUCS, criteria.selectedUCS);
}

TEST_F(SearchHistory, aStoreWithDuplicatesKeepsTheFirstAndIsRewritten) {
    // The first and third count as the same search once the blanks are ignored, but have ids of
    // their own, so the checks can tell that the first one stayed.
    QList<SearchHistoryEntry> stored = {entryFor(textSearch("dog")), entryFor(textSearch("cat")),
                                        entryFor(textSearch(" dog "))};
    store(*SearchHistoryManager::encode(stored));
    auto history = makeHistory();
    ASSERT_EQ(history->entries().size(), 2);
    EXPECT_EQ(history->entries()[0].id, stored[0].id);
    EXPECT_EQ(history->entries()[1].id, stored[1].id);
    // Nothing was added, so loading alone must have written the shortened list back.
    const OrderedJson rewritten = storedJson(*settings);
    ASSERT_EQ(rewritten.size(), 2u);
    EXPECT_EQ(rewritten[0]["id"], stored[0].id.toString(QUuid::WithoutBraces).toUpper().toStdString());
}

TEST_F(SearchHistory, anOversizedStoreShowsTenAndIsNotRewrittenWithoutDuplicates) {
    QList<SearchHistoryEntry> stored;
    // Stored as "w0" to "w11", twelve kinds without a duplicate. The first ten are shown, so index
    // 9 is "w9".
    for (int i = 0; i < 12; ++i) stored.push_back(entryFor(textSearch(QStringLiteral("w%1").arg(i))));
    const QByteArray bytes = *SearchHistoryManager::encode(stored);
    store(bytes);
    auto history = makeHistory();
    ASSERT_EQ(history->entries().size(), 10);
    EXPECT_EQ(history->entries()[9].id, stored[9].id);
    // Compared byte for byte: the two entries past the limit are hidden but still in the store.
    // Only duplicates make loading write.
    EXPECT_EQ(settings->bytesValue(SettingsKeys::searchHistory.name), bytes);
}

TEST_F(SearchHistory, anUnreadableStoreGivesAnEmptyHistoryAndStaysUntilTheNextAdd) {
    const OrderedJson good = entryFor(textSearch("dog")).toJson();
    // Puts a good entry before the spoiled copy. As the history must come out empty, one bad entry
    // makes the whole list unreadable, and the good one is not rescued.
    auto listWith = [&](const std::function<void(OrderedJson&)>& spoil) {
        OrderedJson bad = good;
        spoil(bad);
        return QVariant(QByteArray::fromStdString(OrderedJson::array({good, bad}).dump()));
    };
    // 200000 brackets opened and closed again: well-formed JSON, but a reader that calls itself
    // for each level could run out of stack.
    QByteArray deep;
    for (int i = 0; i < 200000; ++i) deep += '[';
    for (int i = 0; i < 200000; ++i) deep += ']';
    // One string of 17 * 1024 * 1024 = 17825792 characters in a list: valid JSON of great size.
    QByteArray huge = "[\"" + QByteArray(17 * 1024 * 1024, 'x') + "\"]";
    // In the second case the text "[]" would be a fine empty list, but it is a string and not
    // bytes. The time 1e300 is a valid number that no 64-bit count of milliseconds can hold.
    const std::vector<std::pair<const char*, QVariant>> cases = {
        {"not JSON", QVariant(QByteArray("[{\"id\":"))},
        {"another kind", QVariant(QStringLiteral("[]"))},
        {"not a list", QVariant(QByteArray("{\"id\":1}"))},
        {"an entry without a timestamp", listWith([](OrderedJson& e) { e.erase("timestamp"); })},
        {"an entry without criteria", listWith([](OrderedJson& e) { e.erase("criteria"); })},
        {"an entry without an id", listWith([](OrderedJson& e) { e.erase("id"); })},
        {"an id that is no UUID", listWith([](OrderedJson& e) { e["id"] = "not-a-uuid"; })},
        {"a timestamp as text", listWith([](OrderedJson& e) { e["timestamp"] = "yesterday"; })},
        {"a timestamp out of range", listWith([](OrderedJson& e) { e["timestamp"] = 1e300; })},
        {"an unknown target", listWith([](OrderedJson& e) { e["criteria"]["target"] = "everything"; })},
        {"an entry that is a number", listWith([](OrderedJson& e) { e = 4; })},
        {"deeply nested", QVariant(deep)},
        {"huge", QVariant(huge)},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        // Set directly and not through store(), because one of the values is not a byte array.
        ASSERT_TRUE(settings->setValue(SettingsKeys::searchHistory.name, value));
        auto history = makeHistory();
        EXPECT_TRUE(history->entries().isEmpty());
        // Loading must not write over what it cannot read; the value is given up only when the
        // next search is added.
        EXPECT_EQ(settings->persistentValue(SettingsKeys::searchHistory.name), value) << "left untouched";
        history->add(textSearch("rain"));
        const OrderedJson stored = storedJson(*settings);
        // The new search is the only entry: the good "dog" from the spoiled lists does not come
        // back.
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0]["criteria"]["text"], "rain");
    }
}

TEST_F(SearchHistory, clearStoresAnEmptyList) {
    auto history = makeHistory();
    history->add(textSearch("dog"));
    // Made after the add, so it counts only the signal from clear().
    QSignalSpy changed(history.get(), &SearchHistoryManager::entriesChanged);
    history->clear();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(history->entries().isEmpty());
    // Clearing keeps the key and stores an empty list, which a new history then reads as empty.
    EXPECT_EQ(settings->bytesValue(SettingsKeys::searchHistory.name), QByteArray("[]"));
    EXPECT_TRUE(makeHistory()->entries().isEmpty());
}

} // namespace vessa::test
