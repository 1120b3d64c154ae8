#pragma once

// The knowledge of one real-time kernel, and the state every kernel shares. A plug-in walks its
// kernel's task list and reports each task through AddThread; the table of OS threads, the
// software-thread numbers given to them, their names, the record of which task each core runs
// and the run state that decides when the list is read again are kept here for all of them,
// with the expression, type and memory services the plug-ins read kernel data through.

#include "debug/comms/target_description.h"
#include "debug/osaware/rtos_expressions.h"
#include "debug/targets/stpid.h"
#include "foundation/numbers/target_address.h"
#include "objfile/symbol_handles.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <string>

class CGenericThread;
namespace symbols {
class CHiSymbolTable;
}

// One OS thread the kernel reported.
struct ThreadEntry {
    static constexpr const char* kUninitialisedName = "<< uninitialised name >>";

    // The kernel's task control block, the key of the task index.
    TargetAddress task{};
    // Where the task's saved registers are found; the plug-in gives it its meaning.
    TargetAddress context{};
    // A second address a plug-in may keep.
    TargetAddress aux{};
    std::string name = kUninitialisedName;
    // Set when the last walk of the task list reported the task.
    bool seen = false;
};

// How one kind of saved context is laid out in a kernel's data: which member of the context type
// holds each register, the type's image in memory, and the members' values last loaded or to be
// stored.
struct ContextRecord {
    struct Member {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };
    // A member's value: present when its kind and size are both non-zero. Kinds 3 to 5 are
    // floating point.
    struct Value {
        std::uint32_t kind = 0;
        std::uint32_t size = 0;
        std::uint64_t bits = 0;
        double floating = 0;
        bool present() const { return kind != 0 && size != 0; }
    };
    static constexpr std::uint32_t kIntegerKind = 1;

    std::map<std::uint32_t, std::string> registerMembers;
    std::string typeName;
    // The image's offset from the context address, its byte size and its members' places.
    std::int64_t imageOffset = 0;
    std::uint64_t imageSize = 0;
    std::map<std::string, Member> members;
    std::map<std::string, Value> values;
};

// Bounds one walk of a kernel's linked list of tasks, whatever the list's own count and links
// say: the walk ends after kMaxTasks items and at an item it has passed before.
class TaskWalkBound {
public:
    static constexpr std::uint32_t kMaxTasks = 4096;
    // False when the walk ends before this item.
    bool Admit(std::uint64_t item);
    // The same for a circular list: the walk also ends back at its first item.
    bool AdmitRound(const TargetAddress& item, const TargetAddress& first);
    std::uint32_t walked() const { return static_cast<std::uint32_t>(seen_.size()); }

private:
    std::set<std::uint64_t> seen_;
};

class RTOSCommsImpl {
public:
    // The environment variable whose regular expression chooses the threads that are announced.
    static constexpr const char* kThreadFilterVariable = "ZEL_RTOS_THREAD_FILTER";
    // The display name of a task: the kernel's kind name and the task's number.
    static constexpr const char* kDisplayNameFormat = "%s Task %d";
    // Run states.
    static constexpr std::uint32_t kStopped = 0;
    static constexpr std::uint32_t kNotRead = 1;
    static constexpr std::uint32_t kRunning = 2;

    explicit RTOSCommsImpl(CGenericThread& thread);
    RTOSCommsImpl(const RTOSCommsImpl&) = delete;
    RTOSCommsImpl& operator=(const RTOSCommsImpl&) = delete;

    // ---- The plug-in interface. ----
    // Overwrites the category's block (already holding the core's values) with what the saved
    // context at the context address holds; false when the context cannot be read.
    virtual bool ReadThreadRegisters(CGenericThread& thread, const STPID& id,
                                     const TargetAddress& context, std::uint32_t category,
                                     std::uint16_t size, void* destination);
    // The reverse: the block into the saved context.
    virtual bool WriteThreadRegisters(CGenericThread& thread, const STPID& id,
                                      const TargetAddress& context, std::uint32_t category,
                                      std::uint16_t size, const void* source);
    // The core's general registers are those of the task the kernel reports running on it.
    virtual bool OverlaysCoreRegisters();
    // The member of the kernel's saved-context type that holds a register; empty for none.
    virtual std::string ContextMemberName(std::uint32_t reg);
    // The hardware thread through which the OS thread is reached.
    virtual STPID MapThreadToCore(const STPID& id);
    virtual int FirstContextRecord();
    virtual int EndContextRecord();
    virtual VersionRecord GetOSVersion();
    virtual ~RTOSCommsImpl();
    // Walks the kernel's task list and calls AddThread once for every task.
    virtual void UpdateThreadList() = 0;
    // The task's name as the kernel stores it; an invalid value means no name.
    virtual RtosValue ThreadNameValue(const ThreadEntry& entry) = 0;
    // The name used when ThreadNameValue yields nothing.
    virtual std::string DefaultThreadName(const ThreadEntry& entry);

