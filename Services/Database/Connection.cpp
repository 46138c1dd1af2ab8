/*
 * Wraps SQLite connections, prepared statements and result rows. A connection compiles a statement
 * or lends one it keeps; the borrower binds, steps and reads rows, and the returned handle resets
 * the statement and marks it free when destroyed. Opening reports failure through Result, while
 * later errors are raised as exceptions carrying SQLite's message and the SQL. A row is only a
 * view of its statement's current position, so what it reads changes with the next step. Column
 * positions are remembered per statement and looked up again after SQLite recompiles it.
 */
#include "Services/Database/Connection.h"
#include "Services/Database/AdaptiveMutex.h"
#include "Services/Database/SharedMap.h"

#include <algorithm>
#include <cctype>

#include <sqlite3.h>

namespace vessa {

// Call this before anything else uses the connection, because sqlite3_errmsg describes the most
// recent call on it. Without a connection the generic text for the code is used. A statement of
// 450 bytes is quoted as its first 300 followed by an ellipsis.
VessaError sqliteError(sqlite3* db, int rc, std::string_view sql) {
    std::string text = "SQLite error " + std::to_string(rc) + ": ";
    text += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // The statement, trimmed and cut short: the text may end up in a diagnostic or an alert.
    while (!sql.empty() && std::isspace(static_cast<unsigned char>(sql.front()))) sql.remove_prefix(1);
    while (!sql.empty() && (std::isspace(static_cast<unsigned char>(sql.back())) || sql.back() == ';'))
        sql.remove_suffix(1);
    if (!sql.empty()) {
        text += " - while executing `";
        text += sql.substr(0, 300);
        if (sql.size() > 300) text += "…";
        text += "`";
    }
    return VessaError::database(std::move(text));
}

// MARK: Row

int Row::columnCount() const { return statement_->columnCount(); }
int Row::indexOf(std::string_view name) const { return statement_->indexOf(name); }
int Row::typeAt(int index) const { return sqlite3_column_type(statement_->handle(), index); }
// Ask this before reading the value: a text or blob read may convert the column in place, after
// which its reported type is undefined.
bool Row::isNullAt(int index) const { return typeAt(index) == SQLITE_NULL; }
// SQLite converts rather than fails here: NULL reads as 0, and text is parsed for a leading
// number. Use the lookup by name where NULL must stay distinct.
int64_t Row::int64At(int index) const { return sqlite3_column_int64(statement_->handle(), index); }
double Row::doubleAt(int index) const { return sqlite3_column_double(statement_->handle(), index); }

// The view points into SQLite's memory and ends with the next step, reset or conversion of this
// column; textAt() and blobAt() return copies instead. The text is fetched before the size because
// that call settles the UTF-8 form whose bytes are counted.
std::string_view Row::utf8At(int index) const {
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_->handle(), index));
    const int size = sqlite3_column_bytes(statement_->handle(), index);
    return text ? std::string_view(text, size) : std::string_view();
}

QString Row::textAt(int index) const {
    const auto utf8 = utf8At(index);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QByteArray Row::blobAt(int index) const {
    const void* data = sqlite3_column_blob(statement_->handle(), index);
    const int size = sqlite3_column_bytes(statement_->handle(), index);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come out
    // empty here; blob() tells them apart by checking the type first.
    return data ? QByteArray(static_cast<const char*>(data), size) : QByteArray();
}

std::span<const int> Row::layout(std::span<const char* const> names) const { return statement_->layout(names); }

// A column that is absent from the result and one that is NULL both give nullopt, so a misspelt
// name looks like a missing value. The other lookups by name follow the same rule.
std::optional<int64_t> Row::int64(std::string_view name) const {
    const int index = indexOf(name);
    if (index < 0 || isNullAt(index)) return std::nullopt;
    return int64At(index);
}

std::optional<double> Row::real(std::string_view name) const {
    const int index = indexOf(name);
    if (index < 0 || isNullAt(index)) return std::nullopt;
    return doubleAt(index);
}

std::optional<QString> Row::text(std::string_view name) const {
    const int index = indexOf(name);
    if (index < 0 || isNullAt(index)) return std::nullopt;
    return textAt(index);
}

std::optional<QByteArray> Row::blob(std::string_view name) const {
    const int index = indexOf(name);
    if (index < 0 || isNullAt(index)) return std::nullopt;
    return blobAt(index);
}

// MARK: Statement

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    const char* tail = nullptr;
    // The persistent flag tells SQLite that the statement will be kept for a long time. Only the
    // first statement in the text is compiled; tail is not looked at.
    const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                      &stmt_, &tail);
    if (rc != SQLITE_OK) {
        // The destructor does not run when a constructor throws, so the handle is released here.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        raise(sqliteError(db, rc, sql));
    }
    // Blank or comment-only SQL compiles successfully to no statement at all.
    if (!stmt_) raise(VessaError::invalidArgument("An SQL statement was empty."));
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::fail(int rc) const { raise(sqliteError(db_, rc, sql())); }

