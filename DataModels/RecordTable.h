// The typed operations shared by every record: insert, update, delete, fetch. A record type R
// provides
//   static constexpr const char* tableName;
//   static constexpr std::array<const char*, N> columns;   // the columns it reads and writes
//   static constexpr bool hasId;                           // columns[0] is "id", R::id optional
//   static Result<R> fromRow(const Row&);
//   void bind(Statement&) const;                           // columns[i] to parameter i + 1
// Inserts, updates and deletes run on cached statements; the SQL of each is built once.
// Every operation throws (VessaException) and is meant to run inside a pool closure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Extensions/VessaError.h"
#include "Services/Database/Connection.h"

namespace vessa {

// Decodes every row of a statement, appended to `records`; the first row that does not decode
// fails the whole fetch.
template <typename R>
void decodeAllInto(Statement& statement, std::vector<R>& records) {
    while (statement.step()) {
        auto record = R::fromRow(statement.row());
        if (!record) raise(std::move(record.error()));
        records.push_back(std::move(*record));
    }
}

// `expectedRows` reserves room up front when the caller knows about how many rows come, so large
// records are not moved again and again while the vector grows.
template <typename R>
std::vector<R> decodeAll(Statement& statement, std::size_t expectedRows = 0) {
    std::vector<R> records;
    records.reserve(expectedRows);
    decodeAllInto(statement, records);
    return records;
}

// Records of type R from any SQL whose result columns carry R's column names.
template <typename R, typename... Args>
std::vector<R> fetchRecords(Connection& db, std::string_view sql, const Args&... args) {
    auto statement = db.cached(sql);
    statement->bindAll(args...);
    return decodeAll<R>(*statement);
}

template <typename R>
class RecordTable {
public:
    // Writes every column; an absent id is written as NULL and the record takes the new row id.
    static void insert(Connection& db, R& record) {
        auto statement = db.cached(sql().insert);
        record.bind(*statement);
        statement->run();
        if constexpr (R::hasId) record.id = db.lastInsertRowId();
    }

    // Writes every column of the row with the record's id; a missing row is a notFound error.
    static void update(Connection& db, const R& record) requires(R::hasId) {
        if (!record.id) raise(VessaError::notFound(std::string("A ") + R::tableName + " record without id cannot be updated."));
        auto statement = db.cached(sql().update);
        record.bind(*statement);
        statement->run();
        if (db.changes() == 0)
            raise(VessaError::notFound(std::string("No ") + R::tableName + " row has the id " + std::to_string(*record.id) + "."));
    }

    // True when a row was deleted.
    static bool deleteOne(Connection& db, int64_t id) requires(R::hasId) {
        db.run(sql().deleteById, id);
        return db.changes() > 0;
    }
    // Records without an id of their own are deleted by all their columns.
    static bool deleteOne(Connection& db, const R& record) requires(!R::hasId) {
        auto statement = db.cached(sql().deleteByKey);
        record.bind(*statement);
        statement->run();
        return db.changes() > 0;
    }

    static std::optional<R> fetchOne(Connection& db, int64_t id) requires(R::hasId) {
        auto records = fetchRecords<R>(db, sql().selectById, id);
        if (records.empty()) return std::nullopt;
        return std::move(records.front());
    }

    static std::vector<R> fetchAll(Connection& db) { return fetchRecords<R>(db, sql().selectAll); }

    // Rows chosen by an SQL tail ("WHERE ... ORDER BY ...") with its arguments bound in order.
    template <typename... Args>
    static std::vector<R> fetchAll(Connection& db, std::string_view whereAndOrder, const Args&... args) {
        return fetchRecords<R>(db, sql().selectAll + " " + std::string(whereAndOrder), args...);
    }
    template <typename... Args>
    static std::optional<R> fetchOne(Connection& db, std::string_view whereAndOrder, const Args&... args) {
        auto records = fetchAll(db, std::string(whereAndOrder) + " LIMIT 1", args...);
        if (records.empty()) return std::nullopt;
        return std::move(records.front());
    }

    static std::string selectList() { return sql().columnList; }

private:
    struct Sql {
        std::string columnList, selectAll, selectById, insert, update, deleteById, deleteByKey;
    };

    static const Sql& sql() {
        static const Sql text = [] {
            Sql s;
            std::string placeholders, assignments, keys;
            for (size_t i = 0; i < R::columns.size(); ++i) {
                const std::string column = std::string("\"") + R::columns[i] + "\"";
                const std::string parameter = "?" + std::to_string(i + 1);
                s.columnList += (i ? ", " : "") + column;
                placeholders += (i ? ", " : "") + parameter;
                keys += (i ? " AND " : "") + column + " = " + parameter;
                if (i > 0) assignments += (i > 1 ? ", " : "") + column + " = " + parameter;
            }
            const std::string table = std::string("\"") + R::tableName + "\"";
            s.selectAll = "SELECT " + s.columnList + " FROM " + table;
            s.selectById = s.selectAll + " WHERE \"id\" = ?";
            s.insert = "INSERT INTO " + table + " (" + s.columnList + ") VALUES (" + placeholders + ")";
            // The id is parameter 1, so bind() serves the update as it serves the insert.
            s.update = "UPDATE " + table + " SET " + assignments + " WHERE \"id\" = ?1";
            s.deleteById = "DELETE FROM " + table + " WHERE \"id\" = ?";
            s.deleteByKey = "DELETE FROM " + table + " WHERE " + keys;
            return s;
        }();
        return text;
    }
};

} // namespace vessa
