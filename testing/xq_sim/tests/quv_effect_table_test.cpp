// Every host command XQ-sim serves, against the Jov core of a Quv system: the protocol client
// drives the real XQ-sim, which autodetects a Korva debug port of this test's own process over
// the socket TAP that names a Quv core in its plug-and-play register, so each row reads the
// command's effect back from the Quv system's model itself (its code words, its data words, its
// register banks, its run state) or checks the exact error the host gets. Code words 4 to 7 add
// 1 to DP3 and code word 8 is a breakpoint; past them the Jov runs on.

#include "targets/register_descriptor_tables.h"
#include "testing/jtag_chain/korva_port_model.h"
#include "testing/jtag_chain/quv_system_model.h"
#include "testing/xq_sim/effect_table.h"
#include "testing/xq_sim/host_requests.h"
#include "testing/xq_sim/probe_level_rows.h"
#include "testing/xq_sim/tests/korva_session_support.h"
#include "testing/xq_sim/tests/served_port_session.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using effect_table::expect;
using host_requests::expect_error;
using host_requests::memory_list_entry;
using host_requests::payload;
using host_requests::send;
using korva_session_support::served_port_session;
using words = std::vector<std::uint32_t>;
using xq_testing::korva_port_model;
using xq_testing::quv_system_model;

const Nail::TargetSelector core_target(0, 0);
// Passed with every register command in this file, by index and by context, so both ways of access
// use the same register numbering.
constexpr std::uint32_t jov_abi = 12;
// The port's data words, where the Jov's data memory starts; memory types of the code and data.
constexpr std::uint32_t data_memory = 0x00010000u;
// Address 0x10200, well past the two words the port is given at 0x10000 and 0x10004, so rows can
// overwrite it without touching those.
constexpr std::uint32_t scratch = data_memory + 0x200;
// Code memory is addressed in bytes, 12 to a code word of three 32-bit words, so code word 30
// starts at address 360.
constexpr std::uint32_t code_type = 0;
constexpr std::uint32_t data_type = 8;

// The first register of the Jov table with the descriptor kind and offset.
std::uint32_t register_of_kind(std::int32_t kind, std::int64_t offset) {
    // The result is the register's own index, which the by-index commands take, not its place in
    // the table. When several entries match, the first one wins.
    for (const registers::descriptor& d : jov_register_descriptors) {
        if (static_cast<std::int32_t>(d.unit) == kind &&
            d.address.value == static_cast<std::uint64_t>(offset)) {
            return d.idx;
        }
    }
    // A fatal assertion cannot be used in a function that returns a value, so the failure is only
    // recorded. The caller carries on with register 0 in a test that has already failed.
    ADD_FAILURE() << "no Jov register of kind " << kind;
    return 0;
}
// The PC (bank C, word 32).
std::uint32_t pc_register() {
    return register_of_kind(16, 32);
}

// The port and its Quv system: the Jov at code word 4.
std::shared_ptr<korva_port_model> quv_port() {
    // Two data words are preset. The Quv system is a separate object that must be attached before
    // its PC and code words can be set.
    auto port = std::make_shared<korva_port_model>(xq_testing::parse_korva_port_description(
        "korva,pnp=3,corestatus=3,mem=0x10000:0x11111111,mem=0x10004:0x22222222"));
    port->quv_system = std::make_shared<quv_system_model>(3);
    port->quv_system->set_pc(4);
    // From code word 4 the Jov counts DP3 up four times and then meets the breakpoint. A row that
    // needs it to keep running must therefore start it past code word 8.
    for (std::uint32_t n = 4; n < 8; ++n) {
        port->quv_system->set_code(n, {0xA1, 3, 1});
    }
    port->quv_system->set_code(8, {0xFFFFFFE6u, 0xFFFFFFFFu, 0xFFFFFFFFu});
    return port;
}

