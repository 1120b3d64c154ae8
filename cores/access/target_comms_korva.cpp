/*
 * Moves memory, resets and identification for one core over a JTAG chain by turning each request
 * into TAP scans. A memory request is first reduced to a 32-bit address and byte count, then
 * routed to the slow or fast path, which selects the access register and sends whole words in
 * chunks followed by any partial word. The instruction last selected in the TAP is shared state:
 * transfers select their own, while the data scans at the end rely on whatever is selected when
 * they run. Select instructions are looked up in the chain table at each use, and bad parameters
 * or unsupported operations leave as raised errors, not as return values.
 */
#include "cores/access/target_comms_korva.h"

#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"
#include "jtag/chain/chain_decoding.h"
#include "jtag/chain/chain_table.h"
#include "jtag/tap/tap.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace korva_comms_text {
// The header's extern declarations give these const pointers external linkage; without that
// include, namespace-scope constants would be private to this source file.
const char* const never_here = "Should never come here...";
const char* const read_mod_wr_reg = "read_mod_wr_reg is not supported in korva";
const char* const read_mod_wr_tc_reg = "read_mod_wr_tc_reg is not supported in korva";
const char* const read_var_len_reg = "read_var_len_reg is not supported in korva";
const char* const read_register_list = "read_register_list is not supported in korva";
const char* const read_register = "read_register is not supported in korva";
const char* const read_tc_register_list = "read_tc_register_list is not supported in korva";
const char* const write_register = "write_register is not supported in korva";
const char* const write_register_list = "write_register_list is not supported in korva";
const char* const write_tc_register_list = "write_tc_register_list is not supported in korva";
} // namespace korva_comms_text

namespace {

// The core number comes first and the SoC number second, so callers pass core_index before
// soc_index, the reverse of the usual order in this class.
const char* const no_entry_format = "No Korva core %d in SoC %d of the chain table";
const char* const range_too_long_text = "Memory range too long for a Korva transfer";
const char* const no_tap_text = "Korva target comms need a TAP";
// The whole text of a log entry: the source name passed beside it carries the information.
const char* const entry_line = "\n";
// Also raised for an empty list of scans, which has no last scan to answer from.
const char* const scan_length_text = "Korva debug-port scans are 1 to 32 bits long";

constexpr std::uint32_t korva_word_bytes = 4;
constexpr std::uint32_t identify_instruction = 1;
// One past the highest 32-bit address; it needs a 64-bit type because the value itself does not
// fit in 32 bits.
constexpr std::uint64_t space_32 = std::uint64_t{1} << 32;

// An instruction counts as absent both when its table field is 0 and when it holds the not_given
// marker, so either one switches the feature off.
bool instruction_given(std::uint32_t value) {
    return value != 0 && value != tdd::not_given;
}

// Answers null for a missing table, an index out of range, an empty core slot or a core of another
// kind, so callers need a single test. The negative checks come before the casts to size_t, since
// -1 would otherwise turn into a huge index.
const tdd::korva_core* korva_entry(const tdd::chain_table* table, int soc, int core) {
    if (table == nullptr || soc < 0 || core < 0 ||
        static_cast<std::size_t>(soc) >= table->rows.size()) {
        return nullptr;
    }
    const tdd::soc& row = table->rows[static_cast<std::size_t>(soc)];
    if (static_cast<std::size_t>(core) >= row.cores.size() || !row.cores[core]) {
        return nullptr;
    }
    // The cast yields null when the slot holds a core that is not a korva_core.
    return dynamic_cast<const tdd::korva_core*>(row.cores[static_cast<std::size_t>(core)].get());
}

// Calls step(address, buffer offset, word count) for each chunk of at most limit words over
// the whole words of bytes, in address order; the buffer offset of the tail that is left.
template <typename Step>
std::size_t for_each_chunk(std::uint32_t address, std::uint32_t bytes, std::uint32_t limit,
                           Step step) {
    // Division drops the partial word. With 22 bytes and a limit of 2 there are 5 words, sent as
    // 2, 2 and 1 at offsets 0, 8 and 16; the result is 20, and the caller handles the 2 bytes
    // left.
    std::uint32_t words = bytes / korva_word_bytes;
    std::size_t offset = 0;
    while (words > 0) {
        // limit must be at least 1: with 0 the count would be 0, words would never shrink and the
        // loop would not end. block_limit guarantees this.
        const std::uint32_t count = std::min(words, limit);
        step(address, offset, count);
        // May wrap to 0 after a chunk that ends at the top of the 32-bit space; unsigned wrap is
        // well defined, and no further whole word follows in a range that korva_request_bytes
        // accepted.
        address += count * korva_word_bytes;
        offset += std::size_t{count} * korva_word_bytes;
        words -= count;
    }
    return offset;
}

} // namespace

