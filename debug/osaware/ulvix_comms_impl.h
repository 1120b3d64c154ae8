#pragma once

// The plug-ins for the maker's kernel Ulvix: the first generation (kind 3), whose tasks run on
// Korva cores and save their registers in the Korva layouts, and Ulvix 2 (kind 4) on MIPS cores,
// whose tasks save them in a KRN_CTX_T structure of one of three generations. Both walk the
// scheduler's doubly linked list of live tasks; everything they know of the kernel is its type,
// variable and member names, read through C expressions.

#include "debug/osaware/rtos_comms_impl.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

class UlvixCommsBaseImpl : public RTOSCommsImpl {
public:
    static constexpr const char* kKindName = "ULVIX";
    static constexpr const char* kSchedulerSymbol = "_KRN_schedule";
    // Expressions are read in decimal: member indexes are written that way.
    static constexpr std::int32_t kRadix = 10;

    UlvixCommsBaseImpl(CGenericThread& thread, std::int64_t defaultBlockSize);
    ~UlvixCommsBaseImpl() override;

    RtosValue ThreadNameValue(const ThreadEntry& entry) override;

    const std::string& schedulerExpression() const { return scheduler_; }
    const std::string& taskType() const { return taskType_; }
    const std::string& schedulerType() const { return schedulerType_; }
    const std::string& contextType() const { return contextType_; }
    std::int64_t blockSize() const { return blockSize_; }

protected:
    // The scheduler expression, its symbol replaced by a cast of its address once that evaluates;
    // false while it does not.
    bool CacheScheduler();
    // The scheduler expression followed by the member text.
    std::string Scheduler(const std::string& member) const;
    // The task control block at the address as an expression.
    std::string Task(const TargetAddress& task) const;
    TargetAddress AddressOf(const RtosValue& value) const;
    // A value the walk cannot do without: a failed evaluation ends the walk by an exception.
    RtosValue Required(const RtosValue& value) const;
    // Whether the live-task list holds more than its head: both links evaluate, neither is null
    // and they differ.
    bool ListHasTasks();

    enum class WalkEnd { kDone, kMisaligned };
    // Follows the live-task list from its head, registering each task through the plug-in's
    // RegisterWalkedTask. Ends at a null link, at a link seen before (the head counts as seen)
    // and after a fixed number of tasks; a link with either of its two low bits set gives up.
    WalkEnd WalkLiveTasks(const TargetAddress& head);
    virtual void RegisterWalkedTask(const TargetAddress& task, const std::string& block) = 0;

private:
    std::string taskType_ = "KRN_task_tag";
    std::string debugLinkType_ = "KRN_DEBUGLINK_T";
    std::string schedulerType_ = "KRN_SCHEDULE_T";
    std::string contextType_ = "KRN_CTX_T";
    std::string scheduler_ = kSchedulerSymbol;
    std::int64_t blockSize_;
};

// Ulvix on Korva cores: the task's registers are decoded by the Korva saved-context reader from
// the task's Ruv context and its floating-point context.
class UlvixCommsImpl : public UlvixCommsBaseImpl {
public:
    static constexpr std::int64_t kDefaultBlockSize = 120;

    explicit UlvixCommsImpl(CGenericThread& thread);
    ~UlvixCommsImpl() override;

    bool ReadThreadRegisters(CGenericThread& thread, const STPID& id, const TargetAddress& context,
                             std::uint32_t category, std::uint16_t size,
                             void* destination) override;
    bool WriteThreadRegisters(CGenericThread& thread, const STPID& id, const TargetAddress& context,
                              std::uint32_t category, std::uint16_t size,
                              const void* source) override;
    void UpdateThreadList() override;

protected:
    void RegisterWalkedTask(const TargetAddress& task, const std::string& block) override;
};

// Ulvix 2 on MIPS cores.
class Ulvix2CommsImpl : public UlvixCommsBaseImpl {
public:
    static constexpr std::int64_t kDefaultBlockSize = 384;
    // Register numbers of the members that are not registers: the link to a task's first
    // extension context, and an extension context's tag (the next link is 0xfffe there too).
    static constexpr std::uint32_t kLinkMember = 0xfffe;
    static constexpr std::uint32_t kTagMember = 0xfffd;
    // The tag of the extension context that holds a task's DSP registers: "DSP".
    static constexpr std::uint32_t kDspTag = 0x445350;
    // Extension chains longer than this are taken as damaged.
    static constexpr std::size_t kMaxLinkedContexts = 64;
    static constexpr std::uint32_t kGeneralGroup = 0;
    static constexpr std::uint32_t kFloatingGroup = 1;
    static constexpr std::uint32_t kDspGroup = 2;
    static constexpr std::uint32_t kLinkGroup = 3;

    explicit Ulvix2CommsImpl(CGenericThread& thread);
    ~Ulvix2CommsImpl() override;

    bool ReadThreadRegisters(CGenericThread& thread, const STPID& id, const TargetAddress& context,
                             std::uint32_t category, std::uint16_t size,
                             void* destination) override;
    bool WriteThreadRegisters(CGenericThread& thread, const STPID& id, const TargetAddress& context,
                              std::uint32_t category, std::uint16_t size,
                              const void* source) override;
    bool OverlaysCoreRegisters() override;
    std::string ContextMemberName(std::uint32_t reg) override;
    int EndContextRecord() override;
    VersionRecord GetOSVersion() override;
    void UpdateThreadList() override;

    // The version the first of the symbol names that parses gives (the names a symbol search
    // for the version prefix found, in its order); each that does not is reported on the stream.
    static VersionRecord VersionFromSymbols(const std::vector<std::string>& names,
                                            std::ostream& report);

    int layout() const { return layout_; }
    bool floatingBlock() const { return floatingBlock_; }
    const std::map<std::uint32_t, ContextRecord>& groups() const { return groups_; }

protected:
    void RegisterWalkedTask(const TargetAddress& task, const std::string& block) override;

private:
    // What a walk learnt of a task's extension contexts.
    struct LinkedContexts {
        TargetAddress first;
        bool chainRead = false;
        std::map<std::uint32_t, TargetAddress> byTag;
    };

    void DetectLayout();
    void FillGroups();
    // The extension context of the task with the tag; the null address when there is none.
    TargetAddress LinkedContext(CGenericThread& thread, const STPID& id, std::uint32_t tag);
    // A register's value in the group as last loaded; false when the group has no member for it
    // or the load left it without a value.
    bool GroupValue(std::uint32_t group, std::uint32_t reg, std::uint64_t& value) const;
    void SetGroupValue(std::uint32_t group, std::uint32_t reg, std::uint32_t value);
    // The group's values as last loaded into the block's words (word, register), leaving the
    // words of registers without a value as they are.
    void CopyGroupToBlock(std::uint32_t group,
                          const std::vector<std::pair<std::size_t, std::uint32_t>>& words,
                          void* block) const;
    std::vector<std::string> VersionSymbolNames();

    int layout_ = 0;
    bool floatingBlock_ = false;
    bool deferred_ = false;
    std::map<std::uint32_t, ContextRecord> groups_;
    std::map<STPID, LinkedContexts> linked_;
};

RTOSCommsImplPtr MakeUlvixComms(CGenericThread& thread);
RTOSCommsImplPtr MakeUlvix2Comms(CGenericThread& thread);
