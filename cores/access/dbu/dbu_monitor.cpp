/*
 * Drives a small monitor program on the target core through a block of memory in the DMXSEG. A
 * command is run by placing its parameters in the block, writing a command word with the ready
 * flag, polling until that flag drops, fetching results and clearing the flags. Where the access
 * can take lists of transfers, start_queued, wait_queued and finish_queued do these steps in few
 * lists and may leave the clear, or a read's results, to the first list of the next command.
 * Otherwise each step is a separate access. Register and memory requests are cut to what the block
 * holds, so the DMXSEG size code kept in size_code_ decides both layout and chunk size.
 */
#include "cores/access/dbu/dbu_monitor.h"

#include "cores/access/dbu/dbu_regs.h"
#include "cores/access/dbu/dbu_words.h"
#include "cores/access/dbu/dmxseg_access.h"
#include "cores/access/dbu/monitor/dbu_monitor_image.h"
#include "cores/access/debug_exception_names.h"
#include "cores/framework/log_numbers.h"
#include "cores/framework/memory/range_operations.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "foundation/numbers/lzf_stream.h"
#include "targets/cache_reader.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

using dbu_words::high_word;
using dbu_words::low_word;

namespace block = dbu_monitor_block;
namespace cmd = dbu_monitor_command;
namespace type_code = dbu_monitor_type;

constexpr char not_idle_format[] = "DBU monitor was not in the Idle state (ready=%d busy=%d)\n";
constexpr char unknown_size_format[] = "Got unknown command size %d";
constexpr char bad_multiplier_text[] = "Invalid wait_for_command multiplier.";
constexpr char command_failed_format[] =
    "Command failed with response code %d - %s (DExcCode %d - %s)";
constexpr char timed_out_format[] =
    "Timed out waiting for command (0x%x - %s, type 0x%x - %s) to complete.";
constexpr char never_busy_text[] = " (monitor never set the busy flag)";
constexpr char instruction_guard_format[] =
    "Instruction buffer guard is invalid (0x%08x), therefore monitor is invalid.\n";
constexpr char data_guard_format[] =
    "Data buffer guard is invalid (0x%016x), therefore monitor is invalid.\n";
constexpr char dmxseg_too_small_text[] =
    "8KB DMXSEG too small for monitor, we need at least 16KB of DMXSEG.";
constexpr char load_time_format[] = "monitor load of %d size took %llu ms\n";
constexpr char verification_failed_text[] = "Debug monitor load verification failed.";
constexpr char version_log_format[] = "Debug Monitor Version: %s\n";
constexpr char version_text_format[] = "%d.%d.%d.%d (ID:0x%08x)";
constexpr char resume_log_text[] = "monitor command - resume \n";
constexpr char cache_op_log_text[] = "monitor command - cache_op\n";
constexpr char tlb_write_log_text[] = "monitor command - tlb_write\n";
constexpr char tlb_read_log_text[] = "monitor command - tlb_read\n";
constexpr char tlb_probe_log_text[] = "monitor command - tlb_probe\n";
constexpr char read_log_text[] = "monitor command -read\n";
constexpr char read_failed_format[] = "monitor command -read generic failed addr = 0x%08llx, "
                                      "count = %u, type = %u, size = %u, imm = %u\n";
constexpr char immediate_read_text[] = "Immediate read size cannot exceed 16 bytes.";
constexpr char write_log_text[] = "monitor command - write\n";
constexpr char immediate_write_text[] = "Immediate write size cannot exceed 16 bytes.";
constexpr char read_many_log_text[] = "monitor command - read_many\n";
constexpr char read_many_type_format[] = "Incorrect memory type (%d) for read many command.";
constexpr char write_many_log_text[] = "monitor command - write_many\n";
constexpr char write_many_type_format[] = "Incorrect memory type (%d) for write many command.";
constexpr char slow_compression_text[] =
    "Estimated compression speed lower than FPGA write speed.\n";
constexpr char block_write_failed_text[] = "FPGA block write failed!";
constexpr char no_access_size_log_format[] = "No access size found for memory type %d";
constexpr char no_access_size_text[] = "No access size found for memory type";
constexpr char unknown_text[] = "unknown";

// Indexed by the monitor's response code. The field is three bits wide, so codes 4 to 7 have no
// entry here and dbu_monitor_response_name has to catch them.
const char* const response_names[] = {
    "Command succeeded",
    "Command triggered a re-entry to debug mode",
    "Unknown command",
    "Unknown type",
};

// The DMXSEG size code in the DBU control register, and the field the monitor reads the data
// buffer layout from.
constexpr unsigned size_code_shift = 12;
constexpr std::uint32_t size_code_mask = 7;
constexpr unsigned layout_shift = 16;
constexpr std::uint32_t layout_mask = 7u << layout_shift;
// Written for size code 1; the other accepted codes get the large value. A layout field of zero
// means that no layout has been chosen yet, which loaded() tests for.
constexpr std::uint32_t small_layout = 3;
constexpr std::uint32_t large_layout = 5;

// The limit handed to the splitter in cache_op for the operations of one command.
constexpr std::uint32_t cache_batch_limit = 255;
// The words sent from the count offset on: the batch count, a zero, then the three caller words.
constexpr std::uint32_t cache_block_words = 5;

// The first pass of a compressed write goes plain: nothing is compressed yet.
constexpr std::uint64_t first_pass_bytes = 128;
// A compressed block is announced by its compressed length but unpacks to as much as 0x10000
// bytes, so its command gets six times the usual timeout.
constexpr std::uint32_t compressed_wait_multiplier = 6;
// Bounds the input of one compression pass, by DMXSEG size. The output is bounded separately by
// the data buffer.
constexpr std::uint64_t small_compression_input = 0x4000;
constexpr std::uint64_t large_compression_input = 0x10000;

// Block offsets become DMXSEG addresses here, so the offset constants must not have the base added
// already.
constexpr std::uint64_t at(std::uint32_t offset) noexcept {
    return block::dmxseg_base + offset;
}

// The request covers the bytes from the offset up to, not including, offset + bytes. It points at
// the caller's buffer and is given no length other than the range, so the buffer must hold all of
// those bytes.
memory::request dmxseg_request(std::uint32_t offset, std::uint64_t bytes, std::uint8_t* buffer,
                               std::uint32_t width) {
    memory::request r(0, zel::make_range(at(offset), at(offset) + bytes, TargetAddress::kind_64),
                      buffer, std::uint8_t{0});
    r.width = width;
    return r;
}

// The DMXSEG moves 32-bit words at the least, so elements of 1 and 2 bytes travel as the words
// they sit in; the monitor takes the bytes as lanes of those words.
std::uint32_t transfer_width(std::uint32_t element_size) noexcept {
    // Sizes 1 and 2 become 4, while 4, 8 and 16 stay as they are.
    return std::max<std::uint32_t>(element_size, 4);
}

// 5 bytes become 8, 8 stay 8 and 0 stays 0.
std::uint64_t round_up4(std::uint64_t bytes) noexcept {
    return (bytes + 3) & ~std::uint64_t{3};
}

// Bytes to the DMXSEG from a caller's buffer that need not hold whole words.
void put_bytes(dmxseg_access& access, std::uint32_t offset, const std::uint8_t* data,
               std::uint64_t bytes, std::uint32_t element_size) {
    // The copy is whole words long and zero filled: 5 bytes from the caller go out as 8, the last
    // three zero, without reading past the end of the caller's buffer.
    std::vector<std::uint8_t> padded(static_cast<std::size_t>(round_up4(bytes)), 0);
    // With nothing to copy the source pointer may be null, which memcpy does not allow even for a
    // length of zero.
    if (bytes > 0) {
        std::memcpy(padded.data(), data, static_cast<std::size_t>(bytes));
    }
    access.block_write(
        dmxseg_request(offset, padded.size(), padded.data(), transfer_width(element_size)));
}

