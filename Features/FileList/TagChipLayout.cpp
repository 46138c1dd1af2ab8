/*
 * Places chips from left to right and wraps them when a line is full; layout and height share one
 * walk, so a row's measured height agrees with its placed chips.
 */
#include "Features/FileList/TagChipLayout.h"

#include <algorithm>

namespace vessa::TagChipLayout {

namespace {
// Walks the chips as the layout places them, calling `place(x, line, width)` for each; returns
// the number of lines.
template <typename Place>
int walk(std::span<const int> chipWidths, int availableWidth, Place place) {
    const int width = std::max(availableWidth, 1);
    int x = 0, line = 0;
    for (int chip : chipWidths) {
        const int w = std::min(chip, width);
        // The first chip of a line never wraps, whatever its width. At width 100, chips of 60 and
        // 50 need 64 + 50 = 114, so the second starts a new line.
        if (x > 0 && x + w > width) {
            x = 0;
            ++line;
        }
        place(x, line, w);
        x += w + kSpacing;
    }
    return line + 1;
}

// Needs at least one line, hence the callers' early return without chips. Three lines of 18 give
// 54 + 8 = 62.
int heightOf(int lines, int chipHeight) { return lines * chipHeight + (lines - 1) * kSpacing; }
} // namespace

Result layout(std::span<const int> chipWidths, int chipHeight, int availableWidth) {
    Result result;
    if (chipWidths.empty()) return result;
    const int lines = walk(chipWidths, availableWidth, [&](int x, int line, int w) {
        result.chips.emplace_back(x, line * (chipHeight + kSpacing), w, chipHeight);
    });
    result.height = heightOf(lines, chipHeight);
    return result;
}

int height(std::span<const int> chipWidths, int chipHeight, int availableWidth) {
    if (chipWidths.empty()) return 0;
    return heightOf(walk(chipWidths, availableWidth, [](int, int, int) {}), chipHeight);
}

} // namespace vessa::TagChipLayout
