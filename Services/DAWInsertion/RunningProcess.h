// Finds the running process of a program through /proc: a pid whose executable (/proc/<pid>/exe)
// or, for interpreted programs, whose argv[0] (through PATH) is the program's canonical path.
#pragma once

#include <QString>

#include <optional>

namespace vessa::RunningProcess {

// The lowest matching pid other than `excludedPid`; `procRoot` is /proc except in tests.
std::optional<qint64> find(const QString& programPath, qint64 excludedPid, const QString& procRoot = QStringLiteral("/proc"));

} // namespace vessa::RunningProcess
