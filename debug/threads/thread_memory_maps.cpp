// The memory maps of CGenericThread, its call-stack memory and the remaining memory operations.

#include "debug/callstack/call_stack.h"
#include "debug/targets/target.h"
#include "debug/threads/comms_memory_accessor.h"
#include "debug/threads/generic_thread.h"

#include "bsp/packages/memory_sections.h"
#include "bsp/packages/ziz_context.h"
#include "foundation/log/logger.h"
#include "foundation/text/strings.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

constexpr std::uint64_t kMostWordsPerFill = 0x40000;
constexpr char kCacheSizeKey[] = "CacheSize";
constexpr char kCacheWaysKey[] = "CacheWays";

bool UsesAllMemory(const COSInfo& info) {
    return info.osKind == COSInfo::kLinux || info.osKind == COSInfo::kChildThread;
}

} // namespace

bool CGenericThread::BuildDefaultMemoryMap(bool, MemoryMap&, zel::logger&) {
    return false;
}

MemoryTypeMap CGenericThread::GetMemoryTypes() {
    MemoryTypeMap types;
    types[0] = MemoryTypeInfo::Default();
    return types;
}

MemoryTypeDescription CGenericThread::GetMemoryTypeDescription(std::uint32_t memoryType) {
    MemoryTypeDescription details;
    details.unit = GetMemoryAccessUnit(memoryType);
    details.width = 8 * std::max<std::uint32_t>(details.unit, 1);
    details.flags = memoryType == 0 ? 1 : 0;
    return details;
}

MemoryMapPtr CGenericThread::GetMemoryMap(std::uint32_t memoryType) {
    if (SharesParentMemory()) {
        return parent_->GetMemoryMap(memoryType);
    }
    auto found = memoryMaps_.find(memoryType);
    if (found == memoryMaps_.end()) {
        const MemoryTypeDescription details = GetMemoryTypeDescription(memoryType);
        const std::uint32_t alias = details.sharedMapType == MemoryTypeDescription::kOwnMap
                                        ? memoryType
                                        : static_cast<std::uint32_t>(details.sharedMapType);
        MemoryMapPtr map;
        if (alias != memoryType) {
            const auto aliased = memoryMaps_.find(alias);
            if (aliased != memoryMaps_.end()) {
                map = aliased->second;
            }
        }
        if (!map) {
            const MemoryTypeMap types = GetMemoryTypes();
            const bool known = types.count(memoryType) != 0 || types.count(alias) != 0;
            // The map is the aliased type's, made to its details.
            const MemoryTypeDescription owner =
                alias != memoryType ? GetMemoryTypeDescription(alias) : details;
            // A map that need not follow a board description is unrestricted; any other is
            // unrestricted only until the board description gives it validity ranges.
            const bool open = UsesAllMemory(*osInfo_) || !known || owner.addressValidDefault;
            map = CreateMemoryMap(static_cast<std::int32_t>(addressKind_),
                                  std::max<std::uint32_t>(owner.unit, 1), open ? 1 : 2);
            // Until a board description says more, the model's default regions apply.
            if (memoryType == 0 && !UsesAllMemory(*osInfo_) && target_ != nullptr) {
                BuildDefaultMemoryMap(false, *map, target_->GetLogger());
            }
            // The aliased type gets the same map, whichever of the two is asked for first.
            if (alias != memoryType) {
                memoryMaps_.emplace(alias, map);
            }
        }
        found = memoryMaps_.emplace(memoryType, map).first;
    }
    const bool halted = runState_ == 1 || runState_ == 2;
    if (memoryMapDirty_ != 0) {
        const std::uint32_t level = memoryMapDirty_;
        memoryMapDirty_ = 0;
        if (halted) {
            segmentationPending_ = 0;
            ReadSegmentationControl(level, *found->second);
        } else {
            // A running core's segment control cannot be read: the read waits for a halt
            // instead of being lost with the dirty mark.
            segmentationPending_ = std::max(segmentationPending_, level);
        }
        ApplyUserRegions();
        ApplyProgramSections();
    } else if (segmentationPending_ != 0 && halted) {
        const std::uint32_t level = segmentationPending_;
        segmentationPending_ = 0;
        ReadSegmentationControl(level, *found->second);
        ApplyUserRegions();
        ApplyProgramSections();
    }
    return found->second;
}