    // ---- The thread table. ----
    void AddThread(const TargetAddress& task, const TargetAddress& context,
                   const std::string& kindName, const TargetAddress& aux);
    void ClearSeenFlags();
    // Every entry the last walk did not report is announced as gone and removed.
    void PruneUnseenThreads();
    bool RemoveThread(const STPID& id, bool clearCurrent);
    void SetCurrentTaskAddress(const STPID& id, const TargetAddress& address);
    TargetAddress GetCurrentTaskAddress(const STPID& id);
    // All fields 0 (so invalid) for an identifier the table does not hold.
    TargetAddress GetContextAddress(const STPID& id) const;
    TargetAddress GetAuxAddress(const STPID& id) const;
    // Only while stopped: the OS thread the core of the identifier runs.
    bool GetRunningThread(const STPID& id, STPID& running);
    bool IsThreadRunning(const STPID& id);
    // Always true: an OS thread's run state, or for a core the thread list read once per stop.
    bool GetThreadStatus(const STPID& id, std::uint32_t& status);
    void RefreshThreadList();
    void SetRunState(bool running);

    // A kernel's name without its non-printable characters; a damaged one is cut short.
    static std::string SanitiseThreadName(const std::string& name);
    // Whether a display name passes the thread filter of the environment.
    static bool PassesThreadFilter(const std::string& displayName);

    // ---- Expression, type and memory services. ----
    RtosValue EvaluatePointer(const std::string& text, std::int32_t radix = 16);
    RtosValue EvaluateNonNullPointer(const std::string& text, std::int32_t radix = 16);
    // The kinds of symbol a type lookup accepts (those of the symbol lookup of the program-file
    // context): any, typedefs, objects, tags.
    static constexpr int kAnySymbol = 0;
    static constexpr int kTypedefSymbols = 1;
    static constexpr int kObjectSymbols = 2;
    static constexpr int kTagSymbols = 3;
    // A name lookup of the symbol tables in every address space.
    static constexpr int kEveryAddressSpace = -2;
    // A type looked up for the owning thread, in its symbol context for the kinds, else the first
    // global symbol of the name; a leading "struct " is not part of the name looked up. When the
    // symbol is a structure, union or class (or the kinds are any or objects), its own type's
    // name goes into the type-name cache under the name as given and replaces the name. The
    // scope is the one the lookup found the symbol in.
    CGenericSymHandle FindTypeSymbol(CGenericScopeHandle& scope, std::string& name, int kinds);
    // FindTypeSymbol; when it finds the symbol, the scope becomes the one that encloses it.
    CGenericSymHandle FindTypeScope(CGenericScopeHandle& scope, std::string& name, int kinds);
    // The byte size of a type: the symbol tables' size of the type FindTypeSymbol finds, else
    // "sizeof" of the name; the size is left unchanged when neither gives one.
    // A given scope is where the lookup starts (that of a kernel symbol, so that the type of the
    // unit that defines the symbol is found).
    void GetTypeSize(const std::string& name, std::int64_t& size, int kinds = kAnySymbol,
                     const CGenericScopeHandle* scope = nullptr);
    // The spelling the debug information gives a type name, or the name itself.
    std::string ResolvedTypeName(const std::string& name) const;
    // Reads the bytes once so that the member reads that follow come from the memory cache.
    void PrefetchTaskMemory(const TargetAddress& address, std::uint64_t size);
    // True when every access succeeded.
    static bool WriteThreadMemory(CGenericThread& thread, const TargetAddress& address,
                                  std::uint64_t size, const void* source);
    static bool ReadThreadMemory(CGenericThread& thread, const TargetAddress& address,
                                 std::uint64_t size, void* destination);
    static bool HasMicroMips(CGenericThread& thread);
    // The byte order of the thread's memory, that of the frames a kernel saves there.
    static bool TargetIsBigEndian(CGenericThread& thread);
    // The bytes each word of the thread model's general-register block takes: 8 for a thread
    // with 64-bit addresses, else 4.
    static std::size_t GeneralSlotBytes(CGenericThread& thread);

