// The tag store on a real migrated library: the two lists and their order and counts, create
// with its prompts, colour-only edits, renames and deletes with their full-text rows and change
// signals, calls without an id, the missing model, encoder and write failures, vanished rows.
#include "tests/Features/Tags/TagStoreFixture.h"

#include <QSemaphore>

#include <atomic>

namespace vessa::test {
namespace {

// Drives the tag store through its futures against a database that the fixture fills directly.
// Rows are mostly seeded before makeStore(), since tests read the lists right after it; rows added
// later show up only after a refresh or fetch. Each test then checks some of four outcomes: the
// in-memory lists, the SQL rows with their vectors and full-text entries, the hub's change
// trigger, and the presenter's alerts. The embedder is a substitute that records its prompts and
// can be told to fail or to wait. A failed create comes back in its result, while a failed update
// or list read ends as an alert.
class TagManagerTest : public TagStoreTest {};
using TagManager = TagManagerTest; // the suite's name

// Binary order compares character codes, so 'B' (0x42) sorts before 'a' (0x61) and 'b' (0x62), and
// "Banana" comes ahead of "apple". A locale-aware or case-folding sort would fail here.
TEST_F(TagManager, ListsAreOrderedByBinaryTitleAndCountLinkedFiles) {
    makeStore();
    EXPECT_TRUE(tags->allTags().isEmpty());
    EXPECT_TRUE(tags->tagsWithCount().isEmpty());
    EXPECT_TRUE(presenter->alerts.empty());

    addTag(QStringLiteral("apple"));
    const int64_t lower = addTag(QStringLiteral("banana"));
    addTag(QStringLiteral("Banana"));
    for (const char* name : {"1.wav", "2.wav", "3.wav"}) tagAsset(addVectorAsset(QString::fromUtf8(name), {}), lower);
    // The store was built on an empty table, so the three rows reach the lists only through this
    // refresh.
    await(tags->refreshAll());

    EXPECT_EQ(titles(), (QStringList{"Banana", "apple", "banana"}));
    ASSERT_EQ(tags->tagsWithCount().size(), 3);
    std::vector<int64_t> counts;
    for (const TagWithCount& t : tags->tagsWithCount()) counts.push_back(t.fileCount);
    // Tags without files stay in the list with a count of zero, as an outer join would give; the
    // counts line up with the title order checked above.
    EXPECT_EQ(counts, (std::vector<int64_t>{0, 0, 3}));
    EXPECT_EQ(tags->tagsWithCount()[2].tag.id, lower);
}

// The result is delivered before the lists change, so a caller that needs the new tag in a list
// has to refresh first. The title starts with a space to show that it is stored and embedded
// untrimmed.
TEST_F(TagManager, CreateEmbedsBothPromptsAndReturnsBeforeTheListsChange) {
    makeStore();
    const auto created = resultOf(tags->createTag(QStringLiteral(" Drums"), QStringLiteral("#D94C4C")));
    ASSERT_TRUE(created) << created.error().description();
    EXPECT_TRUE(tags->allTags().isEmpty());
    // The order is fixed, sound prompt first and music prompt second. The double space is the
    // template's own space followed by the one that starts the title.
    EXPECT_EQ(embedder->prompts,
              (std::vector<std::string>{"The sound of  Drums can be heard.", "The music in the style of  Drums."}));
    EXPECT_EQ(storedVector(*created, "sfxVector"), blobOf(embedder->vectorOf("The sound of  Drums can be heard.")));
    EXPECT_EQ(storedVector(*created, "musicVector"), blobOf(embedder->vectorOf("The music in the style of  Drums.")));

    await(tags->refreshAll());
    ASSERT_EQ(tags->allTags().size(), 1);
    EXPECT_EQ(tags->allTags()[0], (AudioTag{*created, QStringLiteral(" Drums"), QStringLiteral("#D94C4C")}));
}

// The picker never shows two tags alike: a title an existing tag has, in any case, accent
// composition or with spaces around it, gives that tag, which keeps its title and colour.
TEST_F(TagManager, CreatingATitleThatATagHasGivesThatTag) {
    const int64_t rain = addTag(QStringLiteral("Rain"), QStringLiteral("#111111"));
    const int64_t cafe = addTag(QString::fromUtf16(u"Caf\u00E9"), QStringLiteral("#222222"));
    makeStore();
    // Titles are compared after trimming, case folding and Unicode composition, so "cafe" plus
    // U+0301 equals "Café". The newline that ends " rain\n" does not stop the match, although a
    // newline inside a new title is refused.
    const std::pair<QString, int64_t> cases[] = {
        {QStringLiteral("Rain"), rain},
        {QStringLiteral("rain"), rain},
        {QStringLiteral("RAIN"), rain},
        {QStringLiteral(" rain\n"), rain},
        {QString::fromUtf16(u"CAF\u00C9"), cafe},
        {QString::fromUtf16(u"cafe\u0301"), cafe}, // decomposed
    };
    for (const auto& [title, id] : cases) {
        SCOPED_TRACE(title.toStdString());
        const auto created = resultOf(tags->createTag(title, QStringLiteral("#FFFFFF")));
        ASSERT_TRUE(created) << created.error().description();
        EXPECT_EQ(*created, id);
    }
    EXPECT_EQ(embedder->calls, 0); // nothing was embedded for a tag that exists
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag"), 2);
    // The existing row wins over the request: none of the creates above put its #FFFFFF or its own
    // spelling into the row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag WHERE title = 'Rain' AND color = '#111111'"), 1);

    // Other titles are new tags, a word inside a title included.
    for (const char* title : {"Rain Heavy", "Rai", "Cafe"}) {
        // Only whole titles match, and accents count: "Rai" is a mere prefix of "Rain", and "Cafe"
        // differs from "Café". The two seeded tags plus these three make the five rows expected
        // below.
        const auto created = resultOf(tags->createTag(QString::fromUtf8(title), QStringLiteral("#FFFFFF")));
        ASSERT_TRUE(created) << created.error().description();
        EXPECT_NE(*created, rain);
        EXPECT_NE(*created, cafe);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag"), 5);
}

// Two creations of one title that both embed before either writes still leave one tag.
TEST_F(TagManager, ConcurrentCreatesOfOneTitleMakeOneTag) {
    // Looking for an existing title before embedding is not enough when two creates overlap,
    // because both find nothing. The title therefore has to be looked up again when the row is
    // written, and this test holds both calls between those two points.
    makeStore();
    QSemaphore arrived, gate;
    // Runs inside each embedding call: it reports the arrival, then blocks until the test opens
    // the gate. Both semaphores are locals captured by reference, so both creates must finish
    // before the test body ends.
    embedder->beforeAnswer = [&] {
        arrived.release();
        gate.acquire();
    };
    const auto first = tags->createTag(QStringLiteral("Wind"), QStringLiteral("#111111"));
    const auto second = tags->createTag(QStringLiteral("WIND"), QStringLiteral("#222222"));
    // Waits up to 20 seconds for two arrivals. Creates that ran one after the other would never
    // get there, as the first would be stuck at the gate.
    const bool bothEmbedding = arrived.tryAcquire(2, 20000); // each past its own check, at its first prompt
    // The gate opens before the assertion, so that a failed wait does not leave workers blocked on
    // semaphores that are about to be destroyed. Two creates with two prompts each need at most
    // four permits, and 100 leaves ample room.
    gate.release(100);
    ASSERT_TRUE(bothEmbedding);
    const auto a = resultOf(first), b = resultOf(second);
    ASSERT_TRUE(a && b);
    // The create that writes second gets the first one's id instead of an error. Which of the two
    // colours is kept is left open.
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag"), 1);
}

TEST_F(TagManager, AColourOnlyEditKeepsTheVectorsAndStillSignalsAndRefreshes) {
    // These vectors are seeded by hand rather than taken from the embedder, so a needless
    // re-embedding would show as changed blobs as well as in the call count.
    const QByteArray sfx = blobOf(unitVector(3)), music = blobOf(unitVector(4));
    const int64_t id = addTag(QStringLiteral("Hit"), QStringLiteral("#111111"), sfx, music);
    const int64_t asset = addVectorAsset(QStringLiteral("a.wav"), {});
    tagAsset(asset, id);
    makeStore();
    const QUuid before = hub->databaseChangedTrigger();

    // Passing the tag's current title is what selects the colour-only path.
    await(tags->updateTag(tags->allTags()[0], QStringLiteral("Hit"), QStringLiteral("#00FF00")));

    EXPECT_EQ(embedder->calls, 0);
    EXPECT_EQ(storedVector(id, "sfxVector"), sfx);
    EXPECT_EQ(storedVector(id, "musicVector"), music);
    EXPECT_EQ(tagColumnMatches(QStringLiteral("Hit")), 1);
    // The trigger is a QUuid that takes a new value with each signal, so comparing it with the
    // earlier value shows whether one was sent.
    EXPECT_NE(hub->databaseChangedTrigger(), before);
    EXPECT_EQ(tags->allTags()[0].color, QStringLiteral("#00FF00"));
    EXPECT_EQ(tags->tagsWithCount()[0].tag.color, QStringLiteral("#00FF00"));
    EXPECT_TRUE(presenter->alerts.empty());
}

TEST_F(TagManager, ARenameRewritesTheFullTextRowsOfEveryTaggedFile) {
    const int64_t id = addTag(QStringLiteral("Glass"), QStringLiteral("#111111"), blobOf(unitVector(1)),
                              blobOf(unitVector(2)));
    const int64_t other = addTag(QStringLiteral("Loud"));
    for (const char* name : {"1.wav", "2.wav", "3.wav"}) {
        const int64_t asset = addVectorAsset(QString::fromUtf8(name), {});
        // "Loud" is attached before "Glass", so each file's tag text reads "Loud Glass". The later
        // match on "Loud Shatter" depends on this order, which a rename must keep when it rebuilds
        // the text.
        tagAsset(asset, other);
        tagAsset(asset, id);
    }
    // A control: with an untagged file in the library, the counts must still be 3 and not 4.
    addVectorAsset(QStringLiteral("untagged.wav"), {});
    makeStore();
    ASSERT_EQ(tagColumnMatches(QStringLiteral("Glass")), 3);

    // Copied out of the list, because the update refreshes the list while the tag is still in use
    // as its argument. It is found by id, so the test does not lean on sort order.
    const AudioTag glass = *std::find_if(tags->allTags().begin(), tags->allTags().end(),
                                         [&](const AudioTag& t) { return t.id == id; });
    await(tags->updateTag(glass, QStringLiteral("Shatter"), QStringLiteral("#222222")));

    EXPECT_EQ(tagColumnMatches(QStringLiteral("Shatter")), 3);
    EXPECT_EQ(tagColumnMatches(QStringLiteral("Glass")), 0);
    EXPECT_EQ(tagColumnMatches(QStringLiteral("Loud Shatter")), 3); // attachment order kept
    EXPECT_EQ(storedVector(id, "sfxVector"), blobOf(embedder->vectorOf("The sound of Shatter can be heard.")));
    EXPECT_EQ(storedVector(id, "musicVector"), blobOf(embedder->vectorOf("The music in the style of Shatter.")));
    EXPECT_TRUE(titles().contains(QStringLiteral("Shatter")));
}

TEST_F(TagManager, DeleteLeavesNoLinksAndSignalsTheLibraryBeforeTheFolders) {
    const int64_t id = addTag(QStringLiteral("Gone"));
    const int64_t asset = addVectorAsset(QStringLiteral("a.wav"), {});
    tagAsset(asset, id);
    makeStore();
    std::vector<std::string> order;
    // Connected after the seeding and makeStore(), so that only the signals of the delete are
    // recorded. The exact comparison below also rules out a repeated signal.
    QObject::connect(hub.get(), &LibraryManager::databaseChangedTriggerChanged, [&] { order.push_back("library"); });
    QObject::connect(hub.get(), &LibraryManager::folderTreeChangeRequested, [&] { order.push_back("folders"); });

    await(tags->deleteTag(tags->allTags()[0]));

    // The links are counted by tag id, since the tag row that a join would need is gone by now.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAssetTag WHERE audioTagId = " + std::to_string(id)), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag"), 0);
    EXPECT_EQ(tagColumnMatches(QStringLiteral("Gone")), 0);
    EXPECT_EQ(order, (std::vector<std::string>{"library", "folders"}));
    EXPECT_TRUE(tags->allTags().isEmpty());
    EXPECT_TRUE(tags->tagsWithCount().isEmpty());
}

TEST_F(TagManager, CallsWithATagWithoutIdDoNothing) {
    addTag(QStringLiteral("Kept"));
    makeStore();
    const QUuid before = hub->databaseChangedTrigger();
    // The title equals that of a stored tag, so an update or delete that fell back to matching by
    // title would be caught.
    const AudioTag noId{std::nullopt, QStringLiteral("Kept"), QStringLiteral("#112233")};
    // The future is already finished on return, which shows that no work was started for it.
    EXPECT_TRUE(tags->updateTag(noId, QStringLiteral("New"), QStringLiteral("#000000")).isFinished());
    EXPECT_TRUE(tags->deleteTag(noId).isFinished());
    // Lets queued events run first, so that a late signal or alert could not slip past the checks
    // below.
    QCoreApplication::processEvents();
    EXPECT_EQ(hub->databaseChangedTrigger(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag WHERE title = 'Kept'"), 1);
    EXPECT_TRUE(presenter->alerts.empty());
}

// A missing model is not treated as a failure: both operations succeed without an alert and leave
// the vectors null, which marks the tag for fillMissingVectors().
TEST_F(TagManager, WithoutTheModelCreateAndRenameStoreNoVectors) {
    embedder->failWith = VessaError::modelNotInstalled();
    const int64_t old = addTag(QStringLiteral("Old"), QStringLiteral("#111111"), blobOf(unitVector(1)),
                               blobOf(unitVector(2)));
    makeStore();

    const auto created = resultOf(tags->createTag(QStringLiteral("Fresh"), QStringLiteral("#222222")));
    ASSERT_TRUE(created) << created.error().description();
    EXPECT_EQ(storedVector(*created, "sfxVector"), std::nullopt);
    EXPECT_EQ(storedVector(*created, "musicVector"), std::nullopt);

    await(tags->updateTag(AudioTag{old, QStringLiteral("Old"), QStringLiteral("#111111")}, QStringLiteral("Renamed"),
                          QStringLiteral("#333333")));
    // The rename clears the old vectors instead of keeping them, because they describe the title
    // "Old" and would give wrong suggestions for "Renamed".
    EXPECT_EQ(storedVector(old, "sfxVector"), std::nullopt);
    EXPECT_EQ(storedVector(old, "musicVector"), std::nullopt);
    EXPECT_EQ(titles(), (QStringList{"Fresh", "Renamed"}));
    EXPECT_TRUE(presenter->alerts.empty());
}

// Tags made while the model was missing get both vectors of their titles once it is there, and
// are suggested from then on; a tag that has its vectors is not embedded again.
TEST_F(TagManager, TagsWithoutVectorsGetThemAndAreSuggestedThen) {
    // Stored vectors on axes the embedder gives no prompt here.
    const int64_t kept = addTag(QStringLiteral("Kept"), QStringLiteral("#111111"), blobOf(unitVector(900)),
                                blobOf(unitVector(901)));
    // Only the sound vector is given. A tag with one of its two vectors counts as incomplete, and
    // both are then computed anew.
    const int64_t half = addTag(QStringLiteral("Half"), QStringLiteral("#222222"), blobOf(unitVector(902)));
    makeStore();
    embedder->failWith = VessaError::modelNotInstalled();
    const auto created = resultOf(tags->createTag(QStringLiteral("Fresh"), QStringLiteral("#333333")));
    ASSERT_TRUE(created) << created.error().description();
    ASSERT_EQ(storedVector(*created, "sfxVector"), std::nullopt);
    const int64_t asset = addVectorAsset(QStringLiteral("x.wav"), {unitVector(0)});
    // Nothing qualifies: the file lies on axis 0, at right angles to the stored axes 900 to 902,
    // and Fresh has no vectors yet.
    EXPECT_TRUE(resultOf(tags->recommendTags(asset, 5)).empty());

    embedder->failWith.reset();
    // Prompts are recorded from earlier calls too, so the list is emptied to compare only what the
    // fill asks for.
    embedder->prompts.clear();
    const auto filled = resultOf(tags->fillMissingVectors());
    ASSERT_TRUE(filled) << filled.error().description();
    // Half and Fresh are filled, and Kept is skipped because it has both vectors. The prompts
    // below follow the order in which the tags were added, not their titles, as "Fresh" would sort
    // before "Half".
    EXPECT_EQ(*filled, 2);
    EXPECT_EQ(embedder->prompts, (std::vector<std::string>{"The sound of Half can be heard.", "The music in the style of Half.",
                                                           "The sound of Fresh can be heard.",
                                                           "The music in the style of Fresh."}));
    for (const auto& [id, title] : {std::pair{half, "Half"}, std::pair{*created, "Fresh"}}) {
        EXPECT_EQ(storedVector(id, "sfxVector"),
                  blobOf(embedder->vectorOf(QStringLiteral("The sound of %1 can be heard.").arg(title))));
        EXPECT_EQ(storedVector(id, "musicVector"),
                  blobOf(embedder->vectorOf(QStringLiteral("The music in the style of %1.").arg(title))));
    }
    EXPECT_EQ(storedVector(kept, "sfxVector"), blobOf(unitVector(900)));

    // A file whose chunk lies on the axis of Fresh's sound prompt.
    const int64_t near = addVectorAsset(QStringLiteral("y.wav"),
                                        {embedder->vectorOf(QStringLiteral("The sound of Fresh can be heard."))});
    const auto suggested = resultOf(tags->recommendTags(near, 5));
    // Up to five were allowed, but only Fresh shares an axis with the file. Kept and Half are left
    // out rather than used to fill up the list.
    ASSERT_EQ(suggested.size(), 1u);
    EXPECT_EQ(suggested[0].title, QStringLiteral("Fresh"));

    // Nothing is left to fill, and an encoder failure is returned as it is.
    embedder->prompts.clear();
    const auto nothing = resultOf(tags->fillMissingVectors());
    ASSERT_TRUE(nothing);
    EXPECT_EQ(*nothing, 0);
    EXPECT_TRUE(embedder->prompts.empty());
    // Gives the fill a tag to work on; with nothing missing it would return 0 without reaching the
    // failing encoder.
    addTag(QStringLiteral("Later"));
    embedder->failWith = VessaError::io("The encoder ran out of memory.");
    const auto failed = resultOf(tags->fillMissingVectors());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), "The encoder ran out of memory.");
}

TEST_F(TagManager, AnEncoderFailureWritesNothing) {
    const int64_t id = addTag(QStringLiteral("Old"), QStringLiteral("#111111"), blobOf(unitVector(1)), blobOf(unitVector(2)));
    makeStore();
    // The music prompt fails after the sound prompt succeeded.
    embedder->failWith = VessaError::io("The encoder ran out of memory.");
    // The call index starts at zero, so call 0 (sound) succeeds and call 1 (music) fails. Both
    // vectors must be there before anything is written, or a half-embedded tag would remain.
    embedder->failFromCall = 1;
    const auto created = resultOf(tags->createTag(QStringLiteral("New"), QStringLiteral("#222222")));
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().description(), "The encoder ran out of memory.");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag"), 1);

    const QUuid before = hub->databaseChangedTrigger();
    await(tags->updateTag(tags->allTags()[0], QStringLiteral("Renamed"), QStringLiteral("#333333")));
    // A single alert, from the rename: the failed create before it only returned its error and
    // left the reporting to its caller.
    EXPECT_EQ(alertTitles(), QStringList{"Failed to Update Tag"});
    EXPECT_EQ(presenter->alerts[0].message, QStringLiteral("An unexpected error occurred: The encoder ran out of memory."));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag WHERE title = 'Old' AND color = '#111111'"), 1);
    EXPECT_EQ(storedVector(id, "sfxVector"), blobOf(unitVector(1)));
    EXPECT_EQ(hub->databaseChangedTrigger(), before);
}

// Every way into the table holds the title rule, not only the views and the local API.
TEST_F(TagManager, TitlesTooLongOrWithControlCharactersAreRefusedOnCreateAndRename) {
    addTag(QStringLiteral("Old"), QStringLiteral("#111111"));
    makeStore();
    // One title is a single character over the limit; the others hold a NUL, a newline, a tab, DEL
    // (0x7F) and a C1 control (0x85). The NUL is joined on as a QChar so that the string keeps the
    // text after it.
    const QString refused[] = {QString(kMaxTagTitleLength + 1, QLatin1Char('a')), QStringLiteral("Rain") + QChar(0) + "x",
                               QStringLiteral("Two\nLines"), QStringLiteral("Tab\there"), QStringLiteral("Del\x7F"),
                               QStringLiteral("C1") + QChar(0x85)};
    for (const QString& title : refused) {
        SCOPED_TRACE(title.left(20).toStdString());
        const auto created = resultOf(tags->createTag(title, QStringLiteral("#222222")));
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error().kind(), VessaError::Kind::invalidArgument);
        await(tags->updateTag(tags->allTags()[0], title, QStringLiteral("#333333")));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag WHERE title = 'Old' AND color = '#111111'"), 1);
    // One alert for each refused rename, six in all; the refused creates return invalidArgument
    // and raise none.
    EXPECT_EQ(alertTitles().size(), qsizetype(std::size(refused)));
    // The title is checked before any embedding, so a refused one costs no encoder call.
    EXPECT_TRUE(embedder->prompts.empty());

    // At the limit, and with letters of any script or an emoji, a title is kept.
    const QString longest(kMaxTagTitleLength, QLatin1Char('b'));
    // The limit is inclusive. With "Old", these two titles make the three rows counted below.
    for (const QString& title : {longest, QString::fromUtf8("Caf\u00e9 \u96e8 \U0001F327")}) {
        const auto created = resultOf(tags->createTag(title, QStringLiteral("#222222")));
        ASSERT_TRUE(created) << created.error().description();
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag"), 3);
}

TEST_F(TagManager, UpdatingAVanishedTagFailsInBothBranchesAndDeletingItIsSilent) {
    const int64_t id = addTag(QStringLiteral("Ghost"));
    makeStore();
    const AudioTag shown = tags->allTags()[0];
    // Deletes the row behind the store's back, so its lists still show a tag that no longer
    // exists.
    write([&](Connection& db) { db.run("DELETE FROM audioTag WHERE id = ?", id); });
    const QUuid before = hub->databaseChangedTrigger();

    // The unchanged title takes the colour-only branch and the next call takes the rename branch.
    // Each must notice that its UPDATE reached no row, and so raise an alert and send no change
    // signal.
    await(tags->updateTag(shown, QStringLiteral("Ghost"), QStringLiteral("#FFFFFF")));
    await(tags->updateTag(shown, QStringLiteral("Spirit"), QStringLiteral("#FFFFFF")));
    EXPECT_EQ(alertTitles(), (QStringList{"Failed to Update Tag", "Failed to Update Tag"}));
    EXPECT_EQ(hub->databaseChangedTrigger(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioTag"), 0);

    await(tags->deleteTag(shown));
    // Still the two alerts of the updates: deleting a tag that is already gone has reached its
    // goal, and the lists are refreshed to drop it.
    EXPECT_EQ(presenter->alerts.size(), 2u);
    EXPECT_TRUE(tags->allTags().isEmpty());
}

TEST_F(TagManager, AFailedReadKeepsTheListsAndAlerts) {
    addTag(QStringLiteral("Kept"));
    makeStore();
    // With the table renamed, both list queries fail. Each read raises its own alert, hence two
    // from one refresh, and the lists keep their last good content instead of going empty.
    write([](Connection& db) { db.execute("ALTER TABLE audioTag RENAME TO audioTagAway"); });
    await(tags->refreshAll());
    EXPECT_EQ(alertTitles(), (QStringList{"Failed to Load Tags", "Failed to Load Tags"}));
    EXPECT_EQ(titles(), QStringList{"Kept"});
    EXPECT_EQ(tags->tagsWithCount().size(), 1);
}

TEST_F(TagManager, AFetchThatEndsAfterANewerOneWasAppliedIsDropped) {
    addTag(QStringLiteral("Old"));
    makeStore();
    // Pairs each fetch with a reader of the list it fills, so that the same race is played through
    // for both lists.
    struct Fetch {
        const char* list;
        std::function<QFuture<void>()> start;
        std::function<QStringList()> shown;
    };
    const std::vector<Fetch> fetches = {
        {"allTags", [&] { return tags->fetchAllTags(); }, [&] { return titles(); }},
        {"tagsWithCount", [&] { return tags->fetchTagsWithCounts(); },
         [&] {
             QStringList out;
             for (const TagWithCount& t : tags->tagsWithCount()) out << t.tag.title;
             return out;
         }},
    };
    int added = 0;
    for (const Fetch& fetch : fetches) {
        // The first read is held back after it has read the rows; the one after it passes.
        QSemaphore entered, release;
        // exchange(false) returns true just once, so the first read to reach the hook is held and
        // later ones pass. It is atomic because the hook may run on different worker threads.
        std::atomic<bool> holdNext{true};
        setListReadHook([&] {
            if (!holdNext.exchange(false)) return;
            entered.release();
            release.acquire();
        });
        const QFuture<void> stale = fetch.start();
        // Polls while events keep running, instead of blocking this thread on the semaphore.
        ASSERT_TRUE(QTest::qWaitFor([&] { return entered.tryAcquire(); }, 60000)) << fetch.list;
        const QString title = QStringLiteral("New %1").arg(++added);
        // Added after the held read has taken its rows, so that read's result lacks this title and
        // can be told apart from the newer one.
        addTag(title);
        await(fetch.start());
        ASSERT_TRUE(fetch.shown().contains(title)) << fetch.list;
        // Released only once the newer list is in place. The older read then ends last and must be
        // dropped, although it succeeded.
        release.release();
        await(stale);
        EXPECT_TRUE(fetch.shown().contains(title)) << fetch.list << ": the older read replaced the newer list";
        // The hook refers to semaphores that live for one pass of the loop, so it has to be
        // removed before they go out of scope.
        setListReadHook({});
    }
    EXPECT_TRUE(presenter->alerts.empty());
}

TEST(TagManagerColour, GeneratedColoursFollowTheGoldenRatioHue) {
    EXPECT_EQ(generatedTagColor(0), QStringLiteral("#D94C4C"));
    // The hue advances by 0.618034 of a full turn per index, at saturation 0.65 and value 0.85.
    // Index 1 gives 222.5 degrees: blue is at its maximum 217 (D9), red at its minimum 76 (4C),
    // and green is 76 + 141 × (240 − 222.5) / 60, about 117 (75).
    EXPECT_EQ(generatedTagColor(1), QStringLiteral("#4C75D9"));
    EXPECT_EQ(generatedTagColor(2), generatedTagColor(2));
    EXPECT_NE(generatedTagColor(2), generatedTagColor(3));
}

} // namespace
} // namespace vessa::test
