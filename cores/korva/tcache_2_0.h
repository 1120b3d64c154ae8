#pragma once

// The cache model of Korva 2.0 cores on JTAG hardware: a write by the debugger while a thread
// is stopped owes that thread a refresh of its instruction-cache partition before it resumes
// (before every resume once the MMU was seen on), and the locked cache lines are served as
// memory (0x84000000 on for the instruction cache, 0x86000000 on for the data cache) from the
// cache RAMs through the MCM port. Main thread only.

#include "cores/korva/tcache_korva.h"

#include <cstdint>

namespace korva {

namespace locked_lines {
constexpr std::uint32_t icache_view = 0x84000000u;
constexpr std::uint32_t dcache_view = 0x86000000u;
constexpr std::uint32_t end = 0x87FFFF08u;
constexpr std::uint32_t icache_base_register = 0x04830680u;
constexpr std::uint32_t dcache_base_register = 0x048306C0u;
} // namespace locked_lines

class tcache_2_0 : public tcache_korva {
public:
    using tcache_korva::tcache_korva;

    void note_write(const memory::request& r) override;
    void pre_resume_flush(std::uint16_t thread) override;
    void clear_flush_state() override;
    // False when a cache RAM or register access failed.
    bool access_locked_lines(memory::request& r, bool read) override;
    // count words at word_offset of the line that caches physical address a, found through
    // the thread's global partition; a read that finds no line answers 0xDEADDEAD words.
    bool access_cache_line(bool read, cache_record& cache, std::uint32_t a, std::uint32_t* words,
                           std::uint32_t count, std::uint32_t word_offset, std::uint16_t thread);

private:
    std::uint32_t physical_base(std::uint32_t base_register, std::uint16_t thread);
    bool serve(bool read, cache_record& cache, std::uint32_t physical, std::uint8_t* bytes,
               std::uint32_t length, std::uint32_t element_size, std::uint16_t thread);
};

} // namespace korva
