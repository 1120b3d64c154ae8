/*
 * Checks a simulated link from both sides: each test sets up targets, windows, threads or handlers
 * on the link, acts through link.target(n), then looks at the state or logs the link kept. Every
 * test builds its own link, so indexes start at 0 and no state passes between tests. Refusals are
 * checked by exception type, because callers tell a bad index, unmapped memory and an unknown
 * command apart that way.
 */
#include "testing/sim_link/sim_link.h"

#include "probe_server/server_exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test_support::sim_link;

simulator::simulator_target_description family(std::uint32_t code) {
    simulator::simulator_target_description d;
    d.family = code;
    return d;
}

memory::request at(std::uint64_t address, std::uint64_t length, std::uint8_t* buffer,
                   std::uint8_t type) {
    return memory::request(0, zel::address_range(TargetAddress(address, 1), length), buffer, type);
}

TEST(SimLinkTest, TargetsKeepTheirDescriptionsAndThreads) {
    sim_link link;
    EXPECT_EQ(link.add(family(255), 1), 0);
    EXPECT_EQ(link.add(family(3), 4), 1);
    EXPECT_EQ(link.target_count(), 2);
    EXPECT_EQ(link.target(1).description().family, 3u);
    EXPECT_EQ(link.target(0).thread_count(), 1);
    EXPECT_EQ(link.target(1).thread_count(), 4);
    // Two targets have indexes 0 and 1, so 2 is the first bad one; likewise target 1 has threads 0
    // to 3.
    EXPECT_THROW(link.target(2), exceptions::simulator_bad_target_index);
    EXPECT_THROW(link.thread(1, 4), exceptions::simulator_error);
}

TEST(SimLinkTest, MemoryIsServedOnlyInsideTheWindowsOfItsType) {
    sim_link link;
    link.add(family(255));
    link.map_window(0, 3, 0x100, 0x200);
    // The window's second bound is exclusive, so these bytes fill its last two addresses, 0x1FE
    // and 0x1FF.
    link.place(0, 3, 0x1FE, {0xAA, 0xBB});
    EXPECT_TRUE(link.target(0).has_memory_type(3));
    EXPECT_FALSE(link.target(0).has_memory_type(4));

    struct access {
        std::uint64_t address;
        std::uint64_t length;
        std::uint8_t type;
        bool served;
    };
    // The cases sit on the edges: 0x1FC+4 ends exactly at 0x200 and is served, while 0x1FE+4 runs
    // two bytes past it. The last one has a good range but a type without a window.
    const access cases[] = {
        {0x100, 4, 3, true},  {0x1FC, 4, 3, true},  {0x1FE, 4, 3, false},
        {0x0FF, 2, 3, false}, {0x200, 1, 3, false}, {0x100, 4, 4, false},
    };
    for (const auto& c : cases) {
        // The 0x55 fill exposes a read that leaves the buffer alone, since the write after it
        // would store 0x55 in the window.
        std::vector<std::uint8_t> buffer(c.length, 0x55);
        auto r = at(c.address, c.length, buffer.data(), c.type);
        if (c.served) {
            link.target(0).read(r);
            link.target(0).write(r);
        } else {
            EXPECT_THROW(link.target(0).read(r), exceptions::memory_not_mapped) << c.address;
            EXPECT_THROW(link.target(0).write(r), exceptions::memory_not_mapped) << c.address;
        }
    }
    // The write at the window's end put back what was read there.
    EXPECT_EQ(link.bytes(0, 3, 0x1FC, 4), (std::vector<std::uint8_t>{0, 0, 0xAA, 0xBB}));
    EXPECT_EQ(link.traffic().front(), "read 0 type 3 0x100+4");
}

TEST(SimLinkTest, AnInjectedFaultFailsOneAccess) {
    sim_link link;
    link.add(family(255));
    link.map_window(0, 0, 0, 0x10);
    std::uint8_t byte = 0;
    auto r = at(0, 1, &byte, 0);
    link.fail_next_access("broken");
    EXPECT_THROW(link.target(0).read(r), exceptions::simulator_error);
    // The fault was used up by the read before, so this one must not throw; an escaping exception
    // fails the test.
    link.target(0).read(r);
}

TEST(SimLinkTest, ThreadsRunStopAndStepThroughControlCommands) {
    sim_link link;
    link.add(family(5), 2);
    link.thread(0, 1).pc = 0x1000;
    std::uint32_t words[3] = {};
    link.target(0).ioctl(1, sim_link::ioctl_run, 0, words);
    EXPECT_TRUE(link.thread(0, 1).running);
    EXPECT_FALSE(link.thread(0, 0).running);
    link.target(0).ioctl(1, sim_link::ioctl_halt, 0, words);
    link.target(0).ioctl(1, sim_link::ioctl_step, 0, words);
    link.target(0).ioctl(1, sim_link::ioctl_run_state, 3, words);
    EXPECT_EQ(words[0], 0u);
    // Running and halting leave pc at 0x1000; the single step moves it by one 4-byte instruction.
    EXPECT_EQ(words[1], 0x1004u);
    EXPECT_EQ(words[2], 1u);
    ASSERT_EQ(link.ioctl_log().size(), 4u);
    EXPECT_EQ(link.ioctl_log()[3].code, sim_link::ioctl_run_state);
    EXPECT_EQ(link.ioctl_log()[3].thread, 1u);

    EXPECT_THROW(link.target(0).ioctl(0, 99, 0, words),
                 exceptions::simulator_ioctl_command_not_supported);
    // The same code 99 that threw above now reaches the handler, which answers through the
    // caller's words.
    link.ioctl_handler = [](int, std::uint32_t, std::uint32_t code, std::uint32_t,
                            std::uint32_t* w) { w[0] = code + 1; };
    link.target(0).ioctl(0, 99, 1, words);
    EXPECT_EQ(words[0], 100u);
}

TEST(SimLinkTest, AHardResetCountsAGenerationAndCallsTheObservers) {
    sim_link link;
    link.add(family(3), 1);
    link.add(family(4), 1);
    link.run(0, 0);
    std::vector<unsigned> heard;
    // Only target 1 has an observer, yet it hears both resets, and it reads the generation after
    // it was raised: 1, then 2.
    link.target(1).add_observer([&] { heard.push_back(link.generation()); });
    link.target(0).hard_reset();
    link.target(1).hard_reset();
    EXPECT_EQ(heard, (std::vector<unsigned>{1, 2}));
    EXPECT_FALSE(link.thread(0, 0).running);

    link.thread(1, 0).pc = 8;
    link.target(1).reset_target();
    EXPECT_EQ(link.target_resets(1), 1u);
    EXPECT_EQ(link.target_resets(0), 0u);
    EXPECT_EQ(link.thread(1, 0).pc, 0u);
}

TEST(SimLinkTest, RegistersMoveOnlyWhenTheLinkOffersThem) {
    sim_link link;
    link.add(family(5), 1);
    std::vector<std::uint64_t> values;
    EXPECT_THROW(link.target(0).read_registers(0, {1}, values), exceptions::not_supported_error);
    link.register_transfers = true;
    EXPECT_TRUE(link.target(0).use_read_write_registers());
    link.target(0).write_registers(0, {1, 2}, {0x11, 0x22});
    // Values come back in the order asked for, not by number, and register 3, which was not
    // written, reads as 0.
    link.target(0).read_registers(0, {2, 1, 3}, values);
    EXPECT_EQ(values, (std::vector<std::uint64_t>{0x22, 0x11, 0}));
}

} // namespace
