// One scan's outcome: the effects found, the signature of the bundles they came from (empty for
// a Lumbra run, which does not know it) and whether the scan reached its end. The cache file holds
// exactly this value.
#pragma once

#include "Features/VST3/VST3Effect.h"

#include <QList>
#include <QString>

namespace vessa {

struct LumbraResult {
    QList<VST3Effect> effects;
    QString signature;
    bool complete = false;

    bool operator==(const LumbraResult&) const = default;
};

} // namespace vessa
