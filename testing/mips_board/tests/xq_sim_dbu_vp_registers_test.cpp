// Every VP of a six-core DBU cluster keeps its own registers, whatever the order in which the VPs
// are halted: the protocol client drives the real XQ-sim, which reaches a cluster held in this
// test's process over the socket TAP. The VPs share the debug unit's memory window and its
// monitor, so each order halts VPs while others are halted, gives every halted VP register values
// no other VP has, and reads them back through XQ-sim; resumed, each VP's program runs with them
// (read from the board's own VPs), and halted again, XQ-sim reads them once more.

#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/chain_server.h"
#include "testing/mips_board/dbu_core.h"
#include "testing/mips_board/dbu_tap.h"
#include "testing/mips_board/tests/xq_sim_board_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace xq_testing;
using xq_sim_board::session;

// The n64 register naming: every GPR is 8 bytes; the PC at 66.
constexpr std::uint32_t abi_n64 = 9;
constexpr std::uint32_t reg_pc = 66;
constexpr unsigned cluster_cores = 6;

// The counting program's loop changes its counter ($4) and stores it through $5; every other
// GPR keeps what it is given.
std::vector<std::uint32_t> free_registers() {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t r = 1; r < 32; ++r) {
        if (r != 4 && r != 5) {
            ids.push_back(r);
        }
    }
    return ids;
}

// A value no other (order, VP, register) has: every byte of it differs between neighbours and its
// halves differ, so that another VP's value, or one with its halves exchanged, shows.
std::uint64_t value_of(std::size_t order, std::uint32_t vp, std::uint32_t reg) {
    const std::uint64_t serial = (order * cluster_cores + vp) * 32 + reg + 1;
    return 0x9E3779B97F4A7C15u * serial ^ 0x5A00000000000000u;
}

