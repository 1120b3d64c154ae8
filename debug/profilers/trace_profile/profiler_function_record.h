#pragma once

// One function as the trace profile counts it: a function of the symbol tables, a named address
// range, a task of the traced program or one of the profile's special records. It carries its
// range, its inclusive counters, its callees' totals, the call paths that reached it and the
// names the report prints. Records are made in place in the function index's blocks; records that
// share a group id are gathered into one CProfilerFunctionGroup.

#include "debug/profilers/trace_profile/profiler_counters.h"
#include "debug/threads/profiler_call_records.h"
#include "foundation/numbers/target_address.h"
#include "objfile/handles.h"

#include <cstdint>
#include <map>
#include <string>

class ProgramFileContext;
namespace symbols {
class CHiSymbolTable;
class CLoSymbolTable;
} // namespace symbols

class CProfilerFunctionGroup;

// The overlay tag of a record that belongs to no overlay.
std::uint32_t GetDefaultOverlayTag();

// An address of the program as the context's tables take it: of the size of its thread's
// addresses (32-bit without a thread), in address space 0.
TargetAddress ContextAddress(ProgramFileContext& context, std::uint64_t address);

// Starts from 0xFFFFFFFFFFFFFFF6 up are reserved for the special records.
bool HasRealAddress(std::uint64_t start);
// The start of the two named summary records of the trace profile.
bool IsSpecial(std::uint64_t start);

class CProfilerFunctionRecord {
public:
    static constexpr std::uint8_t kSelected = 0x01;
    static constexpr std::uint8_t kCounterOverrun = 0x02;
    static constexpr std::uint8_t kExcluded = 0x04;
    static constexpr std::uint8_t kHidden = 0x08;
    static constexpr std::uint8_t kPinned = 0x10;
    static constexpr std::uint8_t kMadeEmpty = 0x20;
    static constexpr std::uint8_t kTransient = 0x40;
    static constexpr std::uint8_t kRoot = 0x80;
    // The start of the system-total and other-functions records.
    static constexpr std::uint64_t kSpecialStart = 0xFFFFFFFFFFFFFFFEull;
    static constexpr std::uint64_t kSystemTotalEnd = 0xFFFFFFFFFFFFFFFFull;

    CProfilerFunctionRecord() = default;
    // Records belong to a group by address; they are made in place and never copied.
    CProfilerFunctionRecord(const CProfilerFunctionRecord&) = delete;
    CProfilerFunctionRecord& operator=(const CProfilerFunctionRecord&) = delete;
    ~CProfilerFunctionRecord() { Destroy(); }

    void InitEmpty(bool root);
    void InitNamed(const std::string& newName, std::uint64_t newStart, std::uint64_t newEnd);
    // Named after the low-level symbol, with the context's symbolic text of the start.
    void InitFromSymbol(symbols::CLoSymbolTable* symbols, const handles::LoSymHandle& symbol,
                        std::uint64_t newStart, std::uint64_t newEnd, ProgramFileContext* context,
                        std::uint32_t tag);
    // Named by the C declaration of the function (of the function that owns a nested block).
    void InitFromFunctionSymbol(symbols::CHiSymbolTable* symbols, symbols::CLoSymbolTable* labels,
                                const handles::HiSymHandle& symbol, std::uint64_t newStart,
                                std::uint64_t newEnd, ProgramFileContext* context,
                                std::uint32_t tag);
    // The record that stands for a task: its owner key is the task number.
    void InitTask(const ProfilerTaskContext* task);

    // Leaves the group and releases the maps and texts.
    void Destroy();
    // Leaves the group, freeing it when this was its last member.
    void LeaveGroup();
    // Forgets what a run counted; names, range, region, group and state stay.
    void Reset();

    void ParseDisplayName(const std::string& text);
    std::string AddressText() const;
    std::string QualifierText() const;
    std::string Description() const;

    std::uint64_t CallCount() const { return counters.CounterTotal(0); }
    bool IsSystemTotal() const { return start == kSpecialStart && end == kSystemTotalEnd; }
    bool IsSpecial() const { return ::IsSpecial(start); }
    bool HasRealAddress() const { return ::HasRealAddress(start); }
    std::uint32_t Size() const;
    std::uint32_t PlacementSize() const;
    std::int32_t GroupId() const;
    std::uint64_t AverageCounter(CounterId c) const { return CounterAverage(counters, c); }
    std::uint64_t ExclusiveCounter(CounterId c) const {
        return ExclusiveCounterTotal(counters, calleeTotals, c);
    }
    std::uint64_t AverageExclusiveCounter(CounterId c) const {
        return AverageExclusiveCounterTotal(counters, calleeTotals, c);
    }

    std::uint32_t kind = 1;
    std::int32_t region = -1;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    CounterAccumulatorMap counters;
    // The call stacks (one per task context) in which the function is active; recursion below
    // the outermost activation adds nothing to the record's totals.
    ActiveCallMarks activeCalls;
    std::string name;
    std::string shortName;
    std::string location;
    std::string qualifier;
    // The call nodes: one per call path and task context that reached the function.
    CallPathIndex callNodes;
    CounterTotalMap calleeTotals;
    CProfilerFunctionGroup* group = nullptr;
    std::int32_t groupId = -1;
    std::uint32_t overlayTag = GetDefaultOverlayTag();
    std::uint32_t state = 0;
    std::uint32_t work = 0;
    std::uint8_t flags = 0;

private:
    // What every initialisation starts from.
    void Clear(std::uint32_t tag, std::uint8_t newFlags);
    void SetRange(std::uint64_t newStart, std::uint64_t newEnd);
    void SetLocation(ProgramFileContext* context);
};

// The records of one group id, at most one per start address.
class CProfilerFunctionGroup {
public:
    using Members = std::map<std::uint64_t, CProfilerFunctionRecord*>;

    void Init(std::int32_t id);
    void Add(CProfilerFunctionRecord* record);
    // Whether the group became empty.
    bool Remove(CProfilerFunctionRecord* record);
    bool Contains(const CProfilerFunctionRecord* record) const;
    bool AnyCalled() const;
    // The members no longer name this group.
    void Destroy();

    Members members;
    std::int32_t groupId = -1;
    std::uint32_t totalSize = 0;
};