// The counterpart of put_bytes: whole words are read into a padded copy and the wanted bytes alone
// are handed on, so a caller's buffer of 5 bytes is not overrun by the 8 that travel.
void get_bytes(dmxseg_access& access, std::uint32_t offset, std::uint8_t* data, std::uint64_t bytes,
               std::uint32_t element_size) {
    std::vector<std::uint8_t> padded(static_cast<std::size_t>(round_up4(bytes)), 0);
    access.block_read(
        dmxseg_request(offset, padded.size(), padded.data(), transfer_width(element_size)));
    if (bytes > 0) {
        std::memcpy(data, padded.data(), static_cast<std::size_t>(bytes));
    }
}

// The register types that go by an explicit list of indices. read_many and write_many refuse other
// types, and the register requests use this to choose between list commands and plain ranges.
bool many_type(std::uint32_t type) noexcept {
    return type == type_code::cp0 || type == type_code::guest_cp0;
}

// A register index as the register lists carry it: its two 5-bit fields exchanged.
std::uint64_t list_entry(std::uint32_t index) noexcept {
    // Index 385 is 12 * 32 + 1 and becomes 12 + (1 << 5) = 44. This holds for indices below 1024;
    // from there on the upper part would run into the bits the lower field moves to.
    return (index >> 5) + (static_cast<std::uint64_t>(index & 31) << 5);
}

std::uint32_t tlb_type(bool guest) noexcept {
    return guest ? type_code::guest_tlb : type_code::tlb;
}

// The index and the flag share one doubleword: index 5 with a memory map id gives 0x80000005. The
// upper half stays zero, unlike the flag tlb_probe sends, which is sign-extended.
std::uint64_t tlb_index_word(std::uint32_t index, bool with_memory_map_id) noexcept {
    return index | (static_cast<std::uint64_t>(with_memory_map_id) << 31);
}

// Rounds down to whole elements: 1003 bytes of 4-byte elements give 1000.
std::uint64_t pending_bytes_rounded(std::uint64_t bytes, std::uint32_t element_size) noexcept {
    return bytes - bytes % element_size;
}

// The size code of the command word's element size; false for a size it has none for.
bool size_code_of(std::uint32_t size, std::uint32_t& code) noexcept {
    // The code is the base-two logarithm of the size, so 8 gives 3.
    switch (size) {
    case 1:
        code = 0;
        return true;
    case 2:
        code = 1;
        return true;
    case 4:
        code = 2;
        return true;
    case 8:
        code = 3;
        return true;
    case 16:
        code = 4;
        return true;
    default:
        return false;
    }
}

// Packs the word the monitor acts on. The low byte carries the command on the way out and the
// response on the way back, which is why finished() reads other fields from the same bits. The
// type is cut to 16 bits, and a size without a code raises before anything is written.
std::uint32_t command_word(std::uint32_t command, std::uint32_t type, std::uint32_t size,
                           bool ready, bool busy) {
    std::uint32_t size_code = 0;
    if (!size_code_of(size, size_code)) {
        log_and_raise((boost::format(unknown_size_format) % size).str());
    }
    return (ready ? block::ready : 0u) | (busy ? block::busy : 0u) |
           (size_code << block::size_shift) | ((type & 0xFFFFu) << block::type_shift) |
           (command & 0xFFu);
}

// The most command-word reads one list carries, and how many the first list of a command not
// seen before carries: enough for a list of registers, since a read past the one that shows the
// command done costs a few scans and another list a wait.
constexpr std::uint32_t most_polls_per_list = 256;
// Used until polls_needed_ has an entry for the command's key.
constexpr std::uint32_t first_polls = 6;
// A read of the command word is an address write, its start and a look: of the reads a command
// is known to need, all but the last few go as this many pause scans each.
constexpr std::uint32_t tail_polls = 6;
constexpr unsigned pause_scans_per_poll = 3;

// What a command's polls are remembered by: the command, the type and the element count's
// order of magnitude, so that a block cut a little short waits as the full ones did.
std::uint64_t poll_key(std::uint32_t command, std::uint32_t type, std::uint32_t count) noexcept {
    // The magnitude is the bit length of the count: 40 and 52 both give 6 and share an entry, 64
    // gives 7, and 0 gives 0. It sits above bit 31, the type in bits 8 to 31 and the command
    // below, so the three fields cannot overlap.
    std::uint64_t magnitude = 0;
    while (count != 0) {
        ++magnitude;
        count >>= 1;
    }
    return (magnitude << 32) | ((type & 0xFFFFFFu) << 8) | (command & 0xFFu);
}

// The piece holds a pointer to the words, not a copy, so they must stay in place until the
// transfer has run. That is why single values are put in named locals before they are sent.
dmxseg_piece write_piece(std::uint32_t offset, std::uint32_t* words, std::size_t count,
                         std::uint32_t width = 4) {
    return {at(offset), true, width, words, count};
}

// The transfer stores what it reads through the pointer, so the vector behind the words must not
// be resized while the piece is waiting.
dmxseg_piece read_piece(std::uint32_t offset, std::uint32_t* words, std::size_t count,
                        std::uint32_t width = 4) {
    return {at(offset), false, width, words, count};
}

} // namespace

// Codes without a name give a text rather than null, so the result can go straight into a message
// format.
const char* dbu_monitor_command_name(std::uint32_t command) {
    switch (command) {
    case cmd::read:
        return "Read";
    case cmd::write:
        return "Write";
    case cmd::read_immediate:
        return "Read immediate";
    case cmd::write_immediate:
        return "Write immediate";
    case cmd::resume:
        return "Resume";
    case cmd::cache_op:
        return "Cache op";
    case cmd::tlb_probe:
        return "TLB probe";
    case cmd::freeze:
        return "Freeze (self local throttle)";
    case cmd::read_many:
        return "Read many";
    case cmd::write_many:
        return "Write many";
    default:
        return unknown_text;
    }
}

const char* dbu_monitor_type_name(std::uint32_t type) {
    switch (type) {
    case type_code::gpr:
        return "GPR";
    case type_code::pc:
        return "PC";
    case type_code::tlb:
        return "TLB";
    case type_code::cp0:
        return "CP0";
    case type_code::cp1:
        return "CP1";
    case type_code::cp1_control:
        return "CP1C";
    case type_code::single_float:
        return "floating point";
    case type_code::double_float:
        return "double floating point";
    case type_code::virtual_memory:
        return "virtual memory";
    case type_code::msa_w:
        return "MSA W";
    case type_code::msa_control:
        return "MSA control";
    case type_code::guest_tlb:
        return "guest TLB";
    case type_code::guest_cp0:
        return "guest CP0";
    default:
        return unknown_text;
    }
}

const char* dbu_monitor_response_name(std::uint32_t response) {
    // The comparison keeps the three-bit response field inside the four-entry table.
    return response < 4 ? response_names[response] : unknown_text;
}

const char* dbu_monitor_exception_name(std::uint32_t dexccode) {
    const char* name = debug_exception_code_name(dexccode);
    // The lookup gives null for a code it does not know, which must not reach the message formats.
    return name != nullptr ? name : unknown_text;
}

// settings_ points either at the caller's settings or at the default copy held in this object. The
// access, the clock and settings passed in are kept by address, so they have to outlive the
// monitor object.
dbu_monitor::dbu_monitor(dmxseg_access& access, const core_part* settings, int soc, int core,
                         access_clock& clock)
    : access_(&access), default_settings_(default_settings().core),
      settings_(settings ? settings : &default_settings_), soc_(soc), core_(core), clock_(&clock) {}

// Size code 1 selects the small buffer and every other value the large one. The register and
// memory requests are cut by this size, so it has to agree with the layout that adopt_size_code
// told the monitor.
std::uint32_t dbu_monitor::buffer_size() const noexcept {
    return size_code_ == 1 ? block::small_buffer_bytes : block::large_buffer_bytes;
}

// The guard's place moves with the size of the data buffer, so it follows the same size code as
// buffer_size.
std::uint32_t dbu_monitor::data_guard_offset() const noexcept {
    return size_code_ == 1 ? block::small_data_guard_offset : block::large_data_guard_offset;
}

