#pragma once

// The registers of a thread's interrupted context while the thread is indirected: the copy the
// Ruv trap code saved in target memory, read in one of its two layouts (the slow 120-byte layout
// with its optional TXCATCH block, deferred pair and extension blocks, or the fast layout of
// threads with an extended context), served instead of the live registers, and written back in
// the layout it was read in.

#include <cstdint>

namespace korva {

class register_memory;

class saved_context {
public:
    // Words of the slow layout.
    static constexpr unsigned slow_words = 30;
    static constexpr unsigned save_mask = 0;
    static constexpr unsigned pc = 1;
    static constexpr unsigned txrpt = 18;
    static constexpr unsigned txbpobits = 19;
    static constexpr unsigned txmode = 20;

    // Reads the copy at address for the thread; false when a word cannot be read.
    bool read(register_memory& memory, std::uint16_t thread, std::uint32_t address, bool fast);
    // Writes the copy back where it was read, in its layout.
    bool write(register_memory& memory, std::uint16_t thread);
    void clear();

    // The word of the copy that stands for a register number, or null when the number is not
    // served from the copy (control registers below 32, core registers by their numbers).
    std::uint32_t* control(std::uint32_t n);
    std::uint32_t* core(std::uint32_t number);

    std::uint32_t& mask() { return words_[save_mask]; }
    bool fast() const noexcept { return fast_; }
    bool deferred_present() const noexcept { return deferred_present_; }
    bool ext_data_present() const noexcept { return ext_data_present_; }

private:
    bool read_words(register_memory& memory, std::uint32_t address, std::uint32_t* words,
                    unsigned count);
    bool write_words(register_memory& memory, std::uint32_t address, const std::uint32_t* words,
                     unsigned count);
    static unsigned d0(unsigned n) { return 2 + 2 * n; }
    static unsigned d1(unsigned n) { return 3 + 2 * n; }
    static unsigned a0(unsigned n) { return 22 + 2 * n; }
    static unsigned a1(unsigned n) { return 23 + 2 * n; }

    std::uint32_t words_[slow_words] = {};
    std::uint32_t catch_[4] = {};
    std::uint32_t deferred_[2] = {};
    std::uint32_t replaced_[2] = {};
    std::uint32_t ext_data_[16] = {};
    std::uint32_t ext_address_[8] = {};
    std::uint32_t loops_[6] = {};
    std::uint32_t state_[54] = {};
    std::uint32_t fast_kept_ = 0;
    std::uint32_t address_ = 0;
    std::uint32_t deferred_address_ = 0;
    std::uint16_t thread_ = 0;
    bool fast_ = false;
    bool catch_present_ = false;
    bool deferred_present_ = false;
    bool ext_data_present_ = false;
    bool ext_address_present_ = false;
    bool loops_present_ = false;
    bool state_present_ = false;
};

} // namespace korva
