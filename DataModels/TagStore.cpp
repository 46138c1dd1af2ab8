/*
 * Runs the SQL for tags, their two vectors and their links to assets. Simple queries hand SQL to
 * the shared fetch helpers, which decode rows into records by column name, while the joins and
 * (id, title) lists step through a cached statement themselves. No state is held here: everything
 * lives in the database behind the connection passed in. Vectors may be absent when a tag is
 * inserted or retitled; titlesMissingVectors() then lists the tag and fillMissingVectors()
 * completes it.
 */
#include "DataModels/TagStore.h"

#include "DataModels/IdList.h"

namespace vessa {

// Passes only the tail of the statement; the inherited fetchAll supplies the SELECT. Tags with
// equal titles come in no fixed order.
std::vector<AudioTag> TagStore::allByTitle(Connection& db) { return fetchAll(db, "ORDER BY title ASC"); }

namespace {

// The (id, title) rows of a statement; a NULL title reads as empty.
std::vector<std::pair<int64_t, QString>> idsAndTitles(Connection& db, std::string_view sql) {
    // Columns are read by position, so `sql` must select the id first and the title second.
    std::vector<std::pair<int64_t, QString>> titles;
    auto statement = db.cached(sql);
    while (statement->step()) {
        const Row row = statement->row();
        titles.emplace_back(row.int64At(0), row.isNullAt(1) ? QString() : row.textAt(1));
    }
    return titles;
}

} // namespace

std::vector<std::pair<int64_t, QString>> TagStore::titlesById(Connection& db) {
    return idsAndTitles(db, "SELECT id, title FROM audioTag ORDER BY id");
}

// One missing vector is enough to be listed, and fillMissingVectors() then replaces both.
std::vector<std::pair<int64_t, QString>> TagStore::titlesMissingVectors(Connection& db) {
    return idsAndTitles(db, "SELECT id, title FROM audioTag WHERE sfxVector IS NULL OR musicVector IS NULL ORDER BY id");
}

bool TagStore::fillMissingVectors(Connection& db, int64_t id, const QString& title, const QByteArray& sfxVector,
                                  const QByteArray& musicVector) {
    // The conditions sit in the UPDATE itself, so check and write are one step. If a tag listed as
    // "Rain" has since become "Storm", no row matches and its vectors stay untouched. IS also
    // matches a NULL title with a NULL parameter, where = would match nothing.
    db.run("UPDATE audioTag SET sfxVector = ?, musicVector = ? WHERE id = ? AND title IS ? AND "
           "(sfxVector IS NULL OR musicVector IS NULL)",
           sfxVector, musicVector, id, title);
    return db.changes() > 0;
}

std::optional<AudioTag> TagStore::firstTitled(Connection& db, const QString& title) {
    // Titles may repeat: of two tags with the ids 4 and 9, the order picks 4. The tail carries no
    // LIMIT because fetchOne appends its own.
    return fetchOne(db, "WHERE title = ? ORDER BY id", title);
}

// json_each turns one bound parameter into rows, so the SQL text stays the same for a list of any
// length and its cached statement can be reused. A title repeated in the array does not repeat its
// tag, "[]" matches nothing, and the result does not follow the array's order.
std::vector<AudioTag> TagStore::titledAny(Connection& db, const std::string& titleArray) {
    return fetchAll(db, "WHERE title IN (SELECT value FROM json_each(?))", titleArray);
}

// Ids without a row are left out, so the result can be shorter than the list, and its order is not
// the list's.
std::vector<AudioTag> TagStore::withIds(Connection& db, const std::string& idArray) {
    return fetchRecords<AudioTag>(db, "SELECT id, title, color FROM audioTag WHERE id IN (SELECT value FROM json_each(?))",
                                  idArray);
}

// No condition on the vectors, so tags that lack one are selected too; withBothVectors() filters
// them out. One row that does not decode fails the whole fetch.
std::vector<TagVectorRecord> TagStore::vectorRecords(Connection& db) {
    return fetchRecords<TagVectorRecord>(db, "SELECT id, title, sfxVector, musicVector FROM audioTag ORDER BY id");
}

std::vector<TagVectorRecord> TagStore::withBothVectors(Connection& db) {
    return fetchRecords<TagVectorRecord>(db, "SELECT id, title, sfxVector, musicVector FROM audioTag "
                                             "WHERE sfxVector IS NOT NULL AND musicVector IS NOT NULL ORDER BY id ASC");
}

int64_t TagStore::insertWithVectors(Connection& db, const QString& title, const QString& color,
                                    const std::optional<QByteArray>& sfxVector, const std::optional<QByteArray>& musicVector) {
    db.run("INSERT INTO audioTag (title, color, sfxVector, musicVector) VALUES (?, ?, ?, ?)", title, color, sfxVector,
           musicVector);
    // Must directly follow the insert on the same connection, as another insert would replace this
    // id.
    return db.lastInsertRowId();
}

// Overwrites all four columns, so pass the current color to keep it. An absent vector clears the
// stored one, which belonged to the old title, and puts the tag back among titlesMissingVectors().
bool TagStore::retitle(Connection& db, int64_t id, const QString& title, const QString& color,
                       const std::optional<QByteArray>& sfxVector, const std::optional<QByteArray>& musicVector) {
    db.run("UPDATE audioTag SET title = ?, color = ?, sfxVector = ?, musicVector = ? WHERE id = ?", title, color, sfxVector,
           musicVector, id);
    return db.changes() > 0;
}


bool TagLinkStore::exists(Connection& db, int64_t assetId, int64_t tagId) {
    return db.scalarInt("SELECT COUNT(*) FROM audioAssetTag WHERE audioAssetId = ? AND audioTagId = ?", assetId, tagId)
               .value_or(0) > 0;
}

// A plain INSERT that does not skip a pair already linked; exists() tells beforehand. The new
// row's rowid sets the tag's place in attachment order.
void TagLinkStore::link(Connection& db, int64_t assetId, int64_t tagId) {
    db.run("INSERT INTO audioAssetTag (audioAssetId, audioTagId) VALUES (?, ?)", assetId, tagId);
}

// Removing a link that is not there changes nothing and is not reported.
void TagLinkStore::unlink(Connection& db, int64_t assetId, int64_t tagId) {
    db.run("DELETE FROM audioAssetTag WHERE audioAssetId = ? AND audioTagId = ?", assetId, tagId);
}

// Only the links go; the tag's own row in audioTag stays.
void TagLinkStore::unlinkAll(Connection& db, int64_t tagId) { db.run("DELETE FROM audioAssetTag WHERE audioTagId = ?", tagId); }

// Comes in no promised order; use titlesOf() where attachment order matters.
std::vector<int64_t> TagLinkStore::tagIdsOf(Connection& db, int64_t assetId) {
    return integerColumn(db, "SELECT audioTagId FROM audioAssetTag WHERE audioAssetId = ?", assetId);
}

std::vector<int64_t> TagLinkStore::assetsOf(Connection& db, int64_t tagId) {
    return integerColumn(db, "SELECT audioAssetId FROM audioAssetTag WHERE audioTagId = ?", tagId);
}

// Counts link rows, and gives 0 for an unknown tag.
int64_t TagLinkStore::countOf(Connection& db, int64_t tagId) {
    return db.scalarInt("SELECT COUNT(*) FROM audioAssetTag WHERE audioTagId = ?", tagId).value_or(0);
}

std::vector<AudioAssetTag> TagLinkStore::linksOf(Connection& db, int64_t assetId) {
    return fetchRecords<AudioAssetTag>(db, "SELECT audioAssetId, audioTagId FROM audioAssetTag WHERE audioAssetId = ?", assetId);
}

QStringList TagLinkStore::titlesOf(Connection& db, int64_t assetId) {
    QStringList titles;
    // The inner join drops a link whose tag row is gone, while a tag with a NULL title still adds
    // an empty entry.
    auto statement = db.cached(
        "SELECT t.title FROM audioAssetTag at JOIN audioTag t ON t.id = at.audioTagId WHERE at.audioAssetId = ? "
        "ORDER BY at.rowid");
    statement->bindAll(assetId);
    while (statement->step()) titles.push_back(statement->row().isNullAt(0) ? QString() : statement->row().textAt(0));
    return titles;
}

std::vector<std::pair<int64_t, QString>> TagLinkStore::titlesInRange(Connection& db, int64_t afterId, int64_t lastId) {
    std::vector<std::pair<int64_t, QString>> titles;
    // The lower bound is exclusive and the upper inclusive, so batches can be chained: (0, 100]
    // then (100, 200] reads asset 100 once. An asset without tags yields no pair.
    auto statement = db.cached(
        "SELECT at.audioAssetId, t.title FROM audioAssetTag at JOIN audioTag t ON t.id = at.audioTagId "
        "WHERE at.audioAssetId > ? AND at.audioAssetId <= ? ORDER BY at.audioAssetId, at.rowid");
    statement->bindAll(afterId, lastId);
    while (statement->step()) {
        const Row row = statement->row();
        titles.emplace_back(row.int64At(0), row.isNullAt(1) ? QString() : row.textAt(1));
    }
    return titles;
}

std::map<int64_t, std::vector<AudioTag>> TagLinkStore::tagsOfAssets(Connection& db, const std::string& idArray) {
    std::map<int64_t, std::vector<AudioTag>> byAsset;
    // The aliases give fromRow() the plain names id, title and color, and keep the asset's id
    // apart from the tag's.
    auto statement = db.cached(
        "SELECT at.audioAssetId AS assetId, t.id AS id, t.title AS title, t.color AS color FROM audioAssetTag at "
        "JOIN audioTag t ON t.id = at.audioTagId WHERE at.audioAssetId IN (SELECT value FROM json_each(?)) "
        "ORDER BY at.audioAssetId, at.rowid ASC");
    statement->bindAll(idArray);
    while (statement->step()) {
        const Row row = statement->row();
        auto tag = AudioTag::fromRow(row);
        if (!tag) raise(std::move(tag.error()));
        // The IN condition lets no NULL asset id through, so there is a value to dereference.
        // Appending keeps the query's rowid order within each asset. An asset without tags gets no
        // entry, so look it up with find().
        byAsset[*row.int64("assetId")].push_back(std::move(*tag));
    }
    return byAsset;
}

// Keeps the tags whose number of distinct listed assets equals `count`. For [1,2,3] and 3, a tag
// on all three stays and one on assets 1 and 2 is dropped. `count` must be the number of different
// ids: [1,1,2] with 3 finds nothing. MIN(at.rowid) looks only at links of the listed assets.
std::vector<AudioTag> TagLinkStore::commonTags(Connection& db, const std::string& idArray, int64_t count) {
    return fetchRecords<AudioTag>(db,
                                  "SELECT t.id, t.title, t.color\n"
                                  "FROM audioTag t\n"
                                  "JOIN audioAssetTag at ON at.audioTagId = t.id\n"
                                  "WHERE at.audioAssetId IN (SELECT value FROM json_each(?))\n"
                                  "GROUP BY t.id, t.title, t.color\n"
                                  "HAVING COUNT(DISTINCT at.audioAssetId) = ?\n"
                                  "ORDER BY MIN(at.rowid)",
                                  idArray, count);
}

} // namespace vessa
