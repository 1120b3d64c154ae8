#pragma once

// The plug-in for Mynewt kernels on MIPS cores: it follows the kernel's list of tasks through
// each task's list link, names tasks after their control blocks, and reads and writes the
// registers of a waiting task in the "struct gpctx" at its saved stack pointer.

#include "debug/osaware/rtos_comms_impl.h"

#include <cstdint>
#include <map>
#include <string>

class MyNewtCommsImpl : public RTOSCommsImpl {
public:
    explicit MyNewtCommsImpl(CGenericThread& thread);
    ~MyNewtCommsImpl() override;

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

private:
    std::int64_t blockSize_ = 0;
    std::map<std::uint32_t, ContextRecord> records_;
};

RTOSCommsImplPtr MakeMyNewtComms(CGenericThread& thread);