void CGenericThread::ApplyUserRegions() {
    for (const MemoryRegionRequest& region : userRegions_) {
        const auto map = memoryMaps_.find(region.memoryType);
        if (map == memoryMaps_.end()) {
            continue;
        }
        const auto add = [&](const TargetAddress& start, const TargetAddress& end) {
            if (end.value <= start.value) {
                return;
            }
            // Rounded out to whole words: the last byte's word ends the range.
            const TargetAddress first(start.value & ~std::uint64_t{3}, addressKind_);
            const TargetAddress last((end.value - 1) | 3, addressKind_);
            try {
                map->second->SetValidRange(
                    MemoryAccessRequest(kAccessReadWrite, first, last, 4, kModeNone));
            } catch (const MemoryMapError& error) {
                Warn(error.what());
            }
        };
        add(region.start, region.end);
        if (region.secondStart != region.start || region.secondEnd != region.end) {
            add(region.secondStart, region.secondEnd);
        }
    }
}

void CGenericThread::ApplyProgramSections() {
    for (const ProgramSection& section : programSections_) {
        const auto map = memoryMaps_.find(section.memoryType);
        if (map == memoryMaps_.end() || section.memorySize == 0) {
            continue;
        }
        // Whole words, as the user regions: the last byte's word ends the range.
        const TargetAddress at = MapForm(section.address);
        const std::uint64_t top =
            at.kind == TargetAddress::kind_32 ? std::uint64_t{0xffffffff} : ~std::uint64_t{0};
        if (at.value > top || section.memorySize - 1 > top - at.value) {
            continue;
        }
        const TargetAddress first(at.value & ~std::uint64_t{3}, addressKind_);
        const TargetAddress last(std::min(top, (at.value + section.memorySize - 1) | 3),
                                 addressKind_);
        // The board's rules stand where it has any (the section's bytes were written through
        // them); the section opens only what no rule covers, which in an unrestricted map is
        // nothing.
        const std::uint64_t unit = MemoryUnitSize(section.memoryType);
        const auto open = [&](std::uint64_t from, std::uint64_t to) {
            try {
                map->second->AddValidRange(
                    MemoryAccessRequest(kAccessReadWrite, TargetAddress(from / unit, addressKind_),
                                        TargetAddress(to / unit, addressKind_), 4, kModeNone));
            } catch (const std::runtime_error& error) {
                Warn(error.what());
            }
        };
        std::uint64_t next = first.value;
        bool done = false;
        for (const MemoryAccessRequest& rule : map->second->ValidRangesIn(first, last)) {
            if (rule.start.value > next) {
                open(next, rule.start.value - 1);
            }
            if (rule.end.value >= last.value) {
                done = true;
                break;
            }
            next = std::max(next, rule.end.value + 1);
        }
        if (!done) {
            open(next, last.value);
        }
    }
}

const char* const CGenericThread::kMemoryTypeCollected =
    "Collected info for memory type '%s'(%d) of '%s' from ZIZ";
const char* const CGenericThread::kMemoryTypeMissing =
    "No info for memory type '%s'(%d) of '%s' found in ZIZ, memory will not be accessible.";

void CGenericThread::TakeUpBoardSupport(const bsp::ZizContext& support, zel::progress& progress) {
    if (!SharesParentMemory()) {
        const MemoryTypeMap types = GetMemoryTypes();
        // Types that alias another share its map: every map is emptied before any is filled.
        for (const auto& type : types) {
            GetMemoryMap(type.first)->Clear();
        }
        const std::string processor = GetThreadTypeName();
        for (const auto& type : types) {
            const MemoryMapPtr map = GetMemoryMap(type.first);
            const auto number = static_cast<std::uint32_t>(type.second.id);
            const bool found =
                bsp::CollectValidRanges(support, *map, number, addressKind_, progress);
            // Sorts the ranges and resolves the overlaps still in the list, telling the user of
            // each; the layout's ranges that follow are set over what they overlap.
            NormaliseReportingOverlaps(*map, progress);
            bsp::AddMemoryLayout(support, *map, number, MemoryUnitSize(number), addressKind_,
                                 progress);
            // A type the board says nothing of keeps the model's default regions, if any.
            const bool described = found || (number == 0 && !UsesAllMemory(*osInfo_) &&
                                             BuildDefaultMemoryMap(false, *map, progress));
            if (found || !described) {
                progress.info(zel::format_text(found ? kMemoryTypeCollected : kMemoryTypeMissing,
                                               type.second.name.c_str(), static_cast<int>(number),
                                               processor.c_str()));
            }
        }
        MarkMemoryMapsDirty(2);
    }
    ClearSyncAddresses();
    if (programFileContext_) {
        programFileContext_->ClearFirstAddressList();
    }
    ResetMemoryCache();
    // What the caches may keep follows the maps just rebuilt.
    RefreshSharedStopCaches();
    ResetProgFileCache();
}

