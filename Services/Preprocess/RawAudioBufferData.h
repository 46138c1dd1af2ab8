// RawAudioBufferData: the preview load's result, the whole file at its own rate and channels,
// handed to the preview pane, the player and the clip export.
#pragma once

#include "Services/Preprocess/PcmBuffer.h"

namespace vessa {

struct RawAudioBufferData {
    PcmBuffer pcmBuffer;
    double sampleRate = 0;  // equal to pcmBuffer.sampleRate()
    double duration = 0;    // frames / sampleRate, in seconds
    int bitDepth = 16;      // bits per sample of the source encoding (16 when it does not say)
    bool isFloat = false;   // whether the source encoding holds floating-point samples
};

} // namespace vessa
