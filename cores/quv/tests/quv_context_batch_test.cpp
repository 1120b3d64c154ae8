// Register contexts of a Jov read as batches of transfers: the images equal those the polled
// transfers build one word at a time, each register word is read once per context, a whole
// general context costs a few TAP round trips, and a port that never gets ready still fails.

#include "cores/access/target_comms_korva.h"
#include "cores/quv/quv_core.h"
#include "cores/quv/tcontext_quv.h"
#include "cores/quv/tests/support/quv_rig.h"
#include "jtag/tap/tap.h"
#include "jtag/tap/tap_adaptor.h"
#include "testing/jtag_chain/korva_port_model.h"
#include "testing/jtag_chain/quv_system_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using quv_test::make_core;
using quv_test::quv_rig;
using xq_testing::korva_port_model;
using xq_testing::quv_system_model;

// The context reader over the polled transfers alone (its bus knows no TAP), beside the core.
struct polled_reader {
    polled_reader(quv_rig& rig, std::uint32_t sys_core_id)
        : comms(0, 0, nullptr, rig.jtag, &rig.table), execution(block, comms, 0, 0) {
        execution.sys_core_id = sys_core_id;
        context = std::make_unique<quv::tcontext_quv>(0, 0, block, comms, execution);
    }

    std::vector<std::uint32_t> read(std::uint32_t type, std::uint16_t bytes) {
        std::vector<std::uint32_t> words(140, 0xEEEEEEEEu);
        std::uint16_t size = bytes;
        EXPECT_TRUE(
            context->read_context(type, reinterpret_cast<std::uint8_t*>(words.data()), size));
        words.resize(size / 4);
        return words;
    }

    quv::treg_base block;
    target_comms_korva comms;
    quv::texecution_quv execution;
    std::unique_ptr<quv::tcontext_quv> context;
};

std::vector<std::uint32_t> read_context(quv::quv_core& core, std::uint32_t type,
                                        std::uint16_t bytes, bool expect_ok = true) {
    std::vector<std::uint32_t> words(bytes / 4, 0xEEEEEEEEu);
    EXPECT_EQ(core.access_context(0, 0, 0, type, bytes,
                                  {reinterpret_cast<std::uint8_t*>(words.data()), bytes}, true),
              expect_ok);
    return words;
}

// Raw words of every kind of bank word: output and partner bits set and clear.
void fill_registers(quv_system_model& s, std::uint32_t seed) {
    std::mt19937 random(seed);
    for (unsigned i = 0; i < quv_system_model::bank_size; ++i) {
        s.bank_a[i] = static_cast<std::uint32_t>(random());
        s.bank_b[i] = static_cast<std::uint32_t>(random());
        s.bank_c[i] = static_cast<std::uint32_t>(random());
    }
    for (unsigned e = 0; e < 8; ++e) {
        s.stack_pc[e] = static_cast<std::uint32_t>(random());
        s.stack_arg[e] = static_cast<std::uint32_t>(random());
        s.stack_intstat[e] = static_cast<std::uint32_t>(random());
    }
    s.stack_status = static_cast<std::uint32_t>(random());
    for (std::uint32_t& b : s.breakpoints) {
        b = static_cast<std::uint32_t>(random()) & 0x800007FFu;
    }
    s.set_running(false);
}

struct generation_case {
    std::uint32_t generation;
    std::uint16_t call_stack_bytes;
    std::uint16_t breakpoint_bytes;
};

const generation_case generations[] = {{1, 68, 4}, {2, 68, 8}, {3, 100, 16}, {5, 100, 16}};

