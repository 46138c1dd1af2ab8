// One scan's outcome: the effects found, the bundles that crashed or hung the scanner (with why),
// the signature of the bundles they came from (empty for a Lumbra run, which does not know it) and
// whether the scan reached its end, every bundle being scanned or failed. The cache file holds
// exactly this value.
#pragma once

#include "Features/VST3/VST3Effect.h"

#include <QList>
#include <QString>

namespace vessa {

// A bundle that took the scanner down (a crash, an exit, a hang), so none of its effects is offered.
struct VST3FailedBundle {
    QString bundlePath;
    QString reason;  // plain words, e.g. "crashed the scanner (SIGSEGV)"

    bool operator==(const VST3FailedBundle&) const = default;
};

struct LumbraResult {
    QList<VST3Effect> effects;
    QString signature;
    bool complete = false;
    QList<VST3FailedBundle> failed;

    bool operator==(const LumbraResult&) const = default;
};

} // namespace vessa
