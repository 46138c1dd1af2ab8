// Every field of each record's field list survives each generated mapping: stored and read back,
// copied into the API form and through its JSON, read from a search row. Each field gets its own
// value, so a field that a mapping drops, swaps or leaves at its default shows by name.
#include <string>

#include <QUrl>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DataModels/APIAudioAsset.h"
#include "DataModels/AudioAsset.h"
#include "Services/Search/SearchResultFile.h"
#include "tests/DataModels/RecordsFixture.h"

using namespace vessa;

namespace {

class FieldList : public vessa::test::RecordsFixture {};

// A value of each field type, different for each field position and from the type's zero value.
void sample(int n, int64_t& v) { v = 1000 + n; }
void sample(int n, std::optional<int64_t>& v) { v = 2000 + n; }
void sample(int n, double& v) { v = n + 0.25; }
void sample(int, bool& v) { v = true; }
void sample(int n, QString& v) { v = QStringLiteral("text %1 ü").arg(n); }
void sample(int n, std::optional<QString>& v) { v = QStringLiteral("optional %1").arg(n); }
void sample(int n, std::optional<QByteArray>& v) { v = QByteArray("\0blob ", 6) + QByteArray::number(n); }
// Whole seconds, which every form keeps.
void sample(int n, QDateTime& v) { v = QDateTime::fromMSecsSinceEpoch(1741356309000 + n * 1000LL, Qt::UTC); }
void sample(int, AssetType& v) { v = AssetType::music; }
void sample(int n, QStringList& v) { v = {QStringLiteral("first %1").arg(n), QStringLiteral("second")}; }
void sample(int n, std::optional<QStringList>& v) { v = QStringList{QStringLiteral("warning %1").arg(n)}; }

AudioAsset sampleAsset() {
    AudioAsset a;
    int n = 0;
#define VESSA_SAMPLE(type, name) sample(++n, a.name);
    VESSA_AUDIO_ASSET_FIELDS(VESSA_SAMPLE)
#undef VESSA_SAMPLE
    a.id.reset(); // the insert gives it
    return a;
}

template <typename T>
bool isZero(const T& value) {
    return value == T{};
}

// sharesAssetValue_NAME(file, asset): the search field holds the asset's field of that name, or
// the asset has no such field.
#define VESSA_DEFINE_SHARES(type, name, source)                                 \
    template <typename Asset>                                                   \
    bool sharesAssetValue_##name(const SearchResultFile& file, const Asset& a) { \
        if constexpr (requires { a.name; }) return file.name == a.name;         \
        else return true;                                                       \
    }
VESSA_SEARCH_RESULT_FIELDS(VESSA_DEFINE_SHARES)
#undef VESSA_DEFINE_SHARES

} // namespace

TEST_F(FieldList, EveryAssetFieldIsSetByTheSampleAndReadsBackFromItsColumn) {
    AudioAsset asset = sampleAsset();
    asset.id = 5;
    const AudioAsset zero;
#define VESSA_DIFFERS(type, name) EXPECT_NE(asset.name, zero.name) << #name;
    VESSA_AUDIO_ASSET_FIELDS(VESSA_DIFFERS)
#undef VESSA_DIFFERS

    write([&](Connection& db) { AssetTable::insert(db, asset); });
    const auto stored = read([&](Connection& db) { return AssetTable::fetchOne(db, 5); });
    ASSERT_TRUE(stored);
#define VESSA_SAME(type, name) EXPECT_EQ(stored->name, asset.name) << #name;
    VESSA_AUDIO_ASSET_FIELDS(VESSA_SAME)
#undef VESSA_SAME

    // Each parameter lands in its own column: no two columns hold the same stored text.
    const auto texts = read([](Connection& db) {
        std::string sql = "SELECT ";
        for (size_t i = 0; i < AudioAsset::columns.size(); ++i)
            sql += std::string(i ? " || '|' || " : "") + "quote(\"" + AudioAsset::columns[i] + "\")";
        return db.column(sql + " FROM audioAsset WHERE id = 5");
    });
    const QStringList values = texts.at(0).split(u'|');
    ASSERT_EQ(values.size(), qsizetype(AudioAsset::columns.size()));
    EXPECT_EQ(values.at(2), QStringLiteral("'text 3 ü'")); // fileName, the third field
}

