#pragma once

// The plug-in for ThreadX kernels on MIPS cores: it finds the thread control block type and the
// kernel's lists through the debug information, walks the list of created threads after each
// stop, records which thread each core runs (also on multi-core kernels), names threads after
// the kernel's own names, and reads and writes the registers of waiting threads in the frames
// they saved on their stacks.

#include "debug/osaware/rtos_comms_impl.h"
#include "debug/osaware/threadx_frames.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class ThreadxCommsImpl : public RTOSCommsImpl {
public:
    // The most threads one walk of the created list records: a list whose links were damaged
    // into a long chain of distinct addresses cannot hold the walk.
    static constexpr std::uint32_t kMaxWalkedThreads = TaskWalkBound::kMaxTasks;

    explicit ThreadxCommsImpl(CGenericThread& thread);

    bool ReadThreadRegisters(CGenericThread& thread, const STPID& id, const TargetAddress& context,
                             std::uint32_t category, std::uint16_t size,
                             void* destination) override;
    bool WriteThreadRegisters(CGenericThread& thread, const STPID& id, const TargetAddress& context,
                              std::uint32_t category, std::uint16_t size,
                              const void* source) override;
    STPID MapThreadToCore(const STPID& id) override;
    ~ThreadxCommsImpl() override;
    void UpdateThreadList() override;
    RtosValue ThreadNameValue(const ThreadEntry& entry) override;

    const std::string& typeName() const { return typeName_; }
    std::int64_t blockSize() const { return blockSize_; }
    bool multiCore() const { return multiCore_; }
    int coreCount() const { return coreCount_; }
    bool buildOptionsRead() const { return optionsRead_; }

private:
    void PrepareKernelTypes();
    // The control block's type name and size from the symbol tables; false when they have none.
    bool TakeBlockTypeFromSymbols();
    void FillCoreMap();
    void ReadBuildOptions();
    ThreadxFrameShape ShapeOf(CGenericThread& thread) const;
    // Reads the frame a category's access needs: true with the frame read; false with the
    // operation's answer (an unchanged category's true, a refused one's or a failed read's
    // false).
    static bool ReadFrame(CGenericThread& os, const TargetAddress& context,
                          threadx_frames::Access access, std::size_t bytes,
                          std::vector<std::uint8_t>& frame, bool& answer);
    TargetAddress AddressOf(const RtosValue& value) const;

    std::map<int, STPID> cores_;
    std::string typeName_ = "TX_THREAD";
    std::string listHead_;
    std::string currentThread_;
    std::string threadAt_;
    std::string nextThread_;
    std::string stackPointer_;
    std::int64_t blockSize_ = 0;
    // The byte size of the program's stack pointers (0 when unknown), that of its registers.
    int programWordBytes_ = 0;
    bool multiCore_ = false;
    int coreCount_ = 0;
    bool optionsRead_ = false;
    bool fpuOption_ = false;
    bool dspOption_ = false;
};

RTOSCommsImplPtr MakeThreadxComms(CGenericThread& thread);
