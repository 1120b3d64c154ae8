/*
 * Drives sap_simulator_comms from connection to hard reset, first against a scripted simulator
 * inside the test and then against a separate simulator process. In the scripted part the link
 * writes a request into the packet area, the transport records it and calls the script, and the
 * script overwrites the same area with the reply. Tests then look both at what the link returned
 * and at the recorded requests. Constructing the link already performs first contact and
 * discovery, so a script has to be in place before that, and later traffic is counted from a size
 * taken afterwards. The end-to-end tests run once per carrier, with a true parameter meaning TCP.
 */
#include "simulators/sap/sap_simulator_comms.h"

#include "probe_server/server_exception.h"
#include "simulators/comms/all_comms_factory.h"
#include "simulators/comms/tests/comms_test_support.h"
#include "simulators/sap/tests/sap_test_support.h"
#include "simulators/simcore_comms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <numeric>
#include <vector>

namespace {

using namespace simulator::sap;
using sap_test::word_at;

// Word 0 is left alone: it still holds the command of the request, and that is the echo which
// marks a reply as good.
void reply_ok(std::uint8_t* a, std::uint32_t length) {
    set_word(a, 4, 0);
    set_word(a, 8, length);
}

// The length of 0 announces no failure text, so messages raised from this reply have nothing
// appended.
void reply_error(std::uint8_t* a, std::uint32_t error) {
    set_word(a, 0, error_status | error);
    set_word(a, 8, 0);
}

// A simulator behind a scripted transport: byte memory, a target count, and failures by
// command; the first contact and the bad-type probe answer as a well-behaved simulator.
struct scripted_simulator {
    std::uint32_t count = 2;
    // Used in rotation by target index, so a count above the list's size still gets answers; with
    // two kinds, index 2 gets the first again. The list must not be empty.
    std::vector<std::uint32_t> kinds = {6, 255};
    std::map<std::uint32_t, std::uint32_t> failures;
    // Reading through operator[] creates missing bytes as 0, so memory that was never written
    // reads as zeros.
    std::map<std::uint64_t, std::uint8_t> memory;

    void answer(std::uint8_t* a) {
        const std::uint32_t command = word_at(a, 0);
        // Scripted failures are looked up before anything else, so a failing write leaves the
        // memory untouched.
        const auto f = failures.find(command);
        if (f != failures.end()) {
            reply_error(a, f->second);
            return;
        }
        switch (command) {
        case discover_target: {
            // The target index travels in the upper 16 bits of word 4, the thread in the lower 16.
            const std::uint32_t i = word_at(a, 4) >> 16;
            reply_ok(a, 12);
            set_word(a, 12, count);
            set_word(a, 16, kinds[i % kinds.size()]);
            set_word(a, 20, 0x11223344);
            return;
        }
        case ioctl_command: {
            const std::uint32_t code = word_at(a, 12);
            if (code == ioctl_thread_count) {
                set_word(a, 16, 4);
            } else if (code == 102) {
                // The length counts the code word as well: 3 words arrive as a length of 16, and
                // (16 - 4) / 4 gives 3 again.
                const std::uint32_t n = (word_at(a, 8) - 4) / 4;
                for (std::uint32_t i = 0; i < n; ++i) {
                    set_word(a, 16 + 4 * i, word_at(a, 16 + 4 * i) + 1);
                }
            }
            // The reply is as long as the request, so the words come back in the places they were
            // sent in, changed or not.
            reply_ok(a, word_at(a, 8));
            return;
        }
        default:
            break;
        }
        // The 64-bit commands carry start and end as two words each, low word first, which moves
        // the type from offset 20 to 28 and the written data from 24 to 32.
        const bool wide = command == read_memory_64 || command == write_memory_64;
        const std::uint64_t start =
            wide ? word_at(a, 12) | std::uint64_t{word_at(a, 16)} << 32 : word_at(a, 12);
        const std::uint32_t type = wide ? word_at(a, 28) : word_at(a, 20);
        // Type 0 is the only memory here. The probe with type 0xFFFFFFFF is therefore refused,
        // from which the link learns that bad types are reported.
        if (type != 0) {
            reply_error(a, bad_memory_type);
            return;
        }
        if (command == write_memory_32 || command == write_memory_64) {
            const std::size_t data = wide ? 32 : 24;
            // The parameters count in the length: 12 bytes for start, end and type, or 20 with
            // 64-bit addresses. A narrow write with length 1032 thus carries 1020 bytes.
            const std::size_t n = word_at(a, 8) - (wide ? 20 : 12);
            for (std::size_t i = 0; i < n; ++i) {
                memory[start + i] = a[data + i];
            }
            reply_ok(a, 0);
            return;
        }
        const std::uint64_t end =
            wide ? word_at(a, 20) | std::uint64_t{word_at(a, 24)} << 32 : word_at(a, 16);
        // 32-bit ranges may run over the top of the address space. From 0xFFFFFF00 to 0x100 the
        // masked difference is 0x200, so 512 bytes are read. Equal start and end give 0.
        const std::uint64_t n = wide ? end - start : ((end - start) & 0xFFFFFFFFu);
        for (std::uint64_t i = 0; i < n; ++i) {
            // The data lands on top of the request's own parameters, which is why start, end and
            // type have been read out before this loop.
            a[12 + i] = memory[wide ? start + i : ((start + i) & 0xFFFFFFFFu)];
        }
        reply_ok(a, static_cast<std::uint32_t>(n));
    }
};

// The script captures the fixture's address, so a fixture must stay where it was built. Members
// are destroyed in reverse order, which takes the link down before the simulator and the logger it
// uses.
struct link_fixture {
    sap_test::shared_logger logger;
    scripted_simulator simulator;
    std::shared_ptr<sap_test::scripted_transport> transport;
    std::unique_ptr<sap_simulator_comms> comms;

