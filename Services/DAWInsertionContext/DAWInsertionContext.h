// What an insertion into the external editor takes from the preview pane: the range of the one
// shown file that is selected there, with the decoded buffer it is cut from. The pane sets and
// clears it; the insertion reads it when it runs. GUI thread only.
#pragma once

#include "Features/Waveform/RangeMath.h"
#include "Services/Preprocess/RawAudioBufferData.h"
#include "Services/Search/SearchResultFile.h"

#include <optional>

namespace vessa {

class DAWInsertionContext {
public:
    struct WaveformClip {
        SearchResultFile file;
        RawAudioBufferData bufferData; // shares the decoded planes, no copy of the samples
        RangeMath::TimeRange range;
    };

    static DAWInsertionContext& shared();

    // Replaces any stored clip.
    void setWaveformClip(const SearchResultFile& file, const RawAudioBufferData& bufferData,
                         RangeMath::TimeRange range);
    void clearWaveformClip();
    const std::optional<WaveformClip>& waveformClip() const { return waveformClip_; }

private:
    std::optional<WaveformClip> waveformClip_;
};

} // namespace vessa
