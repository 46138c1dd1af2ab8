// The pieces a record's field list is expanded with. A record lists its fields once, as an
// X-macro of F(type, name, ...) entries; these declare the members and name the columns, and the
// overloads below read and bind a field by its type, so a new field needs no hand-written
// mapping and no parameter numbers.
#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "DataModels/RecordCoding.h"
#include "Services/Database/Connection.h"

// Every field starts at its type's zero value (an enumeration at its 0 case).
#define VESSA_DECLARE_FIELD(type, name, ...) type name{};
#define VESSA_FIELD_NAME(type, name, ...) #name,

namespace vessa::fields {

// A stored column into a field, by the field's type: plain types are required (NULL is an
// error), optionals read NULL as absent.
inline void read(RowReader& r, const char* column, int64_t& value) { value = r.integer(column); }
inline void read(RowReader& r, const char* column, std::optional<int64_t>& value) { value = r.optionalInteger(column); }
inline void read(RowReader& r, const char* column, double& value) { value = r.real(column); }
inline void read(RowReader& r, const char* column, bool& value) { value = r.boolean(column); }
inline void read(RowReader& r, const char* column, QString& value) { value = r.text(column); }
inline void read(RowReader& r, const char* column, std::optional<QString>& value) { value = r.optionalText(column); }
inline void read(RowReader& r, const char* column, std::optional<QByteArray>& value) { value = r.optionalBytes(column); }
inline void read(RowReader& r, const char* column, QDateTime& value) { value = r.date(column); }

// A field as a statement parameter; dates in the stored text form.
template <typename T>
void bind(Statement& statement, int index, const T& value) {
    statement.bind(index, value);
}
inline void bind(Statement& statement, int index, const QDateTime& date) { statement.bind(index, databaseDateText(date)); }

} // namespace vessa::fields