// The port with its Quv system served on a loopback port, and XQ-sim debugging the Jov.
class quv_target : public served_port_session {
public:
    // Each target gets a port and Quv system of its own, so what one changes in its model does not
    // reach another.
    quv_target() : served_port_session(quv_port()) {}

    Nail::TargetSelector target() const { return core_target; }

    // Access to the Quv system that holds the chain's lock for as long as this object lives. As a
    // temporary, as in system()->pc(), it lasts to the end of the full statement; as a named
    // variable, to the end of its block. Make no host request while one is alive: the served port
    // needs the same lock to answer, so the request would wait on its own caller.
    struct locked_system {
        std::unique_lock<std::recursive_mutex> lock;
        korva_port_model* port;
        quv_system_model* operator->() const noexcept { return port->quv_system.get(); }
    };
    // Braced initialisers are evaluated in order, so the lock is taken before the port is handed
    // out. The members of locked_system must keep this order.
    locked_system system() { return {lock_chain(), port_.get()}; }
    std::uint32_t word(std::uint32_t address) {
        // The named object keeps the lock until the word has been copied into the return value.
        const locked_system s = system();
        return s.port->word(address);
    }
    void set_word(std::uint32_t address, std::uint32_t value) {
        // Changes the model directly, without XQ-sim, so a host read that follows must fetch the
        // value through the port to match it.
        const locked_system s = system();
        s.port->set_word(address, value);
    }
    // The lock is freed on return, which lets callers alternate this with host requests in a loop.
    bool running() { return system()->running(); }
    std::uint64_t port_scans() {
        const locked_system s = system();
        return s.port->port_scans();
    }
    std::uint32_t idcode() const { return port_->port_config().idcode; }
    // Takes no lock and returns a reference, so a row can keep it across a scan request.
    const xq_testing::korva_port_config& port_config() const { return port_->port_config(); }

    // What a row compares before and after a command that must change nothing. Halt the Jov first,
    // since the PC of a running one moves by itself.
    struct state {
        bool running;
        std::uint32_t pc;
        std::uint32_t scratch_word;
        bool operator==(const state& o) const {
            return running == o.running && pc == o.pc && scratch_word == o.scratch_word;
        }
    };
    state snapshot() {
        // One hold of the lock covers all three reads, so no other user of the lock gets in
        // between them.
        const locked_system s = system();
        return {s->running(), s->pc(), s.port->word(scratch)};
    }

    // XQ-sim halts the Jov (if it runs) and the system shows it stopped.
    void halted() {
        // A low state byte of 0 means running, and only then is a suspend sent. Any other value
        // counts as stopped, including the 19 of a disabled core, so the check below asks the
        // system itself.
        if ((device().InquiryTarget(core_target, 0).state & 0xFFu) == 0) {
            device().Suspend({core_target});
        }
        // A fatal assertion leaves only this helper. The row that called it goes on, with the
        // failure recorded.
        ASSERT_FALSE(running()) << "XQ-sim reports the Jov stopped; the system does not";
    }
    // XQ-sim lets the Jov run from past the program, and the system shows it running.
    void running_on() {
        // The Jov is stopped first because its PC is about to be written.
        halted();
        // Code word 100 lies past the breakpoint at code word 8. Resumed from 4, the Jov would
        // stop again after four code words.
        write_reg(pc_register(), 100);
        device().Resume({core_target}, 0);
        // The system need not show the resume as soon as the command returns. Up to 50 inquiries
        // are made, and the lock is free during each so that XQ-sim can reach the port.
        for (int i = 0; i < 50 && !running(); ++i) {
            device().InquiryTarget(core_target, 0);
        }
        ASSERT_TRUE(running()) << "the Jov did not run after the resume";
    }