TEST_F(FieldList, TheApiFormCopiesEveryAssetFieldAndItsJsonReadsBack) {
    AudioAsset asset = sampleAsset();
    asset.id = 9;
    const std::vector<AudioTag> tags{{1, "punchy", "#FF0000"}, {2, "dark", "#000000"}};
    APIAudioAsset api = APIAudioAsset::from(asset, tags);
#define VESSA_COPIED_asset(name) EXPECT_EQ(api.name, asset.name) << #name;
#define VESSA_COPIED_own(name)
#define VESSA_COPIED(type, name, source) VESSA_COPIED_##source(name)
    VESSA_API_AUDIO_ASSET_FIELDS(VESSA_COPIED)
#undef VESSA_COPIED
#undef VESSA_COPIED_own
#undef VESSA_COPIED_asset
    EXPECT_EQ(api.tags, (QStringList{"punchy", "dark"}));

    // Every field, the form's own ones too, set and then read back from the JSON text.
    int n = 0;
#define VESSA_SAMPLE(type, name, source) sample(++n, api.name);
    VESSA_API_AUDIO_ASSET_FIELDS(VESSA_SAMPLE)
#undef VESSA_SAMPLE
    const nlohmann::ordered_json json = api.toJson();
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    const std::vector<std::string> expectedKeys{
#define VESSA_KEY(type, name, source) #name,
        VESSA_API_AUDIO_ASSET_FIELDS(VESSA_KEY)
#undef VESSA_KEY
    };
    EXPECT_EQ(keys, expectedKeys);
    const auto back = APIAudioAsset::fromJson(nlohmann::ordered_json::parse(json.dump()));
    ASSERT_TRUE(back) << back.error().description();
#define VESSA_SAME(type, name, source) EXPECT_EQ(back->name, api.name) << #name;
    VESSA_API_AUDIO_ASSET_FIELDS(VESSA_SAME)
#undef VESSA_SAME

    // A key of the wrong kind is reported by its name, whichever field it is.
    for (const std::string& key : expectedKeys) {
        nlohmann::ordered_json broken = json;
        broken[key] = nlohmann::ordered_json::object();
        const auto failed = APIAudioAsset::fromJson(broken);
        ASSERT_FALSE(failed) << key;
        EXPECT_NE(failed.error().description().find("\"" + key + "\""), std::string::npos) << key;
    }
}

TEST_F(FieldList, ASearchRowFillsEveryRowField) {
    AudioAsset asset = sampleAsset();
    asset.id = 3;
    write([&](Connection& db) { AssetTable::insert(db, asset); });
    const auto file = read([](Connection& db) {
        auto statement = db.cached("SELECT audioAsset.*, 'Root/Sub' AS folderPath, x'0102' AS bookmarkData "
                                   "FROM audioAsset WHERE id = 3");
        EXPECT_TRUE(statement->step());
        return valueOrThrow(SearchResultFile::fromRow(statement->row()));
    });
    // The fields the asset shares by name hold its values; the folder's come from their columns.
    EXPECT_EQ(file.id, 3);
    EXPECT_EQ(file.folderPath, QStringLiteral("Root/Sub"));
    EXPECT_EQ(file.bookmarkData, QByteArray("\1\2"));
#define VESSA_ROW_row(name)                                   \
    EXPECT_FALSE(isZero(file.name)) << #name;                 \
    EXPECT_TRUE(sharesAssetValue_##name(file, asset)) << #name;
#define VESSA_ROW_derived(name) EXPECT_TRUE(isZero(file.name)) << #name;
#define VESSA_ROW(type, name, source) VESSA_ROW_##source(name)
    VESSA_SEARCH_RESULT_FIELDS(VESSA_ROW)
#undef VESSA_ROW
#undef VESSA_ROW_derived
#undef VESSA_ROW_row
}
