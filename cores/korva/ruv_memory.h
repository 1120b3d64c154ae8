#pragma once

// Target memory as the Ruv host services reach it: one-word reads and writes for a thread, the
// instruction at a PC (a SWITCH has a size, anything else none) and the cache flush a thread
// needs before it runs again. The core's memory model implements it; plain_ruv_memory goes
// straight to the register memory for cores without caches to keep consistent.

#include <cstdint>

namespace korva {

class register_memory;

// The top byte of every SWITCH instruction word.
constexpr std::uint32_t switch_top_byte = 0xAFu;
constexpr std::uint32_t switch_size = 4;

class ruv_memory {
public:
    virtual ~ruv_memory() = default;
    virtual bool read_word(std::uint16_t thread, std::uint32_t address, std::uint32_t& out) = 0;
    virtual bool write_word(std::uint16_t thread, std::uint32_t address, std::uint32_t value) = 0;
    // size receives switch_size for a SWITCH word and 0 for any other instruction.
    virtual bool read_instruction(std::uint16_t thread, std::uint32_t pc, std::uint32_t& word,
                                  std::uint32_t& size) = 0;
    virtual bool pre_resume_flush(std::uint16_t thread) = 0;
};

class plain_ruv_memory : public ruv_memory {
public:
    explicit plain_ruv_memory(register_memory& memory) : memory_(memory) {}
    bool read_word(std::uint16_t thread, std::uint32_t address, std::uint32_t& out) override;
    bool write_word(std::uint16_t thread, std::uint32_t address, std::uint32_t value) override;
    bool read_instruction(std::uint16_t thread, std::uint32_t pc, std::uint32_t& word,
                          std::uint32_t& size) override;
    bool pre_resume_flush(std::uint16_t thread) override;

private:
    register_memory& memory_;
};

} // namespace korva