    void connect() {
        transport = std::make_shared<sap_test::scripted_transport>(
            logger, [this](std::uint8_t* a) { simulator.answer(a); });
        comms = std::make_unique<sap_simulator_comms>(transport, 0);
    }
    // Goes through the fixture's own transport pointer and cannot be called once a test has reset
    // that pointer.
    std::vector<sap_test::packet>& requests() { return *transport->requests; }
    std::vector<sap_test::packet> requests_after_connect(std::size_t before) {
        return std::vector<sap_test::packet>(
            requests().begin() + static_cast<std::ptrdiff_t>(before), requests().end());
    }
};

TEST(sap_simulator_comms, discovery_builds_the_target_descriptions) {
    link_fixture f;
    f.simulator.count = 4;
    f.simulator.kinds = {6, 7, 9, 255};
    f.connect();
    ASSERT_EQ(f.comms->target_count(), 4);
    // Kinds 6 and 7 share family 5 and differ in byte order; 7 is the big-endian one.
    const std::uint32_t families[] = {5, 5, 9, 255};
    const std::uint32_t big[] = {0, 1, 1, 0};
    for (int i = 0; i < 4; ++i) {
        const auto& d = f.comms->target(i).description();
        EXPECT_EQ(d.family, families[i]);
        EXPECT_EQ(d.kind, f.simulator.kinds[static_cast<std::size_t>(i)]);
        EXPECT_EQ(d.big_endian, big[i]);
        EXPECT_EQ(d.identity, (std::array<std::uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));
    }
    EXPECT_TRUE(f.logger.has(20, "Adding core 3"));
    EXPECT_FALSE(f.comms->no_bad_type_reports());
    // First contact, then for target 0 discovery and the bad-type probe.
    const auto& r = f.requests();
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(word_at(r[0].data(), 0), read_memory_32);
    EXPECT_EQ(word_at(r[1].data(), 0), discover_target);
    EXPECT_EQ(word_at(r[1].data(), 8), 12u);
    EXPECT_EQ(word_at(r[1].data(), 12), fill_word);
    // The probe is a read with an impossible memory type in the type word.
    EXPECT_EQ(word_at(r[2].data(), 20), 0xFFFFFFFFu);
    // The last request still addresses target 3, so no index beyond the reported count is asked
    // for.
    EXPECT_EQ(word_at(r.back().data(), 4), 0x00030000u);
}

TEST(sap_simulator_comms, kind_and_family_codes) {
    // 6 and 7 fold into family 5, 8 and 9 into family 9, and 5 becomes 3. The other kinds in the
    // table map to themselves.
    const std::pair<std::uint32_t, std::uint32_t> rows[] = {{5, 3}, {6, 5}, {7, 5},     {8, 9},
                                                            {9, 9}, {4, 4}, {255, 255}, {0, 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(family_of_kind(r.first), r.second) << r.first;
    }
}

TEST(sap_simulator_comms, discovery_ends_at_the_reported_count_whatever_it_is) {
    struct row {
        std::uint32_t count;
        int targets;
        bool refused;
    };
    // An index has 16 bits in the target word, so 70000 targets could not be addressed. Such a
    // count makes the constructor throw, while a count of 0 is a valid link without targets.
    const row rows[] = {{0, 0, false}, {1, 1, false}, {3, 3, false}, {70000, 0, true}};
    for (const auto& r : rows) {
        link_fixture f;
        f.simulator.count = r.count;
        if (r.refused) {
            EXPECT_THROW(f.connect(), exceptions::simulator_error) << r.count;
            continue;
        }
        f.connect();
        EXPECT_EQ(f.comms->target_count(), r.targets) << r.count;
    }
    // A count that shrinks below the index ends discovery too.
    link_fixture shrinking;
    int discovered = 0;
    shrinking.transport =
        std::make_shared<sap_test::scripted_transport>(shrinking.logger, [&](std::uint8_t* a) {
            if (word_at(a, 0) == discover_target) {
                ++discovered;
                // Target 0 is answered with a count of 5, so discovery goes on to index 1. That
                // answer says 1, index 1 is no longer below the count, and only target 0 remains.
                shrinking.simulator.count = discovered < 2 ? 5 : 1;
            }
            shrinking.simulator.answer(a);
        });
    shrinking.comms = std::make_unique<sap_simulator_comms>(shrinking.transport, 0);
    EXPECT_EQ(shrinking.comms->target_count(), 1);
}

TEST(sap_simulator_comms, first_contact_failures_leave_no_targets) {
    struct row {
        std::uint32_t command;
        std::uint32_t error;
        int targets;
        std::string log;
    };
    // None of these failures escapes the constructor. The link comes up empty and the log tells
    // which step failed.
    const row rows[] = {
        {read_memory_32, command_not_supported, 0,
         "Target not supported because simulator does not support read/write multiple"},
        {read_memory_32, packet_error, 0, "Failed zero length memory read: "},
        {discover_target, command_not_supported, 0,
         "Target not supported because simulator does not support discover targets"},
    };
    for (const auto& r : rows) {
        link_fixture f;
        f.simulator.failures[r.command] = r.error;
        f.connect();
        EXPECT_EQ(f.comms->target_count(), r.targets);
        EXPECT_TRUE(f.logger.has(40, r.log)) << r.log;
        EXPECT_THROW(f.comms->target(0), exceptions::simulator_bad_target_index);
    }
}

TEST(sap_simulator_comms, a_bad_memory_type_answer_to_first_contact_goes_on_to_discovery) {
    link_fixture f;
    f.transport = std::make_shared<sap_test::scripted_transport>(f.logger, [&](std::uint8_t* a) {
        // The request is recorded before the script runs, so a size of 1 identifies the first
        // contact.
        if (f.transport->requests->size() == 1) {
            reply_error(a, bad_memory_type);
            return;
        }
        f.simulator.answer(a);
    });
    f.comms = std::make_unique<sap_simulator_comms>(f.transport, 0);
    EXPECT_TRUE(f.logger.has(20, "Initial comms established"));
    EXPECT_EQ(f.comms->target_count(), 2);
}

TEST(sap_simulator_comms, memory_moves_in_packets_of_at_most_1020_bytes) {
    struct row {
        std::uint64_t start;
        std::uint64_t end;
        std::uint32_t kind;
        bool write;
        std::vector<std::uint32_t> packets;
    };
    // 2500 bytes split into 1020 + 1020 + 460. Wide writes take 1016 a packet, because their 20
    // bytes of parameters bring that to 1036, the longest length allowed. An empty read still
    // sends one packet, an empty write sends none.
    const row rows[] = {
        {0x1000, 0x1000 + 2500, 1, false, {1020, 1020, 460}},
        {0x1000, 0x1000 + 2500, 1, true, {1020, 1020, 460}},
        {0x100001000, 0x100001000 + 2500, 2, false, {1020, 1020, 460}},
        {0x100001000, 0x100001000 + 2500, 2, true, {1016, 1016, 468}},
        {0xFFFFFF00, 0x100, 1, false, {512}},
        {0x2000, 0x2000, 1, false, {0}},
        {0x2000, 0x2000, 1, true, {}},
    };
    for (const auto& r : rows) {
        link_fixture f;
        f.connect();
        const std::size_t before = f.requests().size();
        zel::address_range range;
        range.start = r.start;
        range.end = r.end;
        range.kind = r.kind;
        // The size comes from the expected packets because end - start does not give it for the
        // range that wraps.
        const auto total = static_cast<std::size_t>(
            std::accumulate(r.packets.begin(), r.packets.end(), std::uint64_t{0}));
        std::vector<std::uint8_t> data(total);
        std::iota(data.begin(), data.end(), std::uint8_t{7});
        if (r.write) {
            f.comms->write_memory(0, 3, range, data.data(), 0);
        } else {
            f.comms->read_memory(0, 3, range, data.data(), 0);
        }
        const auto sent = f.requests_after_connect(before);
        ASSERT_EQ(sent.size(), r.packets.size()) << r.start;
        std::uint64_t at = r.start;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            const auto* a = sent[i].data();
            const bool wide = r.kind != 1;
            EXPECT_EQ(word_at(a, 4), 3u);
            EXPECT_EQ(word_at(a, 12), static_cast<std::uint32_t>(at));
            // Narrow addresses wrap here as they do on the link: 0xFFFFFF00 + 512 is sent as
            // 0x100.
            const std::uint64_t end = wide ? at + r.packets[i] : ((at + r.packets[i]) & 0xFFFFFFFF);
            EXPECT_EQ(word_at(a, wide ? 20 : 16), static_cast<std::uint32_t>(end)) << i;
            const std::uint32_t header = wide ? 20 : 12;
            // A read announces its parameters only; a write adds its data, for example 12 + 1020 =
            // 1032.
            EXPECT_EQ(word_at(a, 8), r.write ? header + r.packets[i] : header) << i;
            at = end;
        }
    }
}

TEST(sap_simulator_comms, written_bytes_read_back) {
    link_fixture f;
    f.connect();
    // 3000 bytes need three packets. The pattern repeats every 256 bytes, which does not divide
    // the packet size, so data put in the wrong packet would show.
    std::vector<std::uint8_t> out(3000), in(3000);
    std::iota(out.begin(), out.end(), std::uint8_t{1});
    zel::address_range range;
    range.start = 0x8000;
    range.end = 0x8000 + out.size();
    f.comms->target(1).write(memory::request(0, range, out.data(), 0));
    // Dereferencing the temporary pointer gives an lvalue that lives until the end of the
    // statement, past the read.
    f.comms->target(1).read(*std::make_unique<memory::request>(0, range, in.data(), 0));
    EXPECT_EQ(in, out);
}

TEST(sap_simulator_comms, ioctl_words_travel_in_place_and_too_many_are_refused) {
    link_fixture f;
    f.connect();
    std::vector<std::uint32_t> words = {1, 2, 3};
    f.comms->ioctl(1, 0, 102, 3, words.data());
    EXPECT_EQ(words, (std::vector<std::uint32_t>{2, 3, 4}));
    // Refers into the vector that grows with each exchange, so it is used up before the next one.
    const auto& last = f.requests().back();
    EXPECT_EQ(word_at(last.data(), 4), 0x00010000u);
    EXPECT_EQ(word_at(last.data(), 8), 16u);

    const std::size_t before = f.requests().size();
    // 258 words are the limit, and both ends are checked to show that the whole block made the
    // round trip.
    std::vector<std::uint32_t> full(258, 9);
    f.comms->ioctl(0, 0, 102, 258, full.data());
    EXPECT_EQ(full.front(), 10u);
    EXPECT_EQ(full.back(), 10u);
    std::vector<std::uint32_t> over(259, 9);
    EXPECT_THROW(f.comms->ioctl(0, 0, 102, 259, over.data()), exceptions::simulator_packet_error);
    // The one additional request is that of the 258 words. The oversized call threw before
    // anything was sent and left its buffer as it was.
    EXPECT_EQ(f.requests().size(), before + 1);
    EXPECT_EQ(over.back(), 9u);

    // Without words nothing is sent beyond the code, but the length still counts them.
    f.comms->ioctl(0, 0, 102, 2, nullptr);
    EXPECT_EQ(word_at(f.requests().back().data(), 8), 12u);
    EXPECT_EQ(word_at(f.requests().back().data(), 16), fill_word);
}

TEST(sap_simulator_comms, a_caller_holding_the_link_goes_on_using_it) {
    // A register transfer through a port, or a drain of records, keeps other users off the link
    // for its sequence of accesses and makes them while it holds the link's lock.
    link_fixture f;
    f.connect();
    // The guard lives until the end of the test, so the accesses below take the link's lock again
    // on the thread that already holds it. They get through only if that lock can be re-entered.
    const auto held = f.comms->target(1).lock_link();
    std::vector<std::uint8_t> out = {1, 2, 3, 4}, in(4);
    zel::address_range range;
    range.start = 0x8000;
    range.end = 0x8004;
    f.comms->target(1).write(memory::request(0, range, out.data(), 0));
    f.comms->target(1).read(*std::make_unique<memory::request>(0, range, in.data(), 0));
    EXPECT_EQ(in, out);
    std::uint32_t words[2] = {5, 6};
    f.comms->target(1).ioctl(0, 102, 2, words);
    EXPECT_EQ(words[1], 7u);
    EXPECT_TRUE(f.comms->target(1).has_memory_type(0));
}

TEST(sap_simulator_comms, thread_count_reset_and_memory_types) {
    link_fixture f;
    f.connect();
    EXPECT_EQ(f.comms->thread_count(0), 4);
    f.comms->reset_target(1);
    const auto& reset = f.requests().back();
    // Only the code travels, hence a length of 4.
    EXPECT_EQ(word_at(reset.data(), 8), 4u);
    EXPECT_EQ(word_at(reset.data(), 12), ioctl_reset_target);
    EXPECT_EQ(f.comms->max_transfer_size(), 1024);
    EXPECT_FALSE(f.comms->has_memory_type(0, 0));

    // Four questions cost two requests: the target remembers its answer for each type, the
    // negative one as well as the positive.
    const std::size_t before = f.requests().size();
    EXPECT_TRUE(f.comms->target(0).has_memory_type(0));
    EXPECT_TRUE(f.comms->target(0).has_memory_type(0));
    EXPECT_FALSE(f.comms->target(0).has_memory_type(4));
    EXPECT_FALSE(f.comms->target(0).has_memory_type(4));
    EXPECT_EQ(f.requests().size(), before + 2);

    f.simulator.failures[ioctl_command] = ioctl_not_supported;
    // A simulator that refuses the thread count query is taken to have one thread, and no
    // exception reaches the caller.
    EXPECT_EQ(f.comms->thread_count(0), 1);
}

TEST(sap_simulator_comms, a_simulator_without_bad_type_reports_has_no_memory_types) {
    link_fixture f;
    f.transport = std::make_shared<sap_test::scripted_transport>(f.logger, [&](std::uint8_t* a) {
        if (word_at(a, 0) == read_memory_32) {
            // Overwriting the type word makes the probe look like a read of type 0, which
            // succeeds, so the link concludes that bad types go unreported.
            set_word(a, 20, 0);
        }
        f.simulator.answer(a);
    });
    f.comms = std::make_unique<sap_simulator_comms>(f.transport, 0);
    EXPECT_TRUE(f.comms->no_bad_type_reports());
    EXPECT_TRUE(
        f.logger.has(20, "Target failed to report bad memory type for access to 0xfffffff"));
    const std::size_t before = f.requests().size();
    EXPECT_FALSE(f.comms->target(1).has_memory_type(0));
    // The answer is given without asking, since a probe could not tell a missing type from a
    // present one.
    EXPECT_EQ(f.requests().size(), before);
}

TEST(sap_simulator_comms, hard_reset_builds_a_new_transport_and_tells_the_observers) {
    link_fixture f;
    f.connect();
    int told = 0;
    f.comms->add_observer([&told] { ++told; });
    // Drops the fixture's share of the old transport. From here on requests() must not be used.
    f.transport.reset();
    f.comms->hard_reset();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(f.comms->target_count(), 2);
    EXPECT_EQ(f.comms->statistics(), "scripted");
    EXPECT_EQ(f.comms->thread_count(0), 4);
}

TEST(sap_simulator_comms, a_hard_reset_that_cannot_restart_keeps_the_link_usable) {
    // The first restart fails as a simulator that does not start; the second one works.
    struct restarting : sap_test::scripted_transport {
        using scripted_transport::scripted_transport;
        recreate_function recreator() override {
            auto next = scripted_transport::recreator();
            // The counter is shared by pointer, so the returned function neither needs this
            // transport to be alive nor loses count between calls. It throws while the count is 1
            // and builds a transport once it has reached 0.
            auto fails = failures;
            return [next, fails]() -> std::unique_ptr<target_transport> {
                if ((*fails)-- > 0) {
                    throw exceptions::process_not_found("Could not start simulator : gone");
                }
                return next();
            };
        }
        std::shared_ptr<int> failures = std::make_shared<int>(1);
    };
    link_fixture f;
    f.transport =
        std::make_shared<restarting>(f.logger, [&f](std::uint8_t* a) { f.simulator.answer(a); });
    f.comms = std::make_unique<sap_simulator_comms>(f.transport, 0);
    f.transport.reset();
    EXPECT_THROW(f.comms->hard_reset(), exceptions::process_not_found);
    EXPECT_EQ(f.comms->statistics(),
              "The comms connection failed : Could not start simulator : gone");
    zel::address_range range;
    try {
        // The null buffer relies on a default range being empty. An empty read still sends one
        // request, which is enough to reach the transport.
        f.comms->read_memory(0, 0, range, nullptr, 0);
        FAIL() << "read";
    } catch (const exceptions::category<255>& e) {
        EXPECT_EQ(e.code(), 1);
        EXPECT_STREQ(e.what(), "Could not start simulator : gone");
    }
    f.comms->hard_reset();
    f.comms->read_memory(0, 0, range, nullptr, 0);
    EXPECT_EQ(f.comms->statistics(), "scripted");
}

TEST(sap_simulator_comms, the_sim_setting_chooses_the_transport) {
    // A port nobody listens on: the socket transport fails and is replaced.
    const unsigned port = sap_test::free_port();
    struct row {
        std::string sim;
        std::string failure;
    };
    // The prefixes ext:, simulator: and tcp: lead to a socket, and other text is run as a command.
    // "X:/..." shows that a colon alone does not make an address.
    const row rows[] = {
        {"ext:127.0.0.1:" + std::to_string(port), "Could not connect to \"127.0.0.1:"},
        {"simulator:nohostport", "Did not recognise \"nohostport\" as a valid host:port"},
        {"tcp:127.0.0.1:70000", "\"70000\" is not a valid port number"},
        {"/nonexistent/simulator --tcp", "Could not start simulator : "},
        {"X:/nonexistent/simulator", "Could not start simulator : "},
    };
    for (const auto& r : rows) {
        auto settings = comms_test::settings_with({{"sim", r.sim}});
        sap_test::shared_logger logger;
        auto transport = make_sap_transport(*settings, logger);
        const std::string stats = transport->statistics();
        // rfind with position 0 matches only at the start, so this checks a prefix and leaves the
        // rest of the message open.
        EXPECT_EQ(stats.rfind("The comms connection failed : " + r.failure, 0), 0u)
            << r.sim << ": " << stats;
        EXPECT_TRUE(logger.contains("Failed to initialise target comms : " + r.failure)) << r.sim;
        EXPECT_THROW(transport->transact(), exceptions::category<255>);

        // The link over a failed transport has no targets and logs why.
        sap_comms_factory factory;
        auto comms = factory.create(*settings, logger, 0);
        EXPECT_EQ(comms->target_count(), 0);
        EXPECT_TRUE(logger.contains("Failed zero length memory read: " + r.failure));
    }
}

TEST(sap_simulator_comms, the_registry_serves_the_three_kinds) {
    simulator::all_comms_factory registry;
    // Only the type of the link is checked, so no simulator has to answer.
    for (const std::string kind : {"exec", "ext", "simulator"}) {
        auto settings = comms_test::settings_with(
            {{"sim", kind == "exec" ? "/nonexistent/simulator" : kind + ":127.0.0.1:1"}});
        sap_test::shared_logger logger;
        auto comms = registry.create(*settings, logger, 0);
        EXPECT_NE(dynamic_cast<sap_simulator_comms*>(comms.get()), nullptr) << kind;
    }
}

// The stand-in simulator process, over both carriers.
class sap_link_end_to_end : public ::testing::TestWithParam<bool> {};

TEST_P(sap_link_end_to_end, serves_the_stand_in_simulator) {
    const bool tcp = GetParam();
    sap_test::shared_logger logger;
    std::unique_ptr<sap_test::tcp_simulator> server;
    std::string sim = std::string(XQ_SAP_SIMULATOR) + " --targets=mips,mipsbe,device";
    if (tcp) {
        server = std::make_unique<sap_test::tcp_simulator>(
            std::vector<std::string>{"--targets=mips,mipsbe,device"});
        sim = "ext:" + server->address;
    }
    auto settings = comms_test::settings_with({{"sim", sim}});
    sap_comms_factory factory;
    auto base = factory.create(*settings, logger, 0);
    // The factory hands out the base interface, and the cast reaches the SAP methods. Ownership
    // stays with base, which has to outlive this pointer.
    auto* comms = dynamic_cast<sap_simulator_comms*>(base.get());
    ASSERT_NE(comms, nullptr);
    ASSERT_EQ(comms->target_count(), 3);
    EXPECT_EQ(comms->target(0).description().family, 5u);
    EXPECT_EQ(comms->target(1).description().big_endian, 1u);
    EXPECT_EQ(comms->target(2).description().family, 255u);
    EXPECT_EQ(comms->thread_count(0), 1);

    std::vector<std::uint8_t> out(2500), in(2500);
    std::iota(out.begin(), out.end(), std::uint8_t{3});
    zel::address_range range;
    range.start = 0xFFFFFF00;
    range.end = 0xFFFFFF00 + 2500 - 0x100000000;
    comms->write_memory(2, 0, range, out.data(), 0);
    comms->read_memory(2, 0, range, in.data(), 0);
    EXPECT_EQ(in, out);
    EXPECT_TRUE(comms->target(0).has_memory_type(0));
    EXPECT_FALSE(comms->target(0).has_memory_type(3));

    std::uint32_t reg[2] = {5, 0xDEADBEEF};
    comms->ioctl(0, 0, 101, 2, reg);
    // Cleared so that the value can only come back from the simulator's register 5.
    reg[1] = 0;
    comms->ioctl(0, 0, 100, 2, reg);
    EXPECT_EQ(reg[1], 0xDEADBEEFu);
    comms->reset_target(0);
    comms->ioctl(0, 0, 100, 2, reg);
    EXPECT_EQ(reg[1], 0u);
    EXPECT_THROW(comms->ioctl(0, 0, 77, 0, nullptr),
                 exceptions::simulator_ioctl_command_not_supported);

    // With TCP the simulator is a process the test started itself, so that branch ends it by ioctl
    // and waits for exit code 0.
    if (!tcp) {
        // A hard reset shuts the simulator down and starts a new one with empty memory.
        comms->hard_reset();
        comms->read_memory(2, 0, range, in.data(), 0);
        EXPECT_EQ(in, std::vector<std::uint8_t>(2500, 0));
        EXPECT_TRUE(logger.has(20, "shutting down"));
    } else {
        EXPECT_EQ(comms->statistics().rfind("Time: ", 0), 0u);
        comms->ioctl(0, 0, ioctl_shut_down, 0, nullptr);
        EXPECT_EQ(server->process->wait(), 0);
    }
}

} // namespace

