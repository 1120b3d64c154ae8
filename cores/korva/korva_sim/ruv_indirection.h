#pragma once

// The interrupted program behind a Ruv trap. When a thread stops in the Ruv trap code, the
// registers of the program it interrupted sit in a context block in target memory; while an
// indirection is installed for the thread, reads and writes of those registers are served from a
// copy of that block instead of the live core registers, so the host debugger sees the thread as
// it was when the trap was raised. Releasing the indirection writes the copy (and the trap's
// saved mask word) back to target memory; discarding it writes nothing.
//
// Two block layouts exist: the slow one of 128 bytes and the fast one of three blocks whose
// sizes depend on the saved mask.

#include <cstdint>
#include <memory>
#include <vector>

namespace memory {
class accessor;
} // namespace memory

namespace korva_sim {

// Where the trap's context and mask live, and what the trap code left in its frame.
struct ruv_trap_frame {
    std::uint32_t thread = 0;
    std::uint32_t signal = 0;
    std::uint32_t context_address = 0;
    std::uint32_t mask_address = 0;
    std::uint32_t mask_value = 0;
    // The live TXSTATUS of the thread when the trap was taken over.
    std::uint32_t live_status = 0;
};

class ruv_indirection {
public:
    // Reads the context block through the accessor (memory type 1); memory errors propagate.
    // The accessor is not owned and outlives the indirection.
    static std::unique_ptr<ruv_indirection> create(memory::accessor& memory, bool fast,
                                                   const ruv_trap_frame& frame);
    virtual ~ruv_indirection() = default;

    // A register of the interrupted context: true when served here. A TXSTATUS write keeps the
    // saved bits and leaves in value the merged word the caller writes to the core (false).
    bool access(std::uint32_t index, std::uint32_t& value, bool read);
    // Writes the context and the mask word back (memory errors propagate).
    void write_back();
    // The text logged once the indirection is gone.
    virtual const char* disabled_text() const = 0;
    bool fast() const noexcept { return fast_; }
    // An extension of the context that is not served (0 when none).
    std::uint32_t unsupported_extension() const noexcept { return extension_; }

protected:
    ruv_indirection(memory::accessor& memory, const ruv_trap_frame& frame, bool fast)
        : memory_(memory), frame_(frame), fast_(fast) {}

    // A block of the context: its address and words.
    struct block {
        std::uint32_t address;
        std::vector<std::uint32_t> words;
    };
    void read_block(std::uint32_t address, std::size_t words);
    // The word of the copy holding that register, or null.
    virtual std::uint32_t* slot(std::uint32_t index) = 0;
    virtual std::uint32_t& save_mask() = 0;

    memory::accessor& memory_;
    ruv_trap_frame frame_;
    std::vector<block> blocks_;
    std::uint32_t saved_status_ = 0;
    std::uint32_t extension_ = 0;
    bool fast_;
};

} // namespace korva_sim