// For a 32-bit range, 0x1000 to 0x1010 gives 16, and 0xFFFFFF00 to 0 gives 0x100. An end below the
// start, other than 0, is refused, as is a length that 32 bits cannot hold.
std::uint32_t korva_request_bytes(const memory::request& request) {
    const zel::address_range& range = request.range;
    const bool narrow = range.kind == TargetAddress::kind_32;
    // A 32-bit address may arrive with its upper half set, for example sign-extended as
    // 0xFFFFFFFF80000000; masking both ends makes them comparable.
    const std::uint64_t start = narrow ? range.start & 0xFFFFFFFFu : range.start;
    const std::uint64_t end = narrow ? range.end & 0xFFFFFFFFu : range.end;
    std::uint64_t length = 0;
    // Start 0 with end 0 is ambiguous, and the flag decides: clear, it falls through to the last
    // branch and gives length 0; set, it means the whole space, whose length is then refused
    // below.
    if (end == 0 && (start != 0 || range.flag != 0)) {
        // Up to the top of the space; the whole 64-bit space does not fit any count.
        length = narrow ? space_32 - start : (start == 0 ? space_32 : 0 - start);
    } else if (end < start) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, range_too_long_text);
    } else {
        length = end - start;
    }
    // The cast below would cut 0x100000000 down to 0 and turn a full-space request into an empty
    // one.
    if (length > 0xFFFFFFFFu) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, range_too_long_text);
    }
    return static_cast<std::uint32_t>(length);
}

// The checks run in order of need: tap_position dereferences the table and values() looks the core
// up again, so both wait until korva_entry has proved that table, row and core exist.
target_comms_korva::target_comms_korva(int soc_index, int core_index,
                                       comms::scan_chain_state* chain_state,
                                       std::shared_ptr<tap> jtag, const tdd::chain_table* table)
    : target_comms(soc_index, core_index, chain_state), tap_(std::move(jtag)), table_(table) {
    if (!tap_) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, no_tap_text);
    }
    if (korva_entry(table_, soc_index, core_index) == nullptr) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         zel::format_text(no_entry_format, core_index, soc_index));
    }
    device_ = tap_position(*table_, static_cast<std::size_t>(soc_index));
    // Captured once, at construction, whereas use_fast reads the newer-interface instruction from
    // the table on each call.
    fast_capable_ = values().fast != 0;
}

target_comms_korva::~target_comms_korva() = default;

// The initialisers follow the field order of access_path: fast flag, read kind, write kind, then
// the two log names. Each path carries both kinds because a write with a partial last word also
// has to read.
const target_comms_korva::access_path target_comms_korva::slow_path{
    false, scan_kind::zel_slow_r, scan_kind::zel_slow_w, "read_slow", "write_slow"};
const target_comms_korva::access_path target_comms_korva::fast_path{
    true, scan_kind::zel_fast_r, scan_kind::zel_fast_w, "read_fast", "write_fast"};

// Looks the entry up afresh on every call and keeps no pointer to it, so values changed in the
// table take effect at the next operation.
target_comms_korva::select_values target_comms_korva::values() const {
    const tdd::korva_core* entry = korva_entry(table_, soc_index(), core_index());
    if (entry == nullptr) {
        // The table was replaced under the comms: nothing to select.
        exceptions::raise_category_error(
            exceptions::code::bad_parameter,
            zel::format_text(no_entry_format, core_index(), soc_index()));
    }
    const tdd::soc& row = table_->rows[static_cast<std::size_t>(soc_index())];
    select_values v;
    v.slow = entry->j_zel;
    // The marker for a missing fast select becomes 0 here, which lets the constructor test for 0
    // alone. The other instructions are passed on as stored, so users of the optional ones go
    // through instruction_given.
    v.fast = entry->j_zel_f == tdd::not_given ? 0 : entry->j_zel_f;
    v.soft_reset = entry->j_zel_m;
    v.availability = row.j_zel_control;
    v.availability_width = row.core_count;
    v.newer_interface = row.j_zel_status;
    return v;
}

void target_comms_korva::log(int level, const char* source) const {
    log_message(soc_index(), core_index(), level, source, "%s", entry_line);
}

