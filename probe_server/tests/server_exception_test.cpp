#include "probe_server/server_exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct wire_case {
    const char* label;
    std::function<void()> raise;
    std::uint32_t category;
    std::uint32_t code;
    const char* text;
};

// How each kind of failure reaches the host.
TEST(ServerExceptionTest, FailuresBecomeTheErrorTripleOfTheReply) {
    const wire_case cases[] = {
        {"in use", [] { throw exceptions::simulator_in_use(3, "held"); }, 2, 1,
         "Simulator is in use"},
        {"link lost", [] { throw exceptions::connection_lost("Failed in call to RunState"); }, 3, 2,
         "Failed in call to RunState"},
        {"plain runtime error", [] { throw std::runtime_error("boom"); }, 2, 1, "boom"},
        {"not supported", [] { throw exceptions::not_supported_error("no registers"); }, 2, 1,
         "no registers"},
        {"raised code 9",
         [] { exceptions::raise_category_error(9, "Command not available in this comms type"); }, 2,
         9, "Command not available in this comms type"},
        {"probe error", [] { exceptions::raise_probe_error(5, "scan failed"); }, 1, 5,
         "scan failed"},
        {"shut down", [] { throw exceptions::shut_down("bye"); }, 2, 1, "bye"},
        {"mmu", [] { throw exceptions::mmu_address_not_mapped("read"); }, 2, 13, "read"},
        {"not mapped",
         [] { throw exceptions::memory_not_mapped(exceptions::memory_not_mapped_text); }, 2, 3,
         "Specified memory is not mapped"},
        {"misaligned", [] { throw exceptions::misaligned_access("0x1001", 4); }, 2, 3,
         "0x1001 is badly aligned for alignment_size of 4"},
        {"not powered", [] { throw exceptions::core_not_powered("Core not powered"); }, 2, 1,
         "Core not powered"},
        {"not available", [] { throw exceptions::command_not_available("disabled"); }, 2, 9,
         "disabled"},
    };
    for (const auto& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << c.label << ": nothing thrown";
        } catch (const std::exception& e) {
            const auto triple = exceptions::error_triple_of(e);
            EXPECT_EQ(triple.category, c.category) << c.label;
            EXPECT_EQ(triple.code, c.code) << c.label;
            EXPECT_EQ(triple.message, c.text) << c.label;
        }
    }
}

struct code_case {
    const char* label;
    std::shared_ptr<exceptions::base_exception> e;
    int category;
    int code;
};

template <typename E, typename... Args>
std::shared_ptr<exceptions::base_exception> make(Args... args) {
    return std::make_shared<E>(args...);
}

TEST(ServerExceptionTest, EachClassCarriesItsOwnCategoryAndCode) {
    const code_case cases[] = {
        {"simulator_error", make<exceptions::simulator_error>("x"), 255, 6},
        {"bad memory type", make<exceptions::simulator_bad_memory_type>("x"), 255, 6},
        {"bad target index", make<exceptions::simulator_bad_target_index>("x"), 255, 6},
        {"packet", make<exceptions::simulator_packet_error>("x"), 255, 6},
        {"command", make<exceptions::simulator_command_not_supported>("x"), 255, 6},
        {"ioctl", make<exceptions::simulator_ioctl_command_not_supported>("x"), 255, 6},
        {"in use", make<exceptions::simulator_in_use>(0, ""), 255, 8},
        {"transport", make<exceptions::transport_error>("x"), 255, 7},
        {"gpf", make<exceptions::gpf>("x"), 255, 4},
        {"handshake", make<exceptions::handshake_failed>("x"), 255, 2},
        {"process", make<exceptions::process_not_found>("x"), 255, 1},
        {"shut_down", make<exceptions::shut_down>("x"), 255, 5},
        {"connection_lost", make<exceptions::connection_lost>("x"), 3, 2},
        {"context", make<exceptions::context_not_available>("x"), 2, 3},
        {"tc", make<exceptions::tc_error>("x"), 2, 3},
        {"autodetect", make<exceptions::autodetect_failed>("x"), 2, 1},
        {"profiler", make<exceptions::profiler_not_supported>("x"), 2, 1},
        {"mmu", make<exceptions::mmu_address_not_mapped>("x"), 2, 13},
        {"not mapped", make<exceptions::memory_not_mapped>("x"), 2, 3},
        {"misaligned", make<exceptions::memory_misaligned_access>("x"), 2, 3},
        {"not powered", make<exceptions::core_not_powered>("x"), 2, 1},
        {"not available", make<exceptions::command_not_available>("x"), 2, 9},
        {"raised", make<exceptions::category<1>>(std::uint8_t{11}, "x"), 1, 11},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.e->category(), c.category) << c.label;
        EXPECT_EQ(c.e->code(), c.code) << c.label;
    }
}

TEST(ServerExceptionTest, ConcreteClassesAreCaughtByTheirCategory) {
    EXPECT_THROW(throw exceptions::gpf("Simulator stopped with no warning"),
                 exceptions::category<255>);
    EXPECT_THROW(throw exceptions::memory_not_mapped("x"), exceptions::category<2>);
    // A gpf is not a shut_down, though both are internal with their own codes.
    try {
        throw exceptions::gpf("x");
    } catch (const exceptions::shut_down&) {
        ADD_FAILURE() << "a gpf was caught as shut_down";
    } catch (const exceptions::gpf&) {
    }
}

TEST(ServerExceptionTest, SimulatorInUseKeepsTheRefusalDetails) {
    const exceptions::simulator_in_use e(0x1234, "held by host b");
    EXPECT_EQ(e.number(), 0x1234u);
    EXPECT_EQ(e.detail(), "held by host b");
    EXPECT_STREQ(e.what(), "Simulator is in use");
}

} // namespace