TEST(quv_context_batch, images_equal_the_polled_transfers_of_every_generation) {
    for (const generation_case& g : generations) {
        SCOPED_TRACE(g.generation);
        quv_rig rig(g.generation);
        auto core = make_core(rig);
        rig.inspect([&](quv_system_model& s, korva_port_model&) {
            fill_registers(s, g.generation);
            return 0;
        });
        polled_reader polled(rig, 0x0F010000u + g.generation);
        struct context_case {
            std::uint32_t type;
            std::uint16_t bytes;
        };
        for (const context_case c :
             {context_case{0, 560}, context_case{10, 88}, context_case{11, g.call_stack_bytes},
              context_case{2, g.breakpoint_bytes}}) {
            SCOPED_TRACE(c.type);
            EXPECT_EQ(read_context(*core, c.type, c.bytes), polled.read(c.type, c.bytes));
        }
        // The last word is the PC as bank C holds it.
        const std::vector<std::uint32_t> general = read_context(*core, 0, 560);
        EXPECT_EQ(general[134],
                  rig.inspect([](quv_system_model& s, korva_port_model&) { return s.pc(); }));
    }
}

TEST(quv_context_batch, a_general_context_reads_each_register_word_once_in_few_round_trips) {
    quv_rig rig(3);
    auto core = make_core(rig);
    polled_reader polled(rig, 0x0F010003u);
    rig.inspect([](quv_system_model& s, korva_port_model& port) {
        fill_registers(s, 7);
        port.clear_history();
        return 0;
    });
    const std::uint64_t at_start = rig.jtag->round_trips();
    read_context(*core, 0, 560);
    const std::uint64_t batched = rig.jtag->round_trips() - at_start;
    const auto accesses =
        rig.inspect([](quv_system_model&, korva_port_model& port) { return port.accesses(); });
    polled.read(0, 560);
    const std::uint64_t one_at_a_time = rig.jtag->round_trips() - at_start - batched;

    // The access switches, then 36 + 64 + 38 index writes each followed by a read of their
    // bank's data register, then the five direct words: the scans of every one in one list.
    RecordProperty("batched_round_trips", std::to_string(batched));
    RecordProperty("polled_round_trips", std::to_string(one_at_a_time));
    EXPECT_LE(batched, 8u);
    EXPECT_GE(one_at_a_time, 100 * batched);
    const std::uint32_t block = xq_testing::quv_address::block;
    std::map<std::uint32_t, std::multiset<std::uint32_t>> indexes;
    std::map<std::uint32_t, unsigned> data_reads;
    std::uint32_t last_index_register = 0;
    for (const korva_port_model::access_record& a : accesses) {
        const std::uint32_t offset = a.address - block;
        if (!a.read && offset >= 0x108 && offset <= 0x110) {
            indexes[offset].insert(a.data);
            last_index_register = offset;
        } else if (a.read && offset >= 0x114 && offset <= 0x11C) {
            // Each data read follows the write of its bank's index.
            EXPECT_EQ(offset - 0xC, last_index_register);
            ++data_reads[offset];
        }
    }
    const std::map<std::uint32_t, unsigned> reads_per_bank = {
        {0x114, 38}, {0x118, 36}, {0x11C, 64}};
    EXPECT_EQ(data_reads, reads_per_bank);
    for (const auto& [offset, written] : indexes) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(std::set<std::uint32_t>(written.begin(), written.end()).size(), written.size());
    }
}

TEST(quv_context_batch, configuration_words_are_read_once_per_configuration) {
    quv_rig rig(3);
    auto core = make_core(rig);
    const std::vector<std::uint32_t> first = read_context(*core, 10, 88);
    rig.inspect([](quv_system_model&, korva_port_model& port) {
        port.clear_history();
        return 0;
    });
    EXPECT_EQ(read_context(*core, 10, 88), first);
    const auto accesses =
        rig.inspect([](quv_system_model&, korva_port_model& port) { return port.accesses(); });
    for (const korva_port_model::access_record& a : accesses) {
        EXPECT_TRUE(a.address < xq_testing::quv_address::block + 0xF00 ||
                    a.address >= xq_testing::quv_address::block + 0xFF4)
            << std::hex << a.address;
    }
    EXPECT_EQ(first[3], 1680u);
}