// Declared noreturn, which is why the refusing operations and the default cases that return a
// value have no return statement after it. It must go on raising in every case.
void target_comms_korva::refuse(const char* text) const {
    exceptions::raise_category_error(exceptions::code::command_fatal, text);
}

bool target_comms_korva::single_tap_chain() const {
    return tap_->ir_lengths().size() == 1;
}

// Every condition must hold, otherwise read and write quietly take the slow path and is_korva_fast
// answers false. Direct calls to read_fast and write_fast do not pass through this test.
bool target_comms_korva::use_fast(bool fast) const {
    // Only a core with the newer JTAG interface (its entry names the JTAG status register) moves
    // fast blocks.
    return fast && single_tap_chain() && fast_capable_ &&
           instruction_given(values().newer_interface);
}

std::uint32_t target_comms_korva::block_limit() const {
    // A TAP that claims no block room still moves one word at a time.
    return std::max(tap_->max_block_words(), 1u);
}

// Leaves the instruction selected in the TAP for the data scans that follow, until another
// instruction scan replaces it.
void target_comms_korva::select_access(std::uint32_t instruction) {
    const std::vector<std::uint8_t> lengths = tap_->ir_lengths();
    // Outside the declared chain the scan goes out with a whole word, so that the TAP refuses
    // it as it refuses any scan there.
    const unsigned bits = device_ < lengths.size() ? lengths[device_] : 32u;
    // Before :: the name scan_data cannot mean this class's member function, because lookup there
    // considers only namespaces and types.
    const scan_data::bit_string ir = scan_data::instruction_bits(instruction, bits);
    // Takes the bits shifted out during the instruction scan; they are dropped.
    std::vector<std::uint32_t> scratch(ir.words.size(), 0);
    tap_->scan_sequence(device_, scan_kind::ir_scan, bits, 1, ir.words.data(), scratch.data(),
                        true);
}

// Only the system kind follows assert in both directions, as a level on the probe's line. The
// other kinds act at once, and assert merely decides whether tap_both is followed by the
// availability scan.
int target_comms_korva::assert_reset(std::uint32_t kind, bool assert) {
    log(server_log_level::debug, "assert_reset");
    switch (kind) {
    case comms_reset::system:
        tap_->set_sideband(sideband::hard_reset, assert);
        break;
    case comms_reset::soft:
        // A complete pulse, hold and then release, so nothing is left held for a later call to
        // undo.
        soft_reset_core();
        break;
    case comms_reset::tap_both:
        tap_->tap_reset(reset_mode::both);
        // Comes after the TAP reset because the availability scan needs the TAP to be out of it.
        if (assert) {
            force_availability(true);
        }
        break;
    default:
        refuse(korva_comms_text::never_here);
    }
    return 0;
}

bool target_comms_korva::simple_action(std::uint32_t, std::uint32_t action) {
    switch (action) {
    case comms_action::is_powered:
        return tap_->get_sideband(sideband::target_power);
    case comms_action::has_zeljtag_v12_min:
        return instruction_given(values().newer_interface);
    default:
        refuse(korva_comms_text::never_here);
    }
}

// The result tells whether the action was taken up. For force_availability it is true even when
// the table gives no availability instruction and nothing is scanned.
bool target_comms_korva::simple_action_enable(std::uint32_t, std::uint32_t action, bool enable) {
    switch (action) {
    case comms_action::force_availability:
        force_availability(enable);
        return true;
    case comms_action::is_korva_slow:
        if (!enable) {
            return false;
        }
        // This selection is what scan_data depends on: it sends no instruction of its own.
        select_access(values().slow);
        return true;
    case comms_action::is_korva_fast:
        if (!enable || !use_fast(true)) {
            return false;
        }
        select_access(values().fast);
        return true;
    default:
        refuse(korva_comms_text::never_here);
    }
}

std::uint64_t target_comms_korva::simple_action_value(std::uint32_t, std::uint32_t action,
                                                      std::uint32_t value) {
    log(server_log_level::debug, "simple_action_value");
    if (action != comms_action::zelslow_poll_bits) {
        refuse(korva_comms_text::never_here);
    }
    tap_->set_poll_bits(value);
    return 0;
}

// This and the register operations down to write_register raise before any scan, so a refused call
// leaves the TAP and its selected instruction as they were.
bool target_comms_korva::read_mod_wr_reg(std::uint32_t, std::uint32_t, const integer_variant&,
                                         const integer_variant&) {
    refuse(korva_comms_text::read_mod_wr_reg);
}