std::string hex(std::uint64_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

struct order_case {
    const char* name;
    // VPs (one per core, so VP n is on core n + 1) in the order they are halted; each stays
    // halted while the next ones are halted.
    std::vector<std::uint32_t> halts;
};

const order_case orders[] = {
    {"FifthCoreAfterFirst", {0, 4}},         {"FirstCoreAfterFifth", {4, 0}},
    {"SixthCoreAfterFourth", {3, 5}},        {"FourthCoreAfterSixth", {5, 3}},
    {"FifthAndSixthAfterSecond", {1, 4, 5}}, {"SecondAfterSixthAndFifth", {5, 4, 1}},
    {"AllUpwards", {0, 1, 2, 3, 4, 5}},      {"AllDownwards", {5, 4, 3, 2, 1, 0}},
    {"AllMixed", {2, 5, 0, 4, 1, 3}},
};

class XqSimDbuVpRegistersTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!xq_sim_board::available64()) {
            GTEST_FAIL() << "XQ-sim, the board or the 64-bit programs are not built here";
        }
        const bool big = GetParam();
        dbu_cluster_config config;
        config.byte_order = big ? cpu_byte_order::big : cpu_byte_order::little;
        config.cores = cluster_cores;
        config.vps = 1;
        // The programs still run between scans, and a halted VP's monitor loop does not take
        // most of each scan's time.
        config.step_budget = 200;
        config.elf = xq_sim_board::program64("dbu_counter", big);
        dbu_ = dbu_tap::make_tap(config);
        chain_ = std::make_shared<chain_model>(std::vector<std::shared_ptr<device>>{dbu_});
        server_ = std::make_unique<chain_server>(chain_, chain_protocol::socket_tap);
        server_->start();
        session_ = std::make_unique<session>(server_->port(), "dbu vp registers");
        device_ = &session_->device();
        loop_ = xq_sim_board::symbol_address64(xq_sim_board::nm64_file(), config.elf, "count_loop");
    }
    void TearDown() override {
        if (HasFailure() && session_ != nullptr) {
            session_->print_log_tail();
        }
        session_.reset();
        if (server_ != nullptr) {
            server_->stop();
        }
    }

    static Nail::TargetSelector vp(std::uint32_t v) { return Nail::TargetSelector(0, v); }

    void halt(std::uint32_t v) {
        device_->Suspend({vp(v)});
        session_->core = vp(v);
        const Nail::TamselStatus stopped = session_->wait_stopped();
        EXPECT_GE(stopped.pc, loop_) << "VP " << v << " at " << hex(stopped.pc);
        EXPECT_LT(stopped.pc, loop_ + 12) << "VP " << v << " at " << hex(stopped.pc);
    }
    void resume(std::uint32_t v) {
        device_->Resume({vp(v)}, 0);
        session_->core = vp(v);
        EXPECT_EQ(session::state_of(session_->state()), xq_sim_board::state_running) << "VP " << v;
    }

    std::vector<std::uint64_t> read(std::uint32_t v, const std::vector<std::uint32_t>& ids) {
        std::vector<std::uint64_t> values;
        for (const integer_variant& value : device_->ReadRegistersByIndex(vp(v), ids, abi_n64)) {
            values.push_back(value.to_uint64());
        }
        return values;
    }
    void write(std::uint32_t v, std::size_t order) {
        std::vector<integer_variant> values;
        for (std::uint32_t r : free_registers()) {
            values.emplace_back(value_of(order, v, r));
        }
        device_->WriteRegistersByIndex(vp(v), free_registers(), values, abi_n64);
    }
    static std::vector<std::uint64_t> expected(std::uint32_t v, std::size_t order) {
        std::vector<std::uint64_t> values;
        for (std::uint32_t r : free_registers()) {
            values.push_back(value_of(order, v, r));
        }
        return values;
    }

    // The GPRs of a VP as the board's VP holds them, once it has left debug mode: the scans that
    // carried XQ-sim's resume let it take its DERET, or the cluster's next steps do.
    std::vector<std::uint64_t> board_registers(std::uint32_t v) {
        const auto lock = chain_->lock();
        dbu_core& core = dbu_->cluster()->vp(v, 0);
        for (int step = 0; step < 100 && core.in_debug_mode(); ++step) {
            dbu_->cluster()->poll();
        }
        EXPECT_FALSE(core.in_debug_mode()) << "VP " << v << " did not leave debug mode";
        std::vector<std::uint64_t> values;
        for (std::uint32_t r : free_registers()) {
            values.push_back(core.cpu().gpr(r));
        }
        return values;
    }

    std::shared_ptr<dbu_tap> dbu_;
    std::shared_ptr<chain_model> chain_;
    std::unique_ptr<chain_server> server_;
    std::unique_ptr<session> session_;
    Nail::IDevice* device_ = nullptr;
    std::uint64_t loop_ = 0;
};

// For each order: every VP is given its values right after its halt, before the next VPs halt.
// With all of them halted, each reads back its own values and its own PC; resumed one by one,
// each runs on with them; halted again in the same order, each still has them.
TEST_P(XqSimDbuVpRegistersTest, EveryVpKeepsItsOwnRegistersWhateverTheOrderOfHalts) {
    for (std::size_t o = 0; o < std::size(orders); ++o) {
        const order_case& c = orders[o];
        SCOPED_TRACE(c.name);
        std::vector<std::uint64_t> pcs(cluster_cores, 0);
        for (std::uint32_t v : c.halts) {
            halt(v);
            pcs[v] = read(v, {reg_pc}).at(0);
            write(v, o);
        }
        for (std::uint32_t v : c.halts) {
            EXPECT_EQ(read(v, free_registers()), expected(v, o)) << "VP " << v << " all halted";
            EXPECT_EQ(read(v, {reg_pc}).at(0), pcs[v]) << "VP " << v << " all halted";
        }
        for (std::uint32_t v : c.halts) {
            resume(v);
        }
        for (std::uint32_t v : c.halts) {
            EXPECT_EQ(board_registers(v), expected(v, o)) << "VP " << v << " on the board, resumed";
        }
        for (std::uint32_t v : c.halts) {
            halt(v);
        }
        for (std::uint32_t v : c.halts) {
            EXPECT_EQ(read(v, free_registers()), expected(v, o)) << "VP " << v << " halted again";
        }
        for (std::uint32_t v : c.halts) {
            resume(v);
        }
        if (HasFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XqSimDbuVpRegistersTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Big" : "Little");
                         });

} // namespace
