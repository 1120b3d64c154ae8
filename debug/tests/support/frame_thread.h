#pragma once

// The test model thread with a PC, stack-pointer, frame-pointer and v0 register read through the
// comms, as the call-stack and location tests read registers of frames.

#include "debug/tests/support/model_thread.h"

#include <cstdint>

namespace xq_test {

class frame_thread : public model_thread {
public:
    static constexpr std::uint32_t kV0 = 2;
    static constexpr std::uint32_t kFp = 30;
    static constexpr std::uint32_t kSp = 29;
    static constexpr std::uint32_t kPc = 37;

    static RegisterSpecification Reg(std::uint32_t number) {
        RegisterSpecification reg;
        reg.number = number;
        return reg;
    }

    // A core of the description (a little-endian one by default).
    frame_thread(const CommsPtr& comms, std::uint32_t addressKind,
                 const ProcessorEntry& description = ProcessorEntry())
        : model_thread(comms, DefaultId(), description, addressKind) {
        const struct {
            std::uint32_t number;
            const char* name;
        } registers[] = {{kV0, "v0"}, {kSp, "sp"}, {kFp, "fp"}, {kPc, "pc"}};
        for (const auto& r : registers) {
            ThreadRegisterEntry entry;
            entry.number = r.number;
            entry.name = r.name;
            entry.size = 8;
            registerList().Add(entry);
        }
    }
    RegisterSpecification GetPCRegister() override { return Reg(pc); }
    RegisterSpecification GetSPRegister() override { return Reg(sp); }
    RegisterSpecification GetFramePointerRegister() override { return Reg(fp); }

    // Set to kNoRegister to make reads through a named register fail.
    std::uint32_t pc = kPc;
    std::uint32_t sp = kSp;
    std::uint32_t fp = kFp;
};

} // namespace xq_test
