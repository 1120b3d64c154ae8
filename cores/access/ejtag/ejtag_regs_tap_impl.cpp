/*
 * Reaches a MIPS core's EJTAG registers by shifting instruction and data scans through a JTAG TAP.
 * Register calls go through scan helpers that first drop kept_look_, the last combined CONTROL and
 * ADDRESS capture, since another scan may leave it stale. Processor accesses are served with scans
 * batched into one list: an ALL scan, or DATA then CONTROL, answers the access, and a look at
 * CONTROL and ADDRESS shows the next. FASTDATA transfers carry blocks, tuning their looking scans
 * from chunk to chunk and collecting misplaced download words for take_fastdata_repairs. Trace
 * registers have a small value cache of their own.
 */
#include "cores/access/ejtag/ejtag_regs_tap_impl.h"

#include "cores/access/target_comms.h"
#include "cores/framework/log_numbers.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "jtag/tap/tap.h"
#include "targets/abi.h"
#include "targets/mips_register_naming.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// The base class's destructor is defined here, so a program that uses another implementation of
// ejtag_regs still has to link this one.
ejtag_regs::~ejtag_regs() = default;

namespace {

// The instructions the look and serve lists select, as one-word IR values.
const std::uint32_t all_instruction = ejtag_instruction::all;
// These are objects with static lifetime because a list_scan entry holds the address of its
// instruction word, and that address is read when the list is shifted, after the helper that
// appended the entry has returned.
const std::uint32_t control_instruction = ejtag_instruction::control;
const std::uint32_t address_instruction = ejtag_instruction::address;
// Shifted into CONTROL by a poll.
const std::uint32_t neutral_control_word_value = neutral_control_word;

// Scan lists and ir_at give the instruction length themselves; ir_dr_scan is called without it.
constexpr unsigned ir_bits = 5;

// TCBCONTROLB fields.
constexpr std::uint32_t tcb_write_enable = 0x80000000u;
// Bit 20 is set to write the selected TCB register through TCBDATA and cleared to read it.
constexpr std::uint32_t tcb_write_direction = 0x00100000u;
// The register number sits in bits 21 to 25, so number 4 becomes 0x00800000, the select bit found
// in tcb_select_trace_word.
constexpr unsigned tcb_register_shift = 21;
constexpr std::uint32_t tcb_register_mask = 0x1Fu;
constexpr std::uint32_t tcb_keep_for_read = 0xFC0FFFFFu;  // register select and direction cleared
constexpr std::uint32_t tcb_keep_for_write = 0xFC1FFFFFu; // register select cleared
// Register select of the trace word, with write enable.
constexpr std::uint32_t tcb_select_trace_word = 0x80800000u;

// These bits are ORed into CONTROL writes. Bit 31 is Rocc, which the core clears when a zero is
// written, so writing a one leaves it as it was; bits 15 and 14 keep the probe enabled.
constexpr std::uint32_t tap_rocc_kept = 0x8000C000u;
constexpr std::uint32_t tap_probe_bits_kept = 0x0000C000u;
// Supplies the upper twelve bits that a 20-bit ADDRESS scan does not carry: a captured 0x00200
// stands for 0xFF200200.
constexpr std::uint32_t dmseg_address_base = 0xFF200000u;
constexpr std::uint32_t twenty_bit_mask = 0xFFFFFu;

// A printf-style format whose argument is the number of words not yet transferred.
const char* const timed_out_message = "Timed out with %d words remaining\n";

std::uint32_t index_of(const char* name) {
    return targets::mips::register_index(targets::abi::o32, name);
}

// The register-table indexes the trace operations take.
struct trace_indexes {
    std::uint32_t ejtag_spare0 = index_of("ejtag_spare0");
    std::uint32_t ejtag_tcbdata = index_of("ejtag_tcbdata");
    std::uint32_t ejtag_tcbconfig = index_of("ejtag_tcbconfig");
    std::uint32_t ejtag_tcbtw = index_of("ejtag_tcbtw");
};

// The table is built on the first call rather than at program start, so the name lookups do not
// depend on the order in which other files' static objects are initialised.
const trace_indexes& indexes() {
    static const trace_indexes table;
    return table;
}

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
std::uint64_t join(std::uint32_t low, std::uint32_t high) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

} // namespace

// A null settings pointer selects the object's own default_settings_. A pointer passed in is kept
// as it is and read again on later calls, so its target has to outlive this object.
ejtag_regs_tap_impl::ejtag_regs_tap_impl(std::shared_ptr<tap> jtag, unsigned base_tap,
                                         const core_part* settings)
    : tap_(std::move(jtag)), base_tap_(base_tap), default_settings_(default_settings().core),
      settings_(settings ? settings : &default_settings_) {}

ejtag_regs_tap_impl::~ejtag_regs_tap_impl() = default;

// At 10 MHz the shift gives 9, the limit is 42 and the result 43 polls; at 100 MHz the shift gives
// 95, the limit is held at 1 and the result is 2. Callers subtract one from the result, so it must
// not fall to zero.
unsigned ejtag_regs_tap_impl::fast_poll_limit(std::uint32_t clock_hz) noexcept {
    // One poll fewer per 2^20 Hz of clock; never fewer than two polls (a limit of at least one)
    // however fast the clock.
    const long limit = 51L - static_cast<long>(clock_hz >> 20);
    return static_cast<unsigned>(std::max(1L, limit)) + 1;
}

void ejtag_regs_tap_impl::ir_dr(std::uint32_t thread, std::uint32_t instruction, unsigned bits,
                                const std::uint32_t* in, std::uint32_t* out) {
    // Dropped before the scan rather than after it, so that the old look is gone even if the scan
    // throws.
    kept_look_.reset();
    tap_->ir_dr_scan(position(thread), instruction, bits, in, out);
}

// The value returned is what the register held before this scan's own word was written, since a
// data scan captures first and updates last.
std::uint32_t ejtag_regs_tap_impl::ir_dr32(std::uint32_t thread, std::uint32_t instruction,
                                           std::uint32_t in) {
    std::uint32_t out = 0;
    ir_dr(thread, instruction, 32, &in, &out);
    return out;
}

std::uint64_t ejtag_regs_tap_impl::ir_dr64(std::uint32_t thread, std::uint32_t instruction,
                                           std::uint32_t low, std::uint32_t high) {
    const std::uint32_t in[2] = {low, high};
    std::uint32_t out[2] = {0, 0};
    ir_dr(thread, instruction, 64, in, out);
    return join(out[0], out[1]);
}

// Takes a chain position instead of a thread, so that set_halt_after_reset_all can reach TAPs by
// number. The instruction stays selected for the dr calls that follow.
void ejtag_regs_tap_impl::ir_at(unsigned chain_position, std::uint32_t instruction) {
    kept_look_.reset();
    tap_->scan_sequence(chain_position, scan_kind::ir_scan, ir_bits, 1, &instruction, nullptr,
                        true);
}

// Scans whatever register the last instruction scan selected, so callers select it first and let
// no other instruction scan come between. A quantity above one repeats the register scan, with the
// results stored one after another.
void ejtag_regs_tap_impl::dr(std::uint32_t thread, unsigned bits, unsigned quantity,
                             const std::uint32_t* in, std::uint32_t* out) {
    kept_look_.reset();
    tap_->scan_sequence(position(thread), scan_kind::dr_scan, bits, quantity, in, out, true);
}

// The entries hold pointers into the caller's variables. Those must stay in place until this
// returns, after which the captured words can be read.
void ejtag_regs_tap_impl::scan_list(std::uint32_t thread, const std::vector<list_scan>& scans) {
    kept_look_.reset();
    tap_->scan_list(position(thread), scans);
}

