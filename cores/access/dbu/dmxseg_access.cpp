/*
 * Moves 32-bit and 64-bit words to and from target memory by one of three paths, chosen at each
 * call: the FPGA engine, a queue of scans, or single exchanges that are started and then polled.
 * Single and queued exchanges share a cached position (address, width, direction) that saves an
 * address write when the next exchange follows on. The cache is forgotten before anything that
 * could move the DBU and set again only once an exchange is seen complete. The queued path guesses
 * how many looking scans an exchange needs, falls back to single exchanges for a step not seen
 * complete, and adjusts the guess. Failures are raised as command_fatal errors, and moved_words_
 * then tells block reads how much of the data is good.
 */
#include "cores/access/dbu/dmxseg_access.h"

#include "cores/access/dbu/dbu_regs.h"
#include "cores/access/dbu/dbu_words.h"
#include "cores/framework/log_numbers.h"
#include "cores/framework/memory/range_operations.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unordered_set>
#include <vector>

namespace {

using dbu_words::high_word;
using dbu_words::join;
using dbu_words::low_word;
using dbu_words::upper_half;

// The exchange address commands: bit 20 write, bit 21 always set, bit 23 wide.
constexpr std::uint32_t wide_write_command = 0xB;
constexpr std::uint32_t narrow_write_command = 0x3;
// The read commands are the write ones with the write bit clear: 0xB becomes 0xA and 0x3 becomes
// 0x2.
constexpr std::uint32_t wide_read_command = 0xA;
constexpr std::uint32_t narrow_read_command = 0x2;

// The exchange data commands.
constexpr std::uint32_t exchange_start = 1;
// A scan with this command looks at the exchange already under way; the polling loops depend on it
// not starting another.
constexpr std::uint32_t exchange_poll = 0;

// Indexed directly by the error code from the control register, so the order of the entries
// matters.
const char* const dmxseg_error_texts[] = {
    "No error.",
    "DMX access outside of memory range.",
    "Reset occurred in one or more cores. Query CPC to determine which one(s).",
    "Both reset and DMX access range errors occurred.",
};

// boost::format goes by the argument's type, so a 64-bit address or value is printed in full
// despite the plain %x. The number of placeholders must match the number of values fed in, because
// boost::format throws on a mismatch.
const char* const write_error_format =
    "DMXSEG write to address 0x%x of value 0x%08x completed with an error. (%d - %s)";
const char* const write_timeout_format =
    "DMXSEG write to address 0x%x of value 0x%08x timed out waiting for completion.";
const char* const read_error_format =
    "DMXSEG read of address 0x%x completed with an error. (%d - %s)";
const char* const read_timeout_format =
    "DMXSEG read of address 0x%x timed out waiting for completion.";
const char* const fpga_write_error_format =
    "DMXSEG write of address 0x%x completed with an error. (%d - %s)";
// Handed to log_message as a printf-style format with a 32-bit argument, unlike its neighbours,
// which go through boost::format.
const char* const valid_not_set_format = "VALID NOT SET BEFORE FPGA TRANSACTION 0x%08x";
const char* const unknown_write_size_format = "Unknown DMXSEG block write size %d.";
const char* const unknown_read_size_format = "Unknown DMXSEG block read size %d.";
const char* const non_blocking_limit_format =
    "Can't DXMSEG write more than %d bytes per non blocking call.";

// The request's buffer holds host-order words at any alignment, so words are copied out of it
// and into it rather than read in place.
std::vector<std::uint32_t> words_from(const std::uint8_t* buffer, std::uint64_t count) {
    std::vector<std::uint32_t> words(static_cast<std::size_t>(count));
    // With no words the copy is skipped, so a request of no bytes may come with a null buffer.
    if (count > 0) {
        std::memcpy(words.data(), buffer, words.size() * sizeof(std::uint32_t));
    }
    return words;
}

// The position first counts words, not bytes: first 3 stores from byte 12 of the buffer on.
void store_words(std::uint8_t* buffer, std::uint64_t first, const std::uint32_t* words,
                 std::uint64_t count) {
    if (count > 0) {
        std::memcpy(buffer + first * sizeof(std::uint32_t), words,
                    static_cast<std::size_t>(count) * sizeof(std::uint32_t));
    }
}

std::uint32_t word_at(const std::uint8_t* buffer, std::uint64_t index) {
    std::uint32_t word = 0;
    std::memcpy(&word, buffer + index * sizeof(std::uint32_t), sizeof word);
    return word;
}

[[noreturn]] void raise_unknown_size(const char* format, std::uint32_t size) {
    exceptions::raise_category_error(exceptions::code::command_fatal,
                                     (boost::format(format) % size).str());
}

// The bytes of a block request that its element size moves: whole 32-bit words for size 4,
// whole 64-bit words for sizes 8 and 16; 0 for any other size.
std::uint64_t moved_bytes(std::uint32_t element_size, std::uint64_t length) {
    // The remainder is dropped without an error: of 14 bytes, size 4 moves 12 and sizes 8 and 16
    // move 8.
    switch (element_size) {
    case 4:
        return length & ~std::uint64_t{3};
    case 8:
    case 16:
        return length & ~std::uint64_t{7};
    default:
        return 0;
    }
}

// Whether a block of the element size from the start moves every word by a narrow exchange
// without queuing: 32-bit words always, 64-bit ones when they are not 8-byte aligned.
bool narrow_exchanges(std::uint32_t element_size, std::uint64_t start) {
    return element_size == 4 || upper_half(start);
}

bool known_size(std::uint32_t element_size) {
    return element_size == 4 || element_size == 8 || element_size == 16;
}

// Of the words a block read moved before it failed, those that reach the caller: the one-by-one
// path stores 32-bit words one at a time, 64-bit ones a whole word (two) at a time.
std::size_t kept_words(std::uint32_t element_size, std::size_t moved) {
    // For 64-bit elements an odd count is rounded down, so the caller does not get half an
    // element: 5 words moved keep 4.
    return element_size == 4 ? moved : moved & ~std::size_t{1};
}

} // namespace

