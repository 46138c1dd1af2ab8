// Our thin layer on the sqlite3 C API: one connection with a cache of prepared statements,
// statements with typed binding, and rows read by column name. Every failure is thrown as a
// VessaException of kind `database`, so that the pool's closures can simply let it pass and
// the pool rolls the transaction back.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <QByteArray>
#include <QString>

#include "Extensions/VessaError.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vessa {

class Statement;

// One result row of a stepping statement. Valid until the statement steps again or is reset.
class Row {
public:
    explicit Row(const Statement& statement) : statement_(&statement) {}

    int columnCount() const;
    // The index of the column named `name`, or -1 when the result has no such column.
    int indexOf(std::string_view name) const;
    // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
    int typeAt(int index) const;
    bool isNullAt(int index) const;
    int64_t int64At(int index) const;
    double doubleAt(int index) const;
    QString textAt(int index) const;
    QByteArray blobAt(int index) const;
    std::string_view utf8At(int index) const;
    // The result index of each of `names` (-1 where the result lacks it), worked out once per
    // statement: records decoded row after row index their columns instead of looking them up.
    // Valid until the next call with other names.
    std::span<const int> layout(std::span<const char* const> names) const;

    // By name: a missing column and NULL both give nullopt; SQLite converts other storage kinds.
    std::optional<int64_t> int64(std::string_view name) const;
    std::optional<double> real(std::string_view name) const;
    std::optional<QString> text(std::string_view name) const;
    std::optional<QByteArray> blob(std::string_view name) const;

private:
    const Statement* statement_;
};

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are 1-based, as in SQLite.
    void bindNull(int index);
    void bind(int index, std::nullptr_t) { bindNull(index); }
    void bind(int index, int64_t value);
    void bind(int index, int value) { bind(index, static_cast<int64_t>(value)); }
    void bind(int index, bool value) { bind(index, static_cast<int64_t>(value ? 1 : 0)); }
    void bind(int index, double value);
    void bind(int index, const QString& text);
    void bind(int index, std::string_view utf8Text);
    void bind(int index, const char* utf8Text) { bind(index, std::string_view(utf8Text)); }
    void bind(int index, const std::string& utf8Text) { bind(index, std::string_view(utf8Text)); }
    void bind(int index, const QByteArray& blob);
    // Enumerations stored by raw value (AssetType, FolderType) bind as their integer.
    template <typename E>
        requires std::is_enum_v<E>
    void bind(int index, E value) {
        bind(index, static_cast<int64_t>(value));
    }
    template <typename T>
    void bind(int index, const std::optional<T>& value) {
        if (value) bind(index, *value);
        else bindNull(index);
    }
    // Binds the arguments to parameters 1, 2, ... in order.
    template <typename... Args>
    void bindAll(const Args&... args) {
        int index = 0;
        (bind(++index, args), ...);
    }

    // Steps once: true when a row is ready (read it with row()), false when done.
    bool step();
    // Steps to the end, for statements that return no rows.
    void run();
    Row row() const { return Row(*this); }
    // Ready to run again, with every parameter unbound.
    void reset();

    int columnCount() const;
    int indexOf(std::string_view name) const;
    std::span<const int> layout(std::span<const char* const> names) const;
    sqlite3_stmt* handle() const { return stmt_; }
    std::string_view sql() const;

private:
    [[noreturn]] void fail(int rc) const;
    // How often SQLite has re-prepared the statement by itself (after a schema change): its
    // columns may have changed with it, so what was resolved from them is kept per count.
    int reprepareCount() const;

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    mutable std::unordered_map<std::string, int, NameHash, std::equal_to<>> names_;
    mutable int namesPrepared_ = -1;
    struct Layout {
        std::vector<const char*> names; // the names asked for, compared by address
        int prepared = -1;
        std::vector<int> indices;
    };
    mutable Layout layout_;
};

// A statement borrowed from a connection's cache, given back (reset and unbound) on destruction.
// When the cached statement is already borrowed (a nested use of the same SQL), this one owns a
// fresh statement instead, so nested loops never disturb each other.
class CachedStatement {
public:
    CachedStatement(Statement* cached, bool* inUse) : statement_(cached), inUse_(inUse) {}
    explicit CachedStatement(std::unique_ptr<Statement> own) : owned_(std::move(own)), statement_(owned_.get()) {}
    CachedStatement(CachedStatement&& other) noexcept;
    CachedStatement& operator=(CachedStatement&&) = delete;
    ~CachedStatement();

    Statement* operator->() const { return statement_; }
    Statement& operator*() const { return *statement_; }

private:
    std::unique_ptr<Statement> owned_;
    Statement* statement_;
    bool* inUse_ = nullptr;
};

class Connection {
public:
    // Opens (and for a writable connection, creates) the file. Nothing is read from it yet, so a
    // file that is not a database only fails at the first statement.
    static Result<std::unique_ptr<Connection>> open(const QString& path, bool readOnly);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return db_; }
    bool isReadOnly() const { return readOnly_; }

    // Runs one or more statements without arguments (DDL, pragmas, transaction control).
    void execute(std::string_view sql);
    // The prepared statement for `sql`, prepared once per connection and reused.
    CachedStatement cached(std::string_view sql);
    // For generated SQL whose text varies without bound (search statements): only the few most
    // recently used texts stay prepared, so repeating a query skips the prepare and the cache
    // never grows with the texts a session produces.
    CachedStatement recent(std::string_view sql);
    static constexpr std::size_t kRecentStatements = 8;

    // Binds the arguments and runs a statement that returns no rows.
    template <typename... Args>
    void run(std::string_view sql, const Args&... args) {
        auto statement = cached(sql);
        statement->bindAll(args...);
        statement->run();
    }
    // The first column of the first row as an integer, nullopt without a row or for NULL.
    template <typename... Args>
    std::optional<int64_t> scalarInt(std::string_view sql, const Args&... args) {
        auto statement = cached(sql);
        statement->bindAll(args...);
        if (!statement->step() || statement->row().isNullAt(0)) return std::nullopt;
        return statement->row().int64At(0);
    }
    // The first column of every row as text.
    template <typename... Args>
    std::vector<QString> column(std::string_view sql, const Args&... args) {
        auto statement = cached(sql);
        statement->bindAll(args...);
        std::vector<QString> values;
        while (statement->step()) values.push_back(statement->row().textAt(0));
        return values;
    }

    int64_t lastInsertRowId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int64_t changes() const;
    bool isInTransaction() const;

private:
    Connection(sqlite3* db, bool readOnly) : db_(db), readOnly_(readOnly) {}

    sqlite3* db_;
    bool readOnly_;
    struct Slot {
        std::unique_ptr<Statement> statement;
        bool inUse = false;
    };
    struct SqlHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, Slot, SqlHash, std::equal_to<>> cache_;
    // Most recent first; list nodes keep their address, which borrowed statements point into.
    std::list<std::pair<std::string, Slot>> recent_;
};

// The SQLite error of `db` (or of a code alone) as a VessaError of kind `database`.
VessaError sqliteError(sqlite3* db, int rc, std::string_view sql = {});

} // namespace vessa
