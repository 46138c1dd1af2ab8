// What the preview pane draws in its lanes, and so which axis marks the workspace shows.
#pragma once

namespace vessa {

enum class AudioDisplayMode { waveform, spectrogram };

} // namespace vessa
