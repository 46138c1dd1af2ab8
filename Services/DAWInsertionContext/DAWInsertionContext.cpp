#include "Services/DAWInsertionContext/DAWInsertionContext.h"

namespace vessa {

DAWInsertionContext& DAWInsertionContext::shared() {
    static DAWInsertionContext context;
    return context;
}

void DAWInsertionContext::setWaveformClip(const SearchResultFile& file, const RawAudioBufferData& bufferData,
                                          RangeMath::TimeRange range) {
    waveformClip_ = WaveformClip{file, bufferData, range};
}

void DAWInsertionContext::clearWaveformClip() { waveformClip_.reset(); }

} // namespace vessa
