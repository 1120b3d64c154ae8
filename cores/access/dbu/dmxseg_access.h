#pragma once

// Reads and writes of the DMXSEG, the debug memory segment of a core with a DBU (a window at
// 0xFFFFFFFF_FF200000 out of which the debug monitor runs), over the DBU's exchange registers.
// Each transfer goes through the probe's transfer engine when the TAP has one and the core's
// settings "fpga fast read" / "fpga fast write" allow it, else word by word through the
// exchange registers, polling the DBU at most 50 times for each word.
//
// Block transfers through the exchange registers queue the scans of a whole chunk when the
// core's queued_scans setting is on and the register layer sends lists without waiting for each
// reply: the 8-byte-aligned pairs of words move as 64-bit exchanges, each exchange's start scan
// shows whether the one before it completed, and every capture is checked afterwards. From the
// first exchange not seen complete (late, or failed) the transfer goes on word by word as
// without queuing, so the DMXSEG ends as it would have; how many looking scans each exchange
// gets follows how late the DBU was seen to be: it rises at once and falls only after a run of
// exchanges that all needed fewer, so that a few quick words between blocks do not make the
// next block fall back.
//
// Addresses are 64-bit DMXSEG addresses; only bits 2-19 reach the hardware. Failures the DBU
// reports are logged and raised by log_and_raise with the DBU's error code and text.

#include "foundation/numbers/address_range.h"
#include "foundation/numbers/basic_accessor.h"
#include "probe_server/probe/settings_record.h"

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

class dbu_regs;

// Logs the text at level 1 (no SoC, no core, source "log_and_raise") and raises it as a
// category-2 error of code 1.
[[noreturn]] void log_and_raise(const std::string& text);

// One piece of a range cut into pieces: length bytes from start.
struct range_piece {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

// The consecutive pieces of at most `largest` bytes that cover [start, end), in address order;
// only the last may be shorter. An empty range (end not above start) has no pieces; a largest
// piece of 0 is refused with std::invalid_argument, since it could never cover a byte.
class range_pieces {
public:
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = range_piece;
        using difference_type = std::ptrdiff_t;
        using pointer = const range_piece*;
        using reference = const range_piece&;

        iterator(std::uint64_t at, std::uint64_t end, std::uint64_t largest) noexcept;
        reference operator*() const noexcept { return piece_; }
        pointer operator->() const noexcept { return &piece_; }
        iterator& operator++() noexcept;
        bool operator==(const iterator& other) const noexcept {
            return piece_.start == other.piece_.start;
        }
        bool operator!=(const iterator& other) const noexcept { return !(*this == other); }

    private:
        range_piece piece_;
        std::uint64_t end_;
        std::uint64_t largest_;
    };

    range_pieces(std::uint64_t start, std::uint64_t end, std::uint64_t largest);
    // The bytes of the range (its start and length).
    range_pieces(const zel::address_range& range, std::uint64_t largest);

    iterator begin() const noexcept { return iterator(start_, end_, largest_); }
    iterator end() const noexcept { return iterator(end_, end_, largest_); }

private:
    std::uint64_t start_;
    std::uint64_t end_;
    std::uint64_t largest_;
};

// One piece of a mixed list of DMXSEG accesses (dmxseg_access::transfer): count 32-bit words
// in host order from the address, written from words or read into them, each piece moved as a
// block request of its element size (4 or 8) moves it. pause: scans before the piece that only
// let time pass (they look at the exchange before without starting one); queued lists only.
struct dmxseg_piece {
    std::uint64_t address = 0;
    bool write = false;
    std::uint32_t width = 4;
    std::uint32_t* words = nullptr;
    std::size_t count = 0;
    unsigned pause = 0;
};

// The DMXSEG error code in the DBU control register, with its text.
struct dmxseg_error_state {
    std::uint32_t code = 0;
    const char* text = "";
};

class dmxseg_access {
public:
    // The largest piece of one transfer-engine access, and of one non-blocking write, in bytes.
    static constexpr std::uint64_t engine_piece_bytes = 0x4000;
    static constexpr std::uint64_t non_blocking_limit = 16384;
    // The polling exchanges allowed for one word.
    static constexpr unsigned exchange_polls = 50;

    // regs: the core's DBU registers, not owned. settings: the core's settings, read at every
    // call (null: the built-in defaults).
    dmxseg_access(dbu_regs& regs, const core_part* settings);
    ~dmxseg_access();
    dmxseg_access(const dmxseg_access&) = delete;
    dmxseg_access& operator=(const dmxseg_access&) = delete;

    void write32(std::uint64_t address, std::uint32_t value);
    // The low word at the address, the high word at address + 4.
    void write64(std::uint64_t address, std::uint64_t value);
    std::uint32_t read32(std::uint64_t address);
    std::uint64_t read64(std::uint64_t address);

