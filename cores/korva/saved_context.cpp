/*
 * Converts between the target's two layouts of a saved register context and one word order on the
 * host, that of the slow layout. read fills the words and records address, layout and present
 * blocks; control and core hand out pointers into them; write sends everything back by those
 * records. Edits through the pointers therefore stay on the host until write runs, and write
 * depends on an earlier successful read.
 */
#include "cores/korva/saved_context.h"

#include "cores/korva/register_memory.h"

namespace korva {

namespace {

constexpr std::uint32_t bit(unsigned n) {
    return std::uint32_t{1} << n;
}

// Where the fast layout's words go in the slow layout's copy: its first 12 words, then (after
// the TXCATCH block and the skip) 18 more, the first two of which (kept apart, not kept) have no
// place in the copy.
constexpr int fast_first[12] = {22, 23, 24, 25, 2, 3, 10, 11, 20, 18, 0, 1};
// Both tables together fill 28 of the 30 slots; 19 and 21 have no source here and stay zero after
// a read. The negative entries never index anything, as the loops over this table start at 2.
constexpr int fast_second[18] = {-1, -2, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 16, 17, 26, 27, 28, 29};

} // namespace

void saved_context::clear() {
    *this = saved_context{};
}

bool saved_context::read_words(register_memory& memory, std::uint32_t address, std::uint32_t* words,
                               unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        if (!memory.read_word(thread_, address + 4 * i, words[i])) {
            return false;
        }
    }
    return true;
}

// Not atomic: when word i fails, the words before it have already reached the target.
bool saved_context::write_words(register_memory& memory, std::uint32_t address,
                                const std::uint32_t* words, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        if (!memory.write_word(thread_, address + 4 * i, words[i])) {
            return false;
        }
    }
    return true;
}

// Presence flags are set before their blocks are fetched, so after a false answer the copy may be
// partly filled and must not be written back.
bool saved_context::read(register_memory& memory, std::uint16_t thread, std::uint32_t address,
                         bool fast) {
    clear();
    thread_ = thread;
    address_ = address;
    fast_ = fast;
    if (fast) {
        std::uint32_t first[12] = {};
        if (!read_words(memory, address, first, 12)) {
            return false;
        }
        for (unsigned i = 0; i < 12; ++i) {
            words_[fast_first[i]] = first[i];
        }
        std::uint32_t at = address + 48;
        catch_present_ = (words_[save_mask] & bit(23)) != 0;
        if (catch_present_) {
            if (!read_words(memory, at, catch_, 4)) {
                return false;
            }
            at += 16;
        }
        // Bits 25 to 27 of the mask count 8-byte units to skip. With a count of 3 and a catch
        // block present, the second run starts 48 + 16 + 24 = 88 bytes after address.
        at += 8 * (words_[save_mask] >> 25 & 7u);
        std::uint32_t second[18] = {};
        if (!read_words(memory, at, second, 18)) {
            return false;
        }
        fast_kept_ = second[0];
        for (unsigned i = 2; i < 18; ++i) {
            words_[fast_second[i]] = second[i];
        }
        return true;
    }
    if (!read_words(memory, address, words_, slow_words)) {
        return false;
    }
    const std::uint32_t mask = words_[save_mask];
    deferred_present_ = (mask & bit(28)) != 0;
    if (!deferred_present_) {
        // Without a deferred pair, the catch block needs both mask bits and follows the 30 words
        // directly, at offset 120.
        catch_present_ = (mask & bit(22)) != 0 && (mask & bit(30)) != 0;
        return !catch_present_ || read_words(memory, address + 4 * slow_words, catch_, 4);
    }
    deferred_address_ = words_[a1(2)];
    if (!read_words(memory, deferred_address_, deferred_, 2)) {
        return false;
    }
    // Slot 27 held the address of the deferred pair, not a register value. Both slot words are set
    // aside and the real pair takes their place, so core serves numbers 50 and 66 without a
    // special case.
    replaced_[0] = words_[a0(2)];
    replaced_[1] = words_[a1(2)];
    words_[a0(2)] = deferred_[0];
    words_[a1(2)] = deferred_[1];
    std::uint32_t at = deferred_address_ + 8;
    struct block {
        unsigned mask_bit;
        std::uint32_t* words;
        unsigned count;
        bool* present;
    };
    // The order is that of target memory, and an absent block takes no space. With mask bits 24
    // and 26 set, ext_data_ starts at deferred_address_ + 8 and loops_ at + 8 + 64 = + 72.
    const block blocks[4] = {{24, ext_data_, 16, &ext_data_present_},
                             {25, ext_address_, 8, &ext_address_present_},
                             {26, loops_, 6, &loops_present_},
                             {27, state_, 54, &state_present_}};
    for (const block& b : blocks) {
        *b.present = (mask & bit(b.mask_bit)) != 0;
        if (*b.present) {
            if (!read_words(memory, at, b.words, b.count)) {
                return false;
            }
            at += 4 * b.count;
        }
    }
    return true;
}

