#include "probe_server/comms_kind.h"

#include <gtest/gtest.h>

namespace {

struct sim_case {
    const char* sim;
    const char* kind;
    const char* argument;
};

TEST(CommsKindTest, KindIsAShortLowerCasePrefixBeforeTheFirstColon) {
    const sim_case cases[] = {
        {"tiny:probe1", "tiny", "probe1"},
        {"mdi_tulk:", "mdi_tulk", ""},
        {"Tiny:probe1", "exec", "Tiny:probe1"},
        {"t:probe1", "exec", "t:probe1"},
        {"scan:host:9000", "scan", "host:9000"},
        {"/opt/sim/run -x", "exec", "/opt/sim/run -x"},
        {"abcdefghij0123456789:x", "abcdefghij0123456789", "x"},
        {"abcdefghij0123456789a:x", "exec", "abcdefghij0123456789a:x"},
        {"a-b:x", "exec", "a-b:x"},
        {":x", "exec", ":x"},
        {"ext:line one\nline two", "ext", "line one\nline two"},
        {"", "exec", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(comms_kind_of_sim(c.sim), c.kind) << c.sim;
        EXPECT_EQ(comms_argument_of_sim(c.sim), c.argument) << c.sim;
    }
}

TEST(CommsKindTest, NineKindsAreServedBySimulatorSessions) {
    for (const char* kind : {"exec", "ext", "simulator", "tiny", "galnor", "scan", "mdi_hdi",
                             "mdi_tulk", "mdi_remote_tulk"}) {
        EXPECT_TRUE(is_simulator_comms_kind(kind)) << kind;
    }
    for (const char* kind :
         {"tap_comms", "tinytap", "sockettap", "qb34", "busblaster", "EXEC", "", "other"}) {
        EXPECT_FALSE(is_simulator_comms_kind(kind)) << kind;
    }
}

} // namespace