void ejtag_regs_tap_impl::assert_reset(std::uint32_t kind, bool assert) {
    const int unit = static_cast<int>(base_tap_);
    log_message(unit, no_core, 5, "assert_reset", "\n");
    // A reset changes the core's state without passing through the scan helpers, so the kept look
    // has to be dropped here.
    kept_look_.reset();
    comms_reset::apply(*tap_, kind, assert, unit, no_core);
}

// The power state comes from a probe signal, not a scan, so the thread serves the log line alone
// and the kept look stays valid.
bool ejtag_regs_tap_impl::is_powered(std::uint32_t thread) {
    log_message(static_cast<int>(position(thread)), no_core, 6, "is_powered", "\n");
    return tap_->get_sideband(sideband::target_power);
}

void ejtag_regs_tap_impl::assert_dint(std::uint32_t thread, bool assert) {
    log_message(static_cast<int>(position(thread)), no_core, 5, "assert_dint", "\n");
    // The debug interrupt can bring the core into debug mode, after which CONTROL would no longer
    // match a look taken earlier.
    kept_look_.reset();
    tap_->set_sideband(sideband::debug_interrupt, assert);
}

bool ejtag_regs_tap_impl::set_halt_after_reset(std::uint32_t thread, bool on) {
    log_message(static_cast<int>(position(thread)), no_core, 5, "set_halt_after_reset", "\n");
    // Selecting the instruction is the whole operation; no data scan follows it.
    ir_at(position(thread), on ? ejtag_instruction::ejtagboot : ejtag_instruction::normalboot);
    return true;
}

bool ejtag_regs_tap_impl::set_halt_after_reset_all(std::uint32_t thread, bool on) {
    log_message(static_cast<int>(position(thread)), no_core, 5, "set_halt_after_reset_all", "\n");
    const unsigned taps = tap_count();
    // Goes over all chain positions from 0, not just those from base_tap_ on; the thread argument
    // is used for logging alone.
    for (unsigned at = 0; at < taps; ++at) {
        ir_at(at, on ? ejtag_instruction::ejtagboot : ejtag_instruction::normalboot);
    }
    return true;
}

std::uint32_t ejtag_regs_tap_impl::read_impcode(std::uint32_t thread) {
    log_message(static_cast<int>(position(thread)), no_core, 5, "read_impcode", "\n");
    return ir_dr32(thread, ejtag_instruction::impcode, 0);
}

std::uint32_t ejtag_regs_tap_impl::read_idcode(std::uint32_t thread) {
    log_message(static_cast<int>(position(thread)), no_core, 5, "read_idcode", "\n");
    return ir_dr32(thread, ejtag_instruction::idcode, 0);
}

// Reading CONTROL also writes it, so the neutral word is shifted in to leave the pending access
// alone. On a high-latency TAP a second scan in the same list costs little compared with another
// wait, which is why ADDRESS is fetched along with it.
std::uint32_t ejtag_regs_tap_impl::read_ecr(std::uint32_t thread) {
    if (!tap_->high_latency()) {
        return ir_dr32(thread, ejtag_instruction::control, neutral_control_word);
    }
    // ADDRESS goes in the same wait: a look at the core that a scan_all right after this read
    // takes instead of scanning again.
    std::vector<list_scan> scans;
    // The scan entries point into this local's words, so it is filled by the scan and copied to
    // kept_look_ afterwards.
    kept_look look;
    look.thread = thread;
    // ADDRESS as wide as the engine's own looks scan it.
    look.wide = looks_wide_;
    if (look.wide) {
        append_look(scans, look.words, false);
    } else {
        append_poll(scans, neutral_control_word_value, look.words, false);
    }
    // scan_list clears kept_look_, so the new look can be stored only after this call.
    scan_list(thread, scans);
    // Records the TAP's count as it stands after this scan. takes_kept_look compares it later,
    // which also catches scans that another user of the same TAP made without touching this
    // object's kept_look_.
    look.round_trips = tap_->round_trips();
    kept_look_ = look;
    return look.words[0];
}

std::uint32_t ejtag_regs_tap_impl::read_address(std::uint32_t thread) {
    // With 20-bit addressing the register is scanned at its real length and the fixed upper bits
    // are put back, so callers get a full 32-bit debug segment address either way.
    if (settings_->mips.use_20bit_addr) {
        const std::uint32_t in = 0;
        std::uint32_t out = 0;
        ir_dr(thread, ejtag_instruction::address, 20, &in, &out);
        return (out & twenty_bit_mask) | dmseg_address_base;
    }
    return ir_dr32(thread, ejtag_instruction::address, 0);
}

// On entry control is the word to shift in; on return it is the captured CONTROL. data comes back
// as passed unless a store is pending, in which case it holds the stored value.
void ejtag_regs_tap_impl::scan_all(std::uint32_t thread, std::uint32_t& control,
                                   std::uint32_t& data, std::uint32_t& address) {
    // A look rather than an ALL scan: its update writes no DATA, so a store arriving between
    // the capture and the update keeps its value.
    std::uint32_t words[3] = {};
    // A kept look can stand in only for a neutral word. Any other control value has an effect on
    // the core and must really be shifted. A wide look is refused here too, because this call
    // works with 32-bit addresses.
    if (control == neutral_control_word && takes_kept_look(thread, false)) {
        // Nothing has been scanned since the CONTROL read's look, which shifted in the same
        // neutral word: the core shows the same as it would to a look now, the look having
        // come a moment earlier.
        take_kept_look(words);
    } else {
        std::vector<list_scan> scans;
        append_poll(scans, control, words, false);
        scan_list(thread, scans);
    }
    give_capture(capture_of_poll(thread, words, data), control, data, address);
}

void ejtag_regs_tap_impl::give_capture(const ejtag_all_capture& seen, std::uint32_t& control,
                                       std::uint32_t& data, std::uint32_t& address) {
    control = seen.control;
    data = seen.data;
    address = seen.address;
}

// control is taken by reference and its address goes into the list, so it must outlive the scan; a
// temporary would dangle. The captures land in words[0] for CONTROL and words[1] for ADDRESS,
// while words[2] is left as the caller set it. Pass control_selected when the list already ends
// with CONTROL selected, which saves an instruction scan.
void ejtag_regs_tap_impl::append_poll(std::vector<list_scan>& scans, const std::uint32_t& control,
                                      std::uint32_t (&words)[3], bool control_selected) const {
    if (!control_selected) {
        scans.push_back({scan_kind::ir_scan, ir_bits, &control_instruction, nullptr});
    }
    scans.push_back({scan_kind::dr_scan, 32, &control, &words[0]});
    scans.push_back({scan_kind::ir_scan, ir_bits, &address_instruction, nullptr});
    scans.push_back(
        {scan_kind::dr_scan, settings_->mips.use_20bit_addr ? 20u : 32u, nullptr, &words[1]});
}

// Turns a narrow look into a capture. The narrow poll leaves words[2] at zero, and the cast to 32
// bits drops the upper address half that look_from adds. Without a pending store the caller's data
// is passed through unchanged.
ejtag_all_capture ejtag_regs_tap_impl::capture_of_poll(std::uint32_t thread,
                                                       const std::uint32_t (&words)[3],
                                                       std::uint32_t data) {
    const ejtag_access_look look = look_from(words, settings_->mips.use_20bit_addr);
    ejtag_all_capture seen{look.control, data, static_cast<std::uint32_t>(look.address)};
    constexpr std::uint32_t pending_store = ejtag_control_bits::pracc | ejtag_control_bits::prnw;
    // Both bits are needed: PrAcc says that an access is waiting and PrnW that it is a write. A
    // fetch has PrAcc set and PrnW clear, so it costs no extra DATA scan.
    if ((look.control & pending_store) == pending_store) {
        // The capture showed the store: DATA holds its value, and a DATA scan may follow.
        seen.data = read_data(thread);
    }
    return seen;
}

