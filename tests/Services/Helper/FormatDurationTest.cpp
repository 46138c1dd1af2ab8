/*
 * Pins down how a number of seconds becomes minutes:seconds text, including values that are not
 * finite, negative or too large.
 */
#include "Services/Helper/FormatDuration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vessa;

// Fractions are cut, not rounded, so 59.9 gives 0:59. Minutes never roll into hours: 3725 is 62 *
// 60 + 5, hence 62:05. From 2^63 upwards the result is 0:00.
TEST(FormatDuration, Table) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        const char* text;
    } table[] = {
        {0, "0:00"},           {0.99, "0:00"},      {59.9, "0:59"},         {60, "1:00"},
        {61, "1:01"},          {3599, "59:59"},     {3600, "60:00"},        {3725, "62:05"},
        {std::nan(""), "0:00"}, {inf, "0:00"},      {-inf, "0:00"},         {-1, "0:00"},
        {-0.5, "0:00"},        {1e300, "0:00"},     {9223372036854775808.0, "0:00"},
        // The largest double below 2^63: minutes stay 64-bit, never wrapped into hours.
        {9223372036854774784.0, "153722867280912913:04"},
        {6000000000.0, "100000000:00"},
    };
    for (const auto& row : table) EXPECT_EQ(formatDuration(row.seconds), QString::fromLatin1(row.text)) << row.seconds;
}
