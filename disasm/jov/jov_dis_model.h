#pragma once

// What the Jov decoder may ask of a target when it is driven by the disassembly engine: the
// core's identity, read once per instruction, and RAMN_START through the engine's model. The
// model is the engine's only window on the target; everything else answers false.

#include "disasm/jov/jov_external_disassembler.h"
#include "disasm/model.h"

#include <cstdint>

namespace disasm {

// Register indexes of the Jov register table.
namespace jov_register {
constexpr std::uint32_t core_id = 147;
constexpr std::uint32_t core_rev = 148;
constexpr std::uint32_t ramn_start = 151;
} // namespace jov_register

class jov_dis_model : public CThreadInterface {
public:
    jov_dis_model(model& target, const CoreIdentity& identity)
        : model_(&target), identity_(identity) {}

    CoreIdentity GetCoreIdentity() override;
    // "RAMN_START" (register 151) as 4 bytes in host order; false for any other name and for a
    // buffer under 4 bytes, which nothing is written into.
    bool ReadRegisterByName(const char* name, void* buffer, std::uint32_t bufferSize,
                            std::uint32_t* byteSize) override;
    bool ReadMemory(std::uint32_t wordAddress, std::uint32_t unused, std::uint32_t count,
                    std::uint32_t access, void* buffer, std::uint32_t memorySpace) override;
    bool ReadInstructionBytes(std::uint32_t wordAddress, std::uint32_t unused, std::uint32_t count,
                              void* buffer, std::uint32_t memorySpace) override;
    bool DecodeInstructionBytes(void* destination, const void* source,
                                std::uint32_t count) override;

private:
    model* model_;
    CoreIdentity identity_;
};

} // namespace disasm