// The capture comes with an update that shifts zeros into DATA, so a value meant for the core must
// be written after this call, not before.
std::uint32_t ejtag_regs_tap_impl::read_data(std::uint32_t thread) {
    return ir_dr32(thread, ejtag_instruction::data, 0);
}

std::uint32_t ejtag_regs_tap_impl::read_control(std::uint32_t, unsigned chain_position) {
    // This goes to the TAP directly, since the position is given by the caller and the thread is
    // ignored, so it has to drop the kept look itself.
    kept_look_.reset();
    std::uint32_t in = neutral_control_word;
    std::uint32_t out = 0;
    tap_->ir_dr_scan(chain_position, ejtag_instruction::control, 32, &in, &out);
    return out;
}

// With value 0 the word written is 0x8000C000, which leaves Rocc alone; with allow_rocc_clear it
// is 0x0000C000, whose clear bit 31 acknowledges the reset. A caller that sets allow_rocc_clear
// but still has bit 31 in value does not clear it.
void ejtag_regs_tap_impl::write_ecr(std::uint32_t thread, std::uint32_t value,
                                    bool allow_rocc_clear) {
    ir_dr32(thread, ejtag_instruction::control,
            value | (allow_rocc_clear ? tap_probe_bits_kept : tap_rocc_kept));
}

// Puts the write and the look after it into one list, so both cost a single wait. A DATA scan
// follows on its own if the look shows a store; otherwise seen.data is 0.
void ejtag_regs_tap_impl::write_ecr_and_scan_all(std::uint32_t thread, std::uint32_t value,
                                                 bool allow_rocc_clear, ejtag_all_capture& seen) {
    const std::uint32_t written = value | (allow_rocc_clear ? tap_probe_bits_kept : tap_rocc_kept);
    std::uint32_t words[3] = {};
    std::vector<list_scan> list = {{scan_kind::ir_scan, ir_bits, &control_instruction, nullptr},
                                   {scan_kind::dr_scan, 32, &written, nullptr}};
    // CONTROL is still selected from the write just above, so the poll starts directly with its
    // data scan.
    append_poll(list, neutral_control_word_value, words, true);
    scan_list(thread, list);
    seen = capture_of_poll(thread, words, 0);
}

// DATA alone does not finish an access; the core goes on once a CONTROL write clears PrAcc. For a
// fetch or load the value therefore has to be in place before that write.
void ejtag_regs_tap_impl::write_data(std::uint32_t thread, std::uint32_t value) {
    ir_dr32(thread, ejtag_instruction::data, value);
}

void ejtag_regs_tap_impl::write_address(std::uint32_t thread, std::uint32_t value) {
    ir_dr32(thread, ejtag_instruction::address, value);
}

// One 96-bit scan carries CONTROL in the lowest word, then DATA, then ADDRESS. The captures are
// thrown away, so use write_all_and_read where the core's next access matters.
void ejtag_regs_tap_impl::write_all(std::uint32_t thread, std::uint32_t control,
                                    std::uint32_t data) {
    const std::uint32_t in[3] = {control, data, 0};
    std::uint32_t out[3] = {0, 0, 0};
    ir_dr(thread, ejtag_instruction::all, 96, in, out);
}

// The arguments are copied into the scan words first and overwritten with the look's result at the
// end. If the next access is not a store, data comes back as the value that was sent.
void ejtag_regs_tap_impl::write_all_and_read(std::uint32_t thread, std::uint32_t& control,
                                             std::uint32_t& data, std::uint32_t& address) {
    // The ALL scan serves the access seen; the look after it writes no DATA.
    const std::uint32_t in[3] = {control, data, 0};
    std::uint32_t words[3] = {};
    std::vector<list_scan> list = {{scan_kind::ir_scan, ir_bits, &all_instruction, nullptr},
                                   {scan_kind::dr_scan, 96, in, nullptr}};
    append_poll(list, neutral_control_word_value, words, false);
    scan_list(thread, list);
    give_capture(capture_of_poll(thread, words, data), control, data, address);
}

// Completes one access and then clears the next in a single list: ALL, look, ALL, look. The four
// results go into captures by the fetch_and_clear_scan indexes. An ALL capture shows the state
// before that scan's own update, while the look after it shows what the update led to.
bool ejtag_regs_tap_impl::complete_fetch_and_clear(
    std::uint32_t thread, std::uint32_t control, std::uint32_t data, std::uint32_t blind_data,
    std::array<ejtag_all_capture, fetch_and_clear_scan::count>& captures) {
    namespace scan = fetch_and_clear_scan;
    // The completion and the clear are ALL scans whose DATA writes follow a capture; the looks
    // after them write no DATA, so a store arriving meanwhile keeps its value.
    const std::uint32_t clear = ejtag_control_bits::served(control | ejtag_control_bits::rocc);
    const std::uint32_t completing_in[3] = {control, data, 0};
    const std::uint32_t clearing_in[3] = {clear, blind_data, 0};
    std::uint32_t completing_out[3] = {};
    std::uint32_t clearing_out[3] = {};
    std::uint32_t after_completing[3] = {};
    std::uint32_t after_clearing[3] = {};
    std::vector<list_scan> list = {{scan_kind::ir_scan, ir_bits, &all_instruction, nullptr},
                                   {scan_kind::dr_scan, 96, completing_in, completing_out}};
    append_poll(list, neutral_control_word_value, after_completing, false);
    list.push_back({scan_kind::ir_scan, ir_bits, &all_instruction, nullptr});
    list.push_back({scan_kind::dr_scan, 96, clearing_in, clearing_out});
    append_poll(list, neutral_control_word_value, after_clearing, false);
    scan_list(thread, list);
    // These are the states the two ALL scans found on arrival, so the completing entry describes
    // the access being completed and not the one that follows.
    captures[scan::completing] = {completing_out[0], completing_out[1], completing_out[2]};
    captures[scan::clearing] = {clearing_out[0], clearing_out[1], clearing_out[2]};
    // A store the first look showed is still pending at the clear's capture, which took its
    // value (the access is the same where the addresses are).
    const ejtag_access_look first = look_from(after_completing, settings_->mips.use_20bit_addr);
    // The first look has no DATA of its own. Its entry borrows the word that the clearing scan
    // captured, because a store pending at the look is still waiting when that scan begins.
    captures[scan::after_completing] = {first.control, clearing_out[1],
                                        static_cast<std::uint32_t>(first.address)};
    // If the last look shows a store, this adds one more DATA scan after the list, and with it a
    // second wait.
    captures[scan::after_clearing] = capture_of_poll(thread, after_clearing, blind_data);
    return true;
}

