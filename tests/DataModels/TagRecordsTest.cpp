/*
 * Checks how tag records travel between C++ objects, a SQL table and JSON. Tests put rows in
 * through write, partly with the table classes and partly with raw SQL, then read them back and
 * compare whole records. The raw statements reach what the plain tag record leaves out, namely the
 * two vector columns. Later tests cover equality, hashing and JSON, then the link rows that tie a
 * tag to an asset.
 */
#include <nlohmann/json.hpp>
#include <QSet>
#include <gtest/gtest.h>

#include "DataModels/AudioTag.h"
#include "tests/DataModels/RecordsFixture.h"

using namespace vessa;

namespace {
class TagRecords : public vessa::test::RecordsFixture {};

// The blob starts uninitialized, so the fill has to cover it all: 1024 floats of 4 bytes are
// exactly the 4096 bytes. Change both numbers together.
QByteArray vectorBlob(float value) {
    QByteArray blob(4096, Qt::Uninitialized);
    auto* floats = reinterpret_cast<float*>(blob.data());
    std::fill(floats, floats + 1024, value);
    return blob;
}
} // namespace

TEST_F(TagRecords, RecordsNeverTouchTheEmbeddingColumns) {
    // Not const, because the insert stores the new row's id in the tag; the UPDATE below
    // dereferences it.
    AudioTag tag{std::nullopt, "punchy", "#FF8800"};
    write([&](Connection& db) {
        TagTable::insert(db, tag);
        db.run("UPDATE audioTag SET sfxVector = ?, musicVector = ? WHERE id = ?", vectorBlob(0.5f), vectorBlob(0.25f), *tag.id);
    });
    EXPECT_EQ(TagTable::selectList(), "\"id\", \"title\", \"color\"");
    EXPECT_EQ(read([](Connection& db) { return TagTable::fetchAll(db); }), std::vector<AudioTag>{tag});

    // Saving a changed colour is the risky moment: an update that wrote every column would wipe
    // the vectors set by hand above.
    tag.color = "#000000";
    write([&](Connection& db) { TagTable::update(db, tag); });
    const auto vectors = read([](Connection& db) {
        return fetchRecords<TagVectorRecord>(db, "SELECT id, title, sfxVector, musicVector FROM audioTag ORDER BY id");
    });
    ASSERT_EQ(vectors.size(), 1u);
    EXPECT_EQ(vectors[0].sfxVector, vectorBlob(0.5f)); // the update kept the vectors
    EXPECT_EQ(vectors[0].musicVector, vectorBlob(0.25f));
}

TEST_F(TagRecords, VectorRecordKeepsAMissingVectorAbsent) {
    write([](Connection& db) {
        db.run("INSERT INTO audioTag (title, color, sfxVector) VALUES ('dark', '#111111', ?)", vectorBlob(1));
    });
    const auto records = read([](Connection& db) {
        return fetchRecords<TagVectorRecord>(db, "SELECT id, title, sfxVector, musicVector FROM audioTag");
    });
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, QStringLiteral("dark"));
    EXPECT_TRUE(records[0].sfxVector);
    EXPECT_FALSE(records[0].musicVector);
    // Title is required for every tag record.
    write([](Connection& db) { db.execute("INSERT INTO audioTag (title, color) VALUES (NULL, '#222222')"); });
    // The row inserted first is still valid, yet one NULL title makes the whole fetch fail, and
    // the message has to name the column.
    const auto error = writeError([](Connection& db) { TagTable::fetchAll(db); });
    EXPECT_NE(error.description().find("\"title\""), std::string::npos) << error.description();
}

TEST_F(TagRecords, EqualityHashAndJson) {
    const AudioTag a{1, "kick", "#FF0000"};
    const AudioTag b{1, "kick", "#00FF00"};
    EXPECT_NE(a, b);
    // Both tags have id 1 and differ only in colour, so a set keyed on the id alone would hold one
    // entry instead of two.
    EXPECT_EQ(QSet<AudioTag>({a, a, b}).size(), 2);
    EXPECT_EQ(TagWithCount({a, 3}), TagWithCount({a, 3}));
    EXPECT_NE(TagWithCount({a, 3}), TagWithCount({a, 4}));

    const AudioTag unsaved{std::nullopt, "snare", "#ABCDEF"};
    // A missing id is left out rather than written as null, and nlohmann::json sorts its keys,
    // which puts color first.
    EXPECT_EQ(unsaved.toJson().dump(), R"({"color":"#ABCDEF","title":"snare"})");
    EXPECT_EQ(AudioTag::fromJson(a.toJson()), a);
    EXPECT_EQ(AudioTag::fromJson(unsaved.toJson()), unsaved);
    EXPECT_FALSE(AudioTag::fromJson({{"title", "x"}}));
    EXPECT_FALSE(AudioTag::fromJson({{"title", "x"}, {"color", 5}}));
}

TEST_F(TagRecords, AttachmentsAreUniqueAndCascadeWithTheirTag) {
    AudioAsset asset = minimalAsset();
    AudioTag tag{std::nullopt, "hat", "#FFFFFF"};
    write([&](Connection& db) {
        AssetTable::insert(db, asset);
        TagTable::insert(db, tag);
        AudioAssetTag link{*asset.id, *tag.id};
        AssetTagTable::insert(db, link);
    });
    const AudioAssetTag link{*asset.id, *tag.id};
    EXPECT_EQ(read([](Connection& db) { return AssetTagTable::fetchAll(db); }), std::vector<AudioAssetTag>{link});
    const auto duplicate = writeError([&](Connection& db) {
        AudioAssetTag again = link;
        AssetTagTable::insert(db, again);
    });
    EXPECT_NE(duplicate.description().find("UNIQUE"), std::string::npos) << duplicate.description();
    // Only the tag is deleted here; the link row has to disappear through the cascade.
    write([&](Connection& db) { TagTable::deleteOne(db, *tag.id); });
    EXPECT_TRUE(read([](Connection& db) { return AssetTagTable::fetchAll(db); }).empty());
}
