#pragma once

// A shader's call stack: the innermost frame only, with the pc and the thread-state registers
// (cluster, task, slot, link) read live. A shader has no stack pointer and no frame base.

#include "debug/callstack/one_level_call_stack.h"

#include <cstdint>
#include <string>

class CFrameInfo_Shader : public TFrameInfo<TargetAddress::kind_32, 0, 0, CFrameInfo::kNoRegister,
                                            CFrameInfo::kNoRegister> {
public:
    using TFrameInfo::TFrameInfo;
};

class CStackFrame_Shader : public TStackFrame<CFrameInfo_Shader> {
public:
    using TStackFrame<CFrameInfo_Shader>::TStackFrame;
    // The pc (register 0) and "no register" are never answered from the frame.
    bool ReadRegister(std::int32_t reg, variant& value) override;
    std::string GetText(CGenericThread&, bool, std::uint32_t) override { return std::string(); }
};

class CCallStack_Shader : public TCallStack_OneLevel<CFrameInfo_Shader, CStackFrame_Shader> {
public:
    // pc, cluster, task, slot and link.
    static constexpr std::uint32_t kLiveRegisters = 5;
    explicit CCallStack_Shader(CGenericThread& thread)
        : TCallStack_OneLevel(thread, kLiveRegisters) {}
};