// Answers a run of accesses with one queued ALL scan per data word and a closing look. For three
// data words captures ends up with four entries: 0 to 2 are what the ALL scans found, and 3 is the
// look after them.
bool ejtag_regs_tap_impl::serve_accesses_queued(std::uint32_t thread, std::uint32_t acknowledge,
                                                const std::vector<std::uint32_t>& data,
                                                std::vector<ejtag_all_capture>& captures) {
    const std::size_t scans = data.size() + 1;
    // A false return means that nothing was scanned and captures was left as it was, so the caller
    // can serve the accesses one at a time instead.
    if (data.empty() || scans > queued_scans_limit()) {
        return false;
    }
    constexpr std::size_t words = 3;
    const std::uint32_t clear = ejtag_control_bits::served(acknowledge | ejtag_control_bits::rocc);
    std::vector<std::uint32_t> in(scans * words, 0);
    std::vector<std::uint32_t> out(scans * words, 0);
    for (std::size_t scan = 0; scan < data.size(); ++scan) {
        in[scan * words] = clear;
        in[scan * words + 1] = data[scan];
    }
    // Each ALL scan serves the access its capture shows; the look after them writes no DATA, so
    // a store arriving meanwhile keeps its value.
    std::vector<list_scan> list;
    // One instruction scan, data.size() ALL scans and the look's four scans make data.size() + 5,
    // which is scans + 4.
    list.reserve(scans + 4);
    list.push_back({scan_kind::ir_scan, ir_bits, &all_instruction, nullptr});
    for (std::size_t scan = 0; scan < data.size(); ++scan) {
        // The addresses stay valid because in and out were given their full size above and are not
        // resized before the list has run.
        list.push_back({scan_kind::dr_scan, 96, &in[scan * words], &out[scan * words]});
    }
    std::uint32_t look[3] = {};
    append_poll(list, neutral_control_word_value, look, false);
    scan_list(thread, list);
    captures.resize(scans);
    for (std::size_t scan = 0; scan < data.size(); ++scan) {
        captures[scan] = {out[scan * words], out[scan * words + 1], out[scan * words + 2]};
    }
    // The last entry reports the last data word sent, unless the look shows a store, whose value
    // then takes its place.
    captures.back() = capture_of_poll(thread, look, data.back());
    return true;
}

unsigned ejtag_regs_tap_impl::queued_scans_limit() const {
    return transfer_limit();
}

// Two CONTROL scans under one instruction: the first writes the caller's word, the second shifts
// the neutral word and captures the outcome. Unlike write_ecr this ORs in no bits, so the caller's
// word must carry Rocc and the probe bits itself.
std::uint32_t ejtag_regs_tap_impl::write_ecr_and_read(std::uint32_t thread,
                                                      std::uint32_t& control) {
    ir_at(position(thread), ejtag_instruction::control);
    const std::uint32_t in[2] = {control, neutral_control_word};
    std::uint32_t out[2] = {0, 0};
    dr(thread, 32, 2, in, out);
    // out[0] is CONTROL as it was before the write and is dropped; out[1] is the state after it.
    control = out[1];
    return control;
}

namespace {

const std::uint32_t data_instruction = ejtag_instruction::data;

} // namespace

// Holds because serve_access_64 puts the data, the completion and the next look into one scan
// list.
bool ejtag_regs_tap_impl::serves_accesses_in_one_wait() const {
    return true;
}

// The wide counterpart of append_poll: ADDRESS is scanned at 64 bits and fills words[1] and
// words[2], or at 20 bits and fills words[1] alone. CONTROL gets the neutral word, so a look
// completes nothing.
void ejtag_regs_tap_impl::append_look(std::vector<list_scan>& scans, std::uint32_t (&words)[3],
                                      bool control_selected) const {
    const bool twenty_bits = settings_->mips.use_20bit_addr;
    if (!control_selected) {
        scans.push_back({scan_kind::ir_scan, ir_bits, &control_instruction, nullptr});
    }
    scans.push_back({scan_kind::dr_scan, 32, &neutral_control_word_value, &words[0]});
    scans.push_back({scan_kind::ir_scan, ir_bits, &address_instruction, nullptr});
    // ADDRESS ignores what is shifted in: zeros, as read_address_64 shifts.
    scans.push_back({scan_kind::dr_scan, twenty_bits ? 20u : 64u, nullptr, &words[1]});
}

// With 20-bit addressing a captured 0x00200 becomes 0xFFFFFFFFFF200200, the sign-extended debug
// segment address. For a narrow 32-bit poll words[2] is zero, so the upper half of the result
// means nothing and callers cast it away.
ejtag_access_look ejtag_regs_tap_impl::look_from(const std::uint32_t (&words)[3],
                                                 bool twenty_bits) {
    ejtag_access_look look;
    look.control = words[0];
    look.address = twenty_bits
                       ? join((words[1] & twenty_bit_mask) | dmseg_address_base, 0xFFFFFFFFu)
                       : join(words[1], words[2]);
    return look;
}

bool ejtag_regs_tap_impl::look_at_access_64(std::uint32_t thread, ejtag_access_look& look) {
    // Stays set from the first call on, so that later read_ecr calls take their look at 64 bits. A
    // narrow look kept before that first call is refused below and the core is scanned again; from
    // the next read_ecr on, the kept look can be used.
    looks_wide_ = true;
    std::uint32_t words[3] = {};
    if (takes_kept_look(thread, true)) {
        take_kept_look(words);
    } else {
        std::vector<list_scan> scans;
        append_look(scans, words, false);
        scan_list(thread, scans);
    }
    look = look_from(words, settings_->mips.use_20bit_addr);
    return true;
}

// A kept look counts only for the same thread, at the same address width, and while the TAP's
// round-trip count has not moved since it was taken.
bool ejtag_regs_tap_impl::takes_kept_look(std::uint32_t thread, bool wide) const {
    return kept_look_ && kept_look_->thread == thread && kept_look_->wide == wide &&
           kept_look_->round_trips == tap_->round_trips();
}

// Requires a kept look, so call takes_kept_look first. It is handed out once: a second request
// must see the core afresh, or a caller polling for a change would keep getting the same answer.
void ejtag_regs_tap_impl::take_kept_look(std::uint32_t (&words)[3]) {
    std::copy(std::begin(kept_look_->words), std::end(kept_look_->words), words);
    kept_look_.reset();
}

// Serves one access and looks for the next in a single list of at most seven scans. DATA comes
// before CONTROL because the completion lets the core run on: a load must find its value in place,
// and a store's value must be captured before the core moves on.
bool ejtag_regs_tap_impl::serve_access_64(std::uint32_t thread, const std::uint64_t* data_in,
                                          std::uint64_t* data_out, std::uint32_t acknowledge,
                                          ejtag_access_look& look) {
    std::vector<list_scan> scans;
    const std::uint32_t data_words[2] = {
        data_in != nullptr ? static_cast<std::uint32_t>(*data_in) : 0u,
        data_in != nullptr ? static_cast<std::uint32_t>(*data_in >> 32) : 0u};
    std::uint32_t captured_data[2] = {};
    // With neither pointer given the DATA scans are left out and the list begins with the
    // completion. With data_out alone, zeros are shifted in while the stored value comes out.
    if (data_in != nullptr || data_out != nullptr) {
        scans.push_back({scan_kind::ir_scan, ir_bits, &data_instruction, nullptr});
        scans.push_back(
            {scan_kind::dr_scan, 64, data_words, data_out != nullptr ? captured_data : nullptr});
    }
    // Rocc is written as one here, so serving an access cannot acknowledge a reset by accident.
    const std::uint32_t completion = acknowledge | tap_rocc_kept;
    scans.push_back({scan_kind::ir_scan, ir_bits, &control_instruction, nullptr});
    scans.push_back({scan_kind::dr_scan, 32, &completion, nullptr});
    std::uint32_t words[3] = {};
    append_look(scans, words, true);
    scan_list(thread, scans);
    // This is DATA as it stood before the completion, so it belongs to the access just served,
    // whereas look describes the one after it.
    if (data_out != nullptr) {
        *data_out = join(captured_data[0], captured_data[1]);
    }
    look = look_from(words, settings_->mips.use_20bit_addr);
    return true;
}

