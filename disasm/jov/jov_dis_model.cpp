/*
 * Answers the decoder's questions during one instruction: the identity comes from the copy taken
 * at construction, while RAMN_START is read from the model on each request. The memory and
 * instruction calls refuse.
 */
#include "disasm/jov/jov_dis_model.h"

#include <cstring>

namespace disasm {
namespace {

constexpr const char* jov_model_ramn_start_name = "RAMN_START";

} // namespace

CoreIdentity jov_dis_model::GetCoreIdentity() {
    return identity_;
}

bool jov_dis_model::ReadRegisterByName(const char* name, void* buffer, std::uint32_t bufferSize,
                                       std::uint32_t* byteSize) {
    if (name == nullptr || std::strcmp(name, jov_model_ramn_start_name) != 0) {
        return false;
    }
    // The value is 4 bytes: a smaller buffer would be written past its end.
    if (buffer == nullptr || bufferSize < 4) {
        return false;
    }
    const std::uint32_t value = model_->read_register(jov_register::ramn_start).to_uint32();
    // Copied bytewise because the caller's untyped buffer need not be aligned for a 32-bit store.
    std::memcpy(buffer, &value, sizeof value);
    // The size is optional and is written only on success.
    if (byteSize != nullptr) {
        *byteSize = 4;
    }
    return true;
}

bool jov_dis_model::ReadMemory(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, void*,
                               std::uint32_t) {
    // Refuses without touching the buffer, so the caller must not use its contents.
    return false;
}

bool jov_dis_model::ReadInstructionBytes(std::uint32_t, std::uint32_t, std::uint32_t, void*,
                                         std::uint32_t) {
    return false;
}

bool jov_dis_model::DecodeInstructionBytes(void*, const void*, std::uint32_t) {
    return false;
}

} // namespace disasm
