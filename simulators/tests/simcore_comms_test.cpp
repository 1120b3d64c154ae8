#include "simulators/simcore_comms.h"

#include "simulators/simulator_comms.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// A link that notes which target each call names.
class noting_link : public simulator::simulator_comms {
public:
    noting_link() {
        for (int i = 0; i < 3; ++i) {
            add_target(simulator::simulator_target_description());
        }
    }
    void ioctl(int target, std::uint32_t thread, std::uint32_t code, std::uint32_t count,
               std::uint32_t* words) override {
        note("ioctl", target, thread, code, count);
        words[0] = 0x600D;
    }
    void read_memory(int target, std::uint32_t thread, zel::address_range range, std::uint8_t*,
                     std::uint8_t type) override {
        note("read", target, thread, type, static_cast<std::uint32_t>(range.start));
    }
    void write_memory(int target, std::uint32_t thread, zel::address_range range,
                      const std::uint8_t*, std::uint8_t type) override {
        note("write", target, thread, type, static_cast<std::uint32_t>(range.start));
    }
    bool has_memory_type(int target, std::uint8_t type) override {
        note("has", target, 0, type, 0);
        return true;
    }
    void hard_reset() override { note("hard_reset", -1, 0, 0, 0); }
    int max_transfer_size() override { return 1024; }
    std::string statistics() override { return "link statistics"; }
    void reset_target(int target) override { note("reset", target, 0, 0, 0); }
    int thread_count(int target) override { return 10 + target; }
    bool dcl_events_supported() override { return true; }

    std::vector<std::string> calls;

private:
    void note(const char* what, int target, std::uint32_t thread, std::uint32_t a,
              std::uint32_t b) {
        calls.push_back(std::string(what) + " " + std::to_string(target) + " " +
                        std::to_string(thread) + " " + std::to_string(a) + " " + std::to_string(b));
    }
};

TEST(SimcoreCommsTest, EveryCallReachesTheLinkWithTheViewsIndex) {
    noting_link link;
    simulator::simcore_comms& view = link.target(2);
    std::uint32_t word = 0;
    view.ioctl(4, 8, 1, &word);
    EXPECT_EQ(word, 0x600Du);
    std::uint8_t byte = 0;
    memory::request r(5, zel::address_range(TargetAddress(0x40, 1), 1), &byte, 25);
    view.read(r);
    view.write(r);
    std::vector<memory::request> list{r, r};
    view.read_list(list);
    // Only the low byte of a memory type names it.
    EXPECT_TRUE(view.has_memory_type(0x1FF));
    view.reset_target();
    view.hard_reset();
    EXPECT_EQ(view.thread_count(), 12);
    EXPECT_EQ(view.target_count(), 3);
    EXPECT_EQ(view.max_transfer_size(), 1024);
    EXPECT_EQ(view.statistics(), "link statistics");
    EXPECT_TRUE(view.dcl_events_supported());
    EXPECT_EQ(link.calls,
              (std::vector<std::string>{"ioctl 2 4 8 1", "read 2 5 25 64", "write 2 5 25 64",
                                        "read 2 5 25 64", "read 2 5 25 64", "has 2 0 255 0",
                                        "reset 2 0 0 0", "hard_reset -1 0 0 0"}));
}

TEST(SimcoreCommsTest, AVersionSetOnTheViewStaysInItsDescription) {
    noting_link link;
    simulator::simcore_comms& view = link.target(1);
    view.set_identity({2, 1, 2, 3});
    EXPECT_EQ(link.target(1).description().identity, (std::array<std::uint8_t, 4>{2, 1, 2, 3}));
    // The other targets keep theirs.
    EXPECT_EQ(link.target(0).description().identity, (std::array<std::uint8_t, 4>{}));
}

} // namespace