// Callers go on to use their results right after this call, so they depend on it not returning.
// The text is passed as an argument to "%s", so a percent sign in it is not taken as a conversion.
void log_and_raise(const std::string& text) {
    log_message(no_unit, no_core, server_log_level::exception, "log_and_raise", "%s\n",
                text.c_str());
    exceptions::raise_category_error(exceptions::code::command_fatal, text);
}

// The end position is the same construction with at equal to end, which gives a piece of length 0.
range_pieces::iterator::iterator(std::uint64_t at, std::uint64_t end,
                                 std::uint64_t largest) noexcept
    : piece_{at, std::min(largest, end - at)}, end_(end), largest_(largest) {}

// The last piece is cut to what is left: from 0 to 10 by at most 4 the pieces are 0+4, 4+4 and
// 8+2, and the next step gives 10+0, the end position.
range_pieces::iterator& range_pieces::iterator::operator++() noexcept {
    piece_.start += piece_.length;
    piece_.length = std::min(largest_, end_ - piece_.start);
    return *this;
}

// An end before the start is raised to the start, which makes the range empty and keeps end - at
// from wrapping round. A largest of 0 is refused because the iterator would never move on.
range_pieces::range_pieces(std::uint64_t start, std::uint64_t end, std::uint64_t largest)
    : start_(start), end_(std::max(start, end)), largest_(largest) {
    if (largest == 0) {
        throw std::invalid_argument("range pieces of no bytes");
    }
}

range_pieces::range_pieces(const zel::address_range& range, std::uint64_t largest)
    : range_pieces(range.start, range.start + zel::size(range), largest) {}

// Without settings the pointer refers to this object's own default_settings_, so it is valid just
// as long as the object stays in place. The registers, and any settings passed in, are used by
// later calls and must outlive this object.
dmxseg_access::dmxseg_access(dbu_regs& regs, const core_part* settings)
    : regs_(&regs), default_settings_(default_settings().core),
      settings_(settings ? settings : &default_settings_) {}

dmxseg_access::~dmxseg_access() = default;

bool dmxseg_access::fast_read_possible() {
    return regs_->has_fpga_engine() && settings_->ejtag.fpga_fast_read;
}

bool dmxseg_access::fast_write_possible() {
    return regs_->has_fpga_engine() && settings_->ejtag.fpga_fast_write;
}

// The masked field is the index into the text table, so the mask must not let through a code
// beyond its last entry.
dmxseg_error_state dmxseg_access::dmxseg_error() {
    const std::uint32_t code = (regs_->read_control() >> dbu_control_bits::dmxseg_error_shift) &
                               dbu_control_bits::dmxseg_error_mask;
    return {code, dmxseg_error_texts[code]};
}

// Makes sure the next start takes place at the given address, width and direction. The address
// register is written unless all three match the cached position, because the command in its upper
// bits carries width and direction as well.
void dmxseg_access::position_at(std::uint64_t address, bool wide, std::uint8_t direction,
                                std::uint32_t command) {
    const bool there = direction_ == direction && next_address_ == address &&
                       wide_ == static_cast<std::uint8_t>(wide);
    // Unknown until the exchange completes: a failure on the way leaves the DBU anywhere.
    forget_position();
    if (!there) {
        regs_->write_dxaddr((static_cast<std::uint32_t>(address) & dx_address_bits::address_mask) |
                            (command << dx_address_bits::command_shift));
    }
}

