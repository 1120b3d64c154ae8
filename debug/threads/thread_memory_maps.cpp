// The memory maps of CGenericThread, its call-stack memory and the remaining memory operations.

#include "debug/targets/target.h"
#include "debug/threads/comms_memory_accessor.h"
#include "debug/threads/generic_thread.h"

#include "bsp/packages/ziz_context.h"
#include "foundation/log/logger.h"
#include "foundation/text/strings.h"

#include <algorithm>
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

MemoryTypeDetails CGenericThread::GetMemoryRegionInfo(std::uint32_t memoryType) {
    MemoryTypeDetails details;
    details.accessUnit = GetMemoryAccessUnit(memoryType);
    details.widthBits = 8 * std::max<std::uint32_t>(details.accessUnit, 1);
    details.flags = memoryType == 0 ? 1 : 0;
    return details;
}

MemoryMapPtr CGenericThread::GetMemoryMap(std::uint32_t memoryType) {
    if (SharesParentMemory()) {
        return parent_->GetMemoryMap(memoryType);
    }
    auto found = memoryMaps_.find(memoryType);
    if (found == memoryMaps_.end()) {
        const MemoryTypeDetails details = GetMemoryRegionInfo(memoryType);
        const std::uint32_t alias = details.aliasType == MemoryTypeDetails::kNoAlias
                                        ? memoryType
                                        : static_cast<std::uint32_t>(details.aliasType);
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
            const MemoryTypeDetails owner =
                alias != memoryType ? GetMemoryRegionInfo(alias) : details;
            // A map that need not follow a board description is unrestricted; any other is
            // unrestricted only until the board description gives it validity ranges.
            const bool open = UsesAllMemory(*osInfo_) || !known || owner.addressValidDefault;
            map = CreateMemoryMap(static_cast<std::int32_t>(addressKind_),
                                  std::max<std::uint32_t>(owner.accessUnit, 1), open ? 1 : 2);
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
    if (memoryMapDirty_ != 0) {
        const std::uint32_t level = memoryMapDirty_;
        memoryMapDirty_ = 0;
        if (runState_ == 1 || runState_ == 2) {
            ReadSegmentationControl(level, *found->second);
        }
        ApplyUserRegions();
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
            const std::uint32_t number = type.second.number;
            const bool found = support.AddMemoryBlocks(*map, number, addressKind_, progress);
            // Overlaps the board's own ranges leave are reported to the user, then resolved.
            NormaliseReportingOverlaps(*map, progress);
            support.AddRegisterSections(*map, number, GetMemoryAccessUnit(number), addressKind_,
                                        progress);
            NormaliseReportingOverlaps(*map, progress);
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
    const MemoryTypeMap types = GetMemoryTypes();
    if (types.count(memoryType) == 0) {
        return false;
    }
    return (GetMemoryRegionInfo(memoryType).widthBits + 7) / 8 == width;
}

std::vector<MemoryAccessRange> CGenericThread::GetAccessRanges(std::uint32_t memoryType,
                                                               const TargetAddress& address,
                                                               std::uint64_t size,
                                                               std::uint32_t access) {
    const TargetAddress mapped = MapForm(address);
    std::vector<MemoryAccessRange> ranges;
    if (size == 0 || MemoryRangeWraps(address, size)) {
        return ranges;
    }
    // Cut at the top of the map's form of the space: the bytes past it are nobody's and the
    // callers refuse what the stretches do not cover.
    const std::uint64_t top =
        mapped.kind == TargetAddress::kind_32 ? std::uint64_t{0xffffffff} : ~std::uint64_t{0};
    const TargetAddress last = OffsetAddress(mapped, std::min(size - 1, top - mapped.value));
    // Back at the caller's addresses: the map's form differs from it by one constant.
    const std::uint64_t shift = mapped.value - address.value;
    std::uint64_t at = mapped.value;
    bool covered = false;
    const auto gap = [&](std::uint64_t to) {
        if (to > at) {
            ranges.push_back(MemoryAccessRange{at - shift, to - at, false, 0});
        }
    };
    for (const MemoryAccessRequest& r :
         GetMemoryMap(memoryType)
             ->ValidRangesFor(mapped, last, static_cast<std::int32_t>(access), kModeNone,
                              MemorySpaceSelector(static_cast<std::int32_t>(memoryType), 0), 4)) {
        gap(r.start.value);
        const std::uint64_t length = r.end.value - r.start.value + 1;
        ranges.push_back(MemoryAccessRange{r.start.value - shift, length, true,
                                           static_cast<std::uint32_t>(r.properties.size)});
        if (r.end.value == last.value) {
            // Up to the last byte, which may be the top of the space: nothing follows.
            at = last.value;
            covered = true;
            break;
        }
        at = r.start.value + length;
    }
    if (!covered) {
        ranges.push_back(MemoryAccessRange{at - shift, last.value - at + 1, false, 0});
    }
    if (GetMemoryTypes().count(memoryType) == 0) {
        return ranges;
    }
    // A type with an extent of its own reaches nothing outside it.
    const MemoryTypeDetails details = GetMemoryRegionInfo(memoryType);
    const std::uint64_t unit = std::max<std::uint32_t>(details.accessUnit, 1);
    const std::uint64_t first = unit * details.firstUnit;
    const std::uint64_t end = unit * details.unitCount;
    if (end <= first) {
        return ranges;
    }
    std::vector<MemoryAccessRange> limited;
    for (const MemoryAccessRange& range : ranges) {
        // Inclusive ends, so that a range ending at the top of the space cannot wrap.
        std::uint64_t at = range.start;
        const std::uint64_t last = range.start + (range.length - 1);
        const auto piece = [&](std::uint64_t to, bool accessible) {
            limited.push_back(MemoryAccessRange{at, to - at + 1, accessible, range.width});
            const bool done = to == last;
            at = to + 1;
            return done;
        };
        if (at < first && piece(std::min(last, first - 1), false)) {
            continue;
        }
        if (at < end && piece(std::min(last, end - 1), range.accessible)) {
            continue;
        }
        piece(last, false);
    }
    return limited;
}

std::string CGenericThread::AddLoadedSection(const MemoryRegionRequest& region) {
    userRegions_.push_back(region);
    MarkMemoryMapsDirty(1);
    return std::string();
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
    const std::uint32_t width = request.memoryType[0] != 0 && unit != 0 ? unit : request.width;
    MemoryAccessResults results = callStackMemory_->Read(
        request.memoryType, address, size, buffer, request.requestFlags, request.modeFlags, width);
    if (results.NoHardFailure() && request.masking == 1) {
        MaskBreakpointsInRead(request, address, size, buffer);
    }
    return results;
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
    for (const MemoryAccessRange& range :
         GetAccessRanges(memoryType, address, size, kAccessWrite)) {
        const TargetAddress start(range.start, address.kind, address.space, address.flag);
        if (!range.accessible) {
            results.AddResult(start, range.length, NotMapped);
            continue;
        }
        if (range.start % 4 != 0 || range.length % 4 != 0) {
            results.AddResult(start, range.length, BadAccessSize);
            continue;
        }
        std::uint64_t done = 0;
        try {
            while (done < range.length) {
                const std::uint64_t piece = std::min(range.length - done, kMostWordsPerFill);
                std::uint64_t moved = 0;
                accessor.ReadModifyWrite(
                    static_cast<std::int32_t>(memoryType), OffsetAddress(start, done), piece,
                    MemoryAccessor::ReadModifyWriteValue{value, mask, fillFlag}, 4, moved, 0);
                done += std::max(moved, piece);
            }
            results.AddResult(start, range.length, Successful);
        } catch (const std::runtime_error& error) {
            if (done > 0) {
                results.AddResult(start, done, Successful);
            }
            results.AddResult(OffsetAddress(start, done), range.length - done, CommsFailure,
                              error.what());
        }
    }
    ResetMemoryCache();
    // The fill went past the caches straight to the target.
    RefreshSharedStopCaches();
    ResetProgFileCache();
    return results;
}

bool CGenericThread::ReadInstructionBytes(InstructionBytes& instruction) {
    instruction.result = false;
    instruction.bytes.assign(GetMaxInstrSize(), 0);
    MemoryAccessOptions request;
    request.requestFlags = 2;
    request.modeFlags = 0;
    request.width = 4;
    request.masking = 1;
    const MemoryAccessResults results =
        ReadMemoryChecked(ToTargetAddress(instruction.address, request.memoryType[0]),
                          instruction.bytes.size(), instruction.bytes.data(), request);
    instruction.result = !results.Results().empty() && !results.AnyFailed();
    return instruction.result;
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
    ResetMemoryCache();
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
