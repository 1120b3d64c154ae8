#include "cores/mips/code/instruction_buffer.h"

Mips32InstructionBuffer::Mips32InstructionBuffer(bool release6) : release6_(release6) {}

Mips32InstructionBuffer::~Mips32InstructionBuffer() = default;

std::int32_t Mips32InstructionBuffer::emit(std::uint32_t word) {
    const std::int32_t at = position_;
    if (static_cast<std::size_t>(at) < words_.size()) {
        words_[static_cast<std::size_t>(at)] = word;
    } else {
        words_.push_back(word);
    }
    ++position_;
    return at;
}

std::int32_t Mips32InstructionBuffer::delay_slot_sync() {
    return release6_ ? nop() : sync();
}

std::unique_ptr<Mips32InstructionBuffer> new_instruction_buffer(debug_isa isa, bool release6) {
    switch (isa) {
    case debug_isa::micromips:
        return std::make_unique<Mips32InstructionBufferMicromipsEncoding>(release6);
    case debug_isa::nanomips:
        return std::make_unique<NanomipsInstructionBuffer>(release6);
    case debug_isa::mips32:
        break;
    }
    return std::make_unique<Mips32InstructionBufferMips32Encoding>(release6);
}