// Performs one write: position, start, poll until valid, then check the error bit. The new
// position is recorded as the last step, so if anything raises on the way the next exchange writes
// the address afresh.
void dmxseg_access::exchange_write(std::uint64_t address, std::uint64_t value, bool wide) {
    position_at(address, wide, direction_write, wide ? wide_write_command : narrow_write_command);
    std::uint32_t status = 0;
    regs_->write_dxdata(low_word(value), high_word(value), exchange_start, status);
    // The done bit is looked at before each polling exchange, so the status of the last one
    // allowed is never looked at; the start's own status is not looked at either.
    status = 0;
    bool done = false;
    // Counts the polls made, which queued_block turns into its number of looks. If the first poll
    // already shows the valid bit, the count ends at 1.
    last_polls_ = 0;
    for (unsigned poll = 0; poll < exchange_polls && !done; ++poll) {
        done = (status & dbu_data_status::valid) != 0;
        if (!done) {
            regs_->write_dxdata(low_word(value), high_word(value), exchange_poll, status);
            ++last_polls_;
        }
    }
    if (!done) {
        log_and_raise((boost::format(write_timeout_format) % address % value).str());
    }
    if ((status & dbu_data_status::error) != 0) {
        const dmxseg_error_state error = dmxseg_error();
        log_and_raise(
            (boost::format(write_error_format) % address % value % error.code % error.text).str());
    }
    // The DBU moves on by a 64-bit word after a write, narrow or wide.
    next_address_ = address + 8;
    wide_ = static_cast<std::uint8_t>(wide);
    direction_ = direction_write;
}

// Works like exchange_write but returns the data that came with the last poll made, the one whose
// status had the valid bit. For a narrow read the word is in the half of the data that matches its
// address, and the caller picks it out.
std::uint64_t dmxseg_access::exchange_read(std::uint64_t address, bool wide) {
    position_at(address, wide, direction_read, wide ? wide_read_command : narrow_read_command);
    std::uint32_t status = 0;
    regs_->write_dxdata(0, 0, exchange_start, status);
    status = 0;
    std::uint64_t data = 0;
    bool done = false;
    last_polls_ = 0;
    for (unsigned poll = 0; poll < exchange_polls && !done; ++poll) {
        done = (status & dbu_data_status::valid) != 0;
        if (!done) {
            data = regs_->write_dxdata(0, 0, exchange_poll, status);
            ++last_polls_;
        }
    }
    if (!done) {
        log_and_raise((boost::format(read_timeout_format) % address).str());
    }
    if ((status & dbu_data_status::error) != 0) {
        const dmxseg_error_state error = dmxseg_error();
        log_and_raise((boost::format(read_error_format) % address % error.code % error.text).str());
    }
    // A read moves on by its own width, whereas a write moves on by 8 even when narrow. Narrow
    // reads at 0x1000 and 0x1004 thus need one address write, while narrow writes to the same two
    // need one each.
    next_address_ = address + (wide ? 8 : 4);
    wide_ = static_cast<std::uint8_t>(wide);
    direction_ = direction_read;
    return data;
}

void dmxseg_access::write32(std::uint64_t address, std::uint32_t value) {
    if (fast_write_possible()) {
        fpga_write(address, &value, 1);
        return;
    }
    if (queue_blocks()) {
        queued_block(block_steps(address, 1, true, false), &value);
        return;
    }
    // A narrow exchange carries its word in the half of the doubleword it belongs to: for address
    // 0x1004 the value goes in the upper half, for 0x1000 in the lower.
    const std::uint64_t data = upper_half(address) ? join(0, value) : join(value, 0);
    exchange_write(address, data, false);
}

void dmxseg_access::write64(std::uint64_t address, std::uint64_t value) {
    if (fast_write_possible()) {
        const std::uint32_t words[2] = {low_word(value), high_word(value)};
        fpga_write(address, words, 2);
        return;
    }
    if (queue_blocks()) {
        std::uint32_t words[2] = {low_word(value), high_word(value)};
        queued_block(block_steps(address, 2, true, false), words);
        return;
    }
    if (!upper_half(address)) {
        exchange_write(address, value, true);
        return;
    }
    // An address such as 0x1004 straddles two doublewords, so the low word goes to 0x1004 and the
    // high word to 0x1008, each as a narrow write. If the second fails, the first has already
    // taken place.
    write32(address, low_word(value));
    write32(address + 4, high_word(value));
}

std::uint32_t dmxseg_access::read32(std::uint64_t address) {
    if (fast_read_possible()) {
        std::uint32_t word = 0;
        fpga_read(address, &word, 1);
        return word;
    }
    if (queue_blocks()) {
        std::uint32_t word = 0;
        queued_block(block_steps(address, 1, false, false), &word);
        return word;
    }
    const std::uint64_t data = exchange_read(address, false);
    return upper_half(address) ? high_word(data) : low_word(data);
}

