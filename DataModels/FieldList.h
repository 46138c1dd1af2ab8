// The pieces a record's field list is expanded with. A record lists its fields once, as an
// X-macro of F(type, name, ...) entries; these declare the members and name the columns, and the
// overloads below read and bind a field by its type, so a new field needs no hand-written
// mapping and no parameter numbers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "DataModels/RecordCoding.h"
#include "Services/Database/Connection.h"

// Every field starts at its type's zero value (an enumeration at its 0 case).
#define VESSA_DECLARE_FIELD(type, name, ...) type name{};
#define VESSA_FIELD_NAME(type, name, ...) #name,

// The members and the row coding's declarations of a stored record, from its field list; its
// .cpp defines the coding with VESSA_DEFINE_ROW_CODING.
#define VESSA_RECORD_MEMBERS(Record, table, withId, FIELDS)        \
    FIELDS(VESSA_DECLARE_FIELD)                                    \
    bool operator==(const Record&) const = default;                \
    static constexpr const char* tableName = table;                \
    static constexpr bool hasId = withId;                          \
    static constexpr std::array columns{FIELDS(VESSA_FIELD_NAME)}; \
    static Result<Record> fromRow(const Row& row);                 \
    void bind(Statement& statement) const;

// A record's fromRow and bind, made from its field list (whose names are its `columns`): each
// field read from its column in column order, and bound as the parameter of that position.
#define VESSA_FIELD_READ(type, name, ...) ::vessa::fields::read(reader, columns[column++], record.name);
#define VESSA_FIELD_BIND(type, name, ...) ::vessa::fields::bind(statement, ++parameter, name);
#define VESSA_DEFINE_ROW_CODING(Record, FIELDS)      \
    Result<Record> Record::fromRow(const Row& row) { \
        RowReader reader(row, tableName, columns);   \
        Record record;                               \
        size_t column = 0;                           \
        FIELDS(VESSA_FIELD_READ)                     \
        return reader.finish(std::move(record));     \
    }                                                \
    void Record::bind(Statement& statement) const {  \
        int parameter = 0;                           \
        FIELDS(VESSA_FIELD_BIND)                     \
    }

namespace vessa::fields {

// A stored column into a field, by the field's type: plain types are required (NULL is an
// error), optionals read NULL as absent.
inline void read(RowReader& r, const char* column, int64_t& value) { value = r.integer(column); }
inline void read(RowReader& r, const char* column, std::optional<int64_t>& value) { value = r.optionalInteger(column); }
inline void read(RowReader& r, const char* column, double& value) { value = r.real(column); }
inline void read(RowReader& r, const char* column, bool& value) { value = r.boolean(column); }
inline void read(RowReader& r, const char* column, QString& value) { value = r.text(column); }
inline void read(RowReader& r, const char* column, std::optional<QString>& value) { value = r.optionalText(column); }
inline void read(RowReader& r, const char* column, QByteArray& value) { value = r.bytes(column); }
inline void read(RowReader& r, const char* column, std::optional<QByteArray>& value) { value = r.optionalBytes(column); }
inline void read(RowReader& r, const char* column, QDateTime& value) { value = r.date(column); }

// A stored enumeration, strictly: a value with no case is a decode error ("7 is not <what>.").
template <typename Enum>
void readCase(RowReader& r, const char* column, Enum& value, std::optional<Enum> (*fromValue)(int64_t),
              const char* what) {
    const int64_t raw = r.integer(column);
    if (const auto kind = fromValue(raw)) value = *kind;
    else if (!r.failed()) r.reject(column, std::to_string(raw) + " is not " + what + ".");
}

// The case of a stored value of an enumeration whose cases run from 0 to `last`; none otherwise.
template <typename Enum>
std::optional<Enum> caseOf(int64_t value, Enum last) {
    if (value < 0 || value > static_cast<int64_t>(last)) return std::nullopt;
    return static_cast<Enum>(value);
}

// A field as a statement parameter; dates in the stored text form.
template <typename T>
void bind(Statement& statement, int index, const T& value) {
    statement.bind(index, value);
}
inline void bind(Statement& statement, int index, const QDateTime& date) { statement.bind(index, databaseDateText(date)); }

} // namespace vessa::fields