    std::uint32_t read_reg(std::uint32_t id) {
        // at(0) throws if the reply holds no value, so an empty answer cannot pass for a register
        // that reads 0.
        return static_cast<std::uint32_t>(
            device().ReadRegistersByIndex(core_target, {id}, jov_abi).at(0).to_uint64());
    }
    void write_reg(std::uint32_t id, std::uint32_t value) {
        device().WriteRegistersByIndex(core_target, {id}, {integer_variant(value)}, jov_abi);
    }
    words read_typed(std::uint32_t type, std::uint32_t address, std::uint32_t count) {
        // The filler makes words that the read did not deliver stand out in a failed comparison.
        words out(count, 0xEEEEEEEEu);
        std::uint32_t done = 0;
        // Address is in bytes, while count and done are in elements of 4 bytes: three words from
        // address 360 cover code word 30 and give a done of 3.
        device().ReadMemory(core_target, type, TargetAddress(address, 0), 4, count, out.data(),
                            done, std::nullopt, nullptr, std::nullopt);
        EXPECT_EQ(done, count);
        return out;
    }
    words read_data_words(std::uint32_t address, std::uint32_t count) {
        return read_typed(data_type, address, count);
    }
    void write_typed(std::uint32_t type, std::uint32_t address, const words& values) {
        std::uint32_t done = 0;
        // The length is the number of 4-byte values, and done must come back equal to it. A short
        // write fails the row even if the words checked later happen to match.
        device().WriteMemory(core_target, type, TargetAddress(address, 0), 4,
                             static_cast<std::uint32_t>(values.size()), values.data(), done,
                             std::nullopt, nullptr, std::nullopt);
        EXPECT_EQ(done, values.size());
    }
};

using row = effect_table::row<quv_target>;

// Register context 0 of the Jov: 143 registers of 4 bytes (rounded to the client's layout).
constexpr std::uint32_t context_bytes = 560;

std::vector<integer_variant> read_context(quv_target& t) {
    std::vector<integer_variant> values;
    t.device().ReadRegister(core_target, 0, context_bytes, values, jov_abi);
    return values;
}

// Where the context holds the PC: the one slot that follows two PCs the system is given.
int pc_slot_of_context(quv_target& t) {
    // One PC value could equal some other register by chance, so two are tried: the slot must read
    // 0x51 first and 0x73 after. The Jov must be stopped beforehand, and its PC is left at 0x73.
    t.system()->set_pc(0x51);
    const std::vector<integer_variant> first = read_context(t);
    t.system()->set_pc(0x73);
    const std::vector<integer_variant> second = read_context(t);
    int slot = -1;
    // Stops at the shorter of the two replies, so contexts of unequal length are not read past
    // their end.
    for (std::size_t i = 0; i < first.size() && i < second.size(); ++i) {
        if (first[i].to_uint64() == 0x51 && second[i].to_uint64() == 0x73) {
            // A second match fails the test without ending the search, and the later slot is then
            // returned.
            EXPECT_EQ(slot, -1) << "two slots follow the PC";
            slot = static_cast<int>(i);
        }
    }
    // Still -1 when no slot followed the PC, so callers must check before using it as an index.
    return slot;
}

