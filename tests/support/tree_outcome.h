// SPDX-License-Identifier: Apache-2.0
// GoogleTest check of a run on the simulated LED tree (led_tree.h): skips
// the test where the machine allows no private mount namespace, fails it
// when the child did not finish, and checks one entry of the child's report
// that the test's set-up must have left (e.g. "watch" = "1").
#pragma once

#include <gtest/gtest.h>

#include "led_tree.h"

#define REQUIRE_TREE_RAN(outcome, key, expected, what)                                                   \
    do {                                                                                                 \
        if ((outcome).status == zv_led::Outcome::Status::Unavailable) {                                  \
            GTEST_SKIP() << "no private mount namespace on this machine: " << (outcome).reason;          \
        }                                                                                                \
        ASSERT_EQ((outcome).status, zv_led::Outcome::Status::Ran)                                        \
            << (outcome).reason << "\nchild stderr:\n" << (outcome).stderrText;                          \
        ASSERT_EQ((outcome).report.at(key), expected) << what;                                           \
    } while (0)
