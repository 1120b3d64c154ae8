#pragma once

// What the probe serves to a MIPS core in debug mode through processor access: the code block
// of the sequence being run, the data region through which sequences pass values, and the save
// area where the registers that sequences use are kept while the core is halted.
//
// The debug segment as the engines serve it (addresses as the core puts them in the Address
// register):
//   0xFF200000..0xFF200003  fast-data area (acknowledged without data by the engine)
//   0xFF200200              debug exception vector
//   0xFF200204..0xFF27FFFF  code: word k of the block at 0xFF200204 + 4 * (k + start)
//                           (0xFF200210 for the 64-bit context)
//   0xFF27F000..0xFF27FFFF  save area, 1024 words: save word i at 0xFF280000 - 4 * (i + 1)
//   0xFF280000..0xFF287FFF  data region, 8192 words
// Sequences keep 0xFF280000 in $1 and reach the save area with negative, the data region with
// non-negative offsets from it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

// The general registers the debug sequences name: $1 holds the data region's address while a
// sequence runs; the others are the sequences' scratch registers and the return address.
namespace debug_gpr {
constexpr unsigned data_base = 1;
constexpr unsigned r8 = 8;
constexpr unsigned r9 = 9;
constexpr unsigned r10 = 10;
constexpr unsigned r11 = 11;
constexpr unsigned r12 = 12;
constexpr unsigned r13 = 13;
constexpr unsigned r31 = 31;
} // namespace debug_gpr

namespace debug_segment {
constexpr std::uint32_t fast_data = 0xFF200000u;
constexpr std::uint32_t debug_vector = 0xFF200200u;
constexpr std::uint32_t code_start = 0xFF200204u;
constexpr std::uint32_t code_start_64 = 0xFF200210u;
constexpr std::uint32_t code_last = 0xFF27FFFFu;
constexpr std::uint32_t save_area = 0xFF27F000u;
constexpr std::uint32_t data_region = 0xFF280000u;
constexpr std::uint32_t data_last = 0xFF287FFFu;
constexpr std::size_t data_words = 8192;
constexpr std::size_t data_dwords = 4096;
constexpr std::size_t save_words = 1024;
// The push offset after reset_push_offset: the 16 words nearest 0xFF280000 hold the fixed save
// words.
constexpr std::uint32_t initial_push_offset = 0xFFC0u;
} // namespace debug_segment

// The use-saved-copy flags: while one is set, a read of that register is answered from its save
// word instead of the core.
enum class saved_copy : std::uint8_t { depc, tcbind, debug, config, entryhi, spare1, spare2 };

class debug_context_mips {
public:
    virtual ~debug_context_mips();

    // The current code block: the words stay owned by the caller and must outlive the sequence.
    void set_code(const std::vector<std::uint32_t>& words);
    // Word or doubleword index of the data region (word 2n is the low half of doubleword n).
    std::uint32_t& data_word(std::uint32_t index);
    std::uint64_t& data_dword(std::uint32_t index);
    // The 16-bit offset from 0xFF280000 of save word i (negative).
    virtual std::int32_t save_offset(std::uint32_t i) const = 0;
    virtual std::uint64_t saved(std::uint32_t i) const = 0;
    virtual void set_saved(std::uint32_t i, std::uint64_t value) = 0;
    // Moves the push offset down one word and returns the offset it had before; pop_slot moves
    // it up and returns the new offset.
    std::int32_t push_slot();
    std::int32_t pop_slot();
    void reset_push_offset();

    // Served to the core.
    virtual std::uint32_t fetch(std::uint32_t address, std::uint32_t start) const = 0;

    // The data pointer: where processor accesses to 0xFF280000 onwards land. A block read points
    // it at the caller's buffer for one sequence (words; the caller guarantees the sequence
    // stays within count words); reset_data_pointer goes back to the data region.
    virtual void point_data_at(std::uint32_t* words, std::size_t count) = 0;
    virtual void reset_data_pointer() = 0;

    bool use_saved(saved_copy which) const noexcept {
        return use_saved_[static_cast<std::size_t>(which)] != 0;
    }
    void set_use_saved(saved_copy which, bool on) noexcept {
        use_saved_[static_cast<std::size_t>(which)] = on ? 1 : 0;
    }