std::string_view Statement::sql() const {
    const char* text = sqlite3_sql(stmt_);
    return text ? std::string_view(text) : std::string_view();
}

void Statement::bindNull(int index) {
    if (const int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK) fail(rc);
}

// Parameter positions start at 1, unlike column positions, which start at 0.
void Statement::bind(int index, int64_t value) {
    if (const int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK) fail(rc);
}

void Statement::bind(int index, double value) {
    if (const int rc = sqlite3_bind_double(stmt_, index, value); rc != SQLITE_OK) fail(rc);
}

void Statement::bind(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    bind(index, std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes before returning, which lets the QString overload
// pass a temporary buffer. A null data pointer would bind NULL, so an empty view is bound as empty
// text.
void Statement::bind(int index, std::string_view utf8Text) {
    const int rc = sqlite3_bind_text64(stmt_, index, utf8Text.data() ? utf8Text.data() : "", utf8Text.size(),
                                       SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) fail(rc);
}

void Statement::bind(int index, const QByteArray& blob) {
    // An empty QByteArray is still a (zero-length) blob, never NULL.
    const int rc = sqlite3_bind_blob64(stmt_, index, blob.constData() ? blob.constData() : "",
                                       static_cast<sqlite3_uint64>(blob.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) fail(rc);
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Leave the statement reusable; the error text is read before the reset replaces it.
    const VessaError error = sqliteError(db_, rc, sql());
    sqlite3_reset(stmt_);
    raise(error);
}

// Rows are discarded, so this also suits statements that return some. The statement still needs a
// reset before it is bound again.
void Statement::run() {
    while (step()) {
    }
}

// Clearing the bindings keeps one use's values from leaking into the next: a parameter left
// unbound is NULL. The result of sqlite3_reset is ignored because it only repeats an error that
// step() has already raised.
void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

// SQLite recompiles a statement by itself after a schema change, which can alter the columns of a
// SELECT *. The final 0 leaves the counter running, so it serves as a version number for the
// remembered column positions.
int Statement::reprepareCount() const { return sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0); }

int Statement::indexOf(std::string_view name) const {
    if (const int prepared = reprepareCount(); prepared != namesPrepared_) {
        names_.clear();
        // Columns id, name, id first store id as 2, then overwrite it with 0.
        for (int i = columnCount() - 1; i >= 0; --i) names_[sqlite3_column_name(stmt_, i)] = i; // first wins
        namesPrepared_ = prepared;
    }
    const auto found = names_.find(name);
    return found == names_.end() ? -1 : found->second;
}

// Finds many columns once instead of once per row. For columns title, id the names id, title give
// 1, 0, and an absent name gives -1. One list is kept per statement: the returned span is valid
// until a call with other names, or after a recompile, rewrites it.
std::span<const int> Statement::layout(std::span<const char* const> names) const {
    const int prepared = reprepareCount();
    if (layout_.prepared != prepared || !std::ranges::equal(layout_.names, names)) {
        layout_.indices.resize(names.size());
        for (size_t i = 0; i < names.size(); ++i) layout_.indices[i] = indexOf(names[i]);
        layout_.names.assign(names.begin(), names.end());
        layout_.prepared = prepared;
    }
    return layout_.indices;
}

// MARK: CachedStatement

CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : owned_(std::move(other.owned_)), statement_(other.statement_), inUse_(other.inUse_) {
    // The emptied source must not reset the statement or free its slot when it is destroyed, since
    // the new handle is still using both.
    other.statement_ = nullptr;
    other.inUse_ = nullptr;
}

CachedStatement::~CachedStatement() {
    // The reset comes first so that the slot is clean before it is offered again. It also ends the
    // statement's read, which could otherwise hold a transaction open.
    if (statement_) statement_->reset();
    if (inUse_) *inUse_ = false;
}

// MARK: Connection

Result<std::unique_ptr<Connection>> Connection::open(const QString& path, bool readOnly) {
    // SQLite's memory statistics take one process-wide lock around every allocation, which the
    // pool's readers and the writer then contend for; nothing here reads those statistics. Its
    // mutexes become adaptive ones (see AdaptiveMutex.h). Both settings only take before SQLite
    // initialises, so they are made once, before the first open.
    [[maybe_unused]] static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        installAdaptiveSqliteMutexes();
        // Every connection to one file shares one memory map (see SharedMap.h).
        return sqlite3_initialize() == SQLITE_OK && sharedmap::install() == SQLITE_OK;
    }();
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so callers must see to it that
    // only one thread uses it at a time.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX;
    const QByteArray utf8 = path.toUtf8();
    const int rc = sqlite3_open_v2(utf8.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        VessaError error = sqliteError(db, rc);
        // A failed open usually still yields a handle, which holds the error message and has to be
        // closed after that has been read.
        sqlite3_close_v2(db);
        return std::unexpected(VessaError::database(error.description() + " (" + utf8.toStdString() + ")"));
    }
    // Errors then carry the precise code, such as 2067 for a unique constraint instead of the
    // general 19.
    sqlite3_extended_result_codes(db, 1);
    return std::unique_ptr<Connection>(new Connection(db, readOnly));
}

Connection::~Connection() {
    cache_.clear(); // statements are finalized before the connection closes
    recent_.clear();
    sqlite3_close_v2(db_);
}

void Connection::execute(std::string_view sql) {
    // One statement at a time, so that an error names the statement that failed.
    const char* next = sql.data();
    const char* end = sql.data() + sql.size();
    while (next < end) {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db_, next, static_cast<int>(end - next), &statement, &tail);
        if (rc != SQLITE_OK) {
            std::string_view failing(next, static_cast<size_t>(end - next));
            // No end of statement is known after a failed compile, so the quoted text stops at the
            // next semicolon.
            failing = failing.substr(0, failing.find(';'));
            raise(sqliteError(db_, rc, failing));
        }
        if (!statement) break; // only whitespace or comments were left
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            // The message and the SQL are both read before the finalize, which frees the
            // statement's text.
            const VessaError error = sqliteError(db_, rc, sqlite3_sql(statement));
            sqlite3_finalize(statement);
            raise(error);
        }
        sqlite3_finalize(statement);
        next = tail;
    }
}

