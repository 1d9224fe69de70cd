/*
 * Checks that progress written to the prefix reads back equal, that no stored progress reads as
 * none, and which texts the parser refuses.
 */
#include "core/ServiceProgress.h"

#include <gtest/gtest.h>

#include "tests/support/TempPrefix.h"

namespace {

using cl::core::ServiceProgress;

class ServiceProgressTest : public cl::test::PrefixTest {};

TEST_F(ServiceProgressTest, WhatIsWrittenReadsBackAndNothingReadsAsNone) {
    EXPECT_FALSE(cl::core::readServiceProgress());
    ServiceProgress p;
    p.phase = ServiceProgress::Phase::Failed;
    p.total = 40;
    p.tested = 40;
    p.reason = "no proxy passed: every exit was your own address\nsecond line";
    p.trying = "10.0.0.1:3128";
    ASSERT_TRUE(cl::core::writeServiceProgress(p));
    const auto back = cl::core::readServiceProgress();
    ASSERT_TRUE(back);
    // A line break in the reason comes back as a space.
    p.reason = "no proxy passed: every exit was your own address second line";
    EXPECT_EQ(*back, p);
}

// Empty text, text without a phase, and negative or out-of-range counts give nothing; a phase
// alone is enough to parse, with inuse filling inUse.
TEST(ServiceProgressTextTest, RefusesTextsWithoutAPhaseOrWithBadCounts) {
    EXPECT_FALSE(cl::core::parseServiceProgress(""));
    EXPECT_FALSE(cl::core::parseServiceProgress("tested=3\n"));
    EXPECT_FALSE(cl::core::parseServiceProgress("phase=testing\ntested=-1\n"));
    EXPECT_FALSE(cl::core::parseServiceProgress("phase=testing\ntested=99999999999\n"));
    const auto p = cl::core::parseServiceProgress("phase=serving\nnew=1\ninuse=a:1\n");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->phase, ServiceProgress::Phase::Serving);
    EXPECT_EQ(p->inUse, "a:1");
}

}  // namespace
