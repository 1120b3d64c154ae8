#pragma once

// Vantle code (the compressed instruction set: a stream of 16-bit units) as the debugger shows
// it: one unit per 32-bit word, so that a Vantle code area takes twice its physical size in the
// debugger's address space. The memory models put this in front of the accessors of the areas
// that can hold Vantle code: it tells Vantle code addresses from others, translates a debugger
// address into the physical address of its unit, packs and unpacks the units, splits requests
// that cross from one kind of area to another, and recognises the Vantle trap form for the Ruv
// services. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>

namespace memory {
struct request;
} // namespace memory

namespace korva {

class memory_korva;
struct memory_description;

namespace vantle_text {
extern const char* const read_start_not_aligned;
extern const char* const read_end_not_aligned;
extern const char* const write_start_not_aligned;
extern const char* const write_end_not_aligned;
extern const char* const buffer_not_aligned;
} // namespace vantle_text

class vantle_code_memory {
public:
    using read_function = std::function<void(memory::request&)>;
    using write_function = std::function<void(const memory::request&)>;
    using unit_read_function = std::function<void(memory::request&, std::uint32_t)>;
    using unit_write_function = std::function<void(const memory::request&, std::uint32_t)>;

    static constexpr std::uint32_t default_mask = 0x02000000u;
    static constexpr std::uint32_t window_low = 0x00800000u;
    static constexpr std::uint32_t window_high = 0x00900000u;

    // mode 0 for the Korva 2.0 and Zib memory models, 1 for the Pyrn one. Translated accesses go
    // through memory's read and write; the other accessors are the owner's. An empty accessor
    // throws std::bad_function_call when it is needed.
    vantle_code_memory(std::uint8_t mode, memory_korva& memory, read_function plain_read,
                       write_function plain_write, unit_read_function core_read,
                       unit_write_function core_write, const memory_description& description);

    bool read(memory::request& r, std::uint32_t unit);
    bool write(const memory::request& r, std::uint32_t unit);
    // The instruction at a debugger address; a Vantle trap becomes the Korva SWITCH word (length
    // 4, or 8 behind a 32-bit Vantle instruction); anything else has length 0.
    bool read_instruction(std::uint32_t address, std::uint32_t& word, std::uint32_t& length,
                          std::uint16_t thread);

    std::uint32_t vantle_mask() const noexcept { return mask_; }
    void set_vantle_mask(std::uint32_t mask) noexcept { mask_ = mask; }

    bool is_vantle_code(std::uint32_t address) const;
    std::uint32_t translate(std::uint32_t address) const;
    static std::uint32_t switch_word(std::uint32_t base, std::uint32_t f, std::uint32_t u);

private:
    bool same_window(std::uint32_t start, std::uint32_t last) const;
    std::optional<std::uint32_t> window_split(std::uint32_t start, std::uint32_t last) const;
    std::uint32_t core_mask() const;
    std::uint32_t physical(std::uint32_t address) const;
    void plain_read(memory::request& r, std::uint32_t unit);
    void plain_write(const memory::request& r, std::uint32_t unit);
    void translated_read(memory::request& r);
    void translated_write(const memory::request& r);
    void read_in_windows(memory::request& r, std::uint32_t unit);
    void write_in_windows(const memory::request& r, std::uint32_t unit);

    std::uint8_t mode_;
    memory_korva& memory_;
    read_function plain_read_;
    write_function plain_write_;
    unit_read_function core_read_;
    unit_write_function core_write_;
    bool translating_ = false;
    std::uint32_t mask_ = default_mask;
    const memory_description& description_;
};

} // namespace korva