// Starts a command on the unqueued path. The parameters must already be in the block, because the
// ready flag in this word is what sets the monitor going. With check_idle, flags left from an
// earlier command are cleared and logged as a warning, and the new command still goes out.
void dbu_monitor::write_command(std::uint32_t command, std::uint32_t type, std::uint32_t size,
                                bool ready, bool busy, bool check_idle) {
    if (check_idle) {
        const std::uint32_t word = access_->read32(at(block::command_offset));
        const bool was_ready = (word & block::ready) != 0;
        const bool was_busy = (word & block::busy) != 0;
        if (was_ready || was_busy) {
            clear_command();
            log_message(no_unit, no_core, server_log_level::warning, "write_command",
                        not_idle_format, static_cast<int>(was_ready), static_cast<int>(was_busy));
        }
    }
    // Remembered for timed_out, which has to name the command and type long after the caller's
    // arguments are gone.
    last_command_ = command;
    last_type_ = type;
    access_->write32(at(block::command_offset), command_word(command, type, size, ready, busy));
}

// Polls until the monitor drops the ready flag and returns the debug exception code. The word is
// left uncleared on success, so that the caller can fetch the results before it clears the
// command.
std::uint32_t dbu_monitor::wait_for_command(std::uint32_t multiplier) {
    // Zero would allow no time at all, so it is refused instead of being reported as a timeout.
    if (multiplier == 0) {
        exceptions::raise_category_error(exceptions::code::command_fatal, bad_multiplier_text);
    }
    // The setting is in milliseconds and the clock in microseconds: a setting of 500 with
    // multiplier 2 allows 1,000,000. The 64-bit factor comes first so that the product is not
    // formed in 32 bits.
    const std::uint64_t allowed_us =
        std::uint64_t{multiplier} * settings().dbu.monitor_command_timeout * std::uint64_t{1000};
    const std::uint64_t deadline = clock_->now_us() + allowed_us;
    // The monitor answers within microseconds, so the word is polled without a pause.
    while (clock_->now_us() < deadline) {
        const std::uint32_t word = access_->read32(at(block::command_offset));
        // A dropped ready flag alone marks the end of a command; the busy flag is not consulted
        // here.
        if ((word & block::ready) == 0) {
            return finished(word);
        }
    }
    // Raises, so control does not run off the end of the function.
    timed_out();
}

// Splits the answer in the low byte: 0x51 is response 1 with DExcCode 10. A response other than 0
// clears the command before raising, so that the next command finds the word idle.
std::uint32_t dbu_monitor::finished(std::uint32_t word) {
    const std::uint32_t response = word & 7u;
    const std::uint32_t dexccode = (word >> 3) & 31u;
    if (response != 0) {
        clear_command();
        log_and_raise((boost::format(command_failed_format) % response %
                       dbu_monitor_response_name(response) % dexccode %
                       dbu_monitor_exception_name(dexccode))
                          .str());
    }
    return dexccode;
}

// Reports a command that did not finish. The word is read again so that the message shows its
// present low byte next to the command and type remembered when it was sent.
void dbu_monitor::timed_out() {
    const std::uint32_t word = access_->read32(at(block::command_offset));
    // Must follow the read above, because the clear takes away the busy flag that the message is
    // about to be built from.
    clear_command();
    std::string text =
        (boost::format(timed_out_format) % (word & 0xFFu) %
         dbu_monitor_command_name(last_command_) % last_type_ % dbu_monitor_type_name(last_type_))
            .str();
    if ((word & block::busy) == 0) {
        text += never_busy_text;
    }
    log_and_raise(text);
}

// Drops the two flags and keeps the other bits, so the response of the last command can still be
// read from the word afterwards.
void dbu_monitor::clear_command() {
    const std::uint32_t word = access_->read32(at(block::command_offset));
    access_->write32(at(block::command_offset), word & ~(block::ready | block::busy));
}

// Overwrites the whole word without reading it, so in contrast to clear_command the response bits
// go too.
void dbu_monitor::reset_command() {
    access_->write32(at(block::command_offset), 0);
}

// Runs a command that leaves nothing to fetch: send, wait, clear. Commands with results cannot use
// it, because they read them between the wait and the clear. The parameters must have been written
// before the call, on the queued path as well, since an empty list is passed on here.
void dbu_monitor::post(std::uint32_t command, std::uint32_t type, std::uint32_t size,
                       std::uint32_t multiplier) {
    if (queues_handshake()) {
        post_queued({}, command, type, size, multiplier, poll_key(command, type, 0));
        return;
    }
    write_command(command, type, size, true, false, true);
    wait_for_command(multiplier);
    clear_command();
}

// Decides the path a command takes. Deferred clears and carried results exist on the queued path
// alone, so the request loops ask this before they set defer_next_clear_.
bool dbu_monitor::queues_handshake() {
    return access_->queues_transfers();
}

// Sends the parameters and checks that the monitor is idle, in one list. Its order is: the carried
// results of the read before, the outstanding clear, the parameters, and a read of the command
// word. The new command word is returned, not written; wait_queued puts it at the head of its own
// list.
std::uint32_t dbu_monitor::start_queued(std::vector<dmxseg_piece> parameters, std::uint32_t command,
                                        std::uint32_t type, std::uint32_t size) {
    // The clear of the command before, when it was left to go first in this list.
    defer_clear_ = defer_next_clear_;
    // The request loops set this flag for one command at a time. Taking it here keeps it from
    // reaching a later command that has no follower to do its clear.
    defer_next_clear_ = false;
    // A local copy, because the piece points at it while pending_clear_ is already reset.
    std::uint32_t cleared = pending_clear_.value_or(0);
    if (pending_clear_) {
        // In front of the parameters, and so ahead of the idle check at the end of the list, which
        // would otherwise find the old flags.
        parameters.insert(parameters.begin(), write_piece(block::command_offset, &cleared, 1));
        pending_clear_.reset();
    }
    // Or the results of the read before and its clear.
    const bool carried = carried_.active;
    // Dropped before the transfer, so that a transfer that throws does not leave the same results
    // to be delivered again by a later command.
    carried_.active = false;
    if (carried) {
        // The results must be read before the new parameters go out, since a command may put its
        // own data into the same buffer. The clear comes after them, in the order an undeferred
        // command would use.
        parameters.insert(parameters.begin(),
                          {read_piece(carried_.offset, carried_.words.data(), carried_.words.size(),
                                      carried_.width),
                           write_piece(block::command_offset, &carried_.cleared, 1)});
    }
    std::uint32_t found = 0;
    parameters.push_back(read_piece(block::command_offset, &found, 1));
    // carried_.words is a whole number of words, while the caller asked for carried_.bytes, which
    // may be up to three fewer bytes. The destination was stored by read_generic and must still be
    // valid here.
    const auto deliver = [&] {
        if (carried && carried_.bytes > 0) {
            std::memcpy(carried_.destination, carried_.words.data(),
                        static_cast<std::size_t>(carried_.bytes));
        }
    };
    try {
        access_->transfer(parameters);
    } catch (...) {
        // The results read before a failure after them reach the caller, as they would have
        // before the next command began.
        if (carried && access_->moved_words() >= carried_.words.size()) {
            deliver();
        }
        throw;
    }
    deliver();
    const bool was_ready = (found & block::ready) != 0;
    const bool was_busy = (found & block::busy) != 0;
    if (was_ready || was_busy) {
        // The parameters are already in the block by now. The clear touches the command word
        // alone, so they stay and the new command can go on.
        clear_command();
        log_message(no_unit, no_core, server_log_level::warning, "write_command", not_idle_format,
                    static_cast<int>(was_ready), static_cast<int>(was_busy));
    }
    last_command_ = command;
    last_type_ = type;
    return command_word(command, type, size, true, false);
}

