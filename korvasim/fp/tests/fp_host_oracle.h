/*
 * Turns the text from HostDifference into a GoogleTest result: an empty text passes, and any other
 * text becomes the message of the failed assertion.
 */
#pragma once

// The host comparison as a GoogleTest assertion.

#include "korvasim/fp/tests/fp_host_compare.h"

#include <gtest/gtest.h>

namespace fp_test {

inline ::testing::AssertionResult SameAsHost(const ResultFormat& f, std::uint64_t model,
                                             FpStatus status, const HostResult& host) {
    const std::string why = HostDifference(f, model, status, host);
    if (why.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
}

} // namespace fp_test