namespace {

// A link over either carrier to a stand-in started with these options.
struct stand_in_link {
    stand_in_link(bool tcp, const std::vector<std::string>& options) {
        std::string sim = XQ_SAP_SIMULATOR;
        // One carrier gets the options on the command line it launches, the other through the
        // server started below.
        for (const auto& o : options) {
            sim += " " + o;
        }
        if (tcp) {
            server = std::make_unique<sap_test::tcp_simulator>(options);
            sim = "simulator:" + server->address;
        }
        settings = comms_test::settings_with({{"sim", sim}});
        base = factory.create(*settings, logger, 0);
        comms = dynamic_cast<sap_simulator_comms*>(base.get());
    }

    sap_test::shared_logger logger;
    std::unique_ptr<sap_test::tcp_simulator> server;
    std::unique_ptr<config::target_settings_impl> settings;
    sap_comms_factory factory;
    std::shared_ptr<simulator::basic_simulator_comms> base;
    // Points into base and is null if the factory returned another type. base is declared after
    // the logger and the server, so the link closes before either goes.
    sap_simulator_comms* comms = nullptr;
};

TEST_P(sap_link_end_to_end, each_error_code_of_the_simulator_reaches_the_caller) {
    struct row {
        std::string failure;
        std::string message;
    };
    const row rows[] = {
        {"1:bad_packet", "bad_packet"},
        {"2:no_reads", "no_reads"},
        {"3:odd", "Simulator unknown error - 3 - please check simulator logs : odd"},
        {"4:", "Simulator unknown error - 4 - please check simulator logs"},
        {"5:busy", "Simulator is in use"},
        {"6:type", "Memory type not supported by this target : type"},
        {"7:code", "IOCtl command not supported : code"},
        {"8:unmapped", "Memory type not supported by this target : unmapped"},
        {"9:", "Simulator unknown error - 9 - please check simulator logs"},
    };
    for (const auto& r : rows) {
        // Memory writes fail; first contact and discovery read.
        stand_in_link link(GetParam(), {"--fail=6:" + r.failure});
        ASSERT_EQ(link.comms->target_count(), 2) << r.failure;
        std::uint8_t byte = 1;
        zel::address_range range;
        range.start = 0x10;
        range.end = 0x11;
        try {
            link.comms->write_memory(0, 0, range, &byte, 0);
            // Does not leave the test as FAIL would, so the remaining rows still run.
            ADD_FAILURE() << r.failure;
        } catch (const exceptions::base_exception& e) {
            EXPECT_EQ(std::string(e.what()), r.message);
        }
        // The link stays usable.
        link.comms->read_memory(0, 0, range, &byte, 0);
        // The byte held 1 before the read. Getting 0 shows that the link works again and that the
        // refused write stored nothing.
        EXPECT_EQ(byte, 0);
    }
}

TEST_P(sap_link_end_to_end, a_simulator_that_leaves_mid_reply_is_reached_again_after_a_hard_reset) {
    // Requests 1 to 4 are first contact, discovery and the bad-type probe.
    stand_in_link link(GetParam(), {"--close-mid-reply=6"});
    ASSERT_EQ(link.comms->target_count(), 2);
    std::uint32_t word = 0;
    zel::address_range range;
    range.start = 0x40;
    range.end = 0x44;
    link.comms->write_memory(1, 0, range, reinterpret_cast<std::uint8_t*>(&word), 0);
    if (GetParam()) {
        EXPECT_THROW(
            link.comms->read_memory(1, 0, range, reinterpret_cast<std::uint8_t*>(&word), 0),
            exceptions::connection_lost);
        // The next exchange connects again.
        link.comms->read_memory(1, 0, range, reinterpret_cast<std::uint8_t*>(&word), 0);
    } else {
        // Here the process itself is gone, so reading again would not help: the link needs a hard
        // reset to start a new one, which then logs its handshake.
        EXPECT_THROW(
            link.comms->read_memory(1, 0, range, reinterpret_cast<std::uint8_t*>(&word), 0),
            exceptions::gpf);
        link.comms->hard_reset();
        link.comms->read_memory(1, 0, range, reinterpret_cast<std::uint8_t*>(&word), 0);
        EXPECT_TRUE(link.logger.contains("Received handshake."));
    }
    EXPECT_EQ(word, 0u);
}

} // namespace

namespace {

// The values are what GetParam() returns: false launches the simulator from a command line, true
// connects to it over TCP.
INSTANTIATE_TEST_SUITE_P(carriers, sap_link_end_to_end, ::testing::Values(false, true));

} // namespace
