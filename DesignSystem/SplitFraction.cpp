/*
 * Computes split fractions and pane lengths; dragged, resized and fromStored pass their results
 * through clamped, while lengths turns a fraction into whole pixels.
 */
#include "DesignSystem/SplitFraction.h"

#include <algorithm>
#include <cmath>

namespace vessa::SplitFraction {

double clamped(double fraction, SplitBounds bounds) {
    if (std::isnan(fraction)) return bounds.lowest();
    // std::clamp needs low <= high. Minimums of 0.6 and 0.6 would give 0.6 and 0.4, so the upper
    // bound is raised to 0.6.
    return std::clamp(fraction, bounds.lowest(), std::max(bounds.lowest(), bounds.highest()));
}

double dragged(double position, double available, SplitBounds bounds) {
    if (!(available > 0) || !std::isfinite(position)) return bounds.lowest();
    return clamped(position / available, bounds);
}

double resized(double fraction, double oldLength, double newLength, SplitSide kept, SplitBounds bounds) {
    if (!(oldLength > 0) || !(newLength > 0) || oldLength == newLength) return clamped(fraction, bounds);
    // From 800 to 1000 at 0.25: keeping the first pane's 200 gives 0.2; keeping the second's 600
    // gives (200 + 200) / 1000 = 0.4.
    const double next = kept == SplitSide::first ? fraction * oldLength / newLength
                                                 : (newLength - oldLength + fraction * oldLength) / newLength;
    return clamped(next, bounds);
}

double fromStored(std::optional<double> stored, double fallback, SplitBounds bounds) {
    if (!stored || !std::isfinite(*stored) || *stored < 0.0 || *stored > 1.0) return clamped(fallback, bounds);
    return clamped(*stored, bounds);
}

std::pair<int, int> lengths(double fraction, int available, bool secondHidden) {
    available = std::max(available, 0);
    if (secondHidden) return {available, 0};
    const int first = std::clamp(static_cast<int>(std::lround(fraction * available)), 0, available);
    return {first, available - first};
}

} // namespace vessa::SplitFraction