std::uint64_t dmxseg_access::read64(std::uint64_t address) {
    if (fast_read_possible()) {
        std::uint32_t words[2] = {0, 0};
        fpga_read(address, words, 2);
        return join(words[0], words[1]);
    }
    if (queue_blocks()) {
        std::uint32_t words[2] = {0, 0};
        queued_block(block_steps(address, 2, false, false), words);
        return join(words[0], words[1]);
    }
    if (!upper_half(address)) {
        return exchange_read(address, true);
    }
    // The low word comes from the upper half of the first doubleword and the high word from the
    // lower half of the next, so the halves picked here are the reverse of their names.
    const std::uint32_t low = high_word(exchange_read(address, false));
    const std::uint32_t high = low_word(exchange_read(address + 4, false));
    return join(low, high);
}

void dmxseg_access::fpga_write(std::uint64_t address, const std::uint32_t* words,
                               std::uint32_t count) {
    // The engine moves the exchange address itself.
    forget_position();
    // An exchange address register without its complete bit is logged and nothing more; the
    // transfer still goes ahead, and its own result decides whether an error is raised.
    const std::uint32_t dx_address = regs_->read_dxaddr();
    if ((dx_address & dx_address_bits::complete) == 0) {
        log_message(no_unit, no_core, server_log_level::error, "fpga_write", valid_not_set_format,
                    dx_address);
    }
    if (!regs_->dmxseg_write32(address, words, count)) {
        const dmxseg_error_state error = dmxseg_error();
        log_and_raise(
            (boost::format(fpga_write_error_format) % address % error.code % error.text).str());
    }
}

void dmxseg_access::fpga_read(std::uint64_t address, std::uint32_t* words, std::uint32_t count) {
    forget_position();
    const std::uint32_t dx_address = regs_->read_dxaddr();
    if ((dx_address & dx_address_bits::complete) == 0) {
        log_message(no_unit, no_core, server_log_level::error, "fpga_read", valid_not_set_format,
                    dx_address);
    }
    if (!regs_->dmxseg_read32(address, words, count)) {
        const dmxseg_error_state error = dmxseg_error();
        log_and_raise((boost::format(read_error_format) % address % error.code % error.text).str());
    }
}

// Moves the whole elements of the request from its buffer to the target. The element size is
// checked before any word moves, and the engine is preferred over the queue, the queue over single
// exchanges.
void dmxseg_access::block_write(const memory::request& request) {
    if (!known_size(request.width)) {
        raise_unknown_size(unknown_write_size_format, request.width);
    }
    const std::uint64_t start = request.range.start;
    const std::uint64_t bytes = moved_bytes(request.width, zel::size(request.range));
    if (fast_write_possible()) {
        // 64-bit words go low word first, so that the engine moves them as pairs of words.
        const std::vector<std::uint32_t> words = words_from(request.buffer, bytes / 4);
        std::uint64_t done = 0;
        // The offset done counts words while pieces count bytes, so engine_piece_bytes has to be a
        // multiple of 4 or the division would drop bytes between pieces.
        for (const range_piece& piece : range_pieces(start, start + bytes, engine_piece_bytes)) {
            const std::uint64_t count = piece.length / 4;
            fpga_write(piece.start, words.data() + done, static_cast<std::uint32_t>(count));
            done += count;
        }
        return;
    }
    if (queue_blocks()) {
        std::vector<std::uint32_t> words = words_from(request.buffer, bytes / 4);
        queued_block(block_steps(start, words.size(), true, narrow_exchanges(request.width, start)),
                     words.data());
        return;
    }
    if (request.width == 4) {
        for (std::uint64_t i = 0; i < bytes / 4; ++i) {
            write32(start + 4 * i, word_at(request.buffer, i));
        }
        return;
    }
    for (std::uint64_t i = 0; i < bytes / 8; ++i) {
        // The lower-addressed word of the buffer becomes the low half, matching the order in which
        // write64 puts the halves in memory.
        write64(start + 8 * i,
                join(word_at(request.buffer, 2 * i), word_at(request.buffer, 2 * i + 1)));
    }
}