// Writes the command word and polls it in lists whose length is learned per key. With 20 polls
// remembered, 14 go as one pause of 42 scans and 6 as reads. If the third read shows the command
// done, 16 polls were still busy and 18 are remembered. The result is the debug exception code;
// later receives the word as read once more after that, if the list held such a read.
std::uint32_t dbu_monitor::wait_queued(std::uint32_t word, std::uint32_t multiplier,
                                       std::uint64_t key, std::optional<std::uint32_t>& later) {
    later.reset();
    if (multiplier == 0) {
        // The word still goes out, as on the other path, and wait_for_command then raises the
        // error for a zero multiplier.
        access_->write32(at(block::command_offset), word);
        return wait_for_command(multiplier);
    }
    const std::uint64_t allowed_us =
        std::uint64_t{multiplier} * settings().dbu.monitor_command_timeout * std::uint64_t{1000};
    const std::uint64_t deadline = clock_->now_us() + allowed_us;
    const auto known = polls_needed_.find(key);
    std::uint32_t polls = known != polls_needed_.end() ? known->second : first_polls;
    // The first reads a command is known to need go as pause scans, which let the same time
    // pass in fewer scans.
    const std::uint32_t skipped = polls > tail_polls ? polls - tail_polls : 0;
    polls -= skipped;
    // Counts the polls that found the command unfinished. Those replaced by pauses count as such,
    // or the remembered number would shrink on each use.
    std::uint32_t taken = skipped;
    bool first = true;
    std::vector<std::uint32_t> seen;
    for (;;) {
        const bool in_time = clock_->now_us() < deadline;
        // The first turn goes ahead even past the deadline, so the command is sent at least once.
        // Its list then has no reads, and the next turn ends in the timeout.
        if (!in_time && !first) {
            break;
        }
        std::vector<dmxseg_piece> list;
        if (first) {
            list.push_back(write_piece(block::command_offset, &word, 1));
        }
        // Sized before the pieces are made, since they point at its elements.
        seen.assign(in_time ? polls : 0, 0);
        for (std::uint32_t& found : seen) {
            list.push_back(read_piece(block::command_offset, &found, 1));
        }
        // Entry 0 of the first list is the write of the command word, so entry 1 is the first
        // read. Without reads there is no entry 1 to carry the pause.
        if (first && !seen.empty()) {
            list[1].pause = pause_scans_per_poll * skipped;
        }
        access_->transfer(list);
        first = false;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const std::uint32_t found = seen[i];
            if ((found & block::ready) != 0) {
                ++taken;
                continue;
            }
            // Next time as many, the one that showed it done and one to read the word again:
            // a command as long as this one shows done among the last reads, so that one a
            // little longer or shorter costs no more lists either, and no read is wasted on a
            // short one.
            polls_needed_[key] = std::min(taken + 2, most_polls_per_list);
            // If the last read of the list was the one that showed the command done, later stays
            // empty and finish_queued has to read the word itself.
            if (i + 1 < seen.size()) {
                later = seen[i + 1];
            }
            return finished(found);
        }
        // An unfinished command gets lists of twice the length, for example 6, 12, 24, up to 256,
        // so a long one costs few lists.
        polls = std::min(2 * std::max(polls, 1u), most_polls_per_list);
    }
    timed_out();
}

// Fetches the results and clears the command. With later known, the results and the clear fit in
// one list. Without it, the results go together with a read of the command word, and the clear,
// which depends on that word, takes an access of its own.
void dbu_monitor::finish_queued(std::vector<dmxseg_piece> results,
                                const std::optional<std::uint32_t>& later) {
    std::uint32_t word = 0;
    if (later) {
        // Read after the command was seen done, as clear_command would read it: the monitor
        // leaves the word alone until the next command, so the clear can follow the results in
        // their list, as it does where a request's next command carries them.
        word = *later;
    } else {
        results.push_back(read_piece(block::command_offset, &word, 1));
        access_->transfer(results);
        // These have been read already; left in place, they would be read again along with the
        // clear below.
        results.clear();
    }
    std::uint32_t cleared = word & ~(block::ready | block::busy);
    if (defer_clear_) {
        // The next command of the same request writes it first in its own first list.
        defer_clear_ = false;
        // The flags stay in the block until start_queued sends this value, so another command has
        // to follow through that function.
        pending_clear_ = cleared;
        if (!results.empty()) {
            // The results are still fetched now: unlike the carried results of read_generic, their
            // storage belongs to the caller and may be gone by the next command.
            access_->transfer(results);
        }
        return;
    }
    if (results.empty()) {
        access_->write32(at(block::command_offset), cleared);
        return;
    }
    results.push_back(write_piece(block::command_offset, &cleared, 1));
    access_->transfer(results);
}

// The queued form of post, for commands without results. start_queued sends the parameter pieces
// before it returns, so the words they point at are needed no longer than that.
void dbu_monitor::post_queued(std::vector<dmxseg_piece> parameters, std::uint32_t command,
                              std::uint32_t type, std::uint32_t size, std::uint32_t multiplier,
                              std::uint64_t key) {
    const std::uint32_t word = start_queued(std::move(parameters), command, type, size);
    std::optional<std::uint32_t> later;
    wait_queued(word, multiplier, key, later);
    finish_queued({}, later);
}

// Takes the DMXSEG size from the control register and tells the monitor the matching buffer
// layout. A register value of 0x1000 has size code 1 and is written back as 0x31000; 0x2000 has
// code 2 and becomes 0x52000. Code 0 raises before the kept code or the register is changed.
void dbu_monitor::adopt_size_code(std::uint32_t control) {
    const std::uint32_t code = (control >> size_code_shift) & size_code_mask;
    if (code == 0) {
        log_and_raise(dmxseg_too_small_text);
    }
    size_code_ = code;
    const std::uint32_t layout = code == 1 ? small_layout : large_layout;
    access_->regs().write_control((control & ~layout_mask) | (layout << layout_shift));
}

bool dbu_monitor::is_loaded() {
    return loaded(false);
}

bool dbu_monitor::is_loaded_and_expected() {
    // A scan is known to follow because a positive answer leads to the version read. That read is
    // skipped when no monitor is there.
    return loaded(true) && is_expected_version();
}

// Looks for a monitor that is present and whole. A wrong id just means none is loaded and is not
// logged. A right id with a wrong guard means the block has been overwritten at one end, which is
// worth a warning.
bool dbu_monitor::loaded(bool scan_follows) {
    if (access_->read32(at(block::header_offset)) != dbu_monitor_image::id) {
        return false;
    }
    const std::uint32_t instruction_guard = access_->read32(at(block::instruction_guard_offset));
    if (instruction_guard != dbu_monitor_image::instruction_guard) {
        log_message(no_unit, no_core, server_log_level::warning, "is_loaded",
                    instruction_guard_format, instruction_guard);
        return false;
    }
    const std::uint64_t data_guard = access_->read64(at(data_guard_offset()));
    if (data_guard != dbu_monitor_image::data_guard) {
        // Formatted by boost, which goes by the argument's type. A printf-style %016x would expect
        // an unsigned int, not this 64-bit value.
        log_message(no_unit, no_core, server_log_level::warning, "is_loaded", "%s",
                    (boost::format(data_guard_format) % data_guard).str().c_str());
        return false;
    }
    // The posted form is used only when the caller goes on with another access and the access
    // queues transfers.
    const std::uint32_t control = scan_follows && access_->queues_transfers()
                                      ? access_->regs().read_control_posted()
                                      : access_->regs().read_control();
    // The monitor takes its buffer layout from this field, so an unset one is filled in here. As a
    // result this query can write the register, and can raise when the DMXSEG is too small.
    if ((control & layout_mask) == 0) {
        adopt_size_code(control);
    }
    return true;
}

// Writes the monitor image to the start of the block and, if asked, reads it back to compare. The
// size code has to be adopted first, since the place of the data guard depends on it.
void dbu_monitor::load(bool verify) {
    adopt_size_code(access_->regs().read_control());
    // On the large layout loaded() looks for the data guard at a different offset, so it is put
    // there separately from the image.
    if (size_code_ != 1) {
        access_->write64(at(block::large_data_guard_offset), dbu_monitor_image::data_guard);
    }
    // A copy, because a request takes a pointer to writable bytes. It also serves as the reference
    // for the comparison.
    std::vector<std::uint32_t> image(dbu_monitor_image::words,
                                     dbu_monitor_image::words + dbu_monitor_image::word_count);
    const std::uint64_t started = clock_->now_us();
    access_->block_write(dmxseg_request(block::header_offset, dbu_monitor_image::size,
                                        reinterpret_cast<std::uint8_t*>(image.data()), 8));
    const std::uint64_t took_ms = (clock_->now_us() - started) / 1000;
    log_message(soc_, core_, server_log_level::info, "load", load_time_format,
                static_cast<int>(dbu_monitor_image::size),
                static_cast<unsigned long long>(took_ms));
    if (!verify) {
        return;
    }
    std::vector<std::uint32_t> loaded(dbu_monitor_image::word_count, 0);
    access_->block_read(dmxseg_request(block::header_offset, dbu_monitor_image::size,
                                       reinterpret_cast<std::uint8_t*>(loaded.data()), 8));
    if (loaded != image) {
        log_and_raise(verification_failed_text);
    }
}

