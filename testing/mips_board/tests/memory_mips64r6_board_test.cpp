// The MIPS64r6 memory model on a VP of the simulated DBU cluster, through the real DBU comms and
// the monitor in the VP's debug segment, in both byte orders: the 32-bit compatibility segments
// and the xkphys windows reach the same physical memory that the VP's core holds, code written
// under deferred coherence is flushed once per area, and physical words are reached through
// ckseg1.

#include "cores/mips/model/memory_mips64r6.h"

#include "cores/access/dbu/dbu_monitor.h"
#include "cores/access/dbu/dmxseg_access.h"
#include "cores/access/dbu/target_comms_dbu.h"
#include "probe_server/probe/settings_record.h"
#include "probe_server/server_exception.h"
#include "testing/mips_board/tests/dbu_board_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace xq_testing {
namespace {

constexpr std::uint32_t cp0_base = 72; // CP0 r select s: cp0_base + 32 * s + r
constexpr std::uint32_t no_asid = 0xFFFFFFFFu;
constexpr std::uint64_t status_kx = 1u << 7;

// The core as the model sees it: its CP0 registers, 64 bits wide, taken from the VP's own
// CP0 under the chain's lock, so that the model's memory traffic is all that goes through the
// comms.
class vp_core_view : public mips_memory::core_view {
public:
    explicit vp_core_view(dbu_board::tap_board& board, bool big) : board_(board), big_(big) {
        settings_.mips.allow_mapped_accesses = true;
    }
    int soc_number() const override { return 0; }
    int core_number() const override { return 0; }
    std::uint32_t config(unsigned n) const override {
        return n < 8 ? static_cast<std::uint32_t>(
                           board_.cluster()->core().cpu().cp0().read(16, n).value_or(0))
                     : 0;
    }
    std::uint32_t prid() const override { return 0; }
    core_part& settings() override { return settings_; }
    bool mt_present() const override { return false; }
    int bound_tc(std::uint32_t) const override { return -1; }
    bool uses_guest_id(std::uint32_t) override { return false; }
    bool is_big_endian() override { return big_; }
    std::uint32_t read_register(std::uint32_t thread, std::uint32_t index) override {
        return static_cast<std::uint32_t>(read_register64(thread, index));
    }
    void write_register(std::uint32_t thread, std::uint32_t index, std::uint32_t value) override {
        write_register64(thread, index, value);
    }
    std::uint64_t read_register64(std::uint32_t, std::uint32_t index) override {
        const std::optional<std::uint64_t> value =
            board_.cluster()->core().cpu().cp0().read(cp0_number(index), cp0_select(index));
        if (!value) {
            throw std::runtime_error("no such CP0 register");
        }
        return *value;
    }
    void write_register64(std::uint32_t, std::uint32_t index, std::uint64_t value) override {
        if (!board_.cluster()->core().cpu().cp0().write(cp0_number(index), cp0_select(index),
                                                        value)) {
            throw std::runtime_error("no such CP0 register");
        }
    }

private:
    static unsigned cp0_number(std::uint32_t index) { return (index - cp0_base) % 32; }
    static unsigned cp0_select(std::uint32_t index) { return (index - cp0_base) / 32; }

    dbu_board::tap_board& board_;
    bool big_;
    core_part settings_{};
};

// The VP in debug mode under its monitor, and the model over the DBU comms.
struct vp_under_model {
    explicit vp_under_model(bool big)
        : board(dbu_board::front_end::in_process,
                dbu_board::cluster_config(big ? cpu_byte_order::big : cpu_byte_order::little)) {
        {
            // The VP runs no-ops in ckseg0 until the debug interrupt takes it, with the 64-bit
            // kernel segments enabled (Status.KX) as a 64-bit kernel runs.
            const dbu_board::locked_cluster c = board.cluster();
            c->core().cpu().set_pc(0xFFFFFFFF80002000u);
            auto& cp0 = c->core().cpu().cp0();
            cp0.write(12, 0, cp0.read(12, 0).value_or(0) | status_kx);
        }
        regs = std::make_shared<dbu_regs_tap_impl>(board.jtag, board.position);
        comms = std::make_shared<target_comms_dbu>(
            target_comms_dbu::setup{regs, 0, 0, &settings, &chain, &clock});
        comms->monitor().load(false);
        regs->assert_dint(true);
        regs->assert_dint(false);
        // The VP runs on at every scan until the monitor has taken it (entry level 1).
        int scans_left = 100;
        while (!in_debug && scans_left-- > 0) {
            in_debug = comms->window().read64(dmxseg_base + 0x18) == 1;
        }
        if (in_debug) {
            auto view = std::make_unique<vp_core_view>(board, big);
            core = view.get();
            model = std::make_unique<memory_mips64r6>(std::move(view), comms, nullptr);
        }
    }
    ~vp_under_model() {
        model.reset();
        comms.reset();
        regs.reset();
    }

    std::vector<std::uint32_t> read(std::uint8_t type, std::uint64_t address, std::size_t words) {
        std::vector<std::uint32_t> out(words, 0xEEEEEEEEu);
        EXPECT_TRUE(model->read(0, 0, 0, type, no_asid, 4, static_cast<std::uint32_t>(words),
                                at(address), out.data()));
        return out;
    }
    void write(std::uint8_t type, std::uint64_t address, const std::vector<std::uint32_t>& words) {
        EXPECT_TRUE(model->write(0, 0, 0, type, no_asid, 4,
                                 static_cast<std::uint32_t>(words.size()), at(address),
                                 words.data()));
    }
    static mips_address at(std::uint64_t address) {
        mips_address a;
        a.address = address;
        a.kind = TargetAddress::kind_64;
        return a;
    }
    // A word of the VP's physical memory as its core holds it.
    std::uint64_t physical_word(std::uint64_t physical) {
        std::uint64_t value = 0;
        EXPECT_TRUE(board.cluster()->core().cpu().memory().load(physical, 4, value));
        return value;
    }