// Mirrors block_write, with one rule of its own: words read before a failure are left in the
// request's buffer on every path.
void dmxseg_access::block_read(const memory::request& request) {
    if (!known_size(request.width)) {
        raise_unknown_size(unknown_read_size_format, request.width);
    }
    const std::uint64_t start = request.range.start;
    const std::uint64_t bytes = moved_bytes(request.width, zel::size(request.range));
    if (fast_read_possible()) {
        std::vector<std::uint32_t> words;
        std::uint64_t done = 0;
        for (const range_piece& piece : range_pieces(start, start + bytes, engine_piece_bytes)) {
            const std::uint64_t count = piece.length / 4;
            words.assign(static_cast<std::size_t>(count), 0);
            fpga_read(piece.start, words.data(), static_cast<std::uint32_t>(count));
            // Stored piece by piece rather than at the end, so the pieces before a failing one are
            // already with the caller.
            store_words(request.buffer, done, words.data(), count);
            done += count;
        }
        return;
    }
    if (queue_blocks()) {
        // The words read before a failure reach the caller, as they do one by one.
        std::vector<std::uint32_t> words = words_from(request.buffer, bytes / 4);
        try {
            queued_block(
                block_steps(start, words.size(), false, narrow_exchanges(request.width, start)),
                words.data());
        } catch (...) {
            // The count in moved_words_ starts from the first word of the block here, since
            // block_steps numbers its words from 0.
            store_words(request.buffer, 0, words.data(), kept_words(request.width, moved_words_));
            throw;
        }
        store_words(request.buffer, 0, words.data(), words.size());
        return;
    }
    if (request.width == 4) {
        for (std::uint64_t i = 0; i < bytes / 4; ++i) {
            const std::uint32_t word = read32(start + 4 * i);
            store_words(request.buffer, i, &word, 1);
        }
        return;
    }
    for (std::uint64_t i = 0; i < bytes / 8; ++i) {
        const std::uint64_t value = read64(start + 8 * i);
        const std::uint32_t pair[2] = {low_word(value), high_word(value)};
        store_words(request.buffer, 2 * i, pair, 2);
    }
}

// Hands the words to the registers' non-blocking write and returns without waiting for the
// exchanges; write_status is the way to ask about them later. The limit is checked against the
// full length of the request, before it is rounded down to whole elements.
void dmxseg_access::write_non_blocking(const memory::request& request) {
    const std::uint64_t length = zel::size(request.range);
    if (length > non_blocking_limit) {
        throw std::runtime_error(
            (boost::format(non_blocking_limit_format) % non_blocking_limit).str());
    }
    // No status is seen here, so where the DBU ends up is not known and the next exchange must
    // write its address.
    forget_position();
    if (!known_size(request.width)) {
        raise_unknown_size(unknown_write_size_format, request.width);
    }
    const std::uint64_t bytes = moved_bytes(request.width, length);
    const std::vector<std::uint32_t> words = words_from(request.buffer, bytes / 4);
    regs_->dmxseg_write32_non_block(request.range.start, words.data(),
                                    static_cast<std::uint32_t>(words.size()));
}

bool dmxseg_access::write_status() {
    return regs_->check_dmxseg_write_status();
}

bool dmxseg_access::queue_blocks() {
    return settings_->ejtag.queued_scans && regs_->queues_exchanges();
}

// Stricter than queue_blocks: a transfer may mix reads and writes, so it is queued as one list
// only if neither direction has the engine. Otherwise each piece goes its own way through
// block_write or block_read.
bool dmxseg_access::queues_transfers() {
    return queue_blocks() && !fast_read_possible() && !fast_write_possible();
}

// Carries out a list of reads and writes in order, where possible as one run of queued steps so
// that small pieces share chunks. All widths are checked first, so an unknown one is raised before
// anything has moved.
void dmxseg_access::transfer(const std::vector<dmxseg_piece>& pieces) {
    moved_words_ = 0;
    for (const dmxseg_piece& piece : pieces) {
        if (!known_size(piece.width)) {
            raise_unknown_size(piece.write ? unknown_write_size_format : unknown_read_size_format,
                               piece.width);
        }
    }
    if (!queues_transfers()) {
        for (const dmxseg_piece& piece : pieces) {
            // The range covers 4 * count bytes whatever the width; the block call rounds it down
            // to whole elements, just as moved_bytes does for the queued list below.
            memory::request r(0,
                              zel::make_range(piece.address, piece.address + 4 * piece.count,
                                              TargetAddress::kind_64),
                              reinterpret_cast<std::uint8_t*>(piece.words), std::uint8_t{0});
            r.width = piece.width;
            if (piece.write) {
                block_write(r);
            } else {
                block_read(r);
            }
        }
        return;
    }
    // One array of words for all pieces; a piece of 64-bit words moves only whole ones, as its
    // block request would.
    std::vector<std::uint32_t> words;
    std::vector<std::size_t> firsts;
    std::vector<block_step> steps;
    for (const dmxseg_piece& piece : pieces) {
        // A piece of 64-bit width with 5 words moves 4 of them: 20 bytes round down to 16.
        const std::size_t count =
            static_cast<std::size_t>(moved_bytes(piece.width, 4 * std::uint64_t{piece.count}) / 4);
        firsts.push_back(words.size());
        const std::size_t first_step = steps.size();
        add_block_steps(steps, piece.address, count, piece.write,
                        narrow_exchanges(piece.width, piece.address), words.size());
        // The pause belongs to the piece as a whole, so it is put on its first step; a piece that
        // moves no words has no step to carry it.
        if (steps.size() > first_step) {
            steps[first_step].pause = piece.pause;
        }
        // Read pieces are copied in too. Their contents are overwritten by the data read, but they
        // must take up their places so that the word numbers in the steps and in firsts agree.
        words.insert(words.end(), piece.words, piece.words + count);
    }
    // Copies the read pieces' words back, up to the given count of words in the shared array. With
    // pieces starting at 0 and 4, 10 words in all and 7 moved, the first gets its 4 words and the
    // second has 3, of which a 64-bit piece keeps 2.
    const auto store_reads = [&](std::size_t moved) {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const dmxseg_piece& piece = pieces[i];
            const std::size_t end = i + 1 < pieces.size() ? firsts[i + 1] : words.size();
            if (!piece.write && moved > firsts[i]) {
                const std::size_t kept = kept_words(piece.width, std::min(moved, end) - firsts[i]);
                std::copy(words.begin() + static_cast<std::ptrdiff_t>(firsts[i]),
                          words.begin() + static_cast<std::ptrdiff_t>(firsts[i] + kept),
                          piece.words);
            }
        }
    };
    try {
        queued_block(steps, words.data());
    } catch (...) {
        store_reads(moved_words_);
        throw;
    }
    store_reads(words.size());
}