    // The program's general registers of one thread as the save code of its halt stored them
    // (values[r] for $r; $8 and $9 are the save words'). They answer reads only until the core
    // runs code that may change them: the engines forget them before every other sequence, and
    // on entry, reset and every write of them, so a value served is always the one the core
    // holds.
    void keep_gprs(std::uint32_t thread, const std::array<std::uint64_t, 32>& values) noexcept {
        kept_gprs_ = values;
        kept_thread_ = thread;
        gprs_kept_ = true;
    }
    // Forgets the kept GPRs and the other registers kept with them.
    void forget_gprs() noexcept {
        gprs_kept_ = false;
        kept_other_count_ = 0;
    }
    // False for $0, $8, $9 and once forgotten.
    bool kept_gpr(std::uint32_t thread, unsigned r, std::uint64_t& value) const noexcept {
        if (!gprs_kept_ || thread != kept_thread_ || r == 0 || r >= kept_gprs_.size() || r == 8 ||
            r == 9) {
            return false;
        }
        value = kept_gprs_[r];
        return true;
    }
    // Another register (by register index) that the save code stored beside the GPRs, kept and
    // forgotten with them; call after keep_gprs. It answers reads of at most `bytes` bytes (the
    // value cut to the read's size). Registers beyond the room are not kept.
    void keep_other(std::uint32_t index, std::uint32_t bytes, std::uint64_t value) noexcept {
        if (gprs_kept_ && kept_other_count_ < kept_others_.size()) {
            kept_others_[kept_other_count_++] = {index, bytes, value};
        }
    }
    bool kept_other(std::uint32_t thread, std::uint32_t index, std::uint32_t bytes,
                    std::uint64_t& value) const noexcept {
        if (!gprs_kept_ || thread != kept_thread_) {
            return false;
        }
        for (std::size_t i = 0; i < kept_other_count_; ++i) {
            if (kept_others_[i].index == index) {
                value = kept_others_[i].value;
                return bytes <= kept_others_[i].bytes;
            }
        }
        return false;
    }
    // While set, the code the engines run is known to change no program register that is
    // kept (register reads, and writes of registers outside them), so the kept values stay.
    bool code_keeps_kept() const noexcept { return code_keeps_kept_; }
    void set_code_keeps_kept(bool on) noexcept { code_keeps_kept_ = on; }
    // Before a sequence: forgets the kept values unless the code keeps them.
    void forget_for_code() noexcept {
        if (!code_keeps_kept_) {
            forget_gprs();
        }
    }

protected:
    // Word `word` of the code region (counted from its start) for a block placed `start` words
    // in: the block's word, or 0 for the tail words past its end that still read as a NOP.
    // False when the word is before the block or past the tail.
    bool block_word(std::uint32_t word, std::uint32_t start, std::size_t tail,
                    std::uint32_t& value) const;
    // slot_bytes: the width of a save word (4 or 8).
    debug_context_mips(std::uint32_t soc, std::uint32_t core, std::int32_t slot_bytes);

    std::uint32_t soc_;
    std::uint32_t core_;
    std::array<std::uint8_t, 7> use_saved_{1, 1, 1, 1, 1, 1, 1};
    const std::uint32_t* code_ = nullptr;
    std::size_t code_length_ = 0;
    // 8192 words, kept as 4096 doublewords.
    std::vector<std::uint64_t> data_;
    std::int32_t slot_bytes_;
    std::int32_t push_offset_ = 0;
    std::array<std::uint64_t, 32> kept_gprs_{};
    std::uint32_t kept_thread_ = 0;
    bool gprs_kept_ = false;
    struct kept_register {
        std::uint32_t index = 0;
        std::uint32_t bytes = 0;
        std::uint64_t value = 0;
    };
    std::array<kept_register, 8> kept_others_{};
    std::size_t kept_other_count_ = 0;
    bool code_keeps_kept_ = false;
};