bool ejtag_regs_tap_impl::serve_accesses_queued_64(std::uint32_t thread, std::uint32_t acknowledge,
                                                   const std::vector<std::uint64_t>& data,
                                                   std::vector<ejtag_access_look>& looks,
                                                   std::vector<std::uint64_t>& stored,
                                                   ejtag_access_look& after) {
    // One DR scan an access and two for the look.
    const std::size_t count = data.size();
    // With a limit of 16 at most 14 accesses fit, and a limit of 1 or 2 takes none. False means
    // that nothing was scanned and the outputs are untouched.
    if (count == 0 || count + 2 > std::size_t{transfer_limit()}) {
        return false;
    }
    // One ALL scan an access: it captures CONTROL, DATA and ADDRESS (whole, whatever the
    // address setting) together and writes DATA, then CONTROL, as the three scans would, in
    // fewer bits than them.
    return serve_accesses_all_64(thread, acknowledge | tap_rocc_kept, data, looks, stored, after);
}

// Expects a nonzero count and a completion word that already has the kept bits in it, both of
// which serve_accesses_queued_64 sees to. looks[k] and stored[k] describe the access that data[k]
// answered, and after shows the core once all of them are served.
bool ejtag_regs_tap_impl::serve_accesses_all_64(std::uint32_t thread, std::uint32_t completion,
                                                const std::vector<std::uint64_t>& data,
                                                std::vector<ejtag_access_look>& looks,
                                                std::vector<std::uint64_t>& stored,
                                                ejtag_access_look& after) {
    // CONTROL in bits 0-31, DATA in 32-95, ADDRESS in 96-159.
    constexpr unsigned all_bits = 32 + 64 + 64;
    // 160 bits take five 32-bit words: one of CONTROL, two of DATA and two of ADDRESS.
    constexpr std::size_t words = 5;
    const std::size_t count = data.size();
    std::vector<std::uint32_t> in(count * words, 0);
    std::vector<std::uint32_t> out(count * words, 0);
    std::vector<list_scan> scans;
    // ALL selected, the accesses, then the look's two IR and two DR scans.
    scans.reserve(count + 5);
    scans.push_back({scan_kind::ir_scan, ir_bits, &all_instruction, nullptr});
    for (std::size_t k = 0; k < count; ++k) {
        // Words 3 and 4 keep the zeros they were created with, since ADDRESS ignores what is
        // shifted in.
        std::uint32_t* at = &in[k * words];
        at[0] = completion;
        at[1] = static_cast<std::uint32_t>(data[k]);
        at[2] = static_cast<std::uint32_t>(data[k] >> 32);
        scans.push_back({scan_kind::dr_scan, all_bits, at, &out[k * words]});
    }
    std::uint32_t look_words[3] = {};
    append_look(scans, look_words, false);
    scan_list(thread, scans);
    looks.resize(count);
    stored.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t* at = &out[k * words];
        looks[k].control = at[0];
        // The ALL scan carries the full 64-bit address, so the 20-bit setting plays no part here,
        // unlike in the closing look.
        looks[k].address = join(at[3], at[4]);
        stored[k] = join(at[1], at[2]);
    }
    after = look_from(look_words, settings_->mips.use_20bit_addr);
    return true;
}

// All samples come from repeated scans under one instruction. Each scan starts on a new 32-bit
// word, so 33-bit samples take two words apiece and buffer must have room for that.
void ejtag_regs_tap_impl::read_pc_sample(std::uint32_t thread, std::uint32_t* buffer, unsigned bits,
                                         unsigned count) {
    ir_at(position(thread), ejtag_instruction::pcsample);
    dr(thread, bits, count, nullptr, buffer);
}

// One scan works in both directions: fill_in packs the outgoing word and the receive request, and
// take_out unpacks what the core offered in the same exchange.
void ejtag_regs_tap_impl::scan_fdc(std::uint32_t thread, std::uint32_t channel,
                                   std::uint32_t& tx_word, std::uint32_t& rx_word, bool no_tx,
                                   bool& rx_valid, bool rx_wanted, bool& tx_blocked,
                                   std::uint32_t& rx_channel) {
    log_message(static_cast<int>(position(thread)), no_core, 5, "scan_fdc", "\n");
    ir_at(position(thread), ejtag_instruction::fdc);
    std::uint32_t in[2] = {0, 0};
    fdc_register::fill_in(channel, tx_word, no_tx, rx_wanted, in);
    std::uint32_t out[2] = {0, 0};
    dr(thread, fdc_register::bits, 1, in, out);
    fdc_register::take_out(out, rx_word, rx_valid, tx_blocked, rx_channel);
}

namespace {

// The 32-bit word at data_bit of one FASTDATA scan, taken a scan word at a time (every word of
// a fast transfer passes here).
std::uint32_t fastdata_word(const std::uint32_t* scan, unsigned data_bit) {
    // For data_bit 1 the word is made of bits 1 to 31 of scan[0] and bit 0 of scan[1]; for
    // data_bit 33 the same split falls across scan[1] and scan[2].
    const unsigned at = data_bit / 32;
    const unsigned offset = data_bit % 32;
    // An aligned word is handled apart, since the shift by 32 - offset would otherwise be a shift
    // by 32, which is undefined.
    if (offset == 0) {
        return scan[at];
    }
    return (scan[at] >> offset) | (scan[at + 1] << (32 - offset));
}

void put_fastdata_word(std::uint32_t* scan, unsigned data_bit, std::uint32_t word) {
    const unsigned at = data_bit / 32;
    const unsigned offset = data_bit % 32;
    if (offset == 0) {
        scan[at] = word;
        return;
    }
    // Bits outside the word are kept. Putting 0x80000001 at bit 1 leaves bit 0 of scan[0] alone,
    // sets its bit 1, and carries the top bit into bit 0 of scan[1].
    const std::uint32_t below = (std::uint32_t{1} << offset) - 1;
    scan[at] = (scan[at] & below) | (word << offset);
    scan[at + 1] = (scan[at + 1] & ~below) | (word >> (32 - offset));
}

// SPrAcc as a FASTDATA scan captured it: the core's access was there and the scan took it.
bool fastdata_taken(const std::uint32_t* scan) {
    return scan_data::get_bit(scan, 0);
}

} // namespace

// Bit 0 goes out as zero, so a scan that meets a waiting access completes it. A scan that meets
// none has no effect, which is why the same words can be sent again. With polls at 0 it returns
// false without scanning.
bool ejtag_regs_tap_impl::fast_word(std::uint32_t thread, unsigned polls, std::uint32_t* read_word,
                                    const std::uint32_t* write_word, unsigned register_bits,
                                    unsigned data_bit) {
    std::vector<std::uint32_t> in(scan_data::word_count(register_bits), 0);
    std::vector<std::uint32_t> out(in.size(), 0);
    if (write_word) {
        put_fastdata_word(in.data(), data_bit, *write_word);
    }
    for (unsigned poll = 0; poll < polls; ++poll) {
        dr(thread, register_bits, 1, in.data(), out.data());
        if (fastdata_taken(out.data())) {
            if (read_word) {
                *read_word = fastdata_word(out.data(), data_bit);
            }
            return true;
        }
    }
    return false;
}

