// Reads property lists (XML and binary "bplist00") into settings values: bool, qlonglong,
// double, QString, QByteArray (data), QDateTime (UTC), QVariantList and QVariantMap; a binary
// null or UID, which no setting holds, reads as an invalid QVariant. Every
// offset and count of a binary list is checked against the file and nesting is bounded, so a
// truncated, hostile or cyclic file gives an error, never a crash.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include "Extensions/VessaError.h"

namespace vessa {

class PlistReader {
public:
    static constexpr int kMaxDepth = 64;

    static Result<QVariant> read(const QByteArray& bytes);
    static Result<QVariant> readFile(const QString& path);
};

} // namespace vessa
