#pragma once

// The tasks of a Linux kernel a thread model runs, read from the kernel's task structures in
// target memory: the walk of the task list from the initial task announces the tasks that
// appear and go as software threads, the task of a software thread is found by its process id,
// and the registers of a task that does not run come from the context the kernel saved for it.
// The kernel's layout is never assumed: each member's offset and size are the program's debug
// information's, evaluated once from a table of expressions. The processor's part names the
// expressions and decodes its saved context.

#include "debug/threads/os_thread_details.h"
#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/target_address.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CGenericThread;

class LinuxThreadDetails : public OSThreadDetails {
public:
    // The members read of a task, in the order of an expression table.
    enum MemberIndex : std::size_t {
        kName,
        kProcessId,
        kState,
        kMemoryDescriptor,
        kNextTask,
        kSavedPc,
        kSavedContext,
        kMemberCount
    };
    struct ExpressionTable {
        // The initial task.
        const char* base;
        // A member of the initial task each: its address less the base is its offset.
        std::array<const char*, kMemberCount> members;
    };
    struct Member {
        std::int32_t size = 0;
        integer_variant offset;
    };
    // A task in this state is leaving: it is never announced.
    static constexpr std::uint32_t kDeadState = 4;
    // The events of a task that appears and of one that is gone, and the flags word of the OS
    // information a new task is announced with.
    static constexpr std::uint32_t kTaskAppeared = 15;
    static constexpr std::uint32_t kTaskGone = 17;
    static constexpr std::uint32_t kAnnouncedFlags = 0x80000001;
    // A member read of more bytes than this is refused (a size from damaged debug information).
    static constexpr std::int32_t kMaxMemberBytes = 4096;

    // Evaluates the table in the thread: throws Error when an expression has no value.
    LinuxThreadDetails(CGenericThread& thread, const ExpressionTable& table);
    // Takes over the kernel's layout of another object, evaluating nothing, for another thread.
    LinuxThreadDetails(CGenericThread& thread, const LinuxThreadDetails& layout);

    void ScanThreads() override;
    bool ReadThreadRegisters(std::uint32_t blockCode, void* buffer, std::uint32_t size) override;
    // The value is a process id.
    void SelectThread(std::uint64_t value) override;
    // Decodes the saved context of a task that does not run into the general-register block.
    virtual bool ReadSavedContext(const TargetAddress& task, void* buffer, std::uint32_t size) = 0;

    const TargetAddress& initialTask() const { return initial_; }
    const TargetAddress& selectedTask() const { return selected_; }
    const Member& member(MemberIndex index) const { return members_[index]; }
    const std::vector<std::pair<std::uint32_t, TargetAddress>>& knownTasks() const {
        return known_;
    }

protected:
    // The expression's value in the thread; Error when it has none.
    integer_variant EvaluateMember(const std::string& text);
    // The member of the task, of 1, 2, 4 or 8 bytes; an invalid value for another size or a
    // failed read.
    integer_variant ReadMember(const TargetAddress& task, MemberIndex index);
    // The text of a character-array member up to its first zero byte; empty when unreadable.
    std::string ReadMemberText(const TargetAddress& task, MemberIndex index);
    // The low 32 bits of a member read as a number; 0 when unreadable.
    std::uint32_t ReadMemberWord(const TargetAddress& task, MemberIndex index);
    // The task whose process id is the given one, by a walk of the kernel's list; null if none.
    TargetAddress FindTaskByPid(std::uint32_t processId);
    // An address of the thread's kind (a 32-bit one keeps the low half of the value).
    TargetAddress AddressOf(std::uint64_t value) const;

    CGenericThread& thread() const { return thread_; }

private:
    // The task the next-task member of the task links to.
    TargetAddress NextTask(const TargetAddress& task);
    void Announce(std::uint32_t processId, std::uint32_t event, const std::string& name);

    CGenericThread& thread_;
    TargetAddress initial_;
    std::array<Member, kMemberCount> members_{};
    TargetAddress selected_;
    std::vector<std::pair<std::uint32_t, TargetAddress>> known_;
};

// The kernels of the Korva cores: their expressions, the task in "current", and the Korva saved
// context (30 words) decoded into the general-register block of the Korva thread models.
class KORVALinuxThreadDetails : public LinuxThreadDetails {
public:
    static const ExpressionTable kExpressions;
    // The words the general-register block needs, and those of the saved context.
    static constexpr std::uint32_t kBlockWords = 98;
    static constexpr std::uint32_t kContextWords = 30;
    // The run status of a thread that runs: no task can be told.
    static constexpr std::uint32_t kRunningStatus = 9;

    explicit KORVALinuxThreadDetails(CGenericThread& thread);
    KORVALinuxThreadDetails(CGenericThread& thread, const KORVALinuxThreadDetails& layout);

    // The record's identifier is the process id of the task in "current".
    bool GetCurrentThreadInfo(OSThreadRecord& record) override;
    std::unique_ptr<OSThreadDetails> CreateForThread(CGenericThread& thread) override;
    bool ReadSavedContext(const TargetAddress& task, void* buffer, std::uint32_t size) override;
};