// Sends up to words words in one transfer and returns how many the core took, which can be fewer.
// Each word gets looks scans that only look, followed by one that completes the access. With 2
// words and 3 looks there are 8 scans, and scans 3 and 7 are the word scans.
std::uint32_t ejtag_regs_tap_impl::fast_chunk(std::uint32_t thread, std::uint32_t first,
                                              std::uint32_t words, std::uint32_t looks,
                                              std::uint32_t* read_buffer,
                                              const std::uint32_t* write_buffer,
                                              unsigned register_bits, unsigned data_bit,
                                              fast_progress& progress) {
    const std::size_t stride = scan_data::word_count(register_bits);
    const std::uint32_t per_word = looks + 1;
    const std::uint32_t scans = words * per_word;
    std::vector<std::uint32_t> in(stride * scans, 0);
    std::vector<std::uint32_t> out(in.size(), 0);
    for (std::uint32_t i = 0; i < scans; ++i) {
        std::uint32_t* scan = in.data() + i * stride;
        if (write_buffer) {
            put_fastdata_word(scan, data_bit, write_buffer[first + i / per_word]);
        }
        // SPrAcc shifted in set: the scan shows the access without completing it.
        scan_data::set_bit(scan, 0, i % per_word != looks);
    }
    dr(thread, register_bits, scans, in.data(), out.data());
    // The three results below describe this chunk alone. progress.untaken is deliberately absent:
    // a run of scans without an access can begin in one chunk and go on in the next.
    progress.late = false;
    progress.lateness = 0;
    progress.measured = false;
    // The core completes its accesses at the word scans that found them there, in scan order:
    // after a word scan that did not, each word taken lands one place (or more) early.
    std::uint32_t taken = 0;
    // Set after a word was taken in this chunk, until the core's next access shows.
    bool awaiting_access = false;
    for (std::uint32_t i = 0; i < scans; ++i) {
        const std::uint32_t* scan = out.data() + i * stride;
        const bool word_scan = i % per_word == looks;
        if (!fastdata_taken(scan)) {
            // As many scans in a row without an access as one word may poll: the core has
            // stopped.
            if (++progress.untaken >= progress.polls) {
                // Words taken earlier in the chunk are still counted in the return value, so the
                // number reported as remaining is right.
                progress.stopped = true;
                break;
            }
            // A looking scan that finds nothing is normal and is only counted; a word scan that
            // finds nothing means its word was not delivered.
            progress.late = progress.late || word_scan;
            continue;
        }
        // Suppose 3 looks and a word taken at scan 3: if scans 4 and 5 find nothing and scan 6
        // shows the access, the lateness is 2. Two looks per word would then be just enough. Waits
        // before the chunk's first taken word are not measured.
        if (awaiting_access) {
            progress.lateness = std::max(progress.lateness, progress.untaken);
            progress.measured = true;
            awaiting_access = false;
        }
        progress.untaken = 0;
        if (!word_scan) {
            continue;
        }
        const std::uint32_t at = first + taken;
        const std::uint32_t sent = first + i / per_word;
        if (read_buffer) {
            read_buffer[at] = fastdata_word(scan, data_bit);
        } else if (sent != at && write_buffer[sent] != write_buffer[at]) {
            // If word scan 0 finds no access and word scan 1 does, the core stores word 1 where
            // word 0 belongs, so at is 0 and sent is 1. The right value for place 0 is noted for
            // repair, unless the two words happen to be equal.
            repairs_.push_back({at, write_buffer[at]});
        }
        ++taken;
        awaiting_access = true;
    }
    return taken;
}

// Moves count words, exactly one of the two buffers being given. Queued mode sends chunks and
// falls back on single polled words when a chunk delivers nothing; otherwise the words go one at a
// time. On a timeout it logs the words left and returns false.
bool ejtag_regs_tap_impl::fast_transfer(const char* source, std::uint32_t thread,
                                        std::uint32_t count, std::uint32_t* read_buffer,
                                        const std::uint32_t* write_buffer, unsigned register_bits,
                                        unsigned data_bit) {
    const int unit = static_cast<int>(position(thread));
    log_message(unit, no_core, 5, source, "\n");
    // The list covers one transfer, so repairs must be collected before the next fast_read or
    // fast_write begins.
    repairs_.clear();
    // Selected once for the whole transfer: what follows are data scans, which leave the
    // instruction in place.
    ir_at(position(thread), ejtag_instruction::fastdata);
    const unsigned polls = fast_poll_limit(tap_->jtag_clock());
    const bool queued = settings_->ejtag.queued_scans;
    const std::uint32_t limit = transfer_limit();
    // Downloads go on with the chunk size that the previous one reached; uploads start at the full
    // limit.
    std::uint32_t chunk = write_buffer ? std::min(download_chunk_, limit) : limit;
    fast_progress progress;
    progress.polls = polls;
    std::uint32_t done = 0;
    // Captures by reference, so the message uses the value of done at the time of the failure.
    const auto timed_out = [&] {
        log_message(unit, no_core, 2, source, timed_out_message, static_cast<int>(count - done));
        return false;
    };
    while (done < count) {
        if (queued) {
            // An upload needs no looking scans: its words come out in the core's order however
            // late it is.
            const bool measuring = write_buffer && download_lateness_ == lateness_unknown;
            std::uint32_t looks = write_buffer ? download_lateness_ : 0;
            if (measuring) {
                // A small chunk, at least two words of it within the TAP's limit so that a new
                // access is measured.
                chunk = std::min(first_download_chunk, limit);
                // With a limit of 16 and enough polls this gives 7 looks, so a word takes 8 scans
                // and two words fill the limit. Staying below polls keeps one word's group within
                // the number of polls a single word is allowed.
                looks = std::min(polls - 1, std::max(limit / 2, 1u) - 1);
            }
            // Looking scans use up the TAP's limit too, hence the division. At least one word goes
            // out even when a group is longer than the limit, since a chunk of none would make no
            // progress.
            const std::uint32_t words =
                std::min({chunk, count - done, std::max<std::uint32_t>(1, limit / (looks + 1))});
            const std::uint32_t taken = fast_chunk(thread, done, words, looks, read_buffer,
                                                   write_buffer, register_bits, data_bit, progress);
            // Advances by the words taken, not those sent, so the next chunk starts with the first
            // place the core has not yet filled.
            done += taken;
            if (progress.stopped) {
                return timed_out();
            }
            // Doubles until it reaches the limit: with a limit of 64, a chunk of 8 grows to 16, 32
            // and 64, then stays there. Testing against half the limit keeps the doubling from
            // passing it.
            chunk = chunk > limit / 2 ? limit : 2 * chunk;
            if (write_buffer) {
                if (progress.late) {
                    // Too few looking scans somewhere: the next chunk measures again, and the
                    // words go on with at least one more than these had, so that a core late
                    // only now and then stops costing rewritten words.
                    download_lateness_ = lateness_unknown;
                    // If a chunk with 2 looks was late, later measurements give at least 3, even
                    // when they find the core quicker than that.
                    download_least_looks_ = std::min(looks + 1, polls - 1);
                } else if (measuring && progress.measured) {
                    // If no access was seen after a taken word, as in a chunk of one word, the
                    // lateness stays unknown and the next chunk measures again.
                    download_lateness_ = std::max(progress.lateness, download_least_looks_);
                }
                download_chunk_ = chunk;
            }
            // Taking nothing does not yet mean that the core has stopped, so the next word is
            // polled by itself below instead of another chunk being queued.
            if (taken != 0) {
                continue;
            }
        }
        // One word, polled until it is taken (with the polls the queued scans left it): a core
        // that takes none within the polls has stopped.
        if (!fast_word(thread, polls - progress.untaken, read_buffer ? read_buffer + done : nullptr,
                       write_buffer ? write_buffer + done : nullptr, register_bits, data_bit)) {
            return timed_out();
        }
        // The polled word was taken, which ends the run of empty scans; without the reset, the
        // next chunk would give up too early.
        progress.untaken = 0;
        ++done;
    }
    return true;
}

