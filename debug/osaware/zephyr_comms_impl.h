#pragma once

// The plug-in for Zephyr kernels on MIPS cores: it follows the kernel's list of threads from the
// kernel object, names the main and idle threads after the kernel's own objects, and reads and
// writes the registers of a waiting thread in the "struct gpctx" its switch saved where the
// thread's callee-saved stack pointer points.

#include "debug/osaware/rtos_comms_impl.h"

#include <cstdint>
#include <map>
#include <string>

class ZephyrCommsImpl : public RTOSCommsImpl {
public:
    // Throws std::runtime_error, with the evaluator's reason, when the program has no
    // "struct gpctx".
    explicit ZephyrCommsImpl(CGenericThread& thread);
    ~ZephyrCommsImpl() override;

    bool ReadThreadRegisters(CGenericThread& thread, const STPID& id, const TargetAddress& context,
                             std::uint32_t category, std::uint16_t size,
                             void* destination) override;
    bool WriteThreadRegisters(CGenericThread& thread, const STPID& id, const TargetAddress& context,
                              std::uint32_t category, std::uint16_t size,
                              const void* source) override;
    int EndContextRecord() override;
    // Throws, as construction does, when the main or the idle thread object does not evaluate.
    void UpdateThreadList() override;
    // Zephyr threads carry no name the plug-in reads: always refused.
    RtosValue ThreadNameValue(const ThreadEntry& entry) override;
    // "Main" and "Idle" for the kernel's own two threads, else empty.
    std::string DefaultThreadName(const ThreadEntry& entry) override;

    std::int64_t contextSize() const { return contextSize_; }
    const TargetAddress& mainThread() const { return main_; }
    const TargetAddress& idleThread() const { return idle_; }

private:
    // The address of what the object's name designates; throws when it does not evaluate.
    TargetAddress ObjectAddress(const std::string& object);

    std::int64_t contextSize_ = 0;
    std::string kernel_ = "_kernel";
    std::string mainObject_ = "_main_thread_s";
    std::string idleObject_ = "_idle_thread_s";
    TargetAddress main_;
    TargetAddress idle_;
    std::map<std::uint32_t, ContextRecord> records_;
};

RTOSCommsImplPtr MakeZephyrComms(CGenericThread& thread);
