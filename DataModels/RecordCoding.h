// How records are stored in and read back from rows: the database date text, and RowReader,
// which decodes a row's columns by name and remembers the first column that did not decode,
// naming its table and column in the error.
#pragma once

#include <cstdint>
#include <optional>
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

class RowReader {
public:
    RowReader(const Row& row, const char* table) : row_(row), table_(table) {}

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
    // The index of a present, non-NULL column; -1 otherwise (after noting the error when required).
    int locate(const char* column, bool required);

    const Row& row_;
    const char* table_;
    std::optional<VessaError> error_;
};

} // namespace vessa
