// What the route files of the local API share: the deadline's answer text and the read of one
// asset with its tags.
#pragma once

#include "DataModels/AudioAsset.h"
#include "DataModels/AudioTag.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vessa {

class Connection;

namespace api {

// The answer a client gets when its handler ran past the deadline.
inline constexpr const char* deadlineMessage = "The request did not finish within 15 seconds.";

struct AssetWithTags {
    AudioAsset asset;
    std::vector<AudioTag> tags; // in the order they were attached
};

// Inside the caller's read; none when there is no such asset. Throws database errors.
std::optional<AssetWithTags> readAssetWithTags(Connection& db, int64_t id);

} // namespace api
} // namespace vessa