// Hands the list over and leaves it empty. Each entry holds an index into the caller's write
// buffer and the word that belongs there; the caller has to store those words by other means for
// the download to be complete.
std::vector<fastdata_repair> ejtag_regs_tap_impl::take_fastdata_repairs() {
    return std::exchange(repairs_, {});
}

// The 33-bit register has SPrAcc in bit 0 and the word in bits 1 to 32.
bool ejtag_regs_tap_impl::fast_read(std::uint32_t thread, std::uint32_t count,
                                    std::uint32_t* buffer) {
    return fast_transfer("fast_read", thread, count, buffer, nullptr, 33, 1);
}

bool ejtag_regs_tap_impl::fast_write(std::uint32_t thread, std::uint32_t count,
                                     const std::uint32_t* buffer) {
    return fast_transfer("fast_write", thread, count, nullptr, buffer, 33, 1);
}

// The 65-bit register has SPrAcc in bit 0, the lower half in bits 1 to 32 and the upper half in
// bits 33 to 64, so upper_half picks data bit 33 or 1.
bool ejtag_regs_tap_impl::fast_read_32_over_64(std::uint32_t thread, std::uint32_t count,
                                               bool upper_half, std::uint32_t* buffer) {
    return fast_transfer("fast_read_32_over_64", thread, count, buffer, nullptr, 65,
                         upper_half ? 33 : 1);
}

// The half that is not chosen goes out as zeros.
bool ejtag_regs_tap_impl::fast_write_32_over_64(std::uint32_t thread, std::uint32_t count,
                                                bool upper_half, const std::uint32_t* buffer) {
    return fast_transfer("fast_write_32_over_64", thread, count, nullptr, buffer, 65,
                         upper_half ? 33 : 1);
}

unsigned ejtag_regs_tap_impl::transfer_limit() const {
    // A TAP that reports no limit still moves one word per transfer.
    return std::max(1u, tap_->max_block_words());
}

// Leaves the SPrAcc handling to the probe: plain 32-bit words are passed and no polls are made
// here. A failure arrives as an exception and becomes a false return.
bool ejtag_regs_tap_impl::fast_transfer_fpga(const char* source, std::uint32_t thread,
                                             std::uint32_t count, std::uint32_t* read_buffer,
                                             const std::uint32_t* write_buffer) {
    log_message(static_cast<int>(position(thread)), no_core, 5, source, "\n");
    const int kind = read_buffer ? scan_kind::mips_fast_r : scan_kind::mips_fast_w;
    const unsigned limit = transfer_limit();
    try {
        ir_at(position(thread), ejtag_instruction::fastdata);
        std::uint32_t done = 0;
        while (done < count) {
            const unsigned words = std::min<std::uint32_t>(limit, count - done);
            // Called on the TAP directly because dr uses the ordinary data scan kind; ir_at has
            // already dropped the kept look.
            tap_->scan_sequence(position(thread), kind, 32, words,
                                write_buffer ? write_buffer + done : nullptr,
                                read_buffer ? read_buffer + done : nullptr, true);
            done += words;
        }
    } catch (const exceptions::base_exception& error) {
        log_message(static_cast<int>(position(thread)), no_core, 5, source,
                    read_buffer ? "Fast read failed with %s, Using slow transfer\n"
                                : "Fast write failed with %s, Using slow transfer\n",
                    error.what());
        // Earlier blocks may have gone through before the failure and their number is not
        // returned, so a caller that falls back has to start the transfer afresh.
        return false;
    }
    return true;
}

bool ejtag_regs_tap_impl::fast_read_fpga(std::uint32_t thread, std::uint32_t count,
                                         std::uint32_t* buffer) {
    return fast_transfer_fpga("fast_read_fpga", thread, count, buffer, nullptr);
}

bool ejtag_regs_tap_impl::fast_write_fpga(std::uint32_t thread, std::uint32_t count,
                                          const std::uint32_t* buffer) {
    return fast_transfer_fpga("fast_write_fpga", thread, count, nullptr, buffer);
}

namespace {

// The EJTAG instruction that reaches the trace register of a register-table index, or a
// bad-parameter error.
std::uint32_t trace_instruction(std::uint32_t index) {
    // The register table lists the trace registers in instruction order, so the distance from
    // ejtag_spare0 is the instruction number itself.
    const std::uint32_t first = indexes().ejtag_spare0;
    const std::uint32_t instruction = index - first;
    // The subtraction is unsigned and wraps for an index below first, hence the separate test for
    // that case.
    if (index < first || instruction < ejtag_instruction::tcbcontrola ||
        instruction > ejtag_instruction::tcbcontrole) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         "Not a trace register, index " + std::to_string(index));
    }
    return instruction;
}

} // namespace

// Scanning a trace register out also writes what is shifted in, so a read sends the last known
// value back to leave the register as it was. TCBDATA is read at 64 bits and is not cached.
std::uint64_t ejtag_regs_tap_impl::read_trace_reg(std::uint32_t thread, std::uint32_t index) {
    log_message(static_cast<int>(position(thread)), no_core, 5, "read_trace_reg", "\n");
    const std::uint32_t instruction = trace_instruction(index);
    if (instruction == ejtag_instruction::tcbdata) {
        return ir_dr64(thread, instruction, 0, 0);
    }
    const std::size_t slot = instruction - ejtag_instruction::tcbcontrola;
    const std::uint32_t value = ir_dr32(thread, instruction, cached_value_[slot]);
    if (instruction != ejtag_instruction::tcbcontrolb && !cached_valid_[slot]) {
        // The read shifted in a value never written: put back what was there.
        std::uint32_t restore = value;
        // The register is still selected, so a data scan alone puts the value back.
        dr(thread, 32, 1, &restore, nullptr);
    }
    // TCBCONTROLB takes a write only with bit 31 set. Keeping the cached copy without that bit
    // makes the word shifted in by later reads harmless, which is also why the first read needs no
    // restoring.
    cached_value_[slot] =
        instruction == ejtag_instruction::tcbcontrolb ? value & ~tcb_write_enable : value;
    cached_valid_[slot] = true;
    return value;
}

// TCBDATA takes both halves; the other registers are 32 bits wide and high is ignored.
void ejtag_regs_tap_impl::write_trace_reg(std::uint32_t thread, std::uint32_t index,
                                          std::uint32_t low, std::uint32_t high) {
    log_message(static_cast<int>(position(thread)), no_core, 5, "write_trace_reg", "\n");
    const std::uint32_t instruction = trace_instruction(index);
    if (instruction == ejtag_instruction::tcbdata) {
        ir_dr64(thread, instruction, low, high);
        return;
    }
    const std::size_t slot = instruction - ejtag_instruction::tcbcontrola;
    ir_dr32(thread, instruction, low);
    // Writing 0x80000001 to TCBCONTROLB sends the whole word but caches 0x00000001, so the next
    // read does not write it a second time.
    cached_value_[slot] =
        instruction == ejtag_instruction::tcbcontrolb ? low & ~tcb_write_enable : low;
    cached_valid_[slot] = true;
}

// Zero has the write enable bit clear, so this reads the register without changing it and without
// using the cache.
std::uint32_t ejtag_regs_tap_impl::control_b(std::uint32_t thread) {
    return ir_dr32(thread, ejtag_instruction::tcbcontrolb, 0);
}

namespace {

// The number (0 to 31) of a TCB data register, or a bad-parameter error.
std::uint32_t tcb_register_number(std::uint32_t index) {
    const std::uint32_t first = indexes().ejtag_tcbconfig;
    // An index below first is caught before the subtraction can wrap; 31 places above first is the
    // last one accepted.
    if (index < first || index - first > tcb_register_mask) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         "Not a TCB register, index " + std::to_string(index));
    }
    return index - first;
}

} // namespace