TEST(quv_context_batch, a_busy_port_moves_the_batch_through_the_polled_transfers) {
    // Busy for the first status captures, for some in the middle of the batch, for more than
    // the whole batch captures.
    for (const std::uint32_t busy : {1u, 17u, 40u, 200u}) {
        SCOPED_TRACE(busy);
        quv_rig rig(3);
        target_comms_korva comms(0, 0, nullptr, rig.jtag, &rig.table);
        quv::jov_bus bus(comms, rig.jtag.get());
        const std::uint32_t plain = 0x800;
        rig.inspect([&](quv_system_model& s, korva_port_model& port) {
            for (std::uint32_t k = 0; k < 12; ++k) {
                s.set_block_word(plain + 4 * k, 0x1000u + k);
            }
            port.busy_for(busy);
            return 0;
        });
        // Twelve reads (three status captures each) with writes of other words between them.
        std::uint32_t words[12] = {};
        quv::jov_batch batch(bus);
        for (std::uint32_t k = 0; k < 12; ++k) {
            batch.read(quv::quv_bus::first_block + plain + 4 * k, words[k]);
            if (k == 3 || k == 7) {
                batch.write(quv::quv_bus::first_block + plain + 0x100 + 4 * k, 0x2000u + k);
            }
        }
        const std::uint64_t at_start = rig.jtag->round_trips();
        ASSERT_TRUE(batch.run());
        // The busy status was seen: the polled transfers, a wait for each access, took over.
        EXPECT_GT(rig.jtag->round_trips() - at_start, 12u * 4);
        EXPECT_EQ(batch.size(), 0u);
        for (std::uint32_t k = 0; k < 12; ++k) {
            EXPECT_EQ(words[k], 0x1000u + k) << k;
        }
        rig.inspect([&](quv_system_model& s, korva_port_model&) {
            EXPECT_EQ(s.block_word(plain + 0x10C), 0x2003u);
            EXPECT_EQ(s.block_word(plain + 0x11C), 0x2007u);
            return 0;
        });
    }
}

TEST(quv_context_batch, a_busy_port_reads_the_same_general_context) {
    quv_rig rig(3);
    auto core = make_core(rig);
    polled_reader polled(rig, 0x0F010003u);
    rig.inspect([](quv_system_model& s, korva_port_model&) {
        fill_registers(s, 5);
        return 0;
    });
    const std::vector<std::uint32_t> expected = polled.read(0, 560);
    for (const std::uint32_t busy : {3u, 30u}) {
        SCOPED_TRACE(busy);
        rig.inspect([&](quv_system_model&, korva_port_model& port) {
            port.busy_for(busy);
            return 0;
        });
        EXPECT_EQ(read_context(*core, 0, 560), expected);
    }
}

// A TAP whose scans cost no round trip each (as a probe engine polling the port itself).
class low_latency_tap : public tap_adaptor {
public:
    using tap_adaptor::tap_adaptor;
    bool high_latency() const override { return false; }
};

TEST(quv_context_batch, a_tap_without_round_trips_per_scan_keeps_the_polled_transfers) {
    quv_rig rig(3);
    rig.jtag = std::make_shared<low_latency_tap>(rig.jtag);
    auto core = make_core(rig);
    polled_reader polled(rig, 0x0F010003u);
    rig.inspect([](quv_system_model& s, korva_port_model&) {
        fill_registers(s, 3);
        return 0;
    });
    const std::uint64_t at_start = rig.jtag->round_trips();
    const std::vector<std::uint32_t> image = read_context(*core, 0, 560);
    const std::uint64_t trips = rig.jtag->round_trips() - at_start;
    EXPECT_EQ(image, polled.read(0, 560));
    // Polls before each access of each word.
    EXPECT_GT(trips, 1000u);
}

TEST(quv_context_batch, a_port_never_ready_fails_the_context_and_a_ready_one_reads_again) {
    quv_rig rig(3);
    auto core = make_core(rig);
    const std::uint32_t ready = rig.inspect([](quv_system_model& s, korva_port_model& port) {
        fill_registers(s, 11);
        const std::uint32_t bits = port.port_config().poll_status;
        port.set_ready_bits(0);
        return bits;
    });
    read_context(*core, 0, 560, false);
    rig.inspect([&](quv_system_model&, korva_port_model& port) {
        port.set_ready_bits(ready);
        return 0;
    });
    polled_reader polled(rig, 0x0F010003u);
    EXPECT_EQ(read_context(*core, 0, 560), polled.read(0, 560));
}

} // namespace