// Cuts a run of words into steps, pairing two words wherever the address is 8-byte aligned and
// another word follows. Four words from 0x1004 give a narrow step at 0x1004, a wide one at 0x1008
// and a narrow one at 0x1010. The split flag does not change the cutting; it tells how a wide step
// is done again.
void dmxseg_access::add_block_steps(std::vector<block_step>& steps, std::uint64_t address,
                                    std::size_t count, bool write, bool split,
                                    std::size_t first_word) {
    for (std::size_t word = 0; word < count;) {
        const std::uint64_t at = address + 4 * word;
        const bool wide = !upper_half(at) && word + 1 < count;
        steps.push_back({at, first_word + word, wide, write, split});
        word += wide ? 2 : 1;
    }
}

std::vector<dmxseg_access::block_step>
dmxseg_access::block_steps(std::uint64_t address, std::size_t count, bool write, bool split) {
    std::vector<block_step> steps;
    // Enough for the worst case, a narrow step at each end: 4 words from an unaligned address make
    // 4 / 2 + 1 = 3 steps.
    steps.reserve(count / 2 + 1);
    add_block_steps(steps, address, count, write, split);
    return steps;
}

// Works through the steps chunk by chunk. After a chunk that was not seen through, the first
// unseen step is settled on its own, and the next chunk starts with the step after it, including
// steps that had already been queued behind it.
void dmxseg_access::queued_block(const std::vector<block_step>& steps, std::uint32_t* words) {
    std::size_t done = 0;
    moved_words_ = 0;
    while (done < steps.size()) {
        std::size_t queued = 0;
        const std::size_t taken = queued_chunk(steps, done, words, queued);
        done += taken;
        // The word of the first step not yet done is also the count of words before it, counted
        // from the start of the shared array.
        if (done < steps.size()) {
            moved_words_ = steps[done].word;
        }
        if (taken == queued) {
            continue;
        }
        const block_step& step = steps[done];
        // A wide step that stands for two 32-bit elements is not finished in place even when it is
        // the last: it is done again as two narrow exchanges, so that an error names the exact
        // word.
        if (taken + 1 == queued && !(step.wide && step.split)) {
            // Nothing was started after it: it is polled on (or its error reported) as without
            // queuing, never started again.
            finish_step(step, words);
        } else {
            // Exchanges started after it may have disturbed it: it goes again on its own, and
            // the ones after it start afresh from the position that leaves.
            stepwise_step(step, words);
        }
        ++done;
        // One less than the polls needed, because the scan after the looking ones looks too: 3
        // polls call for 2 looks. The cap of exchange_polls - 2 leaves exchange_polls - 1 looks in
        // all, the same number of statuses that a single exchange looks at.
        looks_ =
            std::min(std::max(looks_, last_polls_ > 0 ? last_polls_ - 1 : 0u), exchange_polls - 2);
        calm_ = 0;
        calm_latest_ = 0;
    }
}

// Adjusts looks_ after a chunk seen through completely. Lateness at or above the present number
// takes effect at once, while a lower one has to last for calm_exchanges exchanges in a row.
void dmxseg_access::note_lateness(std::size_t exchanges, unsigned latest) {
    latest = std::min(latest, exchange_polls - 2);
    if (latest >= looks_) {
        looks_ = latest;
        calm_ = 0;
        calm_latest_ = 0;
        return;
    }
    // Fewer looks only after many exchanges in a row showed them enough: a DBU late now and
    // then is seen late only that often.
    calm_ += exchanges;
    calm_latest_ = std::max(calm_latest_, latest);
    if (calm_ >= calm_exchanges) {
        // Drops to the worst lateness of the calm stretch, not the latest: with looks_ at 3 and
        // chunks late by 1, 2 and 0, it becomes 2.
        looks_ = calm_latest_;
        calm_ = 0;
        calm_latest_ = 0;
    }
}

