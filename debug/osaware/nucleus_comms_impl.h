#pragma once

// The plug-in for Nucleus kernels on MIPS cores: it follows the kernel's circular list of
// created tasks, takes only control blocks that carry the task marker, and reads and writes the
// registers of a waiting task in the frame its saved stack starts with: a full frame (every
// general register but k0, k1, gp and sp, and the floating-point registers) after an interrupt,
// or the callee-saved registers after the task gave way itself. The frame's first word says
// which.

#include "debug/osaware/rtos_comms_impl.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

class NucleusCommsImpl : public RTOSCommsImpl {
public:
    // The control block's id word of a task: "TASK" read as a big-endian word.
    static constexpr std::uint32_t kTaskMarker = 0x5441534B;
    // The frame types the first word of a saved stack gives.
    static constexpr std::uint32_t kInterruptFrame = 0;
    static constexpr std::uint32_t kSolicitedFrame = 1;

    explicit NucleusCommsImpl(CGenericThread& thread);
    ~NucleusCommsImpl() override;

    bool ReadThreadRegisters(CGenericThread& thread, const STPID& id, const TargetAddress& context,
                             std::uint32_t category, std::uint16_t size,
                             void* destination) override;
    bool WriteThreadRegisters(CGenericThread& thread, const STPID& id, const TargetAddress& context,
                              std::uint32_t category, std::uint16_t size,
                              const void* source) override;
    int EndContextRecord() override;
    void UpdateThreadList() override;
    RtosValue ThreadNameValue(const ThreadEntry& entry) override;

    std::int64_t blockSize() const { return blockSize_; }
    const std::map<std::uint32_t, ContextRecord>& records() const { return records_; }

private:
    // The group of an access: that of the saved stack's frame type (its first word, read in
    // the byte order of the thread the call names), of the floating-point registers for a
    // floating-point access. Null for a kind that has no group, and when the frame type cannot
    // be read or is neither type.
    ContextRecord* GroupOf(CGenericThread& os, const TargetAddress& context,
                           std::uint32_t category);
    // Each word of the floating-point block with the register it holds.
    static void ForFloatingWords(const std::function<void(std::size_t, std::uint32_t)>& each);
    void FillGroup(std::uint32_t group);

    std::string blockType_ = "TC_TCB";
    std::string blockStruct_ = "TC_TCB_STRUCT";
    std::string nodeType_ = "CS_NODE";
    std::int64_t blockSize_ = 0;
    std::map<std::uint32_t, ContextRecord> records_;
};

RTOSCommsImplPtr MakeNucleusComms(CGenericThread& thread);
