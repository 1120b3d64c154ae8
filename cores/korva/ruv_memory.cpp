#include "cores/korva/ruv_memory.h"

#include "cores/korva/register_memory.h"

namespace korva {

bool plain_ruv_memory::read_word(std::uint16_t thread, std::uint32_t address, std::uint32_t& out) {
    return memory_.read_word(thread, address, out);
}

bool plain_ruv_memory::write_word(std::uint16_t thread, std::uint32_t address,
                                  std::uint32_t value) {
    return memory_.write_word(thread, address, value);
}

bool plain_ruv_memory::read_instruction(std::uint16_t thread, std::uint32_t pc, std::uint32_t& word,
                                        std::uint32_t& size) {
    if (!memory_.read_word(thread, pc, word)) {
        return false;
    }
    size = word >> 24 == switch_top_byte ? switch_size : 0;
    return true;
}

bool plain_ruv_memory::pre_resume_flush(std::uint16_t) {
    return true;
}

} // namespace korva