// Reaches a TCB register in two steps: its number is written into TCBCONTROLB, then TCBDATA shows
// its contents. The order is fixed, as TCBDATA refers to whichever register was selected last.
std::uint64_t ejtag_regs_tap_impl::read_tcbdata_register(std::uint32_t thread,
                                                         std::uint32_t index) {
    const std::uint32_t number = tcb_register_number(index);
    log_message(static_cast<int>(position(thread)), no_core, 5, "read_tcbdata_register", "%s\n",
                targets::mips::register_names(targets::abi::o32, index).front().c_str());
    const std::uint32_t c = control_b(thread);
    // For register 4 and a TCBCONTROLB of 0 the word is 0x80800000: write enable and the number
    // shifted to bit 21, with the direction bit clear for a read.
    ir_dr32(thread, ejtag_instruction::tcbcontrolb,
            (c & tcb_keep_for_read) | tcb_write_enable | number << tcb_register_shift);
    return ir_dr64(thread, ejtag_instruction::tcbdata, 0, 0);
}

// Selects the register with the direction bit set, sends the value through TCBDATA, and then puts
// TCBCONTROLB back. The number is checked first, so a bad index raises its error before anything
// is scanned.
void ejtag_regs_tap_impl::write_tcbdata_register(std::uint32_t thread, std::uint32_t index,
                                                 std::uint32_t low, std::uint32_t high) {
    const std::uint32_t number = tcb_register_number(index);
    log_message(static_cast<int>(position(thread)), no_core, 5, "write_tcbdata_register", "%s\n",
                targets::mips::register_names(targets::abi::o32, index).front().c_str());
    const std::uint32_t c = control_b(thread);
    ir_dr32(thread, ejtag_instruction::tcbcontrolb,
            (c & tcb_keep_for_write) | tcb_write_enable | tcb_write_direction |
                number << tcb_register_shift);
    // The trace word is the 64-bit one; for the others high is ignored.
    if (index == indexes().ejtag_tcbtw) {
        ir_dr64(thread, ejtag_instruction::tcbdata, low, high);
    } else {
        ir_dr32(thread, ejtag_instruction::tcbdata, low);
    }
    // Brings back the register select and direction found at the start. Write enable has to be
    // set, or the core would ignore this write.
    ir_dr32(thread, ejtag_instruction::tcbcontrolb, c | tcb_write_enable);
}

std::uint64_t ejtag_regs_tap_impl::read_trace_word(std::uint32_t thread) {
    const std::uint64_t value = read_tcbdata_register(thread, indexes().ejtag_tcbtw);
    // Swaps the two halves: 0x1111111122222222 comes back as 0x2222222211111111.
    return (value << 32) | (value >> 32);
}

// Fills buffer with count 64-bit trace words, so it must hold twice count 32-bit words. The halves
// are stored low word first, without the swap that read_trace_word makes.
void ejtag_regs_tap_impl::read_trace_block(std::uint32_t thread, std::uint32_t count,
                                           std::uint32_t* buffer) {
    log_message(static_cast<int>(position(thread)), no_core, 5, "read_trace_block", "\n");
    if (count == 0) {
        return;
    }
    const std::uint32_t c = control_b(thread);
    std::uint32_t select = (c & tcb_keep_for_write) | tcb_select_trace_word;
    // control_b has left TCBCONTROLB selected, so this needs no instruction scan of its own;
    // another scan placed between them would send the word elsewhere.
    dr(thread, 32, 1, &select, nullptr);
    ir_at(position(thread), ejtag_instruction::tcbdata);
    // Whole 64-bit words per transfer, so that no transfer runs past the caller's buffer.
    const std::uint64_t limit = transfer_limit();
    const std::uint32_t per_transfer =
        static_cast<std::uint32_t>(std::max<std::uint64_t>(1, limit / 2));
    // With a limit of 16, 7 trace words go out as one transfer, while 20 go through the loop as 8,
    // 8 and 4. The product is taken in 64 bits so that a large count cannot wrap.
    if (2 * static_cast<std::uint64_t>(count) < limit) {
        dr(thread, 64, count, nullptr, buffer);
        return;
    }
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t words = std::min(per_transfer, count - done);
        dr(thread, 64, words, nullptr, buffer + 2 * static_cast<std::size_t>(done));
        done += words;
    }
}

// The TAP may work on the core for this, outside the scan helpers, so the kept look cannot be
// relied on afterwards.
int ejtag_regs_tap_impl::trace_action(int action, int value) {
    kept_look_.reset();
    return tap_->trace_action(action, value);
}

int ejtag_regs_tap_impl::trace_command(int command, std::uint32_t* out) {
    kept_look_.reset();
    return tap_->trace_command(command, out);
}

integer_variant ejtag_regs_tap_impl::trace_info(unsigned item) {
    return tap_->trace_info(item);
}

// The answer is zero whatever the register, and no scan is made.
std::uint32_t ejtag_regs_tap_impl::read_drseg_reg(std::uint32_t, std::uint32_t) {
    return 0;
}

void ejtag_regs_tap_impl::write_drseg_reg(std::uint32_t, std::uint32_t, std::uint32_t) {}

// After this the next read of a 32-bit trace register other than TCBCONTROLB shifts in a zero and
// puts the captured value back with a second scan.
void ejtag_regs_tap_impl::reset_cache() {
    cached_value_.fill(0);
    cached_valid_.fill(false);
}

unsigned ejtag_regs_tap_impl::tap_count() {
    return static_cast<unsigned>(tap_->ir_lengths().size());
}

// With 20-bit addressing the upper half is filled with ones, giving the same sign-extended form as
// look_from, so addresses from both can be compared.
std::uint64_t ejtag_regs_tap_impl::read_address_64(std::uint32_t thread) {
    if (settings_->mips.use_20bit_addr) {
        return join(read_address(thread), 0xFFFFFFFFu);
    }
    return ir_dr64(thread, ejtag_instruction::address, 0, 0);
}

void ejtag_regs_tap_impl::write_address_64(std::uint32_t thread, std::uint32_t low,
                                           std::uint32_t high) {
    ir_dr64(thread, ejtag_instruction::address, low, high);
}

std::uint64_t ejtag_regs_tap_impl::read_data_64(std::uint32_t thread) {
    return ir_dr64(thread, ejtag_instruction::data, 0, 0);
}

void ejtag_regs_tap_impl::write_data_64(std::uint32_t thread, std::uint32_t low,
                                        std::uint32_t high) {
    ir_dr64(thread, ejtag_instruction::data, low, high);
}

// A narrow value is widened with a zero upper half, not sign-extended.
std::uint64_t ejtag_regs_tap_impl::read_data_sized(std::uint32_t thread, bool wide) {
    return wide ? read_data_64(thread) : read_data(thread);
}

// In the narrow case the upper half of value is dropped.
void ejtag_regs_tap_impl::write_data_sized(std::uint32_t thread, std::uint64_t value, bool wide) {
    if (wide) {
        // The whole value: a 64-bit DATA register takes both halves.
        write_data_64(thread, static_cast<std::uint32_t>(value),
                      static_cast<std::uint32_t>(value >> 32));
    } else {
        write_data(thread, static_cast<std::uint32_t>(value));
    }
}

// The fpga transfers do not test this themselves, so it is for the caller to ask before choosing
// them.
bool ejtag_regs_tap_impl::has_fpga_engine() {
    return tap_->fpga_accelerated();
}

// The same property decides whether read_ecr fetches ADDRESS along with CONTROL.
bool ejtag_regs_tap_impl::is_high_latency() {
    return tap_->high_latency();
}
