/*
 * Checks one snprintf_s call's result and output bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kel_format.h"

TEST(Smoke, FormatsLightValue)
{
    char buf[20];
    // Nonzero fill, so the NUL at buf[4] must come from the call.
    std::memset(buf, 0x5a, sizeof buf);
    ASSERT_EQ(snprintf_s(buf, 20, 19, "%d\n", 255), 4);
    EXPECT_EQ(std::string(buf, 5), std::string("255\n\0", 5));
}
