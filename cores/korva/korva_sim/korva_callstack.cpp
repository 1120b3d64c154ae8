/*
 * Moves host-call arguments and results between the host and the words below a simulated thread's
 * stack pointer, one 4-byte access per word.
 */
#include "cores/korva/korva_sim/korva_callstack.h"

#include "cores/framework/memory/accessor.h"
#include "cores/korva/korva_sim/memory_types.h"

#include <cstring>

namespace korva_sim {

namespace {} // namespace

void korva_callstack::read_arguments(std::uint32_t count, std::uint32_t* words) {
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t bytes[4] = {};
        memory::request r(thread_, zel::make_range32(below(i + 1), 4), bytes, data_view);
        memory_.read(r);
        std::memcpy(&words[i], bytes, 4);
    }
}

// The results overwrite the slots of arguments 0 and 1, so the arguments have to be read first.
// The value goes out before the status.
void korva_callstack::set_result(std::uint32_t status, std::uint32_t value) {
    for (const auto& [n, word] : {std::pair<std::uint32_t, std::uint32_t>{2, value}, {1, status}}) {
        std::uint8_t bytes[4];
        std::memcpy(bytes, &word, 4);
        memory_.write(memory::request(thread_, zel::make_range32(below(n), 4), bytes, data_view));
    }
}

} // namespace korva_sim