namespace {

// The 64-bit data a step sends, laid out as write32 and write64 lay it out; reads send 0. A wide
// step takes two words, so word + 1 must exist, which add_block_steps sees to.
std::uint64_t step_value(bool write, bool wide, std::uint64_t address, const std::uint32_t* words,
                         std::size_t word) {
    if (!write) {
        return 0;
    }
    if (wide) {
        return join(words[word], words[word + 1]);
    }
    return upper_half(address) ? join(0, words[word]) : join(words[word], 0);
}

void store_read(bool wide, std::uint64_t address, std::uint64_t data, std::uint32_t* words,
                std::size_t word) {
    if (wide) {
        words[word] = low_word(data);
        words[word + 1] = high_word(data);
    } else {
        words[word] = upper_half(address) ? high_word(data) : low_word(data);
    }
}

std::uint32_t exchange_command(bool write, bool wide) {
    return write ? (wide ? wide_write_command : narrow_write_command)
                 : (wide ? wide_read_command : narrow_read_command);
}

} // namespace

// Queues as many steps as fit, sends all their scans at once and then goes through the captures in
// order. Returns how many steps from the first were seen complete without error, and sets queued
// to how many were started. If the two differ, unseen_ describes the step at which it stopped and
// the position stays forgotten.
std::size_t dmxseg_access::queued_chunk(const std::vector<block_step>& steps, std::size_t first,
                                        std::uint32_t* words, std::size_t& queued) {
    // At least 1, and the first step is taken whatever it costs, so each call starts something and
    // queued_block cannot loop without progress.
    const std::size_t limit = std::max(1u, regs_->exchange_queue_limit());
    std::vector<dx_scan> scans;
    // Where each queued step's start scan is, and the scan after its last looking one.
    std::vector<std::size_t> starts;
    std::vector<std::size_t> ends;
    // The position the DBU is expected at, as the position cache would follow the exchanges.
    std::uint64_t next = next_address_;
    std::uint8_t wide = wide_;
    std::uint8_t direction = direction_;
    const auto value_of = [&](const block_step& step) {
        return step_value(step.write, step.wide, step.address, words, step.word);
    };
    const auto looking_scan = [&](const block_step& step) {
        scans.push_back({false, 0, value_of(step), exchange_poll});
    };
    // The doublewords the chunk reads: a step found late goes again after the ones queued behind
    // it took place (and those go again after it), so a chunk never holds a read and a later write
    // of the same doubleword, or the read done again would answer the value written after it.
    std::unordered_set<std::uint64_t> read_doublewords;
    queued = 0;
    for (std::size_t k = first; k < steps.size(); ++k) {
        const block_step& step = steps[k];
        const std::uint64_t doubleword = step.address & ~std::uint64_t{7};
        if (step.write) {
            if (queued > 0 && read_doublewords.count(doubleword) != 0) {
                break;
            }
        } else {
            read_doublewords.insert(doubleword);
        }
        const std::uint8_t wanted_direction = step.write ? direction_write : direction_read;
        // Compared with the position predicted after the steps queued so far, not with the cache,
        // since none of those exchanges has run yet.
        const bool there = direction == wanted_direction && next == step.address &&
                           wide == static_cast<std::uint8_t>(step.wide);
        // The pause, an address write, a start, the looking scans and one more where the list or
        // the position ends.
        const std::size_t cost = step.pause + (there ? 0 : 1) + 1 + looks_ + 1;
        if (queued > 0 && scans.size() + cost > limit) {
            break;
        }
        if (step.pause > 0) {
            // Looks at the exchange before, which may show it complete as well as its own.
            for (unsigned i = 0; i < step.pause; ++i) {
                if (queued > 0) {
                    looking_scan(steps[k - 1]);
                } else {
                    // With no step queued yet these scans just take up time; the captures are
                    // looked at from the first start on, so their results are not used.
                    scans.push_back({false, 0, 0, exchange_poll});
                }
            }
            if (queued > 0) {
                // Moves the end past the pause scans and on to the coming start, so that a late
                // exchange gets the pause as extra time to be seen.
                ends.back() = scans.size() + 1;
            }
        }
        if (!there) {
            if (queued > 0) {
                // The address write ends the exchange before it: one more scan looks at it first.
                looking_scan(steps[k - 1]);
                // Here the end stops short of the address write, whose capture is not a look at
                // the exchange before it.
                ends.back() = scans.size();
            }
            scans.push_back(
                {true,
                 (static_cast<std::uint32_t>(step.address) & dx_address_bits::address_mask) |
                     (exchange_command(step.write, step.wide) << dx_address_bits::command_shift),
                 0, 0});
        }
        // Index of the start scan; the looks at this step are the captures after it, up to but not
        // including its end.
        starts.push_back(scans.size());
        scans.push_back({false, 0, value_of(step), exchange_start});
        for (unsigned look = 0; look < looks_; ++look) {
            looking_scan(step);
        }
        // The next start shows this exchange too, unless an address write comes between.
        ends.push_back(scans.size() + 1);
        next = step.address + (step.write || step.wide ? 8 : 4);
        wide = static_cast<std::uint8_t>(step.wide);
        direction = wanted_direction;
        ++queued;
    }
    // The last step has no next start to show it, so it gets a looking scan in its place and has
    // looks_ + 1 looks like the others.
    looking_scan(steps[first + queued - 1]);
    ends.back() = scans.size();

    // The position is unknown until the exchanges are seen through.
    forget_position();
    std::vector<dx_capture> captures;
    regs_->queue_exchanges(scans, captures);
    std::size_t taken = 0;
    unsigned latest = 0;
    for (; taken < queued; ++taken) {
        const block_step& step = steps[first + taken];
        std::size_t seen = ends[taken];
        // The start's own capture is passed over, as its status still belongs to whatever came
        // before, and the first valid one after it is taken.
        for (std::size_t i = starts[taken] + 1; i < ends[taken]; ++i) {
            if ((captures[i].status & dbu_data_status::valid) != 0) {
                seen = i;
                break;
            }
        }
        // Stops at the first step not seen or seen with an error. Later captures are not trusted,
        // even if they look complete.
        if (seen == ends[taken] || (captures[seen].status & dbu_data_status::error) != 0) {
            // With the start at scan 5 and the end at 9, scans 6, 7 and 8 looked at the step, so
            // finish_step counts 3 polls as already used.
            unseen_.looked = static_cast<unsigned>(ends[taken] - starts[taken] - 1);
            unseen_.error = seen != ends[taken];
            unseen_.value = scans[starts[taken]].data;
            break;
        }
        // Counts the looking scans that were needed before the one that showed it: a start at 5
        // seen valid at 6 gives 0, at 7 gives 1.
        latest = std::max(latest, static_cast<unsigned>(seen - starts[taken] - 1));
        if (!step.write) {
            store_read(step.wide, step.address, captures[seen].data, words, step.word);
        }
    }
    // With every exchange seen, the predicted position is the real one, and the next chunk can go
    // on without an address write.
    if (taken == queued) {
        next_address_ = next;
        wide_ = wide;
        direction_ = direction;
        note_lateness(queued, latest);
    }
    return taken;
}