void target_comms_korva::read_var_len_reg(std::uint32_t, std::uint32_t, std::uint32_t,
                                          std::uint32_t*, std::uint32_t) {
    refuse(korva_comms_text::read_var_len_reg);
}

void target_comms_korva::read_register_list(std::uint32_t, comms::register_list&) {
    refuse(korva_comms_text::read_register_list);
}

void target_comms_korva::write_register_list(std::uint32_t, const comms::register_list&) {
    refuse(korva_comms_text::write_register_list);
}

void target_comms_korva::read_tc_register_list(std::uint32_t, std::uint32_t, comms::register_list&,
                                               std::uint32_t) {
    refuse(korva_comms_text::read_tc_register_list);
}

void target_comms_korva::write_tc_register_list(std::uint32_t, std::uint32_t,
                                                const comms::register_list&) {
    refuse(korva_comms_text::write_tc_register_list);
}

bool target_comms_korva::read_mod_wr_tc_reg(std::uint32_t, std::uint32_t, std::uint32_t,
                                            const integer_variant&, const integer_variant&) {
    refuse(korva_comms_text::read_mod_wr_tc_reg);
}

integer_variant target_comms_korva::read_register(std::uint32_t, std::uint32_t) {
    refuse(korva_comms_text::read_register);
}

void target_comms_korva::write_register(std::uint32_t, std::uint32_t, const integer_variant&) {
    refuse(korva_comms_text::write_register);
}

// The byte count is worked out before a path is chosen, so a range that is refused raises before
// anything is scanned.
bool target_comms_korva::read(memory::request& request, bool fast) {
    const auto address = static_cast<std::uint32_t>(request.range.start);
    const std::uint32_t bytes = korva_request_bytes(request);
    return use_fast(fast) ? read_fast(address, bytes, request.buffer)
                          : read_slow(address, bytes, request.buffer);
}

// The unnamed flag, code in the header, has no effect on the transfer.
bool target_comms_korva::write(const memory::request& request, bool, bool fast) {
    const auto address = static_cast<std::uint32_t>(request.range.start);
    const std::uint32_t bytes = korva_request_bytes(request);
    return use_fast(fast) ? write_fast(address, bytes, request.buffer)
                          : write_slow(address, bytes, request.buffer);
}

// Stops at the first request that fails; buffers of the requests before it are already filled.
bool target_comms_korva::read_list(std::vector<memory::request>& requests, bool fast) {
    for (memory::request& r : requests) {
        if (!read(r, fast)) {
            return false;
        }
    }
    return true;
}

bool target_comms_korva::write_list(const std::vector<memory::request>& requests, bool fast) {
    for (const memory::request& r : requests) {
        // The fast flag goes into the code argument: list writes always take the slow path.
        if (!write(r, fast, false)) {
            return false;
        }
    }
    return true;
}

bool target_comms_korva::read_slow(std::uint32_t address, std::uint32_t bytes,
                                   std::uint8_t* buffer) {
    return read_through(slow_path, address, bytes, buffer);
}

bool target_comms_korva::write_slow(std::uint32_t address, std::uint32_t bytes,
                                    const std::uint8_t* buffer) {
    return write_through(slow_path, address, bytes, buffer);
}

bool target_comms_korva::read_fast(std::uint32_t address, std::uint32_t bytes,
                                   std::uint8_t* buffer) {
    return read_through(fast_path, address, bytes, buffer);
}

bool target_comms_korva::write_fast(std::uint32_t address, std::uint32_t bytes,
                                    const std::uint8_t* buffer) {
    return write_through(fast_path, address, bytes, buffer);
}

std::uint32_t target_comms_korva::select_of(const access_path& path) const {
    const select_values v = values();
    return path.fast ? v.fast : v.slow;
}

// Selects on every transfer, even a repeated one, since a reset, an identification or an
// availability scan may have changed the instruction in between. With 0 bytes the selection still
// goes out but no data moves. The result is always true, so a failure can only surface as an
// exception.
bool target_comms_korva::read_through(const access_path& path, std::uint32_t address,
                                      std::uint32_t bytes, std::uint8_t* buffer) {
    log(server_log_level::debug, path.read_source);
    select_access(select_of(path));
    transfer_read(path.read_kind, address, bytes, buffer);
    return true;
}

