/*
 * Checks that the full-text rows of an asset follow its data, that deleting an asset takes its
 * chunk vectors and index rows along, and that the index rebuild leaves a readable checkpoint
 * file. The database calls under test run inside a write opened by the caller, so a failure has to
 * surface there and undo the work as a whole. Results are read back with separate queries, and for
 * deletion the executed SQL is recorded too. The checkpoint tests need no database rows: they
 * compare the JSON file on disk.
 */
#include <QDateTime>
#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include "Extensions/StringTokenText.h"
#include "tests/Services/Library/HubFixture.h"

namespace vessa::test {
namespace {

class SyncFts : public HubTest {
protected:
    // The 16 text columns of the asset's fts_audioAsset row and its fts_fileNameSearch tokens.
    std::pair<QStringList, QString> rowsOf(int64_t id) {
        return read([&](Connection& db) {
            QStringList columns;
            auto statement = db.cached(
                "SELECT fileName, title, artist, genre, comment, albumTitle, grouping, additionalMetadataText, ucsCatID, "
                "ucsFxName, ucsCreatorID, ucsSourceID, ucsUserCategory, ucsVendorCategory, ucsUserData, tags "
                "FROM fts_audioAsset WHERE rowid = ?");
            statement->bindAll(id);
            if (statement->step())
                for (int c = 0; c < 16; ++c) {
                    // Absent fields must be stored as empty text. Qt treats a null QString and an
                    // empty one as equal, so comparing the text later could not reveal a NULL.
                    EXPECT_FALSE(statement->row().isNullAt(c)) << "column " << c << " is NULL";
                    columns.push_back(statement->row().textAt(c));
                }
            const auto tokens = db.column("SELECT tokens FROM fts_fileNameSearch WHERE rowid = ?", id);
            return std::make_pair(columns, tokens.empty() ? QString("<none>") : tokens.front());
        });
    }
};

TEST_F(SyncFts, WritesBothRowsOfAnAsset) {
    struct Case {
        const char* name;
        std::function<void(AudioAsset&)> edit;
        QStringList tags;
        // Expected columns by index (0 fileName ... 15 tags); others empty.
        std::map<int, QString> expected;
    };
    // The second argument drops the file extension, which the last check of this test confirms.
    const QString kickTokens = formattedForFTS(QStringLiteral("Kick_Deep 01.wav"), true);
    // Tags are formatted one by one and joined with a space. An empty tag keeps its place: an
    // empty title and B give a space followed by the formatted B.
    const std::vector<Case> cases = {
        {"all optionals absent, no tags", [](AudioAsset&) {}, {}, {{0, kickTokens}}},
        {"fields and tags",
         [](AudioAsset& a) {
             a.title = QStringLiteral("Big Boom");
             a.ucsCatID = QStringLiteral("EXPLReal");
             a.ucsUserData = QStringLiteral("x.y");
             a.additionalMetadataText = QStringLiteral("中文 text");
         },
         {QStringLiteral("Heavy Metal"), QStringLiteral("low-end")},
         {{0, kickTokens},
          {1, formattedForFTS(QStringLiteral("Big Boom"), false)},
          {7, formattedForFTS(QStringLiteral("中文 text"), false)},
          {8, formattedForFTS(QStringLiteral("EXPLReal"), false)},
          {14, formattedForFTS(QStringLiteral("x.y"), false)}, // the extension stays on every other field
          {15, formattedForFTS(QStringLiteral("Heavy Metal"), false) + u' ' + formattedForFTS(QStringLiteral("low-end"), false)}}},
        {"an empty tag title and an empty field", [](AudioAsset& a) { a.genre = QString(); },
         {QString(), QStringLiteral("B")}, {{0, kickTokens}, {15, QStringLiteral(" ") + formattedForFTS("B", false)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t id = write([&](Connection& db) {
            AudioAsset a = asset(QStringLiteral("Kick_Deep 01.wav"));
            // The insert fills in the id that syncFTS needs. The edit comes after it and is not
            // saved to the asset row, so the expected text can only come from the object passed
            // in.
            AssetTable::insert(db, a);
            c.edit(a);
            LibraryManager::syncFTS(a, c.tags, db);
            return *a.id;
        });
        const auto [columns, tokens] = rowsOf(id);
        ASSERT_EQ(columns.size(), 16);
        for (int i = 0; i < 16; ++i) {
            // A column the case does not list must be empty, so text written to the wrong column
            // fails the test as well.
            const auto e = c.expected.find(i);
            EXPECT_EQ(columns[i], e == c.expected.end() ? QString() : e->second) << "column " << i;
        }
        EXPECT_EQ(tokens, kickTokens);
    }
    // The extension is removed from the file name only: the same text with or without it.
    EXPECT_EQ(kickTokens, formattedForFTS(QStringLiteral("Kick_Deep 01"), false));
}

TEST_F(SyncFts, AnAssetWithoutIdWritesNothing) {
    // The asset was not inserted and has no id, hence no rowid to write under; both tables stay
    // empty and no error is raised.
    write([&](Connection& db) { LibraryManager::syncFTS(asset(QStringLiteral("a.wav")), {QStringLiteral("t")}, db); });
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts_audioAsset"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts_fileNameSearch"), 0);
}

TEST_F(SyncFts, ASecondCallReplacesBothRows) {
    const int64_t id = addAsset(QStringLiteral("first.wav"));
    write([&](Connection& db) {
        AudioAsset a = asset(QStringLiteral("second name.wav"));
        // Reusing the id aims the call at the rows that addAsset already created. A count of 1 in
        // both tables then means the old rows were replaced, not joined by new ones.
        a.id = id;
        a.title = QStringLiteral("new");
        LibraryManager::syncFTS(a, {QStringLiteral("tag")}, db);
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts_audioAsset"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts_fileNameSearch"), 1);
    const auto [columns, tokens] = rowsOf(id);
    EXPECT_EQ(columns[0], formattedForFTS(QStringLiteral("second name"), false));
    EXPECT_EQ(columns[1], QStringLiteral("new"));
    // The file name column and the separate search table hold the same formatted text.
    EXPECT_EQ(tokens, columns[0]);
}

TEST_F(SyncFts, BadTextNeverThrows) {
    // 1 << 20 is 1,048,576 characters, used as the comment to try a very long field.
    const QString huge(1 << 20, u'x');
    // The bytes FF and FE never occur in valid UTF-8, so Qt decodes them to replacement
    // characters.
    const QString broken = QString::fromUtf8(QByteArray("bad \xff\xfe utf8", 12));
    const int64_t id = write([&](Connection& db) {
        AudioAsset a = asset(broken + ".wav");
        AssetTable::insert(db, a);
        a.comment = huge;
        a.title = QString(QChar(0xD800)); // a lone surrogate
        LibraryManager::syncFTS(a, {broken}, db);
        return *a.id;
    });
    // Only the presence of the row is checked; what becomes of the damaged text is left open.
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts_audioAsset WHERE rowid = " + std::to_string(id)), 1);
}

TEST_F(SyncFts, AFailingFirstInsertLeavesTheSecondTableAloneAndReachesTheCaller) {
    const int64_t id = addAsset(QStringLiteral("x.wav"));
    // Dropping the table in a write of its own makes the first insert of syncFTS fail while the
    // other table still works.
    write([](Connection& db) { db.execute("DROP TABLE fts_audioAsset"); });
    const auto tokensBefore = read([&](Connection& db) { return db.column("SELECT tokens FROM fts_fileNameSearch"); });
    // Goes to the pool directly because the test needs the returned error, not just the effect of
    // the write.
    const auto result = manager->dbPool().write([&](Connection& db) {
        AudioAsset a = asset(QStringLiteral("renamed.wav"));
        a.id = id;
        LibraryManager::syncFTS(a, {}, db);
    });
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is(VessaError::Kind::database));
    // The tokens still belong to x.wav, so the rename left no trace in the second table.
    EXPECT_EQ(read([&](Connection& db) { return db.column("SELECT tokens FROM fts_fileNameSearch"); }), tokensBefore);
}

class DeleteWithVectors : public HubTest {
protected:
    // The SQL of every statement that ran inside `work`, on the writer.
    std::vector<std::string> traced(const std::function<void(Connection&)>& work) {
        std::vector<std::string> statements;
        write([&](Connection& db) {
            sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT,
                             [](unsigned, void* context, void*, void* sql) {
                                 static_cast<std::vector<std::string>*>(context)->push_back(static_cast<const char*>(sql));
                                 return 0;
                             },
                             &statements);
            try {
                work(db);
            } catch (...) {
                // The hook holds a pointer to a local list, while the connection lives on. It must
                // be removed on this path too, before the exception goes on to the surrounding
                // write, or later statements would write into a dead object.
                sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
                throw;
            }
            sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
        });
        return statements;
    }
    static int countOf(const std::vector<std::string>& statements, const std::string& text) {
        // Counts statements that contain the text, so one with several matches still counts once.
        return int(std::count_if(statements.begin(), statements.end(),
                                 [&](const std::string& s) { return s.find(text) != std::string::npos; }));
    }
};

TEST_F(DeleteWithVectors, OnePointDeletePerChunkAndEverythingOfTheAssetGoes) {
    const int64_t folder = addFolder(QStringLiteral("F"), std::nullopt);
    // The last argument is the number of chunks: 3 here and 2 for the other asset, which gives
    // three vector deletes and two vectors left.
    const int64_t victim = addAsset(QStringLiteral("victim.wav"), {folder}, 3);
    const int64_t other = addAsset(QStringLiteral("other.wav"), {folder}, 2);
    write([&](Connection& db) {
        db.run("INSERT INTO audioTag (title, color) VALUES ('t', '#FFFFFF')");
        // Links a tag to the asset so that the later zero count for audioAssetTag means something.
        // lastInsertRowId is read before this insert runs and so gives the id of the new tag.
        db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", victim, db.lastInsertRowId());
    });
    const auto statements = traced([&](Connection& db) { LibraryManager::deleteFileWithVectors(victim, db); });
    EXPECT_EQ(countOf(statements, "DELETE FROM vec_chunks WHERE rowid = ?"), 3);
    // Rules out one delete over a set of ids, the form the per-chunk deletes stand in for.
    EXPECT_EQ(countOf(statements, " IN "), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vec_chunks"), 2);
    // Each vector left must still belong to a chunk; the count alone would not show that the right
    // ones went.
    EXPECT_EQ(count("SELECT COUNT(*) FROM vec_chunks WHERE rowid NOT IN (SELECT id FROM audioChunk)"), 0);
    const std::string v = std::to_string(victim);
    // Each entry holds a table and the start of its condition, completed with the id to, for
    // example, "audioChunk WHERE audioAssetId = 1".
    for (const char* table : {"audioChunk WHERE audioAssetId", "folderAsset WHERE audioAssetId",
                              "audioAssetTag WHERE audioAssetId", "audioAsset WHERE id", "fts_audioAsset WHERE rowid",
                              "fts_fileNameSearch WHERE rowid"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " = " + v), 0) << table;
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts_fileNameSearch WHERE rowid = " + std::to_string(other)), 1);
}

TEST_F(DeleteWithVectors, AnAssetWithoutChunksRunsNoVectorStatement) {
    const int64_t id = addAsset(QStringLiteral("plain.wav"));
    const auto statements = traced([&](Connection& db) { LibraryManager::deleteFileWithVectors(id, db); });
    // Searches for the bare table name, so a read of the vector table would count as well as a
    // delete.
    EXPECT_EQ(countOf(statements, "vec_chunks"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM fts_audioAsset"), 0);
}

TEST_F(DeleteWithVectors, AnUnknownIdChangesNothing) {
    addAsset(QStringLiteral("keep.wav"), {}, 1);
    // 999 matches no asset, and the call must neither throw nor touch the one that exists.
    write([](Connection& db) { LibraryManager::deleteFileWithVectors(999, db); });
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vec_chunks"), 1);
}

TEST_F(DeleteWithVectors, TheFirstFailingStatementStopsTheRest) {
    const int64_t id = addAsset(QStringLiteral("x.wav"), {}, 1);
    // With this table gone one of the deletes fails, and the asset has a chunk so that a lost
    // vector would show.
    write([](Connection& db) { db.execute("DROP TABLE fts_fileNameSearch"); });
    const auto result = manager->dbPool().write([&](Connection& db) { LibraryManager::deleteFileWithVectors(id, db); });
    ASSERT_FALSE(result);
    // Rolled back by the caller's transaction: nothing of the asset is gone.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audioAsset"), 1);
    // The vector comes under the same rollback as the ordinary rows.
    EXPECT_EQ(count("SELECT COUNT(*) FROM vec_chunks"), 1);
}

class RebuildCheckpoint : public HubTest {
protected:
    nlohmann::json readCheckpoint(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Together with the next check this pins the compact form: no line breaks and no space
        // after a colon. File names used in these tests must therefore not contain a colon
        // followed by a space.
        EXPECT_FALSE(bytes.contains('\n'));
        EXPECT_FALSE(bytes.contains(": "));
        // The last argument turns exceptions off, so invalid text yields a discarded value here
        // instead of a throw.
        return nlohmann::json::parse(bytes.toStdString(), nullptr, false);
    }
    static FilenameSearchIndexRow row(int64_t id, const QString& name) {
        FilenameSearchIndexRow r;
        r.id = id;
        r.fileName = name;
        return r;
    }
};

TEST_F(RebuildCheckpoint, RecordsTheBatchAsCompactJson) {
    const QString path = pathOf(QStringLiteral("cp.json"));
    FilenameSearchMigrationCheckpoint::record({row(7, QStringLiteral("a.wav"))}, path);
    const nlohmann::json one = readCheckpoint(path);
    // The fallback 0 differs from the expected id, so a missing key fails the comparison.
    EXPECT_EQ(one.value("firstAssetID", 0), 7);
    EXPECT_EQ(one.value("lastAssetID", 0), 7);
    EXPECT_EQ(one.value("fileNames", nlohmann::json()), nlohmann::json::array({"a.wav"}));
    // createdAt counts seconds from a point 978307200 seconds after the Unix epoch. The tolerance
    // of 5 covers the time between writing the file and reading the clock.
    const double expected = QDateTime::currentSecsSinceEpoch() - 978307200.0;
    EXPECT_NEAR(one.value("createdAt", 0.0), expected, 5.0);

    // Recording again to the same path must replace the old content: appended JSON would not parse
    // as one object. The ids come from the first and last row of the batch, 8 and 9.
    FilenameSearchMigrationCheckpoint::record({row(8, QStringLiteral("b.wav")), row(9, QStringLiteral("中.wav"))}, path);
    const nlohmann::json two = readCheckpoint(path);
    EXPECT_EQ(two.value("firstAssetID", 0), 8);
    EXPECT_EQ(two.value("lastAssetID", 0), 9);
    EXPECT_EQ(two.value("fileNames", nlohmann::json()), nlohmann::json::array({"b.wav", "中.wav"}));
    // Exactly the four keys checked for the first batch, with nothing carried along besides them.
    EXPECT_EQ(two.size(), 4u);
}

TEST_F(RebuildCheckpoint, AnEmptyBatchLeavesTheFileAndFailuresAreIgnored) {
    const QString path = pathOf(QStringLiteral("cp.json"));
    FilenameSearchMigrationCheckpoint::record({row(1, QStringLiteral("a.wav"))}, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    // Closed because a QFile that is already open refuses a second open, and the same object is
    // used again below.
    file.close();
    FilenameSearchMigrationCheckpoint::record({}, path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes are compared whole, so even a rewrite with only a new createdAt value could be
    // noticed.
    EXPECT_EQ(file.readAll(), before);
    file.close();
    FilenameSearchMigrationCheckpoint::clear(path);
    EXPECT_FALSE(QFile::exists(path));
    FilenameSearchMigrationCheckpoint::clear(path); // no file: nothing happens
    // A folder that cannot be written to: the record is silently skipped.
    FilenameSearchMigrationCheckpoint::record({row(1, QStringLiteral("a.wav"))}, pathOf(QStringLiteral("missing/dir/cp.json")));
    // The missing folders are not created either, and the call returns without throwing.
    EXPECT_FALSE(QFile::exists(pathOf(QStringLiteral("missing/dir/cp.json"))));
}

} // namespace
} // namespace vessa::test
