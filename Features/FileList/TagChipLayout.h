// Where the tag chips of a row go: chips in attachment order, 4 px apart, wrapped onto lines 4 px
// apart, each centred on its line; a chip wider than the space gets a line of its own, cut to the
// width. Pure, so the File Name cell caches it per row and width.
#pragma once

#include <QRect>

#include <span>
#include <vector>

namespace vessa::TagChipLayout {

inline constexpr int kSpacing = 4;
inline constexpr int kPaddingX = 4;
inline constexpr int kPaddingY = 2;

struct Result {
    std::vector<QRect> chips; // relative to the block's top-left
    int height = 0;           // 0 without chips
};

// `chipWidths`: each chip's full width (text plus padding); `chipHeight`: every chip's height.
Result layout(std::span<const int> chipWidths, int chipHeight, int availableWidth);
// The same layout's height alone, without placing the chips (row heights of whole lists).
int height(std::span<const int> chipWidths, int chipHeight, int availableWidth);

} // namespace vessa::TagChipLayout