    dbu_board::tap_board board;
    core_part settings = default_settings().core;
    comms::scan_chain_state chain;
    dbu_board::polling_clock clock;
    std::shared_ptr<dbu_regs_tap_impl> regs;
    std::shared_ptr<target_comms_dbu> comms;
    bool in_debug = false;
    vp_core_view* core = nullptr;
    std::unique_ptr<memory_mips64r6> model;
};

class Mips64r6MemoryBoard : public ::testing::TestWithParam<bool> {};

TEST_P(Mips64r6MemoryBoard, SegmentsReachTheSamePhysicalMemory) {
    vp_under_model vp(GetParam());
    ASSERT_TRUE(vp.in_debug);
    const std::vector<std::uint32_t> data{0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
    struct row {
        const char* what;
        std::uint64_t written_at;
        std::uint64_t physical;
        std::uint64_t read_at[3];
    };
    const row rows[] = {
        {"ckseg0",
         0xFFFFFFFF80009000u,
         0x9000,
         {0xFFFFFFFFA0009000u, 0x9000000000009000u, 0x9800000000009000u}},
        {"ckseg1",
         0xFFFFFFFFA0009100u,
         0x9100,
         {0xFFFFFFFF80009100u, 0x9000000000009100u, 0x9800000000009100u}},
        {"xkphys CCA 2",
         0x900000000000A000u,
         0xA000,
         {0xFFFFFFFF8000A000u, 0xFFFFFFFFA000A000u, 0x980000000000A000u}},
        {"xkphys CCA 3",
         0x980000000000A100u,
         0xA100,
         {0xFFFFFFFF8000A100u, 0xFFFFFFFFA000A100u, 0x900000000000A100u}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        vp.write(0, r.written_at, data);
        EXPECT_EQ(vp.physical_word(r.physical + 4), data[1]);
        for (const std::uint64_t address : r.read_at) {
            EXPECT_EQ(vp.read(0, address, data.size()), data) << std::hex << address;
        }
    }
    // A read long enough for a block transfer, with fast reads on: the words are the same
    // whichever transfer the comms make of it.
    std::vector<std::uint32_t> block(32);
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = 0xB10C0000u + static_cast<std::uint32_t>(i);
    }
    vp.write(0, 0xFFFFFFFFA000D000u, block);
    vp.core->settings().ejtag.fast_reads = 1;
    EXPECT_EQ(vp.read(0, 0xFFFFFFFF8000D000u, block.size()), block);
}

TEST_P(Mips64r6MemoryBoard, DebugRegionsAndUnmappedSegments) {
    vp_under_model vp(GetParam());
    ASSERT_TRUE(vp.in_debug);
    EXPECT_EQ(vp.read(0, 0xFFFFFFFFFF200000u, 2),
              (std::vector<std::uint32_t>{0xDEADDEADu, 0xDEADDEADu}));
    // The DBU comms offer no monitor buffer: no monitor regions and no DRSEG.
    const memory::map& map = vp.model->map();
    EXPECT_EQ(map.descriptors(0).at(map.holding(0, 0xFFFFFFFF80000000u)).name,
              "kseg0 (32bit Compat)");
    EXPECT_TRUE(vp.model->map().descriptors(1).empty());
    // Without an address translation the mapped segments are refused, and the VP's memory is
    // not touched.
    for (const std::uint64_t address :
         {0x1000ull, 0x0000000100000000ull, 0xC000000000000000ull, 0xFFFFFFFFC0000000ull}) {
        try {
            vp.read(0, address, 1);
            ADD_FAILURE() << std::hex << address;
        } catch (const exceptions::base_exception& e) {
            EXPECT_EQ(e.code(), 13);
        }
    }
}

TEST_P(Mips64r6MemoryBoard, DeferredCodeWritesAndPhysicalWords) {
    vp_under_model vp(GetParam());
    ASSERT_TRUE(vp.in_debug);
    vp.model->set_icache_coherency_mode(1);
    for (std::uint64_t offset = 0; offset < 0x40; offset += 4) {
        vp.write(0, 0xFFFFFFFF8000B000u + offset, {static_cast<std::uint32_t>(offset)});
    }
    ASSERT_EQ(vp.model->pending_code_writes().size(), 1u);
    EXPECT_EQ(vp.model->pending_code_writes()[0].range.end, 0xFFFFFFFF8000B040u);
    vp.model->flush_pending_code_writes();
    EXPECT_TRUE(vp.model->pending_code_writes().empty());
    EXPECT_EQ(vp.physical_word(0xB03C), 0x3Cu);

    std::uint32_t value = 0;
    ASSERT_TRUE(vp.model->write_physical_word(0, 0xC008, 0xFEEDC0DEu));
    EXPECT_EQ(vp.physical_word(0xC008), 0xFEEDC0DEu);
    ASSERT_TRUE(vp.model->read_physical_word(0, 0xB004, value));
    EXPECT_EQ(value, 4u);
    // Beyond ckseg1 a TLB mapping would be needed, which needs an address translation.
    EXPECT_FALSE(vp.model->read_physical_word(0, 0x20000000, value));
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Mips64r6MemoryBoard, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "big" : "little");
                         });

} // namespace
} // namespace xq_testing