// Reads the id and version in one doubleword, the id in the lower half. The version's lowest byte
// comes first, so 0x04030201 is shown as 1.2.3.4.
dbu_monitor::version_record dbu_monitor::get_version() {
    const std::uint64_t header = access_->read64(at(block::header_offset));
    version_record record;
    record.id = static_cast<std::uint32_t>(header);
    const auto version = static_cast<std::uint32_t>(header >> 32);
    for (unsigned i = 0; i < 4; ++i) {
        record.version[i] = static_cast<std::uint8_t>(version >> (8 * i));
    }
    const std::string text =
        (boost::format(version_text_format) % int{record.version[0]} % int{record.version[1]} %
         int{record.version[2]} % int{record.version[3]} % record.id)
            .str();
    log_message(no_unit, no_core, server_log_level::info, "get_version", version_log_format,
                text.c_str());
    return record;
}

bool dbu_monitor::is_expected_version() {
    const version_record record = get_version();
    std::uint32_t version = 0;
    // Packs the bytes back in the order get_version took them apart, to compare with the image's
    // single version word.
    for (unsigned i = 0; i < 4; ++i) {
        version |= std::uint32_t{record.version[i]} << (8 * i);
    }
    return record.id == dbu_monitor_image::id && version == dbu_monitor_image::version;
}

std::vector<std::uint64_t> dbu_monitor::read_save_area() {
    std::vector<std::uint64_t> doublewords(block::save_area_doublewords, 0);
    access_->block_read(dmxseg_request(block::save_area_offset, 8 * doublewords.size(),
                                       reinterpret_cast<std::uint8_t*>(doublewords.data()), 8));
    return doublewords;
}

// Writes as many doublewords as it is given, from the start of the save area, so the vector must
// not be longer than what read_save_area returns.
void dbu_monitor::write_save_area(const std::vector<std::uint64_t>& doublewords) {
    // The request needs writable bytes and the argument is const.
    std::vector<std::uint64_t> copy(doublewords);
    access_->block_write(dmxseg_request(block::save_area_offset, 8 * copy.size(),
                                        reinterpret_cast<std::uint8_t*>(copy.data()), 8));
}

void dbu_monitor::clear_entry_level() {
    access_->write64(at(block::entry_level_offset), 0);
}

// Adds one thread's bit to the mask in the block, together with bit 31. Disabling returns at once
// and removes nothing.
void dbu_monitor::set_stop_count(std::uint32_t thread, bool enable) {
    if (!enable) {
        return;
    }
    const std::uint32_t mask = access_->read32(at(block::stop_count_offset));
    // Four bits per core: thread 2 of core 1 is bit 6. The remainder wraps the number, so core 8
    // begins at bit 0 again.
    const std::uint32_t bit = (thread + static_cast<std::uint32_t>(core_) * 4) % 32;
    // Built from the mask just read, so that bits set for other threads are kept.
    access_->write32(at(block::stop_count_offset), mask | (1u << 31) | (1u << bit));
}

void dbu_monitor::resume() {
    log_message(soc_, core_, server_log_level::debug, "resume", resume_log_text);
    // The command has no elements. The type is 0, and the size is there because command_word
    // accepts none without a size code.
    post(cmd::resume, 0, 8);
}

void dbu_monitor::freeze() {
    post(cmd::freeze, 0, 8);
}

// Reads count elements of the given size through the block. The immediate form uses a small area
// of its own and is limited to 16 bytes. The other form uses the data buffer, whose size is not
// checked here, so callers must cut their requests first. On the queued path the results may reach
// data only when the next command of the request starts.
void dbu_monitor::read_generic(std::uint64_t address, std::uint32_t count, std::uint32_t type,
                               std::uint32_t size, bool immediate, std::uint8_t* data) {
    log_message(soc_, core_, server_log_level::debug, "read_generic", read_log_text);
    // Widened before the multiplication, so that a large count cannot wrap round and pass the
    // limit below.
    const std::uint64_t bytes = std::uint64_t{count} * size;
    if (immediate && bytes > block::immediate_bytes) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, immediate_read_text);
    }
    const std::uint32_t command = immediate ? cmd::read_immediate : cmd::read;
    const std::uint32_t offset = immediate ? block::immediate_offset : block::data_offset;
    if (queues_handshake()) {
        // One piece covers the address and the count, which relies on the count following the two
        // address words directly in the block.
        std::uint32_t parameters[3] = {low_word(address), high_word(address), count};
        const std::uint32_t word =
            start_queued({write_piece(block::address_offset, parameters, 3)}, command, type, size);
        std::optional<std::uint32_t> later;
        try {
            wait_queued(word, 1, poll_key(command, type, count), later);
        } catch (...) {
            // finished() and timed_out() have cleared the word before they raise. This covers a
            // transfer that failed by itself and left the flags standing.
            clear_command();
            log_message(soc_, core_, server_log_level::exception, "read_generic",
                        read_failed_format, static_cast<unsigned long long>(address), count, type,
                        size, static_cast<unsigned>(immediate));
            throw;
        }
        // Whole words, as the transfer moves nothing smaller: 10 bytes take 3 words.
        std::vector<std::uint32_t> padded(static_cast<std::size_t>(round_up4(bytes) / 4), 0);
        if (defer_clear_ && later) {
            // The next command of the request reads the results first in its first list, and
            // clears this one from the word read after it was seen done.
            defer_clear_ = false;
            // On this return data has not been filled. start_queued reads the words and copies
            // them there, so the destination must live until then, and the last command of a
            // request must not take this branch.
            carried_.active = true;
            carried_.offset = offset;
            carried_.width = transfer_width(size);
            carried_.words = std::move(padded);
            carried_.cleared = *later & ~(block::ready | block::busy);
            carried_.destination = data;
            carried_.bytes = bytes;
            return;
        }
        finish_queued({read_piece(offset, padded.data(), padded.size(), transfer_width(size))},
                      later);
        if (bytes > 0) {
            // Copies the requested bytes without the padding, so the caller's buffer need not be a
            // whole number of words long.
            std::memcpy(data, padded.data(), static_cast<std::size_t>(bytes));
        }
        return;
    }
    // The address and count go first, since writing the command word starts the monitor.
    access_->write64(at(block::address_offset), address);
    access_->write32(at(block::count_offset), count);
    write_command(command, type, size, true, false, true);
    try {
        wait_for_command(1);
    } catch (...) {
        clear_command();
        log_message(soc_, core_, server_log_level::exception, "read_generic", read_failed_format,
                    static_cast<unsigned long long>(address), count, type, size,
                    static_cast<unsigned>(immediate));
        throw;
    }
    get_bytes(*access_, offset, data, bytes, size);
    // After the results have been read, which ends the command's use of the block.
    clear_command();
}