bool CGenericThread::IsMemoryMapEnabled(bool& enabled, std::uint32_t memoryType) {
    if (!UsesAllMemory(*osInfo_)) {
        const MemoryMapPtr map = GetMemoryMap(memoryType);
        const auto* own = dynamic_cast<const MemoryMapImpl*>(map.get());
        enabled = map->HasValidRanges() || (own != nullptr && own->defaultAccess() == 1);
    }
    return true;
}

bool CGenericThread::QueryMemoryMap(std::uint32_t memoryType, const TargetAddress& address,
                                    std::uint64_t size, std::uint8_t* attributes) {
    if (MemoryRangeWraps(address, size)) {
        return false;
    }
    return GetMemoryMap(memoryType)->AccessMap(MapForm(address), size, attributes);
}

TargetAddress CGenericThread::MemoryMapAddress(const TargetAddress& address) {
    return address;
}

TargetAddress CGenericThread::MapForm(const TargetAddress& address) {
    // The maps hold the thread's addresses: a 32-bit address of a 64-bit thread is taken in the
    // thread's width, as the model's form of it (a sign-extended segment address) is.
    const TargetAddress mapped = MemoryMapAddress(address);
    return TargetAddress(mapped.value, addressKind_, mapped.space, mapped.flag);
}

bool CGenericThread::IsMemoryTypeOfWidth(std::uint32_t memoryType, std::uint32_t width) {
    if (!HasMemoryType(memoryType)) {
        return false;
    }
    return (GetMemoryTypeDescription(memoryType).width + 7) / 8 == width;
}

MemoryAccessRequests CGenericThread::BuildAccessRequests(std::uint32_t memoryType,
                                                         const TargetAddress& address,
                                                         std::uint64_t size, std::int32_t direction,
                                                         std::int32_t accessMode,
                                                         std::int32_t accessSize) {
    MemoryAccessRequests requests;
    const TargetAddress mapped = MapForm(address);
    const std::uint64_t top =
        mapped.kind == TargetAddress::kind_32 ? std::uint64_t{0xffffffff} : ~std::uint64_t{0};
    if (size == 0 || mapped.value > top) {
        return requests;
    }
    // Cut at the top of the map's form of the space: the bytes past it are nobody's, and the
    // accessor refuses what no rule covers.
    const TargetAddress last = OffsetAddress(mapped, std::min(size - 1, top - mapped.value));
    requests = GetMemoryMap(memoryType)
                   ->ValidRangesFor(mapped, last, direction, accessMode,
                                    MemorySpaceSelector(static_cast<std::int32_t>(memoryType), 0),
                                    accessSize);
    ClipRequests(requests, mapped, last);
    // Back at the caller's addresses: the map's form differs from them by one constant.
    const std::uint64_t shift = mapped.value - address.value;
    const auto callers = [&](const TargetAddress& at) {
        return TargetAddress(at.value - shift, address.kind, address.space, address.flag);
    };
    for (MemoryAccessRequest& request : requests) {
        request.start = callers(request.start);
        request.end = callers(request.end);
    }
    if (!HasMemoryType(memoryType)) {
        return requests;
    }
    // A type with an extent of its own reaches nothing outside it.
    const MemoryTypeDescription type = GetMemoryTypeDescription(memoryType);
    const std::uint64_t unit = std::max<std::uint32_t>(type.unit, 1);
    const std::uint64_t first = unit * static_cast<std::uint32_t>(type.value1);
    const std::uint64_t end = unit * static_cast<std::uint32_t>(type.value3);
    if (end > first) {
        ClipRequests(requests, TargetAddress(first, address.kind, address.space, address.flag),
                     TargetAddress(end - 1, address.kind, address.space, address.flag));
    }
    return requests;
}

bool CGenericThread::HasMemoryType(std::uint32_t memoryType) {
    if (const MemoryTypeMap* kept = KeptMemoryTypes()) {
        return kept->count(memoryType) != 0;
    }
    return GetMemoryTypes().count(memoryType) != 0;
}

