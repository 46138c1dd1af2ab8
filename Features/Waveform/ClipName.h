// The file name of an exported clip: the given name, or "<display name>_slice_<from>_<to>",
// kept to one safe path component and ending in ".wav".
#pragma once

#include <QString>

#include <optional>

namespace vessa {

// One path component: trimmed, "/" and NUL become "_", leading dots dropped (rescans skip
// hidden files), an empty result takes the default name, and the stem is cut at a character
// boundary so that the name fits 255 bytes. A name already ending in ".wav" (any case) keeps it.
QString constructClipName(const QString& displayName, double lower, double upper,
                          const std::optional<QString>& clipName = std::nullopt);

} // namespace vessa
