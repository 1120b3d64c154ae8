#pragma once

// The plug-in for RIOT kernels on MIPS cores: RIOT keeps its threads in a fixed array of thread
// pointers indexed by process id, with a count of the live ones. The plug-in scans the array
// after each stop, names threads after the kernel's own names, and reads and writes the
// registers of waiting threads in the "struct gpctx" each saved 16 bytes above its stack
// pointer (the argument words of the call that switched it out lie between).

#include "debug/osaware/rtos_comms_impl.h"

#include <cstdint>
#include <map>
#include <string>

class RIOTCommsImpl : public RTOSCommsImpl {
public:
    // Throws std::runtime_error with the evaluator's reason when the program has no thread
    // array to size.
    explicit RIOTCommsImpl(CGenericThread& thread);
    ~RIOTCommsImpl() override;

    bool ReadThreadRegisters(CGenericThread& thread, const STPID& id, const TargetAddress& context,
                             std::uint32_t category, std::uint16_t size,
                             void* destination) override;
    bool WriteThreadRegisters(CGenericThread& thread, const STPID& id, const TargetAddress& context,
                              std::uint32_t category, std::uint16_t size,
                              const void* source) override;
    int EndContextRecord() override;
    void UpdateThreadList() override;
    RtosValue ThreadNameValue(const ThreadEntry& entry) override;

    std::uint64_t capacity() const { return capacity_; }
    // The array indexes a scan looks at, empty or not, whatever the capacity says: a capacity
    // from damaged debug information cannot hold the scan.
    static constexpr std::uint64_t kMaxScannedIndexes = TaskWalkBound::kMaxTasks;

private:
    std::string threads_ = "sched_threads";
    std::string active_ = "sched_active_thread";
    std::string count_ = "sched_num_threads";
    // Process id 0 is not a thread.
    std::uint64_t firstIndex_ = 1;
    std::uint64_t capacity_ = 0;
    std::map<std::uint32_t, ContextRecord> records_;
};

RTOSCommsImplPtr MakeRIOTComms(CGenericThread& thread);