std::uint32_t CGenericThread::MemoryUnitSize(std::uint32_t memoryType) {
    return HasMemoryType(memoryType)
               ? std::max<std::uint32_t>(GetMemoryTypeDescription(memoryType).unit, 1)
               : 1;
}

std::uint64_t CGenericThread::UnitsToBytes(std::uint32_t memoryType, std::uint64_t count) {
    return memoryType == 0 ? count : count * MemoryUnitSize(memoryType);
}

std::string CGenericThread::AddLoadedSection(const MemoryRegionRequest& region) {
    userRegions_.push_back(region);
    MarkMemoryMapsDirty(1);
    return std::string();
}

std::string CGenericThread::AddProgramSection(const ProgramSection& section) {
    programSections_.push_back(section);
    MarkMemoryMapsDirty(1);
    return std::string();
}

bool CGenericThread::RemoveLoadedSection(const MemoryRegionRequest& region) {
    const auto same = [&](const MemoryRegionRequest& kept) {
        return kept.memoryType == region.memoryType && kept.start == region.start &&
               kept.end == region.end && kept.secondStart == region.secondStart &&
               kept.secondEnd == region.secondEnd;
    };
    const auto found = std::find_if(userRegions_.begin(), userRegions_.end(), same);
    if (found == userRegions_.end()) {
        return false;
    }
    userRegions_.erase(found);
    MarkMemoryMapsDirty(1);
    return true;
}

void CGenericThread::ClearUserRegions() {
    userRegions_.clear();
    MarkMemoryMapsDirty(1);
    memoryMaps_.clear();
    if (target_ != nullptr) {
        zel::null_progress quiet;
        target_->ReloadBoardSupport(quiet);
    }
}

std::uint32_t CGenericThread::GetBreakInstructionSize(const TargetAddress&) {
    const std::uint8_t osSize = GetOSBreakInstructionSize();
    return osSize != 0 ? osSize : GetMinInstrSize();
}

bool CGenericThread::IsAccessibleAt(const TargetAddress& address) {
    const MemoryMapPtr map = GetMemoryMap(0);
    if (!map->HasValidRanges()) {
        return true;
    }
    std::vector<std::uint8_t> attributes(GetMaxInstrSize(), 0);
    if (!QueryMemoryMap(0, address, attributes.size(), attributes.data())) {
        return true;
    }
    const auto accessible = static_cast<std::uint8_t>(kAccessReadWrite);
    const std::size_t leading =
        static_cast<std::size_t>(std::find_if(attributes.begin(), attributes.end(),
                                              [&](std::uint8_t a) { return a != accessible; }) -
                                 attributes.begin());
    if (leading == attributes.size()) {
        return true;
    }
    // A breakpoint instruction planted here must fit in the accessible bytes.
    return leading != 0 && leading >= GetBreakInstructionSize(address);
}

// ---- Call-stack memory. ----

MemoryAccessResults CGenericThread::ReadCallStackMemory(const TargetAddress& address,
                                                        std::uint64_t size, void* buffer,
                                                        const MemoryAccessOptions& request) {
    const std::uint32_t unit = GetMemoryAccessUnit(request.memoryType[0]);
    if (size % std::max<std::uint32_t>(unit, 1) != 0) {
        return MemoryAccessResults::Refused(address, size, BadAccessSize);
    }
    // A range past the top of the address space would wrap round to address 0.
    if (MemoryRangeWraps(address, size)) {
        return MemoryAccessResults::Refused(address, size, InvalidRange);
    }
    OnMemoryRead(address, size, request.memoryType);
    if (!callStackMemory_) {
        callStackMemory_ = std::make_shared<CallStackMemoryCache>(
            GetProgFileCache(), AlwaysCacheable::Shared(),
            GetCallStackSetting(
                kCacheSizeKey, static_cast<std::uint32_t>(CallStackMemoryCache::kDefaultBlockSize)),
            GetCallStackSetting(
                kCacheWaysKey, static_cast<std::uint32_t>(CallStackMemoryCache::kDefaultCapacity)));
    }
    // Memory other than type 0 is read in its own units.
    const auto type = static_cast<std::int32_t>(request.memoryType[0]);
    const auto width = static_cast<std::uint32_t>(MemoryAccessor::ChooseAccessSize(
        static_cast<std::int32_t>(unit), &type, static_cast<std::int32_t>(request.width)));
    MemoryAccessResults results = callStackMemory_->Read(
        request.memoryType, address, size, buffer, request.requestFlags, request.modeFlags, width);
    if (results.NoHardFailure() && request.masking == 1) {
        MaskBreakpointsInRead(request, address, size, buffer);
    }
    if (callStack_ != nullptr) {
        callStack_->NoteMemoryInput(address, size, request, results, buffer);
    }
    return results;
}

