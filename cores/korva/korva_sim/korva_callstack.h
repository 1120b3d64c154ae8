#pragma once

// The words just below a Korva thread's stack pointer, as the host-call services of a simulated
// program read their arguments and leave their results: argument n is the word at SP - 4 (n + 1),
// the results go to SP - 4 (status) and SP - 8 (value). Addresses wrap at 32 bits; the words
// are reached in memory type 1 through the given accessor.

#include "cores/framework/virtual_vrell_utilities.h"

#include <cstdint>

namespace memory {
class accessor;
} // namespace memory

namespace korva_sim {

class korva_callstack : public simulator::processor_callstack {
public:
    // The accessor is not owned and outlives the stack.
    korva_callstack(memory::accessor& memory, std::uint32_t thread, std::uint32_t stack_pointer)
        : memory_(memory), thread_(thread), stack_pointer_(stack_pointer) {}

    void read_arguments(std::uint32_t count, std::uint32_t* words) override;
    void set_result(std::uint32_t status, std::uint32_t value) override;

private:
    std::uint32_t below(std::uint32_t n) const { return stack_pointer_ - 4 * n; }

    memory::accessor& memory_;
    std::uint32_t thread_;
    std::uint32_t stack_pointer_;
};

} // namespace korva_sim
