#include "simulators/simulator_comms.h"

#include "probe_server/server_exception.h"
#include "simulators/simcore_comms.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A link over plain byte memory for each target; memory at `unreadable` fails, and every call
// that reaches the link is noted.
class byte_link : public simulator::simulator_comms {
public:
    static constexpr std::uint64_t unreadable = 0xDEAD0000u;

    explicit byte_link(int targets) {
        for (int i = 0; i < targets; ++i) {
            simulator::simulator_target_description d;
            d.family = 5;
            d.kind = static_cast<std::uint32_t>(i);
            add_target(d);
        }
    }
    void ioctl(int target, std::uint32_t thread, std::uint32_t code, std::uint32_t,
               std::uint32_t* words) override {
        calls.push_back("ioctl " + std::to_string(target) + " " + std::to_string(thread) + " " +
                        std::to_string(code));
        words[0] = 0x600D;
    }
    void read_memory(int target, std::uint32_t, zel::address_range range, std::uint8_t* buffer,
                     std::uint8_t type) override {
        check(target, range);
        for (std::uint64_t a = range.start; a < range.end; ++a) {
            *buffer++ = bytes[{type, a}];
        }
    }
    void write_memory(int target, std::uint32_t, zel::address_range range,
                      const std::uint8_t* buffer, std::uint8_t type) override {
        check(target, range);
        for (std::uint64_t a = range.start; a < range.end; ++a) {
            bytes[{type, a}] = *buffer++;
        }
    }
    bool has_memory_type(int target, std::uint8_t type) override {
        calls.push_back("has " + std::to_string(target) + " " + std::to_string(type));
        return type == 0xFF;
    }
    void hard_reset() override { notify_observers(); }
    int max_transfer_size() override { return 1024; }
    std::string statistics() override { return std::string(); }
    void reset_target(int target) override { calls.push_back("reset " + std::to_string(target)); }
    int thread_count(int target) override { return target + 1; }
    bool dcl_events_supported() override { return true; }

    std::map<std::pair<std::uint8_t, std::uint64_t>, std::uint8_t> bytes;
    std::vector<std::string> calls;

private:
    void check(int target, const zel::address_range& range) {
        calls.push_back("memory " + std::to_string(target));
        if (range.start == unreadable) {
            throw exceptions::simulator_error("unreadable");
        }
    }
};

memory::request at(std::uint64_t address, std::uint8_t* buffer) {
    return memory::request(0, zel::address_range(TargetAddress(address, 1), 1), buffer, 7);
}

TEST(SimulatorCommsTest, TargetsAreLookedUpByTheirIndex) {
    byte_link link(3);
    EXPECT_EQ(link.target_count(), 3);
    for (int index : {-1, 3}) {
        try {
            link.target(index);
            FAIL() << index;
        } catch (const exceptions::simulator_bad_target_index& e) {
            EXPECT_EQ(e.code(), 6);
            EXPECT_STREQ(e.what(), "Simulator received a bad target index");
        }
    }
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(link.target(index).index(), index);
        EXPECT_EQ(link.target(index).description().kind, static_cast<std::uint32_t>(index));
    }
}

TEST(SimulatorCommsTest, AListStopsAtItsFirstFailure) {
    byte_link link(1);
    std::uint8_t one = 1;
    std::uint8_t two = 2;
    std::uint8_t three = 3;
    const std::vector<memory::request> writes{at(0x10, &one), at(byte_link::unreadable, &two),
                                              at(0x12, &three)};
    EXPECT_THROW(link.target(0).write_list(writes), exceptions::simulator_error);
    EXPECT_EQ(link.bytes.size(), 1u);
    EXPECT_EQ((link.bytes[{7, 0x10}]), 1);
    EXPECT_EQ(link.calls.size(), 2u);
}

TEST(SimulatorCommsTest, RegisterTransfersAreRefusedUnlessALinkOffersThem) {
    byte_link link(1);
    std::vector<std::uint64_t> values;
    try {
        link.target(0).read_registers(0, {1}, values);
        FAIL();
    } catch (const exceptions::not_supported_error& e) {
        EXPECT_STREQ(e.what(), "read_registers not supported on this comms configuration");
    }
    try {
        link.target(0).write_registers(0, {1}, values);
        FAIL();
    } catch (const exceptions::not_supported_error& e) {
        EXPECT_STREQ(e.what(), "write_registers not supported on this comms configuration");
    }
    EXPECT_FALSE(link.target(0).use_read_write_registers());
    EXPECT_FALSE(link.target(0).bypass_read_write_registers());
}

TEST(SimulatorCommsTest, ObserversHearAResetInTheOrderTheyCame) {
    byte_link link(2);
    std::vector<int> heard;
    link.target(1).add_observer([&heard] { heard.push_back(1); });
    link.target(0).add_observer([&heard] { heard.push_back(2); });
    link.target(0).hard_reset();
    EXPECT_EQ(heard, (std::vector<int>{1, 2}));
}

} // namespace
