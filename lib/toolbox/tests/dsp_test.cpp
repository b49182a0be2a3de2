/*
 * Checks that dsp_low_pass returns alpha times the previous output plus (1 - alpha) times the
 * input, for example 0.75 * 4 + 0.25 * 8 = 5.
 */
#include "toolbox/dsp.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(DspTest, LowPassWeighsThePreviousOutputByAlpha) {
    EXPECT_FLOAT_EQ(dsp_low_pass(8.0f, 4.0f, 0.0f), 8.0f);
    EXPECT_FLOAT_EQ(dsp_low_pass(8.0f, 4.0f, 1.0f), 4.0f);
    EXPECT_FLOAT_EQ(dsp_low_pass(8.0f, 4.0f, 0.75f), 5.0f);
    // A step response follows 1 - alpha^n.
    float output = 0.0f;
    for(int n = 1; n <= 20; ++n) {
        output = dsp_low_pass(1.0f, output, 0.9f);
        // Starting from 0 with a constant input of 1, n = 1 gives 0.1 and n = 2 gives 0.19.
        EXPECT_NEAR(output, 1.0 - std::pow(0.9, n), 1e-5) << n;
    }
}

} // namespace
