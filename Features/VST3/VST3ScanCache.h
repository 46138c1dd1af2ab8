// The scan cache: one JSON file holding the last scan's LumbraResult, so that a scan of unchanged
// bundles costs only their signature, and the bundles that failed stay failed (with their reason)
// until a rescan retries them. Read by nobody else; a file that is missing, unreadable or
// not exactly of this shape is ignored whole, and a cache that cannot be written is not written.
#pragma once

#include "Features/VST3/LumbraResult.h"

#include <QString>

#include <optional>

namespace vessa {

class VST3ScanCache {
public:
    // "vst3-scan-cache.json" in the cache folder (~/.cache/Vessa, XDG_CACHE_HOME honoured).
    static QString defaultPath();

    explicit VST3ScanCache(QString path = defaultPath());

    QString path() const { return path_; }
    std::optional<LumbraResult> read() const;
    // Atomically replaces the file; failures are silent (the next scan simply scans).
    void write(const LumbraResult& result) const;

private:
    QString path_;
};

} // namespace vessa