// Statements kept here stay until the connection closes, which suits a fixed set of SQL texts;
// recent() is for texts that vary. The lookup is by exact text, so a difference in spacing makes
// another entry.
CachedStatement Connection::cached(std::string_view sql) {
    auto found = cache_.find(sql);
    if (found == cache_.end()) {
        auto statement = std::make_unique<Statement>(db_, sql);
        found = cache_.emplace(std::string(sql), Slot{std::move(statement), false}).first;
    }
    Slot& slot = found->second;
    // Someone is still stepping the kept statement, for instance in a nested query with the same
    // SQL. Sharing it would disturb their position, so this caller gets a private one that is not
    // kept.
    if (slot.inUse) return CachedStatement(std::make_unique<Statement>(db_, sql));
    slot.inUse = true;
    return CachedStatement(slot.statement.get(), &slot.inUse);
}

// Keeps the list ordered from newest to oldest use. Handles point into its entries, which works
// because neither splicing nor erasing other entries moves a list node.
CachedStatement Connection::recent(std::string_view sql) {
    auto found = std::find_if(recent_.begin(), recent_.end(), [&](const auto& entry) { return entry.first == sql; });
    if (found == recent_.end()) {
        auto statement = std::make_unique<Statement>(db_, sql); // throws before the list changes
        recent_.emplace_front(std::string(sql), Slot{std::move(statement), false});
        found = recent_.begin();
        // Evict the least recent statements nobody is stepping.
        for (auto it = std::prev(recent_.end()); recent_.size() > kRecentStatements && it != recent_.begin();) {
            // The previous position is taken before the erase invalidates this one. The walk stops
            // short of the front, so the new statement survives, and entries in use are skipped,
            // so the list may stay above its limit for a while.
            auto previous = std::prev(it);
            if (!it->second.inUse) recent_.erase(it);
            it = previous;
        }
    } else {
        recent_.splice(recent_.begin(), recent_, found);
    }
    Slot& slot = found->second;
    if (slot.inUse) return CachedStatement(std::make_unique<Statement>(db_, sql));
    slot.inUse = true;
    return CachedStatement(slot.statement.get(), &slot.inUse);
}

int64_t Connection::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }
int64_t Connection::changes() const { return sqlite3_changes64(db_); }
// SQLite leaves autocommit mode at BEGIN and returns to it at COMMIT or ROLLBACK, including a
// rollback it makes itself after some errors.
bool Connection::isInTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

} // namespace vessa