// Does a step again with single exchanges, a split wide one as two narrow ones at address and
// address + 4.
void dmxseg_access::stepwise_step(const block_step& step, std::uint32_t* words) {
    const bool halves = step.wide && step.split;
    for (std::size_t i = 0; i < (halves ? 2u : 1u); ++i) {
        const std::uint64_t at = step.address + 4 * i;
        const std::size_t word = step.word + i;
        const bool wide = step.wide && !halves;
        if (step.write) {
            exchange_write(at, step_value(true, wide, at, words, word), wide);
        } else {
            store_read(wide, at, exchange_read(at, wide), words, word);
        }
        // Updated after each half, so if the second fails the first word still counts as moved.
        moved_words_ = word + 1;
    }
}

// Settles the last queued step without starting it again, which would make its write or read
// happen twice.
void dmxseg_access::finish_step(const block_step& step, std::uint32_t* words) {
    // As exchange_write and exchange_read go on after their start: a poll's done bit counts up
    // to the last poll allowed, whose own status is not looked at.
    const bool write = step.write;
    // The same data that the start scan carried, since exchange_write too repeats its value in
    // each poll.
    const std::uint64_t value = unseen_.value;
    // An error already captured is turned into a finished status, so the loop is skipped and the
    // error is raised without another poll.
    std::uint32_t status = unseen_.error ? dbu_data_status::valid | dbu_data_status::error : 0;
    bool done = unseen_.error;
    std::uint64_t data = 0;
    last_polls_ = unseen_.looked;
    while (!done && last_polls_ < exchange_polls) {
        data = regs_->write_dxdata(low_word(value), high_word(value), exchange_poll, status);
        ++last_polls_;
        done = last_polls_ < exchange_polls && (status & dbu_data_status::valid) != 0;
    }
    if (!done) {
        log_and_raise(write ? (boost::format(write_timeout_format) % step.address % value).str()
                            : (boost::format(read_timeout_format) % step.address).str());
    }
    if ((status & dbu_data_status::error) != 0) {
        const dmxseg_error_state error = dmxseg_error();
        log_and_raise(
            write ? (boost::format(write_error_format) % step.address % value % error.code %
                     error.text)
                        .str()
                  : (boost::format(read_error_format) % step.address % error.code % error.text)
                        .str());
    }
    if (!write) {
        store_read(step.wide, step.address, data, words, step.word);
    }
    next_address_ = step.address + (write || step.wide ? 8 : 4);
    wide_ = static_cast<std::uint8_t>(step.wide);
    direction_ = write ? direction_write : direction_read;
}
