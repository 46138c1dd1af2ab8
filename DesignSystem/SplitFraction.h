// The maths of a two-pane split kept as a fraction (the first pane's share of the length): the
// bounds a drag is held between, the fraction that keeps one side's length when the split is
// resized, and the reading of a stored value. Pure functions, so they are tested as tables.
#pragma once

#include <optional>
#include <utility>

namespace vessa {

// The least share of each pane; the fraction stays within [firstMin, 1 - secondMin].
struct SplitBounds {
    double firstMin = 0.0;
    double secondMin = 0.0;
    double lowest() const { return firstMin; }
    double highest() const { return 1.0 - secondMin; }
};

// The pane that keeps its length in pixels when the split's own length changes.
enum class SplitSide { first, second };

namespace SplitFraction {

// Holds the fraction between the bounds; a NaN comes back as the lowest bound.
double clamped(double fraction, SplitBounds bounds);

// The fraction of a divider dragged to `position` along an `available` length (the split's length
// without the handle).
double dragged(double position, double available, SplitBounds bounds);

// The fraction after the split's length went from `oldLength` to `newLength`, recomputed so the
// kept side keeps its length, then clamped. Lengths that are not positive (the first layout)
// leave the fraction as it is.
double resized(double fraction, double oldLength, double newLength, SplitSide kept, SplitBounds bounds);

// A stored value: absent, not finite or outside 0…1 gives the default; anything else is clamped.
double fromStored(std::optional<double> stored, double fallback, SplitBounds bounds);

// The two pane lengths for an available length, rounded so they add up to it. With the second
// pane hidden the first one takes it all; the fraction itself is not touched.
std::pair<int, int> lengths(double fraction, int available, bool secondHidden);

} // namespace SplitFraction
} // namespace vessa
