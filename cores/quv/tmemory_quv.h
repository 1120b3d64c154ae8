#pragma once

// The memory spaces of a Jov core by the host's memory types: code memory (96-bit instruction
// words, three host words each, in the opposite word order to the target's), the data
// memories, peripheral memory, the memory-mapped registers, the system bus, bulk memory and
// JTAG memory. Code words outside the code region read as 0xDEADC0DE and are not written. It is
// also the accessor the read-modify-write engine works through. Main thread only; the space
// operations answer false on the first failed transfer, the accessor operations raise.

#include "cores/quv/texecution_quv.h"
#include "cores/quv/treg_base.h"
#include "foundation/numbers/basic_accessor.h"

#include <cstdint>

namespace quv {

namespace memory_type {
constexpr std::uint32_t code = 0;
constexpr std::uint32_t data_x = 8;
constexpr std::uint32_t data_y = 9;
constexpr std::uint32_t peripheral = 10;
constexpr std::uint32_t mapped_registers = 11;
constexpr std::uint32_t system_bus = 12;
constexpr std::uint32_t bulk = 13;
constexpr std::uint32_t jtag = 16;
} // namespace memory_type

constexpr std::uint32_t missing_code_word = 0xDEADC0DEu;

class tmemory_quv : public memory::basic_accessor {
public:
    tmemory_quv(const treg_base& block, target_comms_korva& comms, texecution_quv& execution,
                int log_core, int log_soc);

    // count: 32-bit words of the buffer (for data memories, elements of element_size bytes).
    bool read_memory(std::uint32_t type, std::uint32_t address, std::uint32_t element_size,
                     std::uint32_t* buffer, std::uint32_t count, bool stop);
    bool write_memory(std::uint32_t type, std::uint32_t address, std::uint32_t element_size,
                      const std::uint32_t* buffer, std::uint32_t count, bool stop);

    void read(memory::request& r) override;
    void write(const memory::request& r) override;

    bool code_read(std::uint32_t address, std::uint32_t count, std::uint32_t* buffer);
    bool code_write(std::uint32_t address, std::uint32_t count, const std::uint32_t* buffer);
    bool data_read(std::uint32_t address, std::uint32_t count, std::uint32_t* buffer);
    bool data_write(std::uint32_t address, std::uint32_t count, const std::uint32_t* buffer);
    bool read_memory_mapped_regs(std::uint32_t address, std::uint32_t* buffer, std::uint32_t count);
    bool write_memory_mapped_regs(std::uint32_t address, const std::uint32_t* buffer,
                                  std::uint32_t count);

private:
    bool transfer(bool read, std::uint32_t type, std::uint32_t address, std::uint32_t element_size,
                  std::uint32_t* buffer, std::uint32_t count, bool stop);
    bool dispatch(bool read, std::uint32_t type, std::uint32_t address, std::uint32_t element_size,
                  std::uint32_t* buffer, std::uint32_t count);
    bool code_space(bool read, std::uint32_t address, std::uint32_t* buffer, std::uint32_t count);
    bool bulk(bool read, std::uint32_t address, std::uint32_t* buffer, std::uint32_t count);
    bool read_code_word(std::uint32_t n, std::uint32_t* target_words);
    bool write_code_word(std::uint32_t n, const std::uint32_t* target_words);
    bool quv_220() const { return execution_.sys_core_id == quv_220_id; }
    void log(int level, const char* source, const char* format, ...) const
        __attribute__((format(printf, 4, 5)));

    const treg_base& block_;
    jov_bus bus_;
    texecution_quv& execution_;
    int log_core_;
    int log_soc_;
};

} // namespace quv
