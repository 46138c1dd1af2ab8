#include "Features/FileList/TagChipLayout.h"

#include <algorithm>

namespace vessa::TagChipLayout {

Result layout(std::span<const int> chipWidths, int chipHeight, int availableWidth) {
    Result result;
    if (chipWidths.empty()) return result;
    const int width = std::max(availableWidth, 1);
    int x = 0, y = 0;
    for (int chip : chipWidths) {
        const int w = std::min(chip, width);
        if (x > 0 && x + w > width) {
            x = 0;
            y += chipHeight + kSpacing;
        }
        result.chips.emplace_back(x, y, w, chipHeight);
        x += w + kSpacing;
    }
    result.height = y + chipHeight;
    return result;
}

int height(std::span<const int> chipWidths, int chipHeight, int availableWidth) {
    if (chipWidths.empty()) return 0;
    const int width = std::max(availableWidth, 1);
    int x = 0, lines = 1;
    for (int chip : chipWidths) {
        const int w = std::min(chip, width);
        if (x > 0 && x + w > width) {
            x = 0;
            ++lines;
        }
        x += w + kSpacing;
    }
    return lines * chipHeight + (lines - 1) * kSpacing;
}

} // namespace vessa::TagChipLayout
