#include "simulators/target/sim_handler.h"

#include "simulators/target/tests/sim_handler_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace sim_handler_test;

TEST(SimHandlerMemoryTest, Placeholder) {
    session s;
    EXPECT_EQ(s.outcome(frame(36, memory_payload(0, 4, 1, window_start))), "ok");
}

} // namespace