bool CGenericThread::ReadLiveStack(const TargetAddress& address, std::uint64_t size, void* buffer,
                                   const MemoryAccessOptions& request) {
    // How far above the stack pointer an evaluation's words count as the live stack, and the
    // stretch read at once: aligned, so that it never crosses a page, and from the block of the
    // stack pointer at the lowest, where the unwinder's reads of the innermost frame begin.
    constexpr std::uint64_t kLiveStack = 0x2000;
    constexpr std::uint64_t kStretch = 0x100;
    // A 32-bit core's addresses by their low word, however the evaluation extended them.
    const std::uint64_t mask = Is64Bit() ? ~std::uint64_t{0} : 0xffffffffu;
    const std::uint64_t at = address.value & mask;
    TargetAddress sp;
    // Halted as the thread knows it, or as the probe showed it in this call (a breakpoint's stop
    // is judged before the thread takes it as its run state).
    const bool halted =
        (IsStopped() && !resumedSinceRunState_) || (comms_ && comms_->KeptHaltStamp(id_) != 0);
    // With no stack block read at this halt and the stack pointer's register block not read
    // either, there is nothing to take the word from: it is read as it is, rather than after a
    // read of the register block only to find the stack pointer.
    ThreadRegisterEntry spEntry;
    const bool nothingRead = (!callStackMemory_ || callStackMemory_->BlockCount() == 0) &&
                             registerList_.FindByNumber(GetSPRegister().number, spEntry) &&
                             spEntry.contextClass != 0 &&
                             (ValidContexts() & spEntry.contextClass) == 0;
    if (size == 0 || address.space != 0 || request.memoryType[0] != 0 ||
        request.requestFlags == kOneShotAccess || request.uncached || !halted || nothingRead ||
        !GetStackPointerAddress(sp) || at < (sp.value & mask) ||
        at - (sp.value & mask) >= kLiveStack) {
        return false;
    }
    const std::uint64_t block =
        callStackMemory_ ? callStackMemory_->blockSize() : CallStackMemoryCache::kDefaultBlockSize;
    const std::uint64_t start =
        std::max(at & ~(kStretch - 1), (sp.value & mask) & ~(std::min(block, kStretch) - 1));
    const std::uint64_t end = (at & ~(kStretch - 1)) + kStretch;
    if (size > end - at) {
        return false;
    }
    std::uint8_t stretch[kStretch];
    TargetAddress from = address;
    from.value = address.value - (at - start);
    // The unwinder reads the stack's blocks in the plain mode. Where the memory map gives the
    // word's mode the same rules as the plain one over the whole stretch, both send the same
    // reads, so the stretch comes from the blocks the unwind of this halt read already.
    MemoryAccessOptions stackRead = request;
    if (request.requestFlags != 0 &&
        BuildAccessRequests(0, from, end - start, kAccessRead,
                            static_cast<std::int32_t>(request.requestFlags),
                            static_cast<std::int32_t>(request.width)) ==
            BuildAccessRequests(0, from, end - start, kAccessRead, 0,
                                static_cast<std::int32_t>(request.width))) {
        stackRead.requestFlags = 0;
    }
    if (!ReadCallStackMemory(from, end - start, stretch, stackRead).AllSucceeded()) {
        return false;
    }
    std::memcpy(buffer, stretch + (at - start), static_cast<std::size_t>(size));
    return true;
}

void CGenericThread::ResetCallStackMemory(std::uint32_t value) {
    if (callStackMemory_) {
        callStackMemory_->Reset(value);
    }
}

// ---- Other memory operations. ----

