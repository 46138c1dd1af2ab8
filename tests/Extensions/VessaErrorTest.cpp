/*
 * Checks that a failed Result keeps the kind and text of its error, and that valueOrThrow turns
 * such a failure into an exception of the same kind.
 */
#include "Extensions/VessaError.h"

#include <gtest/gtest.h>

using vessa::Result;
using vessa::VessaError;

namespace {
Result<int> parsePositive(int value) {
    // Zero is refused like the negatives; the throwing test relies on that.
    if (value <= 0) return std::unexpected(VessaError::invalidArgument("not positive"));
    return value;
}
} // namespace

TEST(VessaError, ResultCarriesKindAndText) {
    auto bad = parsePositive(-1);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().is(VessaError::Kind::invalidArgument));
    EXPECT_EQ(bad.error().description(), "not positive");
    EXPECT_EQ(*parsePositive(3), 3);
}

TEST(VessaError, ValueOrThrowRaisesTheSameError) {
    try {
        vessa::valueOrThrow(parsePositive(0));
        FAIL() << "expected a throw";
    } catch (const vessa::VessaException& e) {
        EXPECT_TRUE(e.is(VessaError::Kind::invalidArgument));
    }
    EXPECT_TRUE(VessaError::modelNotInstalled().is(VessaError::Kind::modelNotInstalled));
}
