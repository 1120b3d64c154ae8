// The handler's cache, TLB and performance-counter operations on the current thread.

#include "debug/facade/vorn.h"
#include "scripting/handler/environment.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/os/cache_values.h"
#include "scripting/values/any.h"

#include <memory>
#include <vector>

namespace Scripting {

Any Handler::GetCacheInfo() {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    // The facade names the thread's caches and carries none of their numbers.
    std::vector<Any> entries;
    for (const std::string& name : registry_->threadView.GetCacheInfo(target)) {
        CacheDescription description;
        description.name = name;
        entries.push_back(MakeCacheInfoEntry(description));
    }
    return Any::MakeList(entries);
}

Any Handler::ReadCache(const Any& cache, const Any& offset, const Any& lines, const Any& ways,
                       const Any& tagsOnly, const Any& secondFlag) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, target);
    // The selector's five words go to the probe in order, the flags word last.
    CGenericThread::CacheSelector selector;
    selector.count = CacheReadFlags(Any::ToBool(tagsOnly), Any::ToBool(secondFlag));
    selector.kind = Any::ToUInt32(cache);
    selector.index = Any::ToUInt32(offset);
    selector.way = Any::ToUInt32(lines);
    selector.word = Any::ToUInt32(ways);
    std::vector<std::uint8_t> bytes;
    const std::uint32_t elementSize = registry_->threadView.ReadCache(target, selector, bytes);
    return CacheWordList(bytes, elementSize);
}

void Handler::CacheOperation(const Any& address, const Any& lineSize, const Any& operation) {
    CacheOperation(address, lineSize, operation, Any::FromInt32(1), Any::FromInt32(0));
}

void Handler::CacheOperation(const Any& address, const Any& lineSize, const Any& operation,
                             const Any& count) {
    CacheOperation(address, lineSize, operation, count, Any::FromInt32(0));
}

void Handler::CacheOperation(const Any& address, const Any& lineSize, const Any& operation,
                             const Any& count, const Any& flags) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    const std::uint32_t at = static_cast<std::uint32_t>(ToAddressValue(address, target).value);
    registry_->threadView.CacheOperation(target, at, Any::ToUInt32(lineSize),
                                         Any::ToUInt32(operation), Any::ToUInt32(count),
                                         Any::ToUInt32(flags));
}

Any Handler::ReadTLB(std::uint32_t index) {
    return ReadTLB(index, false);
}

Any Handler::ReadTLB(std::uint32_t index, bool guest) {
    BeginCall();
    return ReadTLBEntry(index, guest);
}

Any Handler::ReadTLBEntry(std::uint32_t index, bool guest) {
    const STPID target = CheckedCurrentTarget(true);
    return TlbEntryList(registry_->threadView.ReadTLB(target, index, guest ? 1 : 0));
}

Any Handler::ReadTLBRange(std::uint32_t first, std::uint32_t count, bool guest) {
    BeginCall();
    std::vector<Any> entries;
    // Compared as the script's unsigned numbers: a range past the top reads nothing.
    for (std::uint32_t index = first; index < first + count; ++index) {
        entries.push_back(ReadTLBEntry(index, guest));
    }
    return Any::MakeList(entries);
}

void Handler::WriteTLB(std::uint32_t index, const Any& entryLo0, const Any& entryLo1,
                       const Any& entryHi, const Any& pageMask) {
    WriteTLB(index, entryLo0, entryLo1, entryHi, pageMask, Any::FromUInt32(0), false);
}

void Handler::WriteTLB(std::uint32_t index, const Any& entryLo0, const Any& entryLo1,
                       const Any& entryHi, const Any& pageMask, const Any& guestCtl1) {
    WriteTLB(index, entryLo0, entryLo1, entryHi, pageMask, guestCtl1, false);
}

void Handler::WriteTLB(std::uint32_t index, const Any& entryLo0, const Any& entryLo1,
                       const Any& entryHi, const Any& pageMask, const Any& guestCtl1, bool guest) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    const Nail::TlbEntry entry =
        MakeTlbEntry(Any::ToUInt64(entryLo0), Any::ToUInt64(entryLo1), Any::ToUInt64(entryHi),
                     Any::ToUInt64(pageMask), Any::ToUInt32(guestCtl1));
    registry_->threadView.WriteTLB(target, index, guest ? 1 : 0, entry);
}

Any Handler::ReadPerformanceCounterRegs() {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    const CounterLayout layout = CounterLayoutOf(registry_->threadView.CpuInfo(target));
    std::vector<Any> entries;
    std::uint32_t position = 0;
    for (STPID thread = environment_->GetFirstThread(); !thread.IsEmpty();
         thread = environment_->GetNextThread(thread), ++position) {
        std::unique_ptr<CVORN::ScopedConnection> connection;
        ConnectOrRaise(connection, thread);
        for (std::uint32_t read = 0; read < layout.threadContexts; ++read) {
            // A multithreaded core reports every thread context through its first thread.
            const std::uint32_t context = layout.multithreaded ? read : position;
            for (const PerformanceCounterRecord& record :
                 CounterRecords(registry_->threadView.GetRegisterGroups(thread), context)) {
                entries.push_back(MakePerformanceCounterEntry(record));
            }
        }
        if (layout.multithreaded) {
            break;
        }
    }
    return Any::MakeList(entries);
}

void Handler::WritePerformanceCounterRegs(const Any& entries) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    const bool multithreaded = CounterLayoutOf(registry_->threadView.CpuInfo(target)).multithreaded;
    std::vector<PerformanceCounterRecord> records;
    for (const Any& entry : entries.ToVector()) {
        records.push_back(ParsePerformanceCounterEntry(entry));
    }
    const auto write = [this](const STPID& thread,
                              const std::vector<PerformanceCounterRecord>& group) {
        std::unique_ptr<CVORN::ScopedConnection> connection;
        ConnectOrRaise(connection, thread);
        registry_->threadView.WritePerformanceCounterRegs(thread, CounterWords(group));
    };
    STPID receiving = environment_->GetFirstThread();
    std::vector<PerformanceCounterRecord> group;
    std::uint32_t previous = 0;
    for (const PerformanceCounterRecord& record : records) {
        if (!multithreaded && record.context != previous) {
            write(receiving, group);
            group.clear();
            receiving = environment_->GetNextThread(receiving);
        }
        previous = record.context;
        group.push_back(record);
    }
    if (!group.empty()) {
        write(receiving, group);
    }
}

} // namespace Scripting