MemoryAccessResults CGenericThread::FillMemory(const TargetAddress& address, std::uint64_t size,
                                               std::uint32_t fillFlag, std::uint32_t value,
                                               std::uint32_t mask, std::uint32_t memoryType) {
    ThreadConnection connection(*this, false);
    if (!connection.IsConnected()) {
        return MemoryAccessResults(address, size, ConnectFailed);
    }
    if (MemoryRangeWraps(address, size)) {
        return MemoryAccessResults::Refused(address, size, InvalidRange);
    }
    CommsMemoryAccessor accessor(*comms_, id_);
    MemoryAccessResults results;
    // What no rule lets a write reach is reported unmapped, gaps and the tail alike. The rules
    // lie inside the range, which does not wrap: offsets from its start order them.
    std::uint64_t reached = 0;
    const auto unmappedUpTo = [&](std::uint64_t offset) {
        results.AddResult(OffsetAddress(address, reached), offset - reached, NotMapped);
    };
    for (const MemoryAccessRequest& rule :
         BuildAccessRequests(memoryType, address, size, kAccessWrite, kModeNone, 4)) {
        unmappedUpTo(rule.start.value - address.value);
        const TargetAddress& start = rule.start;
        const std::uint64_t length = rule.end.value - rule.start.value + 1;
        reached = rule.end.value - address.value + 1;
        if (start.value % 4 != 0 || length % 4 != 0) {
            results.AddResult(start, length, BadAccessSize);
            continue;
        }
        std::uint64_t done = 0;
        try {
            while (done < length) {
                const std::uint64_t piece = std::min(length - done, kMostWordsPerFill);
                std::uint64_t moved = 0;
                accessor.ReadModifyWrite(
                    static_cast<std::int32_t>(memoryType), OffsetAddress(start, done), piece,
                    MemoryAccessor::ReadModifyWriteValue{value, mask, fillFlag}, 4, moved, 0);
                done += std::max(moved, piece);
            }
            results.AddResult(start, length, Successful);
        } catch (const std::runtime_error& error) {
            results.AddResult(start, done, Successful);
            results.AddResult(OffsetAddress(start, done), length - done, CommsFailure,
                              error.what());
        }
    }
    unmappedUpTo(size);
    ResetMemoryCache();
    // The fill went past the caches straight to the target.
    RefreshSharedStopCaches();
    ResetProgFileCache();
    return results;
}

bool CGenericThread::ReadInstructionBytes(InstructionBytes& instruction) {
    return ReadCodeBytes(instruction, GetMaxInstrSize());
}

bool CGenericThread::ReadCodeBytes(InstructionBytes& instruction, std::size_t length) {
    instruction.result = false;
    instruction.offset = 0;
    instruction.bytes.assign(length, 0);
    MemoryAccessOptions request;
    request.requestFlags = 2;
    request.modeFlags = 0;
    request.width = 4;
    request.masking = 1;
    const MemoryAccessResults results =
        ReadMemoryChecked(ToTargetAddress(instruction.address, request.memoryType[0]),
                          instruction.bytes.size(), instruction.bytes.data(), request);
    instruction.result = results.Succeeded();
    return instruction.result;
}

bool CGenericThread::TranslateCodeAccess(bool, const TargetAddress&, std::uint64_t, std::uint8_t*,
                                         bool& incomplete, const TargetAddress&) {
    incomplete = false;
    return false;
}

TargetAddress CGenericThread::AdvanceAddress(const TargetAddress& address,
                                             const InstructionBytes& instruction) {
    return OffsetAddress(address, instruction.length);
}

MemoryAccessResults CGenericThread::CompareMemory(const std::uint8_t* memory,
                                                  const std::uint8_t* file, std::uint64_t length,
                                                  const TargetAddress& start) {
    return CompareMemoryRuns(memory, file, length, start, 32);
}

bool CGenericThread::GetShadowLocationForRead(std::uint32_t, const TargetAddress&, TargetAddress&,
                                              std::uint32_t&) {
    return false;
}

bool CGenericThread::GetShadowLocationForWrite(const TargetAddress&, std::uint32_t,
                                               TargetAddress&) {
    return false;
}

void CGenericThread::ResetForDownLoad() {
    // The sections are those of the program loaded last.
    if (!programSections_.empty()) {
        programSections_.clear();
        MarkMemoryMapsDirty(1);
    }
    ResetMemoryCache();
    // A new program may lie where the old one's code was kept.
    ResetProgFileCache();
}

std::string CGenericThread::CheckDownLoadSection(const DownLoadSectionCheck&) {
    return std::string();
}

std::vector<CGenericThread::DownLoadCodeProblem>
CGenericThread::CheckDownLoadCode(const TargetAddress&, std::uint64_t, const std::uint8_t*) {
    return {};
}

std::uint32_t CGenericThread::MemoryTypeFor(std::int32_t, const TargetAddress&) {
    return 0;
}
