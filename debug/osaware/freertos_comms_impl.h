#pragma once

// The plug-in for FreeRTOS kernels on MIPS cores: it walks the kernel's ready, pending, delayed
// and suspended lists after each stop, names tasks from their control blocks, and reads and
// writes the registers of tasks that are not running where the kernel's port saved them: a
// fixed frame of words on the task's stack (the PIC32 ports) or a "struct gpctx" read member by
// member (the generic MIPS port).

#include "debug/osaware/rtos_comms_impl.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

class FreeRTOSCommsImpl : public RTOSCommsImpl {
public:
    enum class PortLayout { None, Pic32Mz, Pic32Mx, Mips };

    // Each PIC32 port's frame: its size and the words that hold EPC and Status.
    struct FrameShape {
        std::size_t bytes;
        std::size_t epcWord;
        std::size_t statusWord;
        bool dsp;
    };
    static constexpr FrameShape kPic32MzFrame{160, 38, 39, true};
    static constexpr FrameShape kPic32MxFrame{132, 31, 32, false};

    explicit FreeRTOSCommsImpl(CGenericThread& thread);
    ~FreeRTOSCommsImpl() override;

    bool ReadThreadRegisters(CGenericThread& thread, const STPID& id, const TargetAddress& context,
                             std::uint32_t category, std::uint16_t size,
                             void* destination) override;
    bool WriteThreadRegisters(CGenericThread& thread, const STPID& id, const TargetAddress& context,
                              std::uint32_t category, std::uint16_t size,
                              const void* source) override;
    int EndContextRecord() override;
    void UpdateThreadList() override;
    RtosValue ThreadNameValue(const ThreadEntry& entry) override;

    // The layout a port directory's name selects (letter case aside); None for any other.
    static PortLayout LayoutOfPortDirectory(const std::string& directory);

    PortLayout layout() const { return layout_; }
    std::int64_t contextSize() const { return contextSize_; }
    std::int64_t blockSize() const { return blockSize_; }
    const std::string& blockType() const { return blockType_; }

protected:
    // Fixes the layout, with the register group of the generic MIPS one.
    void UseLayout(PortLayout layout);

private:
    // The layout the program's port file names; None without one.
    PortLayout PortOfSources();
    void WalkListArray(const std::string& array);
    void WalkList(const std::string& list, bool pointer);
    // Registers the task when its saved stack pointer evaluates and is not null.
    void RegisterTaskAt(const TargetAddress& task);
    TargetAddress AddressOf(const RtosValue& value) const;
    const FrameShape* Frame() const;
    bool ReadFrame(CGenericThread& os, const TargetAddress& context, std::uint32_t category,
                   std::size_t size, void* destination);
    bool WriteFrame(CGenericThread& os, const TargetAddress& context, std::uint32_t category,
                    std::size_t size, const void* source);
    bool ReadContext(CGenericThread& os, const TargetAddress& context, std::uint32_t category,
                     std::size_t size, void* destination);
    bool WriteContext(CGenericThread& os, const TargetAddress& context, std::uint32_t category,
                      std::size_t size, const void* source);

    std::string blockType_ = "tskTaskControlBlock";
    std::string contextType_ = "struct gpctx";
    std::string listType_ = "xLIST";
    std::string itemType_ = "xLIST_ITEM";
    std::int64_t contextSize_ = 0;
    std::int64_t blockSize_ = 0;
    PortLayout layout_ = PortLayout::None;
    std::map<std::uint32_t, ContextRecord> records_;
};

RTOSCommsImplPtr MakeFreeRTOSComms(CGenericThread& thread);
