// Clip export: cuts a range of a decoded file, passes it through the one active effect and writes
// it as a WAV file into a new UUID-named folder inside the user's clip folder. The file appears
// only when complete: it is written under a hidden temporary name and renamed.
#pragma once

#include "Extensions/VessaError.h"
#include "Features/Effects/EffectChoice.h"
#include "Services/Preprocess/PcmBuffer.h"
#include "Services/DAWInsertionContext/DAWInsertionContext.h"
#include "Services/Preprocess/RawAudioBufferData.h"

#include <QFuture>
#include <QString>

#include <optional>

namespace vessa {

class Settings;

struct ClipRequest {
    QString displayName; // the sound's display name, for the default clip name
    RawAudioBufferData bufferData;
    double lower = 0, upper = 0; // seconds
    std::optional<QString> clipName;
};

class AudioExportManager {
public:
    static AudioExportManager& shared();
    // `store` holds "customClipDirectoryBookmark" (tests pass their own).
    explicit AudioExportManager(Settings* store = nullptr);

    // The clip folder, or nothing when no bookmark of the bytes kind is stored or it does not resolve.
    std::optional<QString> clipFolder() const;

    // GUI thread: chooses the effect now, renders and writes on a worker; the path, or nothing.
    // A failed write shows "Failed to Export Clip" on the GUI thread.
    QFuture<std::optional<QString>> exportClip(const ClipRequest& request);
    // On the calling thread; a failed write is a ⚠️ line, no alert.
    std::optional<QString> exportClipSync(const ClipRequest& request);

    // The shared core: nothing for no folder or an empty range, an error for a failed write.
    static Result<std::optional<QString>> exportInto(const std::optional<QString>& folder, const ClipRequest& request,
                                                     const EffectChoice& choice, const QString& caller);

private:
    Settings& store_;
};

// The insertion's clip export through `exporter`: the clip's range, exported anew on every call.
DAWInsertionContext::ClipExporter insertionClipExporter(AudioExportManager& exporter);
// Gives the shared insertion context the shared exporter's clip export (the exporter is created
// at the first insertion of a clip). Called once by the application at start-up.
void installInsertionClipExport();

} // namespace vessa