// Places the address, count and data in the block and then starts the command. As with
// read_generic, the immediate area takes at most 16 bytes, and for the data buffer the caller is
// responsible for the size.
void dbu_monitor::write_generic(std::uint64_t address, std::uint32_t count, std::uint32_t type,
                                std::uint32_t size, bool immediate, const std::uint8_t* data,
                                bool code) {
    log_message(soc_, core_, server_log_level::debug, "write_generic", write_log_text);
    const std::uint64_t bytes = std::uint64_t{count} * size;
    if (immediate && bytes > block::immediate_bytes) {
        exceptions::raise_category_error(exceptions::code::bad_parameter, immediate_write_text);
    }
    const std::uint32_t command = immediate ? cmd::write_immediate : cmd::write;
    if (queues_handshake()) {
        std::uint32_t parameters[3] = {low_word(address), high_word(address), count};
        std::vector<std::uint32_t> padded(static_cast<std::size_t>(round_up4(bytes) / 4), 0);
        if (bytes > 0) {
            std::memcpy(padded.data(), data, static_cast<std::size_t>(bytes));
        }
        // The flag is inverted: 0 marks the written bytes as code. It is sent for buffered writes
        // alone; the immediate form leaves that word as it was.
        std::uint32_t not_code = code ? 0u : 1u;
        std::vector<dmxseg_piece> pieces = {
            write_piece(block::address_offset, parameters, 3),
            write_piece(immediate ? block::immediate_offset : block::data_offset, padded.data(),
                        padded.size(), transfer_width(size))};
        if (!immediate) {
            pieces.push_back(write_piece(block::not_code_offset, &not_code, 1));
        }
        post_queued(std::move(pieces), command, type, size, 1, poll_key(command, type, count));
        return;
    }
    access_->write64(at(block::address_offset), address);
    access_->write32(at(block::count_offset), count);
    put_bytes(*access_, immediate ? block::immediate_offset : block::data_offset, data, bytes,
              size);
    if (!immediate) {
        access_->write32(at(block::not_code_offset), code ? 0u : 1u);
    }
    post(command, type, size);
}

// Reads a list of registers. The list goes into the data buffer and the values come back in the
// same place, one doubleword for each index, so data must have room for 8 bytes per index.
void dbu_monitor::read_many(const std::vector<std::uint32_t>& indices, std::uint32_t type,
                            std::uint8_t* data) {
    log_message(soc_, core_, server_log_level::debug, "read_many", read_many_log_text);
    if (!many_type(type)) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         (boost::format(read_many_type_format) % type).str());
    }
    std::vector<std::uint64_t> entries;
    entries.reserve(indices.size());
    for (const std::uint32_t index : indices) {
        entries.push_back(list_entry(index));
    }
    std::uint32_t count = static_cast<std::uint32_t>(indices.size());
    if (queues_handshake()) {
        std::vector<std::uint32_t> words(2 * entries.size(), 0);
        if (!entries.empty()) {
            std::memcpy(words.data(), entries.data(), 8 * entries.size());
        }
        const std::uint32_t word =
            start_queued({write_piece(block::data_offset, words.data(), words.size(), 8),
                          write_piece(block::count_offset, &count, 1)},
                         cmd::read_many, type, 8);
        std::optional<std::uint32_t> later;
        wait_queued(word, 1, poll_key(cmd::read_many, type, count), later);
        // The same storage now receives the values, so the list entries are wiped out of it first.
        std::fill(words.begin(), words.end(), 0u);
        finish_queued({read_piece(block::data_offset, words.data(), words.size(), 8)}, later);
        if (!words.empty()) {
            std::memcpy(data, words.data(), 4 * words.size());
        }
        return;
    }
    access_->block_write(dmxseg_request(block::data_offset, 8 * entries.size(),
                                        reinterpret_cast<std::uint8_t*>(entries.data()), 8));
    access_->write32(at(block::count_offset), count);
    write_command(cmd::read_many, type, 8, true, false, true);
    wait_for_command(1);
    // As many doublewords as there were indices, read from where the list was written.
    std::vector<std::uint64_t> values(indices.size(), 0);
    access_->block_read(dmxseg_request(block::data_offset, 8 * values.size(),
                                       reinterpret_cast<std::uint8_t*>(values.data()), 8));
    if (!values.empty()) {
        std::memcpy(data, values.data(), 8 * values.size());
    }
    clear_command();
}

// Writes a list of registers as pairs of entry and value: index 385 with value 7 goes out as the
// doublewords 44 and 7. A pair takes 16 bytes, which is why max_elements allows half as many
// registers as for read_many.
void dbu_monitor::write_many(const std::vector<std::uint32_t>& indices, std::uint32_t type,
                             const std::vector<std::uint64_t>& values) {
    log_message(soc_, core_, server_log_level::debug, "write_many", write_many_log_text);
    if (!many_type(type)) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         (boost::format(write_many_type_format) % type).str());
    }
    // Checked before anything is sent, since the loop below takes a value for each index. Surplus
    // values are ignored.
    if (values.size() < indices.size()) {
        throw std::invalid_argument("write_many: fewer values than registers");
    }
    std::vector<std::uint64_t> pairs;
    pairs.reserve(2 * indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        pairs.push_back(list_entry(indices[i]));
        pairs.push_back(values[i]);
    }
    std::uint32_t count = static_cast<std::uint32_t>(indices.size());
    if (queues_handshake()) {
        std::vector<std::uint32_t> words(2 * pairs.size(), 0);
        if (!pairs.empty()) {
            std::memcpy(words.data(), pairs.data(), 8 * pairs.size());
        }
        post_queued({write_piece(block::data_offset, words.data(), words.size(), 8),
                     write_piece(block::count_offset, &count, 1)},
                    cmd::write_many, type, 8, 1, poll_key(cmd::write_many, type, count));
        return;
    }
    access_->block_write(dmxseg_request(block::data_offset, 8 * pairs.size(),
                                        reinterpret_cast<std::uint8_t*>(pairs.data()), 8));
    access_->write32(at(block::count_offset), count);
    post(cmd::write_many, type, 8);
}

namespace {

// One command's share of a register request: its first index and the number of registers.
struct register_chunk {
    // A register index, not an offset into the request's buffer.
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// Cuts a run of registers into commands: 120 registers from index 0 with at most 52 each give (0,
// 52), (52, 52) and (104, 16). A count of 0 gives no chunks, so nothing is sent. The maximum must
// not be 0, or the loop would make no progress.
std::vector<register_chunk> plan_chunks(std::uint64_t first, std::uint64_t count,
                                        std::uint32_t most) {
    std::vector<register_chunk> chunks;
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t n = std::min<std::uint64_t>(most, count - done);
        chunks.push_back({static_cast<std::uint32_t>(first + done), static_cast<std::uint32_t>(n)});
        done += n;
    }
    return chunks;
}

std::vector<std::uint32_t> indices_of(const register_chunk& chunk) {
    std::vector<std::uint32_t> indices(chunk.count);
    for (std::uint32_t i = 0; i < chunk.count; ++i) {
        indices[i] = chunk.first + i;
    }
    return indices;
}

} // namespace

// Reads a register range chunk by chunk, by list for the types that need one and by range for the
// others. The range's start and size are register numbers here, not byte addresses.
void dbu_monitor::read_registers(memory::request& request) {
    const std::uint32_t type = request.type;
    const bool many = many_type(type);
    const std::uint32_t n = max_elements(type, many ? cmd::read_many : cmd::read, buffer_size());
    std::uint8_t* data = request.buffer;
    const std::vector<register_chunk> chunks =
        plan_chunks(request.range.start, zel::size(request.range), n);
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        const register_chunk& chunk = chunks[k];
        // The last chunk does not defer, so its clear is done and its results are in the buffer
        // when the request returns.
        defer_next_clear_ = k + 1 < chunks.size() && queues_handshake();
        if (many) {
            read_many(indices_of(chunk), type, data);
        } else {
            read_generic(chunk.first, chunk.count, type, request.width, false, data);
        }
        // Steps by a full chunk. Just the last chunk can be shorter, and no data is taken from the
        // pointer after it.
        data += std::uint64_t{n} * request.width;
    }
}