bool target_comms_korva::write_through(const access_path& path, std::uint32_t address,
                                       std::uint32_t bytes, const std::uint8_t* buffer) {
    log(server_log_level::debug, path.write_source);
    select_access(select_of(path));
    transfer_write(path.read_kind, path.write_kind, address, bytes, buffer);
    return true;
}

// count must be at least 1, because the address is stored in element 0 of a vector of that length.
void target_comms_korva::scan_words(int kind, std::uint32_t address, std::uint32_t* words,
                                    std::uint32_t count) {
    // The address word goes in a buffer of the transfer's length, so that a TAP that treats
    // it as one word per item never reads or writes past it.
    std::vector<std::uint32_t> address_words(count, 0);
    address_words[0] = address;
    // The two pointers swap roles by direction. A block read sends the address buffer and receives
    // into words; any other kind sends words, and the address travels in the position that
    // otherwise receives.
    if (scan_kind::is_block_read(kind)) {
        tap_->scan_sequence(device_, kind, 32, count, address_words.data(), words, true);
    } else {
        tap_->scan_sequence(device_, kind, 32, count, words, address_words.data(), true);
    }
}

void target_comms_korva::transfer_read(int kind, std::uint32_t address, std::uint32_t bytes,
                                       std::uint8_t* buffer) {
    // The caller's bytes need not be aligned for words: move each chunk through words of our
    // own.
    std::vector<std::uint32_t> chunk;
    const std::size_t offset = for_each_chunk(
        address, bytes, block_limit(),
        [&](std::uint32_t at, std::size_t from, std::uint32_t count) {
            // The vector lives outside the lambda, so later chunks reuse its storage. It is
            // resized each time because the last chunk may be shorter.
            chunk.assign(count, 0);
            scan_words(kind, at, chunk.data(), count);
            std::memcpy(buffer + from, chunk.data(), std::size_t{count} * korva_word_bytes);
        });
    // For 10 bytes at 0x1000 the whole words cover 8, so offset is 8 and tail is 2: the word at
    // 0x1008 is read and its first 2 bytes in host order are copied.
    const std::uint32_t tail = bytes % korva_word_bytes;
    if (tail != 0) {
        std::uint32_t word = 0;
        scan_words(kind, address + static_cast<std::uint32_t>(offset), &word, 1);
        // Copies only the tail, since the caller's buffer need not have room for a full word.
        std::memcpy(buffer + offset, &word, tail);
    }
}

// Needs the read kind as well as the write kind, for the last word when the byte count is not a
// multiple of 4.
void target_comms_korva::transfer_write(int read_kind, int write_kind, std::uint32_t address,
                                        std::uint32_t bytes, const std::uint8_t* buffer) {
    std::vector<std::uint32_t> chunk;
    const std::size_t offset = for_each_chunk(
        address, bytes, block_limit(),
        [&](std::uint32_t at, std::size_t from, std::uint32_t count) {
            chunk.assign(count, 0);
            std::memcpy(chunk.data(), buffer + from, std::size_t{count} * korva_word_bytes);
            scan_words(write_kind, at, chunk.data(), count);
        });
    const std::uint32_t tail = bytes % korva_word_bytes;
    if (tail != 0) {
        // Keep the bytes of the word beyond the count.
        const std::uint32_t at = address + static_cast<std::uint32_t>(offset);
        std::uint32_t word = 0;
        // Reads first so that the write back carries the old values of the untouched bytes. For 7
        // bytes at 0x2000, the word at 0x2004 is read, 3 of its bytes are replaced and the fourth
        // returns unchanged. The two scans are separate, so a change the target makes to that word
        // between them is overwritten.
        scan_words(read_kind, at, &word, 1);
        std::memcpy(&word, buffer + offset, tail);
        scan_words(write_kind, at, &word, 1);
    }
}

// Three scans of the 16-bit register: read it, write it with the hold bit set, write it with the
// hold bit clear. Afterwards the soft-reset instruction is still selected, so the access register
// must be selected again before scan_data is used.
void target_comms_korva::soft_reset_core() {
    log_message(soc_index(), core_index(), server_log_level::warning, "soft_reset_core", "%s",
                entry_line);
    select_access(values().soft_reset);
    const std::uint32_t zero = 0;
    std::uint32_t v = 0;
    // Shifting in 0 leaves the write bit clear, so this scan only fetches the current value.
    tap_->scan_sequence(device_, scan_kind::dr_scan, soft_reset_bits, 1, &zero, &v, true);
    // Keeps the other bits as read: a value of 0x0003 goes back as 0x8103.
    const std::uint32_t hold = v | soft_reset_hold | soft_reset_write;
    std::uint32_t r = 0;
    tap_->scan_sequence(device_, scan_kind::dr_scan, soft_reset_bits, 1, &hold, &r, true);
    // Built from what the second scan shifted out, not from the first value. If r is 0x0103, the
    // hold bit is removed and 0x8003 is written.
    const std::uint32_t release = (r & ~soft_reset_hold) | soft_reset_write;
    std::uint32_t ignored = 0;
    tap_->scan_sequence(device_, scan_kind::dr_scan, soft_reset_bits, 1, &release, &ignored, true);
}

