// How records are stored in and read back from rows: the database date text, and RowReader,
// which decodes a row's columns by name and remembers the first column that did not decode,
// naming its table and column in the error. A reader given the record's column list finds the
// columns by position, resolved once per statement, as records are read by the thousand.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "Extensions/VessaError.h"
#include "Services/Database/Connection.h"

namespace vessa {

// "yyyy-MM-dd HH:mm:ss.SSS" in UTC. An invalid date is an encode error (thrown).
std::string databaseDateText(const QDateTime& date);
// Reads the stored date forms: "yyyy-MM-dd[ HH:mm[:ss[.SSS]]]" (a "T" separator and a trailing
// "Z" accepted), UTC. Invalid text gives an invalid QDateTime.
QDateTime parseDatabaseDate(std::string_view text);

// Keeps its own copy of the row (a handle on the statement's current row, one pointer), so a
// reader made from a temporary row, as `RowReader(statement->row(), ...)`, stays valid.
class RowReader {
public:
    RowReader(const Row& row, const char* table) : row_(row), table_(table) {}
    // For a record whose columns are `columns` (a list that outlives the reader); reading them in
    // that order costs no name comparison, any other name is still found.
    RowReader(const Row& row, const char* table, std::span<const char* const> columns)
        : row_(row), table_(table), columns_(columns), layout_(row.layout(columns)) {}

    // Required columns: a missing column or NULL is an error. Optional ones: both give nullopt.
    int64_t integer(const char* column);
    std::optional<int64_t> optionalInteger(const char* column);
    double real(const char* column);
    bool boolean(const char* column);
    QString text(const char* column);
    std::optional<QString> optionalText(const char* column);
    QByteArray bytes(const char* column);
    std::optional<QByteArray> optionalBytes(const char* column);
    QDateTime date(const char* column);
    // The UTF-8 text (or blob bytes) of a required column, for columns holding JSON.
    std::string_view utf8(const char* column);

    // Marks a decoded value as unacceptable (an unknown enumeration value, bad JSON).
    void reject(const char* column, const std::string& why);

    bool failed() const { return error_.has_value(); }
    template <typename T>
    Result<T> finish(T&& value) {
        if (error_) return std::unexpected(std::move(*error_));
        return std::forward<T>(value);
    }

private:
    // The index of a present, non-NULL column and its storage type; -1 otherwise (after noting the
    // error when required).
    int locate(const char* column, bool required, int& type);
    // at(index, type) for a present, non-NULL column; the result type's zero value otherwise.
    template <typename At>
    auto present(const char* column, bool required, At at) -> decltype(at(0, 0));
    int indexOf(const char* column);
    std::optional<int64_t> integerAt(const char* column, int index, int type);
    std::optional<QString> textAt(const char* column, int index, int type);
    std::optional<QByteArray> bytesAt(const char* column, int index, int type);

    Row row_;
    const char* table_;
    std::span<const char* const> columns_;
    std::span<const int> layout_;
    size_t next_ = 0; // the position in columns_ the next read most likely names
    std::optional<VessaError> error_;
};

} // namespace vessa
