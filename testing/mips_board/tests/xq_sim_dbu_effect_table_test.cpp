// Every host command XQ-sim serves, against a DBU cluster: the protocol client drives the real
// XQ-sim, which reaches a cluster of this test's own process over the socket TAP, so each row
// reads the command's effect back from the cluster itself (its VPs, its memory, its FDC, its
// chain) or checks the exact error the host gets. The cluster's VP runs the 64-bit counting
// program, which keeps its count in $4 and stores it at physical 0x8000.

#include "bsp/legacy_board_table.h"
#include "dbu_board_fixture.h"
#include "testing/mips_board/dbu_tap.h"
#include "testing/xq_sim/effect_table.h"
#include "testing/xq_sim/host_requests.h"
#include "testing/xq_sim/probe_level_rows.h"
#include "xq_sim_board_session.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xq_testing;
using namespace xq_testing::dbu_board;
using effect_table::expect;
using host_requests::expect_error;
using host_requests::memory_list_entry;
using host_requests::payload;
using host_requests::send;
using xq_sim_board::core0;
using xq_sim_board::session;

// The n64 naming: every GPR is 8 bytes.
constexpr std::uint32_t abi_n64 = 9;
// The GPR context (context 0): 39 registers of 8 bytes.
constexpr std::uint32_t gpr_context_bytes = 39 * 8;
// Where the program stores its count, and a free area of the cluster's RAM, both physical; the
// free area as the VP reaches it uncached (ckseg1).
constexpr std::uint64_t count_at = 0x8000;
constexpr std::uint64_t scratch = 0x80000;
// With scratch at 0x80000 this is 0xFFFFFFFFA0080000, the sign-extended form of 0xA0080000. Going
// round the caches lets a row compare the probe's access directly with the cluster's RAM; a cached
// address could be answered from a line that differs from it.
constexpr std::uint64_t scratch_uncached = 0xFFFFFFFFA0000000u + scratch;

// The cluster, served on a loopback port, and XQ-sim debugging it through the protocol client.
class dbu_target {
public:
    // Built from the cluster outwards: the TAP holds the cluster, the chain holds the TAP, the
    // server serves the chain, and the session connects to the server's port. Each step needs the
    // one before it, so the order cannot change.
    dbu_target() {
        dbu_cluster_config config = cluster_config(cpu_byte_order::big);
        config.step_budget = 200;
        config.elf = xq_sim_board::program64("dbu_counter", true);
        tap_ = dbu_tap::make_tap(config);
        // The chain shares ownership of the TAP with tap_, so the rows and the server look at one
        // and the same cluster.
        chain_ =
            std::make_shared<chain_model>(std::vector<std::shared_ptr<xq_testing::device>>{tap_});
        server_ = std::make_unique<chain_server>(chain_, chain_protocol::socket_tap);
        // The server has to be started before the session below is made, since the session is
        // given its port.
        server_->start();
        xq_ = std::make_unique<session>(server_->port(), "dbu effects");
    }
    // The session is closed while the server can still answer it, and only then is the server
    // stopped. Member destructors run after this body, so without the explicit reset the server
    // would stop under a live session.
    ~dbu_target() {
        xq_.reset();
        server_->stop();
    }

    Nail::IDevice& device() { return xq_->device(); }
    Nail::TargetSelector target() const { return core0; }
    session& xq() { return *xq_; }
    // Returns the chain's lock together with a raw pointer to the cluster, the lock being taken
    // first. A call such as cluster()->vp(0, 0) holds it to the end of the full expression; a
    // named copy holds it for its whole scope, so the cache rows take theirs only once the probe
    // command has returned.
    locked_cluster cluster() { return {chain_->lock(), tap_->cluster().get()}; }
    std::uint32_t idcode() const { return tap_->cluster()->config().idcode; }

    bool vp_in_debug_mode() { return cluster()->vp(0, 0).in_debug_mode(); }
    // Reads the cluster's memory by physical address, with neither the probe nor the VP's address
    // translation involved. A failed load marks the test failed but does not end it, and the
    // caller still gets a value back.
    std::uint64_t word(std::uint64_t physical, unsigned size = 4) {
        std::uint64_t value = 0;
        EXPECT_TRUE(cluster()->memory().load(physical, size, value));
        return value;
    }
    // The counterpart of word(): it puts data into RAM behind the probe's back, so that a later
    // read through XQ-sim has something independent to be checked against.
    void set_word(std::uint64_t physical, std::uint64_t value, unsigned size = 4) {
        EXPECT_TRUE(cluster()->memory().store(physical, size, value));
    }
    // The register as the cluster's model holds it. Compare with read_gpr, which asks XQ-sim for
    // the same register; the rows use one to check the other.
    std::uint64_t gpr(unsigned index) { return cluster()->vp(0, 0).cpu().gpr(index); }

    // What the rows that must change nothing compare: the VP's mode and DEPC and a scratch
    // double-word of RAM.
    struct state {
        bool debug;
        std::uint64_t depc;
        std::uint64_t scratch_word;
        bool operator==(const state& o) const {
            return debug == o.debug && depc == o.depc && scratch_word == o.scratch_word;
        }
    };
    // All three values are read under a single lock, so they belong to the same moment. A row
    // takes one snapshot before the refused command and one after it, and compares them with
    // operator==.
    state snapshot() {
        const locked_cluster c = cluster();
        std::uint64_t value = 0;
        c->memory().load(scratch, 8, value);
        return {c->vp(0, 0).in_debug_mode(), c->vp(0, 0).depc(), value};
    }

