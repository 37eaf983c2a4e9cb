// Line ends: the default extension against the exact fields of two buried
// cylinders on a 2,048-sample line at 20 m (LineEnds.h), error over the
// middle half as a fraction of the exact peak. The bounds are the figures a
// good extension reaches there; the even mirror that was the default before
// misses each of them by a factor of 10 or more, which is the leak at the
// ends this test is about.
#include "LineEnds.h"

#include <gtest/gtest.h>

namespace {

using brisandel::PadMode;
using brisandel::PadOptions;

TEST(LineEnds, OddExtensionMeetsTheLineEndBounds)
{
    // Per case: the bound for the default extension, and the factor by
    // which the mirror must be worse (what shows that the test measures
    // the extension and not something common to both).
    for (const lineends::Case& c : lineends::cases()) {
        const double odd = lineends::caseError(c, PadOptions{});
        const double mirror = lineends::caseError(c, PadOptions{PadMode::Mirror, 0.5});
        RecordProperty(c.name, brisandel::formatNumber(odd));
        EXPECT_LT(odd, c.bound) << c.name;
        EXPECT_GT(mirror, 10.0 * odd) << c.name;
    }
}

}  // namespace