bool saved_context::write(register_memory& memory, std::uint16_t thread) {
    thread_ = thread;
    if (fast_) {
        std::uint32_t first[12] = {};
        for (unsigned i = 0; i < 12; ++i) {
            first[i] = words_[fast_first[i]];
        }
        if (!write_words(memory, address_, first, 12)) {
            return false;
        }
        std::uint32_t at = address_ + 48;
        if (catch_present_) {
            if (!write_words(memory, at, catch_, 4)) {
                return false;
            }
            at += 16;
        }
        // The skip comes from the mask as it now stands in the copy; changing bits 25 to 27 after
        // read would shift this run.
        at += 8 * (words_[save_mask] >> 25 & 7u);
        std::uint32_t second[18] = {fast_kept_, 0};
        for (unsigned i = 2; i < 18; ++i) {
            second[i] = words_[fast_second[i]];
        }
        return write_words(memory, at, second, 18);
    }
    if (!deferred_present_) {
        return write_words(memory, address_, words_, slow_words) &&
               (!catch_present_ || write_words(memory, address_ + 4 * slow_words, catch_, 4));
    }
    // Undoes the swap made by read: the current pair goes to the deferred address, then the slots
    // regain their original words. Writing the slots unrestored would overwrite the target's
    // pointer to the deferred block.
    deferred_[0] = words_[a0(2)];
    deferred_[1] = words_[a1(2)];
    if (!write_words(memory, deferred_address_, deferred_, 2)) {
        return false;
    }
    words_[a0(2)] = replaced_[0];
    words_[a1(2)] = replaced_[1];
    if (!write_words(memory, address_, words_, slow_words)) {
        return false;
    }
    std::uint32_t at = deferred_address_ + 8;
    const struct {
        bool present;
        const std::uint32_t* words;
        unsigned count;
    } blocks[4] = {{ext_data_present_, ext_data_, 16},
                   {ext_address_present_, ext_address_, 8},
                   {loops_present_, loops_, 6},
                   {state_present_, state_, 54}};
    for (const auto& b : blocks) {
        if (b.present) {
            if (!write_words(memory, at, b.words, b.count)) {
                return false;
            }
            at += 4 * b.count;
        }
    }
    return true;
}

std::uint32_t* saved_context::control(std::uint32_t n) {
    switch (n) {
    case 1:
        return &words_[txmode];
    case 3:
        return &words_[txrpt];
    case 11:
        // The fast layout keeps no TXBPOBITS: the live register serves.
        return fast_ ? nullptr : &words_[txbpobits];
    default:
        break;
    }
    // Loop and catch words are served only when their block was read, because write skips absent
    // blocks and an edit would be lost.
    if (n >= 5 && n <= 10) {
        return loops_present_ ? &loops_[n - 5] : nullptr;
    }
    if (n >= 16 && n <= 19) {
        return catch_present_ ? &catch_[n - 16] : nullptr;
    }
    return nullptr;
}

std::uint32_t* saved_context::core(std::uint32_t number) {
    // Three numbers share the one saved pc word, so a change through one shows in the others.
    if (number == 40 || number == 42 || number == 43) {
        return &words_[pc];
    }
    if (number >= 80 && number <= 87) {
        return &words_[d0(number - 80)];
    }
    if (number >= 112 && number <= 119) {
        return &words_[d1(number - 112)];
    }
    if (number >= 48 && number <= 51) {
        return &words_[a0(number - 48)];
    }
    if (number >= 64 && number <= 67) {
        return &words_[a1(number - 64)];
    }
    // Extension blocks interleave the two register halves: 88 gives word 0, 120 word 1, and 121
    // gives 2 * 1 + 1 = 3.
    if (ext_data_present_ && number >= 88 && number <= 95) {
        return &ext_data_[2 * (number - 88)];
    }
    if (ext_data_present_ && number >= 120 && number <= 127) {
        return &ext_data_[2 * (number - 120) + 1];
    }
    if (ext_address_present_ && number >= 52 && number <= 55) {
        return &ext_address_[2 * (number - 52)];
    }
    if (ext_address_present_ && number >= 68 && number <= 71) {
        return &ext_address_[2 * (number - 68) + 1];
    }
    return nullptr;
}

} // namespace korva