// Writes a register range chunk by chunk, with the clear of each command but the last left to the
// next one's first list.
void dbu_monitor::write_registers(const memory::request& request) {
    const std::uint32_t type = request.type;
    const bool many = many_type(type);
    const std::uint32_t n = max_elements(type, many ? cmd::write_many : cmd::write, buffer_size());
    const std::uint8_t* data = request.buffer;
    const std::vector<register_chunk> chunks =
        plan_chunks(request.range.start, zel::size(request.range), n);
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        const register_chunk& chunk = chunks[k];
        defer_next_clear_ = k + 1 < chunks.size() && queues_handshake();
        if (many) {
            // The list form takes doublewords. Starting from zero, a 4-byte element fills the
            // first half of its value and the rest stays zero; an element wider than 8 bytes gives
            // its first 8.
            std::vector<std::uint64_t> values(chunk.count, 0);
            for (std::uint32_t i = 0; i < chunk.count; ++i) {
                std::memcpy(&values[i], data + std::uint64_t{i} * request.width,
                            std::min<std::uint32_t>(request.width, 8));
            }
            write_many(indices_of(chunk), type, values);
        } else {
            write_generic(chunk.first, chunk.count, type, request.width, false, data, true);
        }
        data += std::uint64_t{n} * request.width;
    }
}

// Reads memory in pieces no larger than the data buffer, each by one read command counted in
// elements of the request's width.
void dbu_monitor::read_memory(memory::request& request) {
    const std::uint32_t size = request.width;
    std::uint8_t* data = request.buffer;
    const std::uint64_t end = request.range.start + zel::size(request.range);
    for (const range_piece& piece : range_pieces(request.range, buffer_size())) {
        const auto count = static_cast<std::uint32_t>(piece.length / size);
        // As with registers, the final piece clears its own command, because nothing after it
        // would deliver carried results.
        defer_next_clear_ = piece.start + piece.length < end && queues_handshake();
        read_generic(piece.start, count, request.type, size, false, data);
        data += (std::uint64_t{count} * size) & ~std::uint64_t{3};
    }
}

// Writes memory either in plain pieces or, with an FPGA engine, the setting on and more than 128
// bytes, with compression. In the second form the first 128 bytes go plain and are timed, and then
// each block is compressed while the one before it is travelling. A block that does not shrink
// goes plain.
void dbu_monitor::write(const memory::request& request, bool code) {
    const std::uint32_t size = request.width;
    const std::uint32_t type = request.type;
    const std::uint64_t start = request.range.start;
    const std::uint64_t length = zel::size(request.range);
    const std::uint8_t* data = request.buffer;
    if (!access_->regs().has_fpga_engine() || !settings().dbu.monitor_data_compression ||
        length <= first_pass_bytes) {
        for (const range_piece& piece : range_pieces(request.range, buffer_size())) {
            defer_next_clear_ = piece.start + piece.length < start + length && queues_handshake();
            write_generic(piece.start, static_cast<std::uint32_t>(piece.length / size), type, size,
                          false, data, code);
            data += piece.length;
        }
        return;
    }

    // The monitor looks at the code flag after every write, compressed or not, to decide
    // whether the written bytes must reach the instruction stream.
    const std::uint32_t not_code = code ? 0u : 1u;
    const std::uint64_t end = start + length;

    access_->write64(at(block::address_offset), start);
    // The count is in elements: 128 bytes of 4-byte elements are 32.
    access_->write32(at(block::count_offset), static_cast<std::uint32_t>(first_pass_bytes / size));
    const std::uint64_t started = clock_->now_us();
    put_bytes(*access_, block::data_offset, data, first_pass_bytes, size);
    const std::uint64_t took_us = clock_->now_us() - started;
    access_->write32(at(block::not_code_offset), not_code);
    post(cmd::write, type, size);
    // Whole milliseconds, so anything below 2000 microseconds gives the warning. It is a log entry
    // only; the write goes on with compression.
    if (took_us / 1000 <= 1) {
        log_message(0, 0, server_log_level::warning, "write", slow_compression_text);
    }

    // What the compressor reads: the caller's bytes, or on a big-endian core the elements as
    // the core's memory holds them (doublewords at the most, as the plain path moves them).
    std::vector<std::uint8_t> memory_order;
    const std::uint8_t* source = request.buffer;
    if (big_endian_ && size > 1) {
        memory_order.assign(request.buffer, request.buffer + length);
        // An element of 16 bytes is turned round as two doublewords, each in its own place. With
        // 4-byte elements the bytes 01 02 03 04 become 04 03 02 01.
        const std::uint64_t unit = std::min<std::uint32_t>(size, 8);
        // Within this loop at is the byte position and hides the function of the same name.
        for (std::uint64_t at = 0; at + unit <= length; at += unit) {
            std::reverse(memory_order.begin() + static_cast<std::ptrdiff_t>(at),
                         memory_order.begin() + static_cast<std::ptrdiff_t>(at + unit));
        }
        source = memory_order.data();
    }

    const std::uint32_t capacity = buffer_size();
    // As large as the data buffer, so the compressor cannot produce more than one command can
    // carry.
    std::vector<std::uint8_t> compressed(capacity, 0);
    const std::uint64_t pass_limit =
        size_code_ == 1 ? small_compression_input : large_compression_input;
    std::uint64_t position = start + first_pass_bytes;
    data += first_pass_bytes;
    // These describe the block waiting in compressed: the source bytes it stands for and its own
    // length. Zero source bytes mean that the next pass goes plain.
    std::uint64_t pending_in = 0;
    std::uint64_t pending_out = 0;
    try {
        while (position < end) {
            access_->write64(at(block::address_offset), position);
            std::uint32_t element_size = size;
            std::uint32_t multiplier = 1;
            if (pending_in != 0) {
                // Tells the monitor that the data buffer holds compressed bytes. The count below
                // is then the compressed length, to match the element size of 1 set for this
                // command.
                access_->write64(at(block::compression_marker_offset), block::compression_marker);
                access_->write32(at(block::count_offset), static_cast<std::uint32_t>(pending_out));
                access_->write_non_blocking(dmxseg_request(
                    block::data_offset, round_up4(pending_out), compressed.data(), 4));
                // The next pass must begin at a whole element. With 4-byte elements and 1003 bytes
                // consumed the position moves by 1000, and the 3 bytes after it are sent again in
                // the next block.
                const std::uint64_t advance = pending_bytes_rounded(pending_in, size);
                position += advance;
                data += advance;
                element_size = 1;
                multiplier = compressed_wait_multiplier;
            } else {
                // A plain pass takes as much as the data buffer holds, counted in elements of the
                // request's size.
                const std::uint64_t n = std::min<std::uint64_t>(end - position, capacity);
                access_->write32(at(block::count_offset), static_cast<std::uint32_t>(n / size));
                std::vector<std::uint8_t> words(static_cast<std::size_t>(round_up4(n)), 0);
                std::memcpy(words.data(), data, static_cast<std::size_t>(n));
                access_->write_non_blocking(dmxseg_request(block::data_offset, words.size(),
                                                           words.data(), transfer_width(size)));
                position += n;
                data += n;
            }
            // The block has been handed over. Unless the compression below succeeds, the next pass
            // must take the plain branch.
            pending_in = 0;
            pending_out = 0;
            // The probe moves this block while the next one is compressed.
            if (position < end) {
                const std::uint64_t input = std::min<std::uint64_t>(end - position, pass_limit);
                // source may be the reordered copy, so the distance data has moved in the caller's
                // buffer is applied to it to find the same position.
                const zel::compress_counts counts =
                    zel::compress(source + (data - request.buffer), static_cast<std::size_t>(input),
                                  compressed.data(), compressed.size());
                // 16384 bytes packed into 9000 are used. A result longer than its input, or one
                // that consumed nothing, is dropped and the next pass goes plain.
                if (counts.consumed != 0 && counts.consumed >= counts.written) {
                    pending_in = counts.consumed;
                    pending_out = counts.written;
                }
            }
            // Asked before the command starts, so that the monitor is not set to work on a block
            // whose transfer failed.
            if (!access_->write_status()) {
                throw std::runtime_error(block_write_failed_text);
            }
            access_->write32(at(block::not_code_offset), not_code);
            post(cmd::write, type, element_size, multiplier);
            // A plain block may come next and would otherwise be taken for a compressed one.
            access_->write64(at(block::compression_marker_offset), 0);
        }
    } catch (...) {
        // The marker stays in the block between commands, so it is removed on failure too, before
        // later writes use the same buffer.
        access_->write64(at(block::compression_marker_offset), 0);
        throw;
    }
}