// The kind's own rows, after the shared ones.
std::vector<row> own_rows() {
    using namespace host_requests::port_rows;
    const auto refused = host_requests::not_supported_row<quv_target>;
    // Joins the groups into one table. The shared groups are slotted in among the rows written out
    // here, whose command numbers rise from 13 to 95.
    return host_requests::rows_of<quv_target>({
        {reset_probe<quv_target>("the Jov")},
        {autodetect<quv_target>("the Jov", "its data words are reached", scratch)},
        {probe_tdd<quv_target>("the port's")},
        {load_tdd<quv_target>("its data words are reached", scratch)},
        {polling_off<quv_target>()},
        {
            {13, "EnableCore", expect::effect,
             "a disabled core is stood in for by a placeholder that reports debugging disabled and "
             "leaves the Jov alone; enabled again, a suspend stops it",
             [](quv_target& t) {
                 // The Jov has to be running, or neither check would prove anything: that
                 // disabling leaves it alone, and that the later suspend is what stops it.
                 t.running_on();
                 t.device().EnableCore(core_target, 0);
                 // The low 32 bits are compared here, not just the low byte that the run-state
                 // checks use.
                 EXPECT_EQ(t.device().InquiryTarget(core_target, 0).state & 0xFFFFFFFFu, 19u);
                 EXPECT_TRUE(t.running());
                 t.device().EnableCore(core_target, 1);
                 t.device().Suspend({core_target});
                 EXPECT_FALSE(t.running());
             }},
            {16, "JtagScan", expect::effect,
             "the scan reaches the chain: the port's IDCODE register shifts out its IDCODE; the "
             "Jov still runs when resumed after it",
             [](quv_target& t) {
                 const auto& config = t.port_config();
                 // The instruction and its length come from the port's own configuration, as does
                 // the IDCODE expected back.
                 EXPECT_EQ(host_requests::scanned_data_register(t.device(), config.ir_length,
                                                                config.idcode_instruction),
                           t.idcode());
                 // The raw scan used the port's instruction register outside XQ-sim's debug
                 // commands. A halt, a PC write and a resume show that those commands still get
                 // through.
                 t.halted();
                 t.write_reg(pc_register(), 100);
                 t.device().Resume({core_target}, 0);
                 for (int i = 0; i < 50 && !t.running(); ++i) {
                     t.device().InquiryTarget(core_target, 0);
                 }
                 EXPECT_TRUE(t.running());
             }},
            {32, "ResetHardHalt", expect::effect,
             "the system resets the Jov: stopped at code word 0",
             [](quv_target& t) {
                 // Starts the Jov from code word 100, so being stopped at code word 0 can only
                 // come from the reset.
                 t.running_on();
                 std::uint32_t resets = 0;
                 {
                     // The count is read in a block of its own so that the lock is freed before
                     // the reset is requested. Held any longer, it would keep the served port from
                     // answering.
                     const auto s = t.system();
                     resets = s->resets();
                 }
                 t.device().Reset(core_target, Nail::ResetType::hard_halt, true);
                 const auto s = t.system();
                 // Only an increase is required, so a reset command that resets the Jov more than
                 // once also passes.
                 EXPECT_GT(s->resets(), resets);
                 EXPECT_FALSE(s->running());
                 EXPECT_EQ(s->pc(), 0u);
             }},
            {33, "Suspend", expect::effect, "the Jov stops",
             [](quv_target& t) {
                 t.running_on();
                 // Sent directly and not through halted(), which skips the suspend when XQ-sim
                 // already reports a stop.
                 t.device().Suspend({core_target});
                 EXPECT_FALSE(t.running());
             }},
            {34, "Resume", expect::effect, "the Jov runs", [](quv_target& t) { t.running_on(); }},
            {35, "Inquiry", expect::effect, "a stopped Jov's PC is the system's PC",
             [](quv_target& t) {
                 t.halted();
                 // Asked first: the system holds the chain's lock to the end of the statement,
                 // and the served port waits on that lock to answer the inquiry.
                 const std::uint64_t reported = t.device().InquiryTarget(core_target, 0).pc;
                 EXPECT_EQ(reported, t.system()->pc());
             }},
            {36, "ReadMemory", expect::effect, "the code word and data words the system holds",
             [](quv_target& t) {
                 t.halted();
                 {
                     // The block frees the lock before the host read below.
                     const auto s = t.system();
                     s->set_code(30, {0x30303030u, 0x31313131u, 0x32323232u});
                 }
                 // The host sees the three words of a code word in the reverse of the system's
                 // order: 0x30303030, stored first, is read last.
                 EXPECT_EQ(t.read_typed(code_type, 12 * 30, 3),
                           (words{0x32323232u, 0x31313131u, 0x30303030u}));
                 t.set_word(scratch, 0xA1B2C3D4u);
                 EXPECT_EQ(t.read_typed(data_type, scratch, 1), (words{0xA1B2C3D4u}));
             }},
            {37, "WriteMemory", expect::effect, "the system holds the code word and data written",
             [](quv_target& t) {
                 t.halted();
                 t.write_typed(code_type, 12 * 31, {0xA, 0xB, 0xC});
                 // The same reversal on a write: 0xA, sent to the lowest address, becomes the last
                 // word of code word 31.
                 EXPECT_EQ(t.system()->code(31), (quv_system_model::code_word{0xC, 0xB, 0xA}));
                 t.write_typed(data_type, scratch, {0x0F1E2D3Cu});
                 EXPECT_EQ(t.word(scratch), 0x0F1E2D3Cu);
             }},
        },
        no_memory_lists<quv_target>("the Jov", scratch),
        {
            {40, "ReadModWrite", expect::effect,
             "the data word holds the new bits under the mask and its old bits elsewhere",
             [](quv_target& t) {
                 t.halted();
                 t.set_word(scratch, 0x12345678u);
                 Nail::ReadModWriteOptions options;
                 t.device().ReadModWrite(core_target, TargetAddress(scratch, 0), 0xAB00CD00u,
                                         0xFF00FF00u, options, 1, data_type, std::nullopt);
                 // Under the mask 0xFF00FF00 the old 0x12345678 keeps 0x00340078, and the new bits
                 // 0xAB00CD00 complete it to 0xAB34CD78.
                 EXPECT_EQ(t.word(scratch), 0xAB34CD78u);
             }},
            {41, "WriteRegisters", expect::effect, "the system's PC is the value written",
             [](quv_target& t) {
                 t.halted();
                 t.write_reg(pc_register(), 21);
                 EXPECT_EQ(t.system()->pc(), 21u);
             }},
            {42, "ReadRegisters", expect::effect, "the PC the system holds",
             [](quv_target& t) {
                 t.halted();
                 // Set in the model after the halt, so XQ-sim has to read the register from the
                 // system; a PC it kept from the halt would not match.
                 t.system()->set_pc(23);
                 EXPECT_EQ(t.read_reg(pc_register()), 23u);
             }},
            {43, "ReadContext", expect::effect, "the register context holds the system's PC",
             [](quv_target& t) {
                 t.halted();
                 EXPECT_GE(pc_slot_of_context(t), 0);
             }},
            {44, "WriteContext", expect::effect,
             "the system's PC is the one the written context holds",
             [](quv_target& t) {
                 t.halted();
                 const int slot = pc_slot_of_context(t);
                 // Must be fatal: -1 converted to an unsigned index would reach far outside the
                 // vector.
                 ASSERT_GE(slot, 0);
                 // Read afresh so that every other slot is written back with its current value and
                 // only the PC changes, from the 0x73 left by the slot search to 0x2A.
                 std::vector<integer_variant> values = read_context(t);
                 values[static_cast<std::size_t>(slot)] = integer_variant(std::uint32_t{0x2A});
                 t.device().WriteRegister(core_target, 0, context_bytes, values, jov_abi);
                 EXPECT_EQ(t.system()->pc(), 0x2Au);
             }},
        },
        channels_and_config<quv_target>("the Jov's"),
        {
            refused(51, "CacheOperation", "category 2, code 9 \"command not supported\": no caches",
                    [](quv_target& t) { t.device().CacheOperation(core_target, 0, 64, 1, 1, 0); }),
        },
        no_thread_contexts_or_tlb<quv_target>("no thread contexts"),
        {
            refused(63, "DclSetupCommandList",
                    "category 2, code 9 \"command not supported\": no command lists",
                    [](quv_target& t) {
                        t.device().DclSetupCommandList(core_target, {0, 0});
                    }),
            refused(64, "DclRunNow",
                    "category 2, code 9 \"command not supported\": no command lists",
                    [](quv_target& t) { t.device().DclRunNow(core_target, {0}, {0}); }),
            refused(65, "DclRemoveCommandList",
                    "category 2, code 9 \"command not supported\": no command lists",
                    [](quv_target& t) { t.device().DclRemoveCommandList(core_target, 1); }),
            refused(66, "DclAttachCommandList",
                    "category 2, code 9 \"command not supported\": no command lists",
                    [](quv_target& t) { t.device().DclAttachCommandList(core_target, 1, 1); }),
            refused(67, "DclDetachCommandList",
                    "category 2, code 9 \"command not supported\": no command lists",
                    [](quv_target& t) { t.device().DclDetachCommandList(core_target, 1, 1); }),
            refused(68, "DclSetupTimedEvent",
                    "category 2, code 9 \"command not supported\": no command lists",
                    [](quv_target& t) { t.device().DclSetupTimedEvent(core_target, 100, 1); }),
            refused(69, "DclRemoveEvent",
                    "category 2, code 9 \"command not supported\": no command lists",
                    [](quv_target& t) { t.device().DclRemoveEvent(core_target, 1); }),
            {70, "DclFlushAll", expect::no_op,
             "a core without command lists has none to flush: the Jov stays as it was",
             [](quv_target& t) {
                 // Stopped first, or the PC could differ between the two snapshots without the
                 // command having done anything.
                 t.halted();
                 const auto before = t.snapshot();
                 t.device().DclFlushAll(core_target);
                 EXPECT_TRUE(t.snapshot() == before);
             }},
        },
        {reset_event_history<quv_target>()},
        no_trace<quv_target>("no trace"),
        {
            {90, "CreateTeam", expect::effect,
             "the team is listed with the core; a suspend of the member stops the Jov",
             [](quv_target& t) {
                 t.running_on();
                 const std::uint32_t team = t.device().CreateTeam({core_target});
                 EXPECT_EQ(t.device().ListTeams().count(team), 1u);
                 // Names the core, not the team, so this shows that a member can still be
                 // suspended on its own.
                 t.device().Suspend({core_target});
                 EXPECT_FALSE(t.running());
                 // The checks above are non-fatal, so the team is deleted even when one of them
                 // fails.
                 t.device().DeleteTeam(team);
             }},
        },
        no_cache_arrays<quv_target>("no cache arrays", "no cache arrays"),
        {
            {95, "ReadModWriteRegisters", expect::effect,
             "the system's PC holds the new bits under the mask and its old bits elsewhere",
             [](quv_target& t) {
                 t.halted();
                 t.system()->set_pc(0x31);
                 Nail::ReadModWriteOptions options;
                 t.device().ReadModWriteRegistersByIndex(core_target, {pc_register()}, 0x40, 0xF0,
                                                         options, jov_abi);
                 // The mask 0xF0 keeps the low digit of 0x31, and 0x40 supplies the high one,
                 // giving 0x41.
                 EXPECT_EQ(t.system()->pc(), 0x41u);
             }},
        },
        no_flash_devices<quv_target>("the Jov", scratch),
    });
}

const std::vector<row>& rows() {
    // Built on the first call and kept, so the generated cases and the completeness test read the
    // same table whichever asks first, and the returned reference stays valid.
    static const std::vector<row> table =
        host_requests::with_probe_level_rows<quv_target>(own_rows());
    return table;
}

using QuvEffectTableTest = korva_session_support::chain_table_suite<quv_target>;
XQ_EFFECT_TABLE_CASES(Commands, QuvEffectTableTest, rows());

// Drives no port: it checks the list of served commands against the table, so a newly served
// command needs a row here as well.
TEST(QuvEffectTable, EveryCommandHasARow) {
    effect_table::expect_every_command_has_a_row(host_requests::served_probe_commands(), rows(),
                                                 "Quv");
}

} // namespace