// Enables or disables all the cores of the SoC row together, not just this one. Without an
// availability instruction or with a core count of 0 it returns without scanning.
void target_comms_korva::force_availability(bool enable) {
    const select_values v = values();
    if (!instruction_given(v.availability)) {
        return;
    }
    const std::uint32_t width = v.availability_width;
    if (width == 0) {
        return;
    }
    // Four bits per core: words of 0x11111111 cover eight cores each, enough words for the
    // whole register.
    std::vector<std::uint32_t> in((width + 7) / 8, enable ? availability_on : 0u);
    std::vector<std::uint32_t> out(in.size(), 0);
    // Replaces the selected instruction, so a debug port selected earlier has to be selected
    // again.
    tap_->ir_dr_scan(device_, v.availability, width * 4, in.data(), out.data());
}

std::uint32_t target_comms_korva::get_status() {
    // The leading :: reaches the free function; without it the name would find this member, which
    // takes no arguments.
    return ::get_status(soc_index(), *tap_, static_cast<std::uint8_t>(core_index()), *table_);
}

std::uint8_t target_comms_korva::read_jtag_status() {
    return static_cast<std::uint8_t>(get_status() & 0xFFu);
}

namespace {

void check_scan_length(unsigned bits) {
    if (bits == 0 || bits > 32) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, scan_length_text);
    }
}

// The full width is a case of its own because shifting a 32-bit value by 32 is undefined. For 6
// bits the mask is 0x3F.
std::uint32_t low_bits(std::uint32_t value, unsigned bits) {
    return bits == 32 ? value : value & ((std::uint32_t{1} << bits) - 1);
}

} // namespace

// Requires the wanted instruction to be selected already.
std::uint32_t target_comms_korva::scan_data(std::initializer_list<data_scan> scans) {
    if (scans.size() == 0) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, scan_length_text);
    }
    // All lengths are checked before the first scan, so a bad one late in the list does not leave
    // a half-sent sequence.
    for (const data_scan& scan : scans) {
        check_scan_length(scan.bits);
    }
    const data_scan& last = *(scans.end() - 1);
    std::uint32_t out = 0;
    if (scans.size() == 1) {
        tap_->scan_sequence(device_, scan_kind::dr_scan, last.bits, 1, &last.value, &out, true);
        return low_bits(out, last.bits);
    }
    // The bits the earlier scans shift out are not looked at.
    std::vector<std::uint32_t> ignored(scans.size() - 1, 0);
    std::vector<list_scan> list;
    list.reserve(scans.size());
    for (const data_scan& scan : scans) {
        // Compares addresses, not contents, since two scans may hold equal values. list.size() is
        // the index of the current scan: with a 6-bit command and 32-bit data, the command's reply
        // goes to ignored[0] and the data's to out.
        std::uint32_t* into = &scan == &last ? &out : &ignored[list.size()];
        list.push_back({scan_kind::dr_scan, scan.bits, &scan.value, into});
    }
    // The entries point into the caller's scans and into locals of this call, so they are valid
    // only until it returns.
    tap_->scan_list(device_, list);
    return low_bits(out, last.bits);
}

// Leaves its own instruction selected on return.
std::uint32_t target_comms_korva::scan_instruction_data(std::uint32_t instruction, unsigned bits,
                                                        std::uint32_t value) {
    check_scan_length(bits);
    std::uint32_t out = 0;
    tap_->ir_dr_scan(device_, instruction, bits, &value, &out);
    return low_bits(out, bits);
}

// Shifts in 0 and, like the function it calls, displaces the selected debug port.
std::uint32_t target_comms_korva::identify_scan() {
    return scan_instruction_data(identify_instruction, 32, 0);
}

std::uint64_t target_comms_korva::get_zeljtag_pnp_64() {
    log(server_log_level::debug, "get_zeljtag_pnp_64");
    return tap_scan_identify(soc_index(), *tap_, *table_);
}