// Runs a cache operation over a count of lines in batches, one command per batch. The batch
// supplies the address and count, and the caller's words are repeated unchanged in each.
void dbu_monitor::cache_op(const TargetAddress& address, std::uint32_t first, std::uint32_t second,
                           std::uint32_t count, std::uint32_t third) {
    log_message(soc_, core_, server_log_level::debug, "cache_op", cache_op_log_text);
    targets::mips::for_each_cache_operation_piece(
        address, first, count, cache_batch_limit,
        [&](const targets::mips::cache_operation_piece& batch) {
            // Laid out as the block expects from the count offset on, so the order matters. The
            // local copy also gives the transfer writable storage.
            std::uint32_t words[cache_block_words] = {batch.second, 0, first, second, third};
            if (queues_handshake()) {
                std::uint32_t address[2] = {low_word(batch.first.value),
                                            high_word(batch.first.value)};
                // The two address words travel as one doubleword, and the five parameter words as
                // 32-bit units.
                post_queued({write_piece(block::address_offset, address, 2, 8),
                             write_piece(block::count_offset, words, cache_block_words)},
                            cmd::cache_op, 0, 8, 1, poll_key(cmd::cache_op, 0, batch.second));
                return;
            }
            access_->write64(at(block::address_offset), batch.first.value);
            access_->block_write(dmxseg_request(block::count_offset, sizeof words,
                                                reinterpret_cast<std::uint8_t*>(words), 4));
            post(cmd::cache_op, 0, 8);
        });
}

// Writes one TLB entry: the fields go to their slots in the block, the index and the memory map
// flag to the address slot, and post runs the command. The guest control word is sent whatever the
// caller's flag for it says; guest selects the type and so the TLB.
void dbu_monitor::tlb_write(std::uint32_t index, const integer_variant& entry_hi,
                            const integer_variant& entry_lo0, const integer_variant& entry_lo1,
                            const integer_variant& page_mask, const integer_variant& guest_ctl1,
                            const integer_variant& memory_map_id, bool /*with_guest_ctl1*/,
                            bool guest, bool with_memory_map_id) {
    log_message(soc_, core_, server_log_level::debug, "tlb_write", tlb_write_log_text);
    access_->write32(at(block::count_offset), 1);
    access_->write64(at(block::address_offset), tlb_index_word(index, with_memory_map_id));
    access_->write64(at(block::entry_hi_offset), entry_hi.to_uint64());
    access_->write64(at(block::entry_lo0_offset), entry_lo0.to_uint64());
    access_->write64(at(block::entry_lo1_offset), entry_lo1.to_uint64());
    access_->write64(at(block::page_mask_offset), page_mask.to_uint64());
    access_->write32(at(block::guest_ctl1_offset), guest_ctl1.to_uint32());
    access_->write32(at(block::memory_map_id_offset), memory_map_id.to_uint32());
    post(cmd::write, tlb_type(guest), 8);
}

// Reads one TLB entry from the same slots that tlb_write fills. It does not go through post,
// because the slots are read between the wait and the clear.
void dbu_monitor::tlb_read(std::uint32_t index, integer_variant& entry_hi,
                           integer_variant& entry_lo0, integer_variant& entry_lo1,
                           integer_variant& page_mask, integer_variant& guest_ctl1,
                           integer_variant& memory_map_id, bool /*with_guest_ctl1*/, bool guest,
                           bool with_memory_map_id) {
    log_message(soc_, core_, server_log_level::debug, "tlb_read", tlb_read_log_text);
    access_->write32(at(block::count_offset), 1);
    access_->write64(at(block::address_offset), tlb_index_word(index, with_memory_map_id));
    write_command(cmd::read, tlb_type(guest), 8, true, false, true);
    wait_for_command(1);
    entry_hi = access_->read64(at(block::entry_hi_offset));
    entry_lo0 = access_->read64(at(block::entry_lo0_offset));
    entry_lo1 = access_->read64(at(block::entry_lo1_offset));
    page_mask = access_->read64(at(block::page_mask_offset));
    guest_ctl1 = access_->read32(at(block::guest_ctl1_offset));
    memory_map_id = access_->read32(at(block::memory_map_id_offset));
    clear_command();
}

// Looks up an entry and returns the monitor's signed result; a negative one leaves the out values
// and the memory map id as the caller passed them. The entry_hi to look for goes in by the slot
// that the other TLB commands use for entry_lo1, while the slots behind the three out values are
// zeroed first.
std::int32_t dbu_monitor::tlb_probe(const integer_variant& entry_hi, integer_variant& out0,
                                    integer_variant& out1, integer_variant& out2,
                                    const integer_variant& guest_ctl1,
                                    integer_variant& memory_map_id, bool /*with_guest_ctl1*/,
                                    bool guest, bool with_memory_map_id) {
    log_message(soc_, core_, server_log_level::debug, "tlb_probe", tlb_probe_log_text);
    access_->write64(at(block::entry_hi_offset), 0);
    access_->write64(at(block::entry_lo0_offset), 0);
    access_->write64(at(block::page_mask_offset), 0);
    access_->write64(at(block::entry_lo1_offset), entry_hi.to_uint64());
    access_->write32(at(block::guest_ctl1_offset), guest_ctl1.to_uint32());
    access_->write32(at(block::memory_map_id_offset), memory_map_id.to_uint32());
    // Bit 31 set reads as a negative word; the monitor takes the doubleword sign-extended.
    const auto flag =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(with_memory_map_id) << 31);
    // With the flag set this is 0xFFFFFFFF80000000, and without it 0.
    access_->write64(at(block::address_offset),
                     static_cast<std::uint64_t>(static_cast<std::int64_t>(flag)));
    write_command(cmd::tlb_probe, tlb_type(guest), 8, true, false, true);
    wait_for_command(1);
    // Made signed so that a result with bit 31 set is negative in the test below.
    const auto result = static_cast<std::int32_t>(access_->read32(at(block::probe_result_offset)));
    if (result >= 0) {
        out0 = access_->read64(at(block::entry_hi_offset));
        out1 = access_->read64(at(block::entry_lo0_offset));
        access_->read64(at(block::entry_lo1_offset));
        out2 = access_->read64(at(block::page_mask_offset));
        access_->read32(at(block::guest_ctl1_offset));
        memory_map_id = access_->read32(at(block::memory_map_id_offset));
    }
    // Reached for both outcomes, since a negative result is still a completed command.
    clear_command();
    return result;
}

// Gives the bytes per element of a type. A type not listed is logged and raises, so callers need
// not check for a zero size.
std::uint32_t dbu_monitor::get_access_size(std::uint32_t type) {
    switch (type) {
    case 1:
    case 2:
    case 10:
    case 12:
    case 19:
    case 97:
    case 99:
        return 8;
    case 13:
    case 18:
    case 40:
        return 4;
    case 39:
        return 16;
    default:
        log_message(no_unit, no_core, server_log_level::exception, "get_access_size",
                    no_access_size_log_format, static_cast<int>(type));
        exceptions::raise_category_error(exceptions::code::bad_parameter, no_access_size_text);
    }
}

// The most elements one command may carry. The list commands are decided first, from 8 bytes per
// index for reads and 16 per pair for writes: a buffer of 4096 bytes allows 512 and 256. After
// that the type decides.
std::uint32_t dbu_monitor::max_elements(std::uint32_t type, std::uint32_t command,
                                        std::uint32_t buffer_size) {
    if (command == cmd::read_many) {
        return buffer_size / 8;
    }
    if (command == cmd::write_many) {
        return buffer_size / 16;
    }
    switch (type) {
    case 10:
    case 12:
    case 13:
    case 18:
    case 19:
    case 40:
    case 97:
    case 99:
        // A fixed number that does not grow with the buffer: 52 elements of 8 bytes come to 416
        // bytes, as do the 26 elements of 16 bytes below.
        return 52;
    case 39:
        return 26;
    default:
        // Of the types get_access_size knows, 1 and 2 get here and fill the buffer with 8-byte
        // elements. Others raise there.
        return buffer_size / get_access_size(type);
    }
}