// Marks the code run within it as keeping the kept registers (see code_keeps_kept); a failure
// inside forgets them, as the code may have stopped anywhere.
class kept_registers_scope {
public:
    explicit kept_registers_scope(debug_context_mips& context) noexcept : context_(context) {
        context_.set_code_keeps_kept(true);
    }
    ~kept_registers_scope() {
        context_.set_code_keeps_kept(false);
        if (std::uncaught_exceptions() > uncaught_) {
            context_.forget_gprs();
        }
    }
    kept_registers_scope(const kept_registers_scope&) = delete;
    kept_registers_scope& operator=(const kept_registers_scope&) = delete;

private:
    debug_context_mips& context_;
    int uncaught_ = std::uncaught_exceptions();
};

// The data pointer aimed at a caller's buffer for one run, and back at the data region however
// the run ends.
class data_pointer_scope {
public:
    data_pointer_scope(debug_context_mips& context, std::uint32_t* words, std::size_t count)
        : context_(context) {
        context_.point_data_at(words, count);
    }
    ~data_pointer_scope() { context_.reset_data_pointer(); }
    data_pointer_scope(const data_pointer_scope&) = delete;
    data_pointer_scope& operator=(const data_pointer_scope&) = delete;

private:
    debug_context_mips& context_;
};

class debug_context_mips32 final : public debug_context_mips {
public:
    debug_context_mips32(std::uint32_t soc, std::uint32_t core);

    std::int32_t save_offset(std::uint32_t i) const override;
    std::uint64_t saved(std::uint32_t i) const override;
    void set_saved(std::uint32_t i, std::uint64_t value) override;
    std::uint32_t fetch(std::uint32_t address, std::uint32_t start) const override;
    void point_data_at(std::uint32_t* words, std::size_t count) override;
    void reset_data_pointer() override;
    // The block's own word that a fetch from address is served, without reporting a fetch
    // elsewhere: false there and in the NOP tail.
    bool code_word(std::uint32_t address, std::uint32_t start, std::uint32_t& word) const;

    // The core's loads and stores in dmseg (addresses outside the save area and the data region
    // are logged; a read gives 0, a write is dropped).
    std::uint32_t data_read(std::uint32_t address);
    void data_write(std::uint32_t address, std::uint32_t value);

private:
    std::uint32_t* data_pointer_ = nullptr;
    std::size_t data_pointer_words_ = 0;
    std::vector<std::uint32_t> save_area_;
};

// The debug segment as the 64-bit engine serves it. It differs from the 32-bit context in three
// ways: the code block starts at 0xFF200210, the core reaches the save area and the data region
// with byte, word and doubleword accesses, and the save words are doublewords (save word i at
// 0xFF280000 - 8 * (i + 1)). Values are kept in host byte order, so data_word(2k) is the low
// half of data_dword(k), as in the 32-bit context.
class debug_context_mips64 final : public debug_context_mips {
public:
    // Words past the end of a block that still read as a NOP.
    static constexpr std::size_t nop_tail_words = 3;
    // Doubleword save slots of the save area.
    static constexpr std::size_t save_dwords = 512;

    debug_context_mips64(std::uint32_t soc, std::uint32_t core);

    std::int32_t save_offset(std::uint32_t i) const override;
    std::uint64_t saved(std::uint32_t i) const override;
    void set_saved(std::uint32_t i, std::uint64_t value) override;
    std::uint32_t fetch(std::uint32_t address, std::uint32_t start) const override;
    // The block's own word that a fetch from address is served, without reporting a fetch
    // elsewhere: false there and in the NOP tail.
    bool code_word(std::uint32_t address, std::uint32_t start, std::uint32_t& word) const;
    void point_data_at(std::uint32_t* words, std::size_t count) override;
    void reset_data_pointer() override;

    // The core's loads and stores of size bytes (1, 4 or 8) in the save area and the data
    // region; other sizes and addresses are logged, a read gives 0 and a write is dropped.
    std::uint64_t data_read(std::uint32_t address, unsigned size);
    void data_write(std::uint32_t address, std::uint64_t value, unsigned size);

private:
    // Where an access of size bytes at address lands (null: nowhere); logs what it refuses.
    unsigned char* locate(std::uint32_t address, unsigned size, const char* source);

    unsigned char* data_pointer_ = nullptr;
    std::size_t data_pointer_bytes_ = 0;
    std::vector<std::uint64_t> save_area_;
};