    // ---- Saved contexts kept as structures in memory. ----
    // The register-to-member map of the MIPS context types of several kernels.
    static void FillMipsContextMemberNames(ContextRecord& record);
    // PrepareContextRecord on every record from FirstContextRecord up to EndContextRecord.
    void PrepareContextRecords(std::map<std::uint32_t, ContextRecord>& records,
                               const std::string& typeName);
    // An absent value for every member the map names, the type name when the record has none,
    // and the members' places from the debug information.
    void PrepareContextRecord(ContextRecord& record, const std::string& typeName);
    // Reads the image at the context address and decodes every member's value.
    static bool LoadContextRecord(CGenericThread& thread, const TargetAddress& context,
                                  ContextRecord& record);
    // Encodes the present values into the image and writes it to the context address.
    static bool StoreContextRecord(CGenericThread& thread, const TargetAddress& context,
                                   ContextRecord& record);
    static void ClearContextValues(ContextRecord& record);
    // The general-register block from the record loaded from the saved context, and the block
    // stored back through the record. A block that does not hold every slot is refused before
    // the context is touched, and a refused block is left as it was.
    static bool ReadGeneralBlock(CGenericThread& thread, const TargetAddress& context,
                                 ContextRecord& record, void* block, std::size_t size);
    static bool WriteGeneralBlock(CGenericThread& thread, const TargetAddress& context,
                                  ContextRecord& record, const void* block, std::size_t size);
    // The general-register block of a 32-bit MIPS thread from the record's present values, and
    // the values from the block. A block that does not hold every slot of the image (38 words
    // of the thread's width) is left as it is and refused.
    static bool LoadRegisterImage32(CGenericThread& thread, const ContextRecord& record,
                                    void* image, std::size_t size);
    static bool StoreRegisterImage32(CGenericThread& thread, ContextRecord& record,
                                     const void* image, std::size_t size);
    // The first symbol of the name anywhere in the table (the null handle for none), and the
    // name of a type as a declaration writes it, typedef names kept.
    static handles::HiSymHandle FirstSymbolNamed(symbols::CHiSymbolTable& table,
                                                 const std::string& name);
    static std::string TypeNameOf(symbols::CHiSymbolTable& table,
                                  const handles::HiTypeHandle& type);
    // An address of the owning thread's size with every other field 0.
    TargetAddress NullAddress() const;
    // An address that names nothing: it has no kind, or its value, space and flag are all 0.
    static bool IsNullAddress(const TargetAddress& address);
    // The address a kernel pointer's value gives in the owning thread: its high word dropped on
    // a thread with 32-bit addresses.
    TargetAddress AddressOfValue(const RtosValue& value) const;

    CGenericThread& thread() const { return thread_; }
    const std::map<STPID, ThreadEntry>& threads() const { return threads_; }
    std::uint32_t runState() const { return runState_; }

protected:
    // Prunes the unseen threads when a walk ends, on every way out of it.
    class PruneOnExit {
    public:
        explicit PruneOnExit(RTOSCommsImpl& plugin) : plugin_(plugin) {}
        ~PruneOnExit() { plugin_.PruneUnseenThreads(); }
        PruneOnExit(const PruneOnExit&) = delete;
        PruneOnExit& operator=(const PruneOnExit&) = delete;

    private:
        RTOSCommsImpl& plugin_;
    };

    // The number the next new task is given.
    void SetNextThreadNumber(std::uint16_t number) { nextNumber_ = number; }
    std::map<std::string, std::string>& typeNames() { return typeNames_; }
    // Empties the table without events (a damaged list).
    void DropAllThreads();

private:
    ThreadEntry& Entry(const STPID& id);
    // The name read for the entry; sanitised when the kernel gave one (always, with sanitiseAll).
    std::string ReadName(const ThreadEntry& entry, bool sanitiseAll);
    // A number for a new task that is neither 0 nor held by an entry; false when none is free.
    bool TakeThreadNumber(std::uint16_t& number);
    void RecordNewTask(const TargetAddress& task, const TargetAddress& context,
                       const std::string& kindName, const TargetAddress& aux);
    STPID CoreKey(const STPID& id);
    void PostGone(const STPID& id);

    CGenericThread& thread_;
    std::map<STPID, ThreadEntry> threads_;
    std::map<std::string, std::string> typeNames_;
    std::uint32_t runState_ = kNotRead;
    std::uint16_t nextNumber_ = 1;
    std::map<TargetAddress, STPID> taskIndex_;
    std::map<STPID, TargetAddress> currentTasks_;
};

using RTOSCommsImplPtr = boost::shared_ptr<RTOSCommsImpl>;