    // The request's range, by its element size (width): 4 moves 32-bit words, 8 and 16 move
    // 64-bit words (low word first in the buffer); any other size is refused. The buffer holds
    // 32-bit words in host order.
    void block_write(const memory::request& request);
    void block_read(const memory::request& request);
    // Starts a write of at most non_blocking_limit bytes through the transfer engine and
    // returns before it completes; write_status tells how it ended.
    void write_non_blocking(const memory::request& request);
    // True when the last non-blocking write completed without error.
    bool write_status();
    // The DMXSEG error code of the control register and its text.
    dmxseg_error_state dmxseg_error();

    // Whether transfer queues its pieces (the core's queued_scans setting is on, the register
    // layer sends lists without waiting for each reply, and no transfer engine takes them).
    bool queues_transfers();
    // The pieces in order, as block_write and block_read one after the other move them: with
    // queuing, in as few lists as the register layer takes, and from the first exchange not
    // seen complete word by word; a failure raises the text the one-by-one path raises, and the
    // words read before it reach their pieces. Exchanges queued behind a failed one may have
    // taken place, so a piece whose effect must wait for the ones before it to be seen complete
    // belongs in a later call.
    void transfer(const std::vector<dmxseg_piece>& pieces);
    // After a queued transfer that failed: how many of its words, counted in the order of the
    // pieces, had moved before the failure (the pieces they fill completely have their words).
    std::size_t moved_words() const noexcept { return moved_words_; }

    // The transfer-engine paths.
    void fpga_write(std::uint64_t address, const std::uint32_t* words, std::uint32_t count);
    void fpga_read(std::uint64_t address, std::uint32_t* words, std::uint32_t count);

    dbu_regs& regs() noexcept { return *regs_; }

private:
    static constexpr std::uint8_t direction_read = 0;
    static constexpr std::uint8_t direction_write = 1;
    static constexpr std::uint8_t direction_unknown = 255;

    bool fast_read_possible();
    bool fast_write_possible();
    // One narrow (32-bit) or wide (64-bit) exchange of the value at the address.
    void exchange_write(std::uint64_t address, std::uint64_t value, bool wide);
    std::uint64_t exchange_read(std::uint64_t address, bool wide);
    // Sets the exchange address unless the DBU is expected to be there already; the position is
    // unknown from then until the exchange completes.
    void position_at(std::uint64_t address, bool wide, std::uint8_t direction,
                     std::uint32_t command);
    void forget_position() noexcept { direction_ = direction_unknown; }

    // One exchange of a queued transfer: words[word] (and words[word + 1] when wide) at the
    // address, written or read; split: a wide step that falls back as the two narrow exchanges
    // that a block of 32-bit words makes.
    struct block_step {
        std::uint64_t address = 0;
        std::size_t word = 0;
        bool wide = false;
        bool write = false;
        bool split = false;
        unsigned pause = 0;
    };
    bool queue_blocks();
    // Appends the steps of count words from the address (words[first_word] on), paired where
    // the address is 8-byte aligned.
    static void add_block_steps(std::vector<block_step>& steps, std::uint64_t address,
                                std::size_t count, bool write, bool split,
                                std::size_t first_word = 0);
    static std::vector<block_step> block_steps(std::uint64_t address, std::size_t count, bool write,
                                               bool split);
    // Moves the words of the steps, queued with the stepwise fallback.
    void queued_block(const std::vector<block_step>& steps, std::uint32_t* words);
    // Queues as many steps from first as one list takes (at least one), in `queued`; returns how
    // many of them were seen complete in a row without error (their words moved, read ones
    // stored).
    std::size_t queued_chunk(const std::vector<block_step>& steps, std::size_t first,
                             std::uint32_t* words, std::size_t& queued);
    // Polls on the step a list left unseen as its last exchange, as an exchange without
    // queuing goes on after its start.
    void finish_step(const block_step& step, std::uint32_t* words);
    // One step as stepwise exchanges.
    void stepwise_step(const block_step& step, std::uint32_t* words);
    // Follows what a list seen complete showed: exchanges, the most looking scans one of them
    // needed.
    void note_lateness(std::size_t exchanges, unsigned latest);

    dbu_regs* regs_;
    core_part default_settings_;
    const core_part* settings_;
    // The DMXSEG address that the DBU is expected to use next, whether the last exchange moved
    // 64 bits, and its direction.
    std::uint64_t next_address_ = 0;
    std::uint8_t wide_ = 0;
    std::uint8_t direction_ = direction_unknown;
    // Polling exchanges of the last stepwise exchange; scans a queued exchange gets after its
    // start to show it complete, beside the next exchange's start.
    unsigned last_polls_ = 0;
    unsigned looks_ = 0;
    // Exchanges seen in a row that needed fewer looking scans than looks_, and the most one of
    // them needed; after calm_exchanges of them looks_ falls to that.
    static constexpr std::size_t calm_exchanges = 1024;
    std::size_t calm_ = 0;
    unsigned calm_latest_ = 0;
    // The first step of the last list not seen complete: the scans that looked at it, whether
    // one of them saw it fail, and the data its scans shifted in.
    struct unseen_step {
        unsigned looked = 0;
        bool error = false;
        std::uint64_t value = 0;
    };
    unseen_step unseen_;
    // The words of the last queued transfer moved so far, in order from its first: where it
    // failed, the words read before it that reach the caller.
    std::size_t moved_words_ = 0;
};
