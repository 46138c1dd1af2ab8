// Property lists written by Python's plistlib at test time, so the reader meets files made by
// another tool.
#pragma once

#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

#include "tests/support/Python.h"

namespace vessa::test {

// Writes `pythonValue` (a Python expression; `datetime` is imported) as a property list.
inline void writePlist(const QString& path, const QString& pythonValue, bool binary) {
    const QString script = QStringLiteral(
                               "import plistlib, sys, datetime\n"
                               "value = %1\n"
                               "with open(sys.argv[1], 'wb') as f:\n"
                               "    plistlib.dump(value, f, fmt=plistlib.%2)\n")
                               .arg(pythonValue, binary ? QStringLiteral("FMT_BINARY") : QStringLiteral("FMT_XML"));
    QProcess python;
    python.start(python3(), {QStringLiteral("-c"), script, path});
    ASSERT_TRUE(python.waitForFinished(30'000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

} // namespace vessa::test