    // XQ-sim halts the VP (if it runs) and the cluster shows it in debug mode.
    void halted() {
        // Halting only a running VP lets a row call this whatever state the row before it left
        // behind.
        if (session::state_of(xq_->state()) == xq_sim_board::state_running) {
            xq_->halt();
            xq_->wait_stopped();
        }
        // A failed ASSERT returns from this helper only; the calling row carries on with its next
        // step.
        ASSERT_TRUE(vp_in_debug_mode()) << "XQ-sim reports the VP stopped; the cluster does not";
    }
    // What the command-list rows ask of the fixture.
    void let_run() {
        // running() needs a halted VP to resume, so the halt comes first even when the VP already
        // runs.
        halted();
        running();
    }
    bool model_halted() { return vp_in_debug_mode(); }
    // Whether the running VP enters debug mode by itself (a command list the probe runs) within
    // a second, the probe idle meanwhile.
    bool halts_by_itself() {
        // 100 polls 10 ms apart make up the second. The chain's lock is held only during each
        // check, not during the sleep, so the chain stays free in between.
        for (int i = 0; i < 100; ++i) {
            if (vp_in_debug_mode()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // XQ-sim lets the VP run and the cluster shows it counting; the cluster runs only while
    // XQ-sim scans it, so the wait asks XQ-sim for the state meanwhile.
    void running() {
        xq_->resume();
        // The count is sampled after the resume, so a later difference shows the program storing
        // new values. The 8-byte size matches the 64-bit count; a 4-byte read would see only its
        // upper half on this big-endian cluster.
        const std::uint64_t before = word(count_at, 8);
        for (int i = 0; i < 400; ++i) {
            // Both conditions are needed: out of debug mode alone does not show progress, and a
            // changed count alone does not show that the VP is still running.
            if (!vp_in_debug_mode() && word(count_at, 8) != before) {
                return;
            }
            // The answer is dropped; the inquiry is made for the scanning it causes, which gives
            // the cluster the chance to step.
            xq_->state();
        }
        ADD_FAILURE() << "the cluster's VP did not run after the resume";
    }

private:
    // Members are destroyed in reverse order, so the session goes first and the TAP last. Keep the
    // declarations in this order, as each object uses those above it.
    std::shared_ptr<dbu_tap> tap_;
    std::shared_ptr<chain_model> chain_;
    std::unique_ptr<chain_server> server_;
    std::unique_ptr<session> xq_;
};

using row = effect_table::row<dbu_target>;

std::vector<std::uint32_t> read_words(dbu_target& t, std::uint64_t address, std::uint32_t count) {
    // The words start out as a fill pattern, so one the probe did not deliver shows up in a failed
    // comparison instead of passing for zero.
    std::vector<std::uint32_t> words(count, 0xDEADBEEFu);
    std::uint32_t done = 0;
    // The address is the one the VP would use, not a physical one, which is why callers pass
    // scratch_uncached here and plain scratch to word() and set_word(). The element size is 4, and
    // done counts elements, not bytes.
    t.device().ReadMemory(core0, 0, TargetAddress(address, TargetAddress::kind_64), 4, count,
                          words.data(), done, xq_sim_board::host_order, nullptr, std::nullopt);
    EXPECT_EQ(done, count);
    return words;
}

// Writes through the probe at an address as the VP sees it. Whether the data is in RAM afterwards
// depends on that address: the WriteMemory row uses the uncached one, the CacheOperation row a
// cached one.
void write_words(dbu_target& t, std::uint64_t address, const std::vector<std::uint32_t>& words) {
    std::uint32_t done = 0;
    t.device().WriteMemory(core0, 0, TargetAddress(address, TargetAddress::kind_64), 4,
                           static_cast<std::uint32_t>(words.size()), words.data(), done,
                           xq_sim_board::host_order, nullptr, std::nullopt);
    EXPECT_EQ(done, words.size());
}

std::uint64_t read_gpr(dbu_target& t, std::uint32_t index) {
    // The n64 naming makes the value 8 bytes wide. An empty answer makes at(0) throw, so it cannot
    // be mistaken for a register holding 0.
    return t.device().ReadRegistersByIndex(core0, {index}, abi_n64).at(0).to_uint64();
}

// The VP's state as the cluster shows it: in debug mode or not, and where.
struct vp_state {
    bool debug = false;
    std::uint64_t depc = 0;
};
// Takes no part of its answer from the probe, so it also works after a probe reset, when XQ-sim
// refuses core commands. Mode and DEPC are read under one lock and so belong together.
vp_state state_of(dbu_target& t) {
    const locked_cluster c = t.cluster();
    return {c->vp(0, 0).in_debug_mode(), c->vp(0, 0).depc()};
}

// A setting as the probe holds it.
void set_setting(dbu_target& t, const std::string& name, std::uint32_t value) {
    // The setting outlives the row that makes it, so the rows that change one write 0 back as
    // their last step.
    t.device().WriteSetting(core0, name, integer_variant(value), Nail::kSettingTypeUnsigned32,
                            Nail::SettingScope::probe);
}

// A TLB entry at index through XQ-sim: the page pair at entry_hi on frames frame and frame + 1,
// cacheable, dirty, valid and global.
void write_tlb_entry(dbu_target& t, std::uint32_t index, std::uint64_t entry_hi,
                     std::uint64_t frame) {
    Nail::TlbEntry entry;
    entry.entryhi = entry_hi;
    // The frame number starts at bit 6. The low bits 0x17 set global, valid and dirty (bits 0 to
    // 2) and put 2 in the cache attribute field at bits 3 to 5. Frame 0x100 gives 0x4017 here and
    // 0x4057 for the second page. MIPS treats a pair as global only when both halves have the
    // global bit, so both carry it.
    entry.entrylo0 = (frame << 6) | 0x17;
    entry.entrylo1 = ((frame + 1) << 6) | 0x17;
    t.device().WriteTLB(core0, index, 0, entry);
}

// The kind's own rows, after the shared ones.
std::vector<row> own_rows() {
    // A row holds the command's number, its name, whether an effect or an error is expected, the
    // expectation in words, and the body that checks it. Rows act on a target that earlier rows
    // have used, so a body that depends on the VP's state sets it up first with halted(), followed
    // by running() where the VP must run.
    return {
        {2, "ResetProbe", expect::effect,
         "the probe lets go of its targets: core commands are refused until the chain is "
         "detected again, and the VP is left as it was",
         [](dbu_target& t) {
             t.halted();
             const vp_state before = state_of(t);
             send<2>(t.device(), core0);
             // The state inquiry stands for core commands in general: with its targets let go, the
             // probe has no core to ask about.
             expect_error([&] { t.xq().state(); }, 2, 9, "Command not allowed yet");
             // Detecting again gives the following rows their target back. The state is compared
             // only after this, so the check covers the detection as well as the reset.
             t.device().AutoDetect({});
             const vp_state after = state_of(t);
             EXPECT_EQ(after.debug, before.debug);
             EXPECT_EQ(after.depc, before.depc);
         }},
        {3, "Autodetect", expect::effect,
         "a probe reset lets the chain be found anew: the DBU is core 0 again, online at once "
         "with its VP found in debug mode (its byte order and registers are the cluster's), and "
         "its memory is reached; without the reset the detection is refused",
         [](dbu_target& t) {
             t.halted();
             // The targets are still in place here, so this is the refused case; the same command
             // succeeds below once the probe has been reset.
             expect_error([&] { send<3>(t.device(), core0); }, 2, 9,
                          "Reset the XQ before issuing autodetect");
             send<2>(t.device(), core0);
             send<3>(t.device(), core0);
             // Nothing but the detection has looked at the VP since the probe reset.
             const host_requests::reply config = send<50>(t.device(), core0);
             // Byte 16 is read next, so the reply must have at least 17 bytes; ASSERT ends the row
             // here rather than let it index past the end.
             ASSERT_GE(config.bytes.size(), 17u);
             EXPECT_EQ(config.bytes[16], 0x1E);
             EXPECT_TRUE(t.vp_in_debug_mode());
             // The program's count register, once through the probe and once from the model. The
             // VP is in debug mode, so the count cannot move between the two reads.
             EXPECT_EQ(read_gpr(t, 4), t.gpr(4));
             // halted() asks the probe for the VP's state, so it is kept back until the checks
             // above have shown what the detection alone had found out.
             t.halted();
             // In big-endian order the upper half of the doubleword lies at the lower address, so
             // the two words read back are 0x11223344 and then 0x55667788.
             t.set_word(scratch, 0x1122334455667788u, 8);
             EXPECT_EQ(read_words(t, scratch_uncached, 2),
                       (std::vector<std::uint32_t>{0x11223344u, 0x55667788u}));
         }},
        host_requests::port_rows::probe_tdd<dbu_target>("the DBU's"),
        {5, "LoadTdd", expect::effect,
         "after a probe reset the table the probe gave back, its row given the DBU TAP's IR "
         "length, rebuilds the same target: the probe reports that length, and after a reset the "
         "cluster's memory is reached; with targets in place the load is refused",
         [](dbu_target& t) {
             t.halted();
             // The table has to be fetched while the targets are in place, since the probe reset
             // below drops them.
             const std::vector<std::uint32_t> detected = t.device().ProbeTDD();
             expect_error([&] { t.device().LoadTDD(detected); }, 2, 9,
                          "Cannot load table in this mode");
             // Detection leaves the row's IR length at the table's default of 4; a loaded table
             // declares the chain with the lengths it gives, so the host states the 5 bits of
             // the DBU TAP.
             bsp::LegacyBoardTable table = bsp::ReadLegacyBoardTable(detected);
             ASSERT_EQ(table.socs.size(), 1u);
             EXPECT_EQ(table.socs[0].soc.ir_length, 4u);
             table.socs[0].soc.ir_length = dbu_ir_length;
             send<2>(t.device(), core0);
             // A named object, not a temporary, so it lives until the row returns, also when a
             // failed ASSERT ends it early. It is made only after the probe reset, and outlives
             // the load and all the checks on it.
             const host_requests::redetected_afterwards again(t.device());
             t.device().LoadTDD(bsp::WriteLegacyBoardTable(table));
             // The mode reads 2 once the table has been accepted; after the refused load in the
             // next row it reads 0.
             EXPECT_EQ(t.device().GetXQMode(), 2u);
             // Reading the table back from the probe shows that it kept the 5 bits it was given
             // and did not return to the default of 4.
             const bsp::LegacyBoardTable loaded = bsp::ReadLegacyBoardTable(t.device().ProbeTDD());
             ASSERT_EQ(loaded.socs.size(), 1u);
             EXPECT_EQ(loaded.socs[0].soc.ir_length, dbu_ir_length);
             // The loaded table describes the chain, but the memory check below relies on a reset
             // first, here one that also halts the VP.
             t.device().Reset(core0, Nail::ResetType::hard_halt, true);
             t.halted();
             t.set_word(scratch, 0x2468135799AABBCCu, 8);
             EXPECT_EQ(read_words(t, scratch_uncached, 2),
                       (std::vector<std::uint32_t>{0x24681357u, 0x99AABBCCu}));
             // The chain is detected again with the VP running, as the rows after this one
             // expect to find it.
             t.running();
         }},
        {5, "LoadTddUnchanged", expect::error,
         "category 2, code 1 \"The table's DBU TAP does not answer as a MIPS64r6 DBU at its "
         "place in the chain\": the table the probe gave back, loaded as it is, declares the DBU "
         "TAP's instruction register 4 bits long, so no core of it could be reached; the probe "
         "is left uncommitted and the cluster's VP as it was",
         [](dbu_target& t) {
             t.halted();
             const vp_state before = state_of(t);
             // Fetched before the probe reset and passed on unedited, so the 4-bit length in it is
             // the only thing that sets this load apart from the one in the row above.
             const std::vector<std::uint32_t> table = t.device().ProbeTDD();
             send<2>(t.device(), core0);
             const host_requests::redetected_afterwards again(t.device());
             expect_error([&] { t.device().LoadTDD(table); }, 2, 1,
                          "The table's DBU TAP does not answer as a MIPS64r6 DBU at its place "
                          "in the chain");
             EXPECT_EQ(t.device().GetXQMode(), 0u);
             expect_error([&] { t.xq().state(); }, 2, 9, "Command not allowed yet");
             // state_of reads the cluster directly, which is what makes this check possible while
             // the probe still refuses core commands.
             const vp_state after = state_of(t);
             EXPECT_EQ(after.debug, before.debug);
             EXPECT_EQ(after.depc, before.depc);
         }},
        {10, "WriteSetting", expect::effect,
         "with halt-after-reset set, a reset that follows the setting leaves the running VP in "
         "debug mode",
         [](dbu_target& t) {
             t.halted();
             t.running();
             set_setting(t, "halt after reset", 1);
             // This reset type is not the halting one that the ResetHardHalt row uses, so a
             // stopped VP afterwards is the setting's doing.
             t.device().Reset(core0, Nail::ResetType::hard_auto, false);
             t.xq().wait_stopped();
             EXPECT_TRUE(t.vp_in_debug_mode());
             // Left at 1, the setting would halt the VP after resets in later rows too, and hide
             // what those rows check.
             set_setting(t, "halt after reset", 0);
         }},
        {13, "EnableCore", expect::effect,
         "a disabled core is stood in for by a placeholder that reports debugging disabled and "
         "leaves the VP alone; enabled again, a suspend halts the VP",
         [](dbu_target& t) {
             t.halted();
             t.running();
             t.device().EnableCore(core0, 0);
             // 19 is the state that the disabled core reports in place of the VP's own. The next
             // line asks the cluster itself, which shows that the VP was not stopped by the
             // change.
             EXPECT_EQ(session::state_of(t.xq().state()), 19u);
             EXPECT_FALSE(t.vp_in_debug_mode());
             t.device().EnableCore(core0, 1);
             // The suspend is the proof that the core is truly back: it has to reach the VP, which
             // was still running while its core was disabled.
             t.device().Suspend({core0});
             t.xq().wait_stopped();
             EXPECT_TRUE(t.vp_in_debug_mode());
         }},
        {16, "JtagScan", expect::effect,
         "the scan reaches the chain: the DBU's IDCODE register shifts out the cluster's IDCODE",
         [](dbu_target& t) {
             t.halted();
             EXPECT_EQ(
                 host_requests::scanned_data_register(t.device(), dbu_ir_length, dbu_ir::idcode),
                 t.idcode());
             // The first of the three words is the only one that is not zero, so it is the one the
             // error refers to.
             expect_error([&] { send<16>(t.device(), core0, payload().u32(1).u32(0).u32(0)); }, 2,
                          3, "reserved field must be zero");
         }},
        {32, "ResetHardHalt", expect::effect,
         "the cluster resets its VP and it comes out of reset in debug mode at the reset vector",
         [](dbu_target& t) {
             t.halted();
             // The VP must be seen running first; otherwise debug mode after the reset might
             // simply be left over from the halt above.
             t.running();
             t.device().Reset(core0, Nail::ResetType::hard_halt, false);
             t.xq().wait_stopped();
             const vp_state s = state_of(t);
             EXPECT_TRUE(s.debug);
             // The MIPS reset vector 0xBFC00000, sign-extended to 64 bits.
             EXPECT_EQ(s.depc, 0xFFFFFFFFBFC00000u);
             // The program had been counting in $4 until the reset, so a zero shows that the
             // register was cleared and the count has not begun again.
             EXPECT_EQ(read_gpr(t, 4), 0u);
         }},
        {33, "Suspend", expect::effect, "the cluster's VP enters debug mode",
         [](dbu_target& t) {
             t.halted();
             t.running();
             t.device().Suspend({core0});
             t.xq().wait_stopped();
             EXPECT_TRUE(t.vp_in_debug_mode());
         }},
        {34, "Resume", expect::effect, "the cluster's VP leaves debug mode and counts on",
         [](dbu_target& t) {
             t.halted();
             // running() is the whole check: it resumes the VP, then fails unless the cluster
             // shows it out of debug mode with a changing count.
             t.running();
         }},
        {35, "Inquiry", expect::effect, "a halted VP's PC is the DEPC the cluster holds",
         [](dbu_target& t) {
             t.halted();
             const Nail::TamselStatus status = t.xq().state();
             EXPECT_NE(session::state_of(status), xq_sim_board::state_running);
             // The VP is halted, so its DEPC stays put between the inquiry and this read and the
             // two can be compared exactly.
             EXPECT_EQ(status.pc, state_of(t).depc);
         }},
        {36, "ReadMemory", expect::effect, "the words the cluster's RAM holds",
         [](dbu_target& t) {
             t.halted();
             // The data goes in behind the probe and comes out through it, so an error in the
             // probe's write path could not cancel out one in its read path. The WriteMemory row
             // does the reverse.
             t.set_word(scratch, 0xA1B2C3D4E5F60718u, 8);
             EXPECT_EQ(read_words(t, scratch_uncached, 2),
                       (std::vector<std::uint32_t>{0xA1B2C3D4u, 0xE5F60718u}));
         }},
        {37, "WriteMemory", expect::effect, "the cluster's RAM holds the words written",
         [](dbu_target& t) {
             t.halted();
             write_words(t, scratch_uncached, {0x0F1E2D3Cu, 0x4B5A6978u});
             EXPECT_EQ(t.word(scratch, 8), 0x0F1E2D3C4B5A6978u);
         }},
        {38, "ReadMemoryList", expect::error,
         "category 2, code 9 \"command not supported\": the MIPS cores have no access lists",
         [](dbu_target& t) {
             t.halted();
             // A known value in RAM gives the snapshots something definite to compare, so a
             // command that was refused but still changed the word would be noticed.
             t.set_word(scratch, 0x5A5A5A5A01234567u, 8);
             const auto before = t.snapshot();
             expect_error([&] { send<38>(t.device(), core0, memory_list_entry(scratch_uncached)); },
                          2, 9, "command not supported");
             EXPECT_TRUE(t.snapshot() == before);
         }},
        {39, "WriteMemoryList", expect::error,
         "category 2, code 9 \"command not supported\": the MIPS cores have no access lists",
         [](dbu_target& t) {
             t.halted();
             t.set_word(scratch, 0x5A5A5A5A01234567u, 8);
             const auto before = t.snapshot();
             expect_error(
                 [&] {
                     // The entry is followed by eight bytes of ones as the data to write. They
                     // differ from the pattern just stored, so if the write were carried out the
                     // snapshot would change.
                     send<39>(
                         t.device(), core0,
                         memory_list_entry(scratch_uncached).u32(0xFFFFFFFFu).u32(0xFFFFFFFFu));
                 },
                 2, 9, "command not supported");
             EXPECT_TRUE(t.snapshot() == before);
         }},
        {40, "ReadModWrite", expect::effect,
         "the cluster's RAM word holds the new bits under the mask and its old bits elsewhere",
         [](dbu_target& t) {
             t.halted();
             t.set_word(scratch, 0x12345678u);
             Nail::ReadModWriteOptions options;
             options.old_values = 1;
             // The mask 0xFF00FF00 picks the first and third bytes. 0x12345678 keeps 0x00340078,
             // the new value brings 0xAB00CD00, and together they make 0xAB34CD78.
             const Nail::ReadModWriteResult result = t.device().ReadModWrite(
                 core0, TargetAddress(scratch_uncached, TargetAddress::kind_64), 0xAB00CD00u,
                 0xFF00FF00u, options, 1, 0, xq_sim_board::host_order);
             (void)result;
             EXPECT_EQ(t.word(scratch), 0xAB34CD78u);
         }},
        {41, "WriteRegisters", expect::effect,
         "the VP runs on with the register as written: the cluster's VP holds it",
         [](dbu_target& t) {
             t.halted();
             t.device().WriteRegistersByIndex(
                 core0, {10}, {integer_variant(std::uint64_t{0x0A0B0C0D10203040u})}, abi_n64);
             // Checked only after the resume, so the value must survive the VP leaving debug mode.
             // This relies on the program leaving $10 alone; the rows that write $12 and $13
             // depend on the same.
             t.running();
             EXPECT_EQ(t.gpr(10), 0x0A0B0C0D10203040u);
         }},
        {42, "ReadRegisters", expect::effect,
         "a register the running VP held when it was halted, as the cluster set it",
         [](dbu_target& t) {
             t.halted();
             t.running();
             // The register is changed while the VP runs and the probe has not been told, so the
             // probe has to fetch it anew at the next halt; a value kept from an earlier halt
             // would fail.
             t.cluster()->vp(0, 0).cpu().set_gpr(11, 0xFEEDFACECAFEBEEFu);
             t.halted();
             EXPECT_EQ(read_gpr(t, 11), 0xFEEDFACECAFEBEEFu);
             // One of the constants that the program loads itself, here as a check on a register
             // the row did not set.
             EXPECT_EQ(read_gpr(t, 6), 0x0123456789ABCDEFu);
         }},
        {43, "ReadContext", expect::effect,
         "the GPR context holds the VP's registers, each in the target's byte order",
         [](dbu_target& t) {
             // The program sets its constants as it starts: a reset before this row left them 0.
             t.halted();
             t.running();
             t.halted();
             const host_requests::reply r =
                 send<43>(t.device(), core0, payload().u32(0).u32(0).u32(0).u16(gpr_context_bytes));
             // Registers are 8 bytes each, so $6 takes bytes 48 to 55 and the reply must hold at
             // least 56.
             ASSERT_GE(r.bytes.size(), 7u * 8);
             EXPECT_EQ(std::vector<std::uint8_t>(r.bytes.begin() + 6 * 8, r.bytes.begin() + 7 * 8),
                       (std::vector<std::uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));
         }},
        {44, "WriteContext", expect::effect,
         "the VP runs on with the context as written (in the target's byte order): the "
         "cluster's VP holds it",
         [](dbu_target& t) {
             t.halted();
             // The context is written back whole, so it is read first and only one register in it
             // replaced; the other 38 go back with the values they had.
             host_requests::reply block =
                 send<43>(t.device(), core0, payload().u32(0).u32(0).u32(0).u16(gpr_context_bytes));
             ASSERT_EQ(block.bytes.size(), gpr_context_bytes);
             const std::uint8_t r12[8] = {0x12, 0x12, 0x34, 0x34, 0x56, 0x56, 0x78, 0x78};
             // $12 starts at byte 96. The bytes are laid down most significant first, which makes
             // the register 0x1212343456567878.
             std::copy(std::begin(r12), std::end(r12), block.bytes.begin() + 12 * 8);
             send<44>(t.device(), core0,
                      payload().u32(0).u32(0).u32(0).u16(gpr_context_bytes).bytes(block.bytes));
             t.running();
             EXPECT_EQ(t.gpr(12), 0x1212343456567878u);
         }},
        {45, "ReadChannel", expect::effect,
         "the bytes the program put on the cluster's FDC, once the probe polls the channels",
         [](dbu_target& t) {
             t.halted();
             set_setting(t, "max fdc channels", 4);
             // The transmit registers lie 8 bytes apart, so this one is channel 1's. The low byte
             // goes first: 0x64636261 is read as 0x61, 0x62, 0x63, 0x64, which is "abcd".
             t.cluster()->fdc().write(xq_testing::fdc_register::transmit0 + 8 * 1, 4, 0x64636261u);
             std::string got;
             // The word may arrive late or in pieces, so each pass asks only for the bytes still
             // missing; that also keeps a read within the 4-byte buffer.
             for (int i = 0; i < 100 && got.size() < 4; ++i) {
                 std::uint8_t bytes[4] = {};
                 const std::uint32_t n = t.device().ReadChannel(
                     core0, 1, static_cast<std::uint32_t>(4 - got.size()), bytes, 100000, nullptr);
                 got.append(reinterpret_cast<char*>(bytes), n);
             }
             EXPECT_EQ(got, "abcd");
             set_setting(t, "max fdc channels", 0);
         }},
        {46, "WriteChannel", expect::effect,
         "the program finds the bytes on the cluster's FDC, once the probe polls the channels",
         [](dbu_target& t) {
             t.halted();
             set_setting(t, "max fdc channels", 4);
             const std::uint8_t bytes[4] = {'w', 'x', 'y', 'z'};
             // A result of 4 says that the probe took the bytes, not that the cluster has them,
             // hence the wait on the FDC that follows.
             EXPECT_EQ(t.device().WriteChannel(core0, 1, 4, bytes, 2000000, nullptr), 4u);
             bool arrived = false;
             for (int i = 0; i < 200 && !arrived; ++i) {
                 // The receive side has a word as soon as the empty bit is clear. 200 tries with
                 // 10 ms between them allow about two seconds.
                 arrived = (t.cluster()->fdc().read(xq_testing::fdc_register::status, 4) &
                            xq_testing::fdc_register::rx_empty) == 0;
                 if (!arrived) {
                     std::this_thread::sleep_for(std::chrono::milliseconds(10));
                 }
             }
             ASSERT_TRUE(arrived) << "no word reached the cluster's FDC";
             // The first byte sent lands in the lowest byte: 'w' is 0x77 and 'z' is 0x7A, so the
             // word reads 0x7A797877.
             EXPECT_EQ(t.cluster()->fdc().read(xq_testing::fdc_register::receive, 4), 0x7A797877u);
             set_setting(t, "max fdc channels", 0);
         }},
        {47, "ChannelStatus", expect::effect,
         "a channel the program wrote to has data once the probe polled it",
         [](dbu_target& t) {
             t.halted();
             set_setting(t, "max fdc channels", 4);
             t.cluster()->fdc().write(xq_testing::fdc_register::transmit0 + 8 * 2, 4, 0x01020304u);
             std::uint32_t available = 0;
             for (int i = 0; i < 200 && available == 0; ++i) {
                 // The reply's first word is the number of bytes waiting on channel 2. It stays 0
                 // until the probe has polled the FDC, so the question is repeated with a pause in
                 // between.
                 available = send<47>(t.device(), core0, payload().u32(2)).u32(0);
                 if (available == 0) {
                     std::this_thread::sleep_for(std::chrono::milliseconds(10));
                 }
             }
             EXPECT_EQ(available, 4u);
             std::uint8_t drained[4] = {};
             // Takes the four bytes out again, so that they do not wait on the channel for a later
             // row.
             t.device().ReadChannel(core0, 2, 4, drained, 2000000, nullptr);
             set_setting(t, "max fdc channels", 0);
         }},
        {48, "ReadSystemConfig", expect::effect, "one SoC: the chain holds one cluster",
         [](dbu_target& t) { EXPECT_EQ(send<48>(t.device(), core0).u32(0), 1u); }},
        {49, "ReadSocConfig", expect::effect,
         "the SoC's chain IDCODE is the cluster's, and it has one core",
         [](dbu_target& t) {
             const host_requests::reply r = send<49>(t.device(), core0);
             // The reply is exactly two words: the IDCODE at byte 0 and the number of cores at
             // byte 4.
             EXPECT_EQ(r.bytes.size(), 8u);
             EXPECT_EQ(r.u32(0), t.idcode());
             EXPECT_EQ(r.u32(4), 1u);
         }},
        {50, "ReadCoreConfig", expect::effect,
         "the core's target byte order is the cluster's: big-endian; its data travels "
         "little-endian",
         [](dbu_target& t) {
             const host_requests::reply r = send<50>(t.device(), core0);
             ASSERT_GE(r.bytes.size(), 17u);
             EXPECT_EQ(r.bytes[16], 0x1E);
         }},
        {51, "CacheOperation", expect::effect,
         "a cached write written back by the cache operation reaches the cluster's RAM",
         [](dbu_target& t) {
             t.halted();
             // Clearing the RAM first means that the final value can only have come from the write
             // below.
             t.set_word(scratch, 0, 8);
             // 0xFFFFFFFF80080000 is the same RAM through cached ckseg0, so the data may sit in
             // the data cache until it is written back. word() reads the RAM itself and would not
             // see it there.
             write_words(t, 0xFFFFFFFF80000000u + scratch, {0xC0FFEE00u, 0x00C0FFEEu});
             // Write back and invalidate the data line.
             t.device().CacheOperation(core0, 0xFFFFFFFF80000000u + scratch, 64, 0x15, 1, 0);
             EXPECT_EQ(t.word(scratch, 8), 0xC0FFEE0000C0FFEEu);
         }},
        {52, "GetTcs", expect::error,
         "category 2, code 9 \"No MT ASE on this core\": a VP has no thread contexts",
         [](dbu_target& t) {
             expect_error([&] { t.device().GetTCs(core0); }, 2, 9, "No MT ASE on this core");
         }},
        {53, "GetTcStatus", expect::error,
         "category 2, code 9 \"No MT ASE on this core\": a VP has no thread contexts",
         [](dbu_target& t) {
             expect_error([&] { t.device().GetTCStatus(core0); }, 2, 9, "No MT ASE on this core");
         }},
        {54, "ReadTlb", expect::effect, "the entry the VP's TLB holds",
         [](dbu_target& t) {
             t.halted();
             write_tlb_entry(t, 6, 0x40002000u, 0x123);
             // The comparison is with the entry in the VP's TLB, not with the values passed to the
             // write, so this row tests the read alone; the WriteTlb row checks the written
             // values.
             const Nail::TlbEntry read = t.device().ReadTLB(core0, 6, 0);
             const mips64::tlb_entry held = t.cluster()->vp(0, 0).cpu().cp0().tlb(6);
             EXPECT_EQ(read.entryhi, held.entry_hi);
             EXPECT_EQ(read.entrylo0, held.entry_lo0);
             EXPECT_EQ(read.entrylo1, held.entry_lo1);
         }},
        {55, "WriteTlb", expect::effect, "the VP's TLB holds the entry written",
         [](dbu_target& t) {
             t.halted();
             // Index and address differ from those in the ReadTlb row. With 4 KB pages a pair
             // covers 8 KB, so the entries at 0x40000000 and 0x40002000 do not overlap; MIPS does
             // not allow two entries to match one address.
             write_tlb_entry(t, 3, 0x40000000u, 0x100);
             const mips64::tlb_entry held = t.cluster()->vp(0, 0).cpu().cp0().tlb(3);
             // The low eight bits of EntryHi hold the address space identifier, which this row
             // does not check, so they are masked off.
             EXPECT_EQ(held.entry_hi & ~std::uint64_t{0xFF}, 0x40000000u);
             EXPECT_EQ(held.entry_lo0, (std::uint64_t{0x100} << 6) | 0x17);
             EXPECT_EQ(held.entry_lo1, (std::uint64_t{0x101} << 6) | 0x17);
         }},
        {56, "BindTc", expect::error,
         "category 2, code 9 \"No MT ASE on this core\": a VP has no thread contexts",
         [](dbu_target& t) {
             t.halted();
             expect_error([&] { t.device().BindTC(core0, 0, 0xFFFFFFFF80001000u); }, 2, 9,
                          "No MT ASE on this core");
         }},
        {71, "ResetEventHistory", expect::effect,
         "after a reset was seen, the history is cleared: the next inquiry reports no reset",
         [](dbu_target& t) {
             t.halted();
             t.device().Reset(core0, Nail::ResetType::hard_halt, false);
             // The wait lets the probe see the reset before the history is cleared. Cleared too
             // early, the history could record the reset afterwards and the inquiry would report
             // it.
             t.xq().wait_stopped();
             t.device().ResetEventHistory(core0);
             EXPECT_FALSE(t.xq().state().reset_occurred);
         }},
        {80, "ConfigureTrace", expect::error,
         "category 2, code 1 \"This tap does not supported FPGA dmxseg write.\"",
         [](dbu_target& t) {
             expect_error([&] { t.device().ConfigureTrace(core0, 0, 0, 0, 0, 0, ""); }, 2, 1,
                          "This tap does not supported FPGA dmxseg write.");
         }},
        {81, "PollTrace", expect::effect, "no trace is under way: status and count are zero",
         [](dbu_target& t) {
             const host_requests::reply r = send<81>(t.device(), core0);
             // Comparing whole vectors checks the length as well: exactly 12 bytes, all zero.
             EXPECT_EQ(r.bytes, std::vector<std::uint8_t>(12, 0));
         }},
        {82, "TraceCount", expect::error,
         "category 2, code 9 \"Command available only on Quillbox34XXX\"",
         [](dbu_target& t) {
             expect_error([&] { t.device().TraceCount(core0, 0); }, 2, 9,
                          "Command available only on Quillbox34XXX");
         }},
        {90, "CreateTeam", expect::effect,
         "the team is listed with the core; a suspend of the team halts the cluster's VP",
         [](dbu_target& t) {
             t.halted();
             t.running();
             const std::uint32_t team = t.device().CreateTeam({core0});
             const Nail::TeamMap teams = t.device().ListTeams();
             EXPECT_EQ(teams.count(team), 1u);
             t.device().Suspend({core0});
             t.xq().wait_stopped();
             EXPECT_TRUE(t.vp_in_debug_mode());
             // The team is removed so that later rows do not find the core in a team left over
             // from this one.
             t.device().DeleteTeam(team);
         }},
        {93, "ReadCache", expect::effect,
         "the tags of a data-cache set as the VP's caches hold them",
         [](dbu_target& t) {
             t.halted();
             // The arithmetic assumes 64-byte lines and 256 sets: 0x80000 / 64 is 8192, and 8192 %
             // 256 gives set 0.
             const std::uint32_t set = static_cast<std::uint32_t>((scratch / 64) % 256);
             // One doubleword for each of the four ways, prefilled with a pattern so that a tag
             // the probe did not fill in stands out.
             std::vector<std::uint64_t> tags(4, 0x5A5A5A5A5A5A5A5Au);
             Nail::CacheFlags flags;
             flags.tag_only = 1;
             t.device().ReadCache(core0, 1, set * 64, 1, 4, flags, tags.data(),
                                  static_cast<std::uint32_t>(tags.size() * 8));
             const locked_cluster c = t.cluster();
             cache_arrays* caches = c->vp(0, 0).cpu().caches();
             ASSERT_NE(caches, nullptr);
             for (std::uint32_t way = 0; way < 4; ++way) {
                 EXPECT_EQ(tags[way] & 0xFFFFFFFFu,
                           caches->tag(cache_kind::data, way, set).value_or(0xEEEEEEEEu))
                     << "way " << way;
             }
         }},
        {94, "WriteCache", expect::effect, "the VP's data cache holds the tags written",
         [](dbu_target& t) {
             t.halted();
             const std::uint64_t line = scratch + 0x1000;
             // The line is at 0x81000: 0x81000 / 64 is 8256, and 8256 % 256 gives set 64, away
             // from the set that the ReadCache row looks at.
             const std::uint32_t set = static_cast<std::uint32_t>((line / 64) % 256);
             // Four ways of a tag and eight doublewords each: way 0 a valid line of the physical
             // address, the others invalid.
             std::vector<std::uint64_t> values(4 * 9, 0);
             // The tag keeps the address from bit 12 upwards and has bit 9 set to mark the line
             // valid, so 0x81000 becomes 0x81200.
             values[0] = (line & 0xFFFFF000u) | (1u << 9);
             for (std::uint32_t i = 0; i < 8; ++i) {
                 values[1 + i] = 0xCAC4E00000000000u + i;
             }
             // The buffer is 4 ways of 9 doublewords, 288 bytes in all. The ways follow one
             // another, so way 1 begins at values[9].
             t.device().WriteCache(core0, 1, set * 64, 1, 4, 1, 2, 0, 8, 0, values.data(),
                                   static_cast<std::uint32_t>(values.size() * 8));
             const locked_cluster c = t.cluster();
             cache_arrays* caches = c->vp(0, 0).cpu().caches();
             ASSERT_NE(caches, nullptr);
             EXPECT_EQ(caches->tag(cache_kind::data, 0, set).value_or(0) & 0xFFFFF000u,
                       line & 0xFFFFF000u);
             // The fallback of 1 makes a missing tag fail here, where a fallback of 0 would pass
             // for the zero tag that was written.
             EXPECT_EQ(caches->tag(cache_kind::data, 1, set).value_or(1), 0u);
         }},
        {95, "ReadModWriteRegisters", expect::effect,
         "the VP runs on with the register's masked bits changed: the cluster's VP holds it",
         [](dbu_target& t) {
             t.halted();
             t.device().WriteRegistersByIndex(
                 core0, {13}, {integer_variant(std::uint64_t{0x1111111111111111u})}, abi_n64);
             Nail::ReadModWriteOptions options;
             // The mask covers the upper half only, so 0x1111111111111111 becomes
             // 0xAAAAAAAA11111111. The lower half shows that bits outside the mask are kept.
             t.device().ReadModWriteRegistersByIndex(core0, {13}, 0xAAAAAAAA00000000u,
                                                     0xFFFFFFFF00000000u, options, abi_n64);
             t.running();
             EXPECT_EQ(t.gpr(13), 0xAAAAAAAA11111111u);
         }},
        {96, "FlashDeviceConfigure", expect::error,
         "category 2, code 9 \"command not supported\": a MIPS64 core has no flash devices, and "
         "none is listed afterwards",
         [](dbu_target& t) {
             tsl::flash_device_record device;
             device.name = "nor";
             device.address = 0xFFFFFFFFBC000000u;
             device.size = 0x10000;
             expect_error([&] { t.device().FlashDeviceConfigure(core0, device, ""); }, 2, 9,
                          "command not supported");
             // The list is asked for as well, since a refused command could still have left its
             // record behind.
             EXPECT_TRUE(t.device().FlashDeviceList(core0).empty());
         }},
        {97, "FlashDeviceList", expect::effect, "a MIPS64 core has no flash devices: none listed",
         [](dbu_target& t) { EXPECT_TRUE(t.device().FlashDeviceList(core0).empty()); }},
        {98, "FlashDeviceSettings", expect::error,
         "category 2, code 3 \"Flash device not found\": no device of that name",
         [](dbu_target& t) {
             expect_error([&] { t.device().FlashDeviceSettings(core0, "nor"); }, 2, 3,
                          "Flash device not found\n");
         }},
        {99, "FlashDeviceRemove", expect::error,
         "category 2, code 3 \"Flash device not found\": no device of that name",
         [](dbu_target& t) {
             expect_error([&] { t.device().FlashDeviceRemove(core0, "nor"); }, 2, 3,
                          "Flash device not found\n");
             EXPECT_TRUE(t.device().FlashDeviceList(core0).empty());
         }},
        {100, "FlashDeviceCommand", expect::error,
         "category 2, code 9 \"command not supported\": a MIPS64 core has no flash devices, and "
         "no memory changes",
         [](dbu_target& t) {
             t.halted();
             // The same RAM word that the command's address 0xFFFFFFFF80080000 leads to, so an
             // effect on it would show in the snapshot.
             t.set_word(scratch, 0x1234567812345678u, 8);
             const auto before = t.snapshot();
             expect_error(
                 [&] { t.device().FlashDeviceCommand(core0, 1, 0xFFFFFFFF80000000u + scratch, 8); },
                 2, 9, "command not supported");
             EXPECT_TRUE(t.snapshot() == before);
         }},
    };
}

const std::vector<row>& rows() {
    // Built once, on first use, and shared from then on: the test cases and the coverage check
    // below read the same table, so a row cannot count as present without also being run as a
    // case.
    static const std::vector<row> table = host_requests::with_probe_level_rows<dbu_target>(
        host_requests::command_list_rows<dbu_target>(), own_rows());
    return table;
}

class XqSimDbuEffectTableTest : public effect_table::table_suite<dbu_target> {
public:
    // GoogleTest calls this once before the suite's first test, not once per row, which is why
    // rows have to cope with the state that others leave.
    static void SetUpTestSuite() {
        // Checked before start(), because making a dbu_target needs both the 64-bit counting
        // program and XQ-sim.
        if (xq_sim_board::available64()) {
            start();
        } else {
            unavailable("XQ-sim or the 64-bit board programs are not built here");
        }
    }
};

XQ_EFFECT_TABLE_CASES(Commands, XqSimDbuEffectTableTest, rows());

// A plain TEST outside the fixture: it only compares the list of served commands with the table,
// so it needs no cluster or session. A newly served command without a row is caught here.
TEST(XqSimDbuEffectTable, EveryCommandHasARow) {
    effect_table::expect_every_command_has_a_row(host_requests::served_probe_commands(), rows(),
                                                 "DBU");
}

} // namespace
