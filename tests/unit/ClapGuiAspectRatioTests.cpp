/*
 * Tests how ClapGuiExtension::aspectRatioToFraction turns an editor's width:height ratio into the
 * integer pair given to a CLAP host: exact ratios reduce to lowest terms, while zero, negative,
 * NaN and infinite ratios fall back to 1:1.
 */
#include <gtest/gtest.h>

#include "ClapGuiExtension.h"

#include <cmath>
#include <limits>

// The aspect ratio a CLAP host is given in its resize hints, as the smallest
// width:height pair of the editor's ratio.
TEST (ClapGuiAspectRatio, SmallestFractionOfTheRatio)
{
    struct Case { double ratio; std::uint32_t width, height; };

    // 1.0434782608695652 is 480/460 written as a decimal, so it must reduce to 24:23 just like the
    // exact quotient.
    for (auto c : { Case { 4.0 / 3.0, 4, 3 },       Case { 480.0 / 460.0, 24, 23 },  Case { 1.0434782608695652, 24, 23 },
                    Case { 16.0 / 9.0, 16, 9 },      Case { 1.0, 1, 1 },             Case { 0.5, 1, 2 },
                    Case { 3.0, 3, 1 },              Case { 0.0, 1, 1 },             Case { -2.0, 1, 1 },
                    Case { std::numeric_limits<double>::quiet_NaN(), 1, 1 },
                    Case { std::numeric_limits<double>::infinity(), 1, 1 } })
    {
        std::uint32_t w = 0, h = 0;
        ClapGuiExtension::aspectRatioToFraction (c.ratio, w, h);
        EXPECT_EQ (w, c.width) << c.ratio;
        EXPECT_EQ (h, c.height) << c.ratio;
    }
}

TEST (ClapGuiAspectRatio, IrrationalRatiosComeClose)
{
    for (double ratio : { M_PI, std::sqrt (2.0), 1.0e-5, 1.0e5 })
    {
        std::uint32_t w = 0, h = 0;
        ClapGuiExtension::aspectRatioToFraction (ratio, w, h);
        ASSERT_GT (w, 0u);
        ASSERT_GT (h, 0u);
        // Irrational ratios have no exact pair, so only a relative error under 1e-5 is required.
        EXPECT_NEAR ((double) w / (double) h / ratio, 1.0, 1.0e-5) << ratio;
    }
}
