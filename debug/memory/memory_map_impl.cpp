#include "debug/memory/memory_map_impl.h"

#include "library/message_catalogue.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr char kAddressKindError[] = "MemoryMapImpl::check_address_kind";
constexpr char kInvalidAccessSize[] = "Memory range [%s, %s] size %d : Invalid access size";
constexpr char kMisalignedRange[] = "Memory range [%s, %s] size %d : Range is not aligned for the "
                                    "access size (the range should be fully closed)";
constexpr char kInvalidAccessType[] = "Invalud access_type string : ";
constexpr std::int32_t kAllowedSizes[] = {1, 2, 4, 8};
constexpr std::uint64_t kLowHalf = 0xffffffffu;

std::string RangeMessage(const char* format, const MemoryAccessRequest& request) {
    char text[256];
    std::snprintf(text, sizeof text, format, request.start.ToString().c_str(),
                  request.end.ToString().c_str(), request.properties.size);
    return text;
}

// A byte address of a unit address, in address space 0 with a clear flag.
TargetAddress Bytes(std::uint64_t value, std::uint32_t kind) {
    return TargetAddress(kind == TargetAddress::kind_32 ? value & kLowHalf : value, kind);
}

const TargetAddress& Later(const TargetAddress& a, const TargetAddress& b) {
    return a < b ? b : a;
}

const TargetAddress& Earlier(const TargetAddress& a, const TargetAddress& b) {
    return b < a ? b : a;
}

class MemoryErrorReporter : public MemoryMap::RangeError {
public:
    explicit MemoryErrorReporter(zel::logger* logger) : logger_(logger) {}
    void Overlap(const MemoryAccessRequest& first, const MemoryAccessRequest& second) override {
        const std::string text =
            (MessageFormat(Messages[msg::kValidityRangesOverlap]) % first.start.ToString() %
             first.end.ToString() % second.start.ToString() % second.end.ToString())
                .str();
        logger_->log(zel::log_level::info, std::string(), text);
    }

private:
    zel::logger* logger_;
};

} // namespace

MemoryMapImpl::MemoryMapImpl(std::int32_t addressKind, std::uint32_t unit,
                             std::int32_t defaultAccess)
    : unit_(unit), defaultAccess_(defaultAccess), addressKind_(addressKind) {}

void MemoryMapImpl::check_address_kind(const TargetAddress& address) {
    const auto kind = static_cast<std::int32_t>(address.kind);
    if (addressKind_ == 0 && kind != 0) {
        addressKind_ = kind;
        return;
    }
    if (addressKind_ != 0 && addressKind_ == kind) {
        return;
    }
    throw zel::address_error(kAddressKindError);
}

void MemoryMapImpl::AddCacheableRange(const TargetAddress& start, const TargetAddress& end) {
    check_address_kind(start);
    check_address_kind(end);
    cacheableRanges_.emplace_back(start, end);
}

bool MemoryMapImpl::IsCacheableRange(const TargetAddress& address, std::uint64_t length) {
    const TargetAddress last = OffsetAddress(address, length - 1);
    return std::any_of(cacheableRanges_.begin(), cacheableRanges_.end(), [&](const auto& range) {
        return !(address < range.first) && !(range.second < last);
    });
}

void MemoryMapImpl::DefineAliasBlock(const TargetAddress& start, const TargetAddress& end,
                                     std::int32_t group, bool removable) {
    check_address_kind(start);
    check_address_kind(end);
    aliasBlocks_.push_back(AliasBlock{start, end, group, removable});
}

const MemoryMapImpl::AliasBlock* MemoryMapImpl::BlockOf(const TargetAddress& address) const {
    for (const AliasBlock& block : aliasBlocks_) {
        if (!(address < block.start) && !(block.end < address)) {
            return &block;
        }
    }
    return nullptr;
}

bool MemoryMapImpl::SameMemory(const TargetAddress& address, const TargetAddress& other) {
    TargetAddress unused;
    return TranslateToAlias(address, other, unused);
}

std::int32_t MemoryMapImpl::AliasBlockCount() {
    return static_cast<std::int32_t>(aliasBlocks_.size());
}

bool MemoryMapImpl::GetAliasBlock(std::int32_t index, TargetAddress& start, TargetAddress& end,
                                  std::int32_t& group, bool& removable) {
    if (index < 0 || index >= AliasBlockCount()) {
        return false;
    }
    const AliasBlock& block = aliasBlocks_[static_cast<std::size_t>(index)];
    start = block.start;
    end = block.end;
    group = block.group;
    removable = block.removable;
    return true;
}

bool MemoryMapImpl::TranslateToAlias(const TargetAddress& address, const TargetAddress& hint,
                                     TargetAddress& result) {
    const AliasBlock* own = BlockOf(address);
    if (own == nullptr) {
        return false;
    }
    for (const AliasBlock& block : aliasBlocks_) {
        if (block.group != own->group || hint < block.start || block.end < hint) {
            continue;
        }
        // A view past the end of a shorter block is no view of the same memory.
        const TargetAddress view = OffsetAddress(block.start, address.value - own->start.value);
        if (block.end < view || view < block.start) {
            return false;
        }
        result = view;
        return true;
    }
    return false;
}

bool MemoryMapImpl::InAliasBlock(const TargetAddress& address) {
    return BlockOf(address) != nullptr;
}

std::vector<TargetAddress> MemoryMapImpl::Aliases(const TargetAddress& address) {
    std::vector<TargetAddress> views{address};
    const AliasBlock* own = BlockOf(address);
    if (own == nullptr) {
        return views;
    }
    for (const AliasBlock& block : aliasBlocks_) {
        if (block.group != own->group) {
            continue;
        }
        const TargetAddress view = OffsetAddress(block.start, address.value - own->start.value);
        if (!(block.end < view) && !(view < block.start) && view != address) {
            views.push_back(view);
        }
    }
    return views;
}

void MemoryMapImpl::RemoveRemovableAliasBlocks() {
    aliasBlocks_.erase(std::remove_if(aliasBlocks_.begin(), aliasBlocks_.end(),
                                      [](const AliasBlock& block) { return block.removable; }),
                       aliasBlocks_.end());
}

void MemoryMapImpl::AddValidRange(const MemoryAccessRequest& request) {
    check_address_kind(request.start);
    check_address_kind(request.end);
    CheckAccessSize(request, unit_);
    validRanges_.push_back(request);
    sorted_ = false;
}

void MemoryMapImpl::Sort() {
    std::sort(validRanges_.begin(), validRanges_.end());
    sorted_ = true;
}

void MemoryMapImpl::EnsureNormalised() {
    if (!sorted_) {
        Sort();
        Normalise(nullptr);
    }
}

void MemoryMapImpl::Normalise(RangeError* reporter) {
    if (validRanges_.empty()) {
        return;
    }
    if (!sorted_) {
        Sort();
    }
    MemoryAccessRequests& list = validRanges_;
    std::size_t i = 0;
    // Moves entry n later after its start was raised, so that the list stays sorted; the
    // entries before n are untouched, and entry n - 1 is compared again with what follows it.
    const auto resort_from = [&](std::size_t n) {
        if (n + 1 < list.size() && list[n + 1] < list[n]) {
            std::sort(list.begin() + static_cast<std::ptrdiff_t>(n), list.end());
            return true;
        }
        return false;
    };
    while (i + 1 < list.size()) {
        MemoryAccessRequest& a = list[i];
        MemoryAccessRequest& b = list[i + 1];
        if (a.end < b.start) {
            ++i;
            continue;
        }
        if (reporter != nullptr) {
            reporter->Overlap(a, b);
        }
        const std::int32_t dirA = a.properties.direction;
        const std::int32_t dirB = b.properties.direction;
        const auto erase = [&](std::size_t n) {
            EraseRequest(list, list.begin() + static_cast<std::ptrdiff_t>(n));
        };
        if (a.start == b.start && a.end == b.end) {
            erase(dirA > dirB ? i + 1 : i);
        } else if (a.start == b.start) {
            if (dirA > dirB) {
                b.start = OffsetAddress(a.end, 1);
                if (!resort_from(i + 1)) {
                    ++i;
                }
            } else {
                erase(i);
            }
        } else if (!(a.end < b.end)) {
            if (dirA >= dirB) {
                erase(i + 1);
            } else if (a.end == b.end) {
                a.end = DecrementAddress(b.start);
                ++i;
            } else {
                MemoryAccessRequest rest = a;
                rest.start = OffsetAddress(b.end, 1);
                a.end = DecrementAddress(b.start);
                list.push_back(rest);
                std::sort(list.begin(), list.end());
                i = 0;
            }
        } else if (dirA <= dirB) {
            a.end = DecrementAddress(b.start);
            ++i;
        } else {
            b.start = OffsetAddress(a.end, 1);
            if (!resort_from(i + 1)) {
                ++i;
            }
        }
    }
}

MemoryAccessRequests MemoryMapImpl::ValidRangesIn(const TargetAddress& start,
                                                  const TargetAddress& end) {
    EnsureNormalised();
    MemoryAccessRequests found;
    if (IsUnrestricted()) {
        found.emplace_back(kAccessReadWrite, start, end, 4, kModeNone);
        return found;
    }
    for (const MemoryAccessRequest& entry : validRanges_) {
        const std::uint32_t kind = entry.start.kind;
        const TargetAddress s = Bytes(entry.start.value * unit_, kind);
        const TargetAddress e = Bytes((entry.end.value + 1) * unit_ - 1, kind);
        if (end < s) {
            break;
        }
        if (!(e < start) && !(end < s)) {
            found.emplace_back(entry.properties.direction, Later(start, s), Earlier(end, e),
                               entry.properties.size, entry.properties.mode);
        }
    }
    return found;
}

MemoryAccessRequests MemoryMapImpl::ValidRangesFor(const TargetAddress& start,
                                                   const TargetAddress& end, std::int32_t direction,
                                                   std::int32_t mode,
                                                   const MemorySpaceSelector& selector,
                                                   std::int32_t size) {
    EnsureNormalised();
    MemoryAccessRequests found;
    if (mode == kModeAccessAny) {
        // In 64 bits: a range of 2^32 bytes would give a size of 0 in 32.
        const std::uint64_t span = end.value - start.value + 1;
        const std::int32_t limited =
            span != 0 && span < static_cast<std::uint64_t>(std::max(size, 0))
                ? static_cast<std::int32_t>(span)
                : size;
        found.emplace_back(direction, start, end, limited, kModeNone);
        return found;
    }
    if (IsUnrestricted() || selector.bypassMap != 0) {
        found.emplace_back(kAccessReadWrite, start, end, 4, kModeNone);
        return found;
    }
    for (const MemoryAccessRequest& r : ValidRangesIn(start, end)) {
        if (CheckAccess(r.properties.mode, mode, r.properties.direction, direction) == 0) {
            found.push_back(r);
        }
    }
    return found;
}

MemoryAccessRequests MemoryMapImpl::ValidRanges() {
    EnsureNormalised();
    return validRanges_;
}

void MemoryMapImpl::SetValidRange(const MemoryAccessRequest& request) {
    CheckAccessSize(request, unit_);
    EnsureNormalised();
    MemoryAccessRequests rebuilt;
    for (const MemoryAccessRequest& entry : validRanges_) {
        SubtractRange(entry, request, rebuilt);
    }
    rebuilt.push_back(request);
    std::sort(rebuilt.begin(), rebuilt.end());
    MergeAdjacentRequests(rebuilt);
    validRanges_ = std::move(rebuilt);
    sorted_ = true;
    Normalise(nullptr);
}

void MemoryMapImpl::Clear() {
    validRanges_.clear();
    cacheableRanges_.clear();
    aliasBlocks_.clear();
}

void MemoryMapImpl::AllowAll() {
    validRanges_.clear();
    if (addressKind_ != TargetAddress::kind_32 && addressKind_ != TargetAddress::kind_64) {
        return;
    }
    const auto kind = static_cast<std::uint32_t>(addressKind_);
    const std::uint64_t top = kind == TargetAddress::kind_32 ? kLowHalf : ~std::uint64_t{0};
    try {
        AddValidRange(MemoryAccessRequest(kAccessReadWrite, TargetAddress(0, kind),
                                          TargetAddress(top, kind), 4, kModeNone));
    } catch (const MemoryMapError&) {
        // A unit that no whole-space range of 4-byte accesses fits leaves the map closed.
    }
}

bool MemoryMapImpl::AccessMap(const TargetAddress& address, std::uint64_t length,
                              std::uint8_t* buffer) {
    if (buffer == nullptr || length == 0) {
        return true;
    }
    const TargetAddress last = OffsetAddress(address, length - 1);
    std::uint64_t at = 0;
    for (const MemoryAccessRequest& r : ValidRangesIn(address, last)) {
        const std::uint64_t from = r.start.value - address.value;
        const std::uint64_t to = r.end.value - address.value;
        if (from < at || to >= length || to < from) {
            continue;
        }
        std::fill(buffer + at, buffer + from, 0);
        std::fill(buffer + from, buffer + to + 1,
                  static_cast<std::uint8_t>(r.properties.direction));
        at = to + 1;
    }
    std::fill(buffer + at, buffer + length, 0);
    return true;
}

bool MemoryMapImpl::IsUnrestricted() {
    return defaultAccess_ == 1 || (defaultAccess_ == 2 && validRanges_.empty());
}

std::shared_ptr<MemoryMap> CreateMemoryMap(std::int32_t addressKind, std::uint32_t unit,
                                           std::int32_t defaultAccess) {
    return std::make_shared<MemoryMapImpl>(addressKind, unit, defaultAccess);
}

void CheckAccessSize(const MemoryAccessRequest& request, std::uint32_t unit) {
    const std::int32_t size = request.properties.size;
    if (std::find(std::begin(kAllowedSizes), std::end(kAllowedSizes), size) ==
        std::end(kAllowedSizes)) {
        throw MemoryMapError(RangeMessage(kInvalidAccessSize, request));
    }
    const auto s = static_cast<std::uint64_t>(size);
    if ((request.start.value * unit) % s != 0 || ((request.end.value + 1) * unit) % s != 0) {
        throw MemoryMapMisalignedError(RangeMessage(kMisalignedRange, request));
    }
}

std::int32_t ParseAccessType(const std::string& text) {
    std::string rest = text;
    rest.erase(
        std::remove_if(rest.begin(), rest.end(), [](char c) { return c == 'r' || c == 'w'; }),
        rest.end());
    if (!rest.empty()) {
        throw std::runtime_error(kInvalidAccessType + text);
    }
    return (text.find('r') != std::string::npos ? kAccessRead : 0) |
           (text.find('w') != std::string::npos ? kAccessWrite : 0);
}

void NormaliseReportingOverlaps(MemoryMap& map, zel::logger& logger) {
    MemoryErrorReporter reporter(&logger);
    map.Normalise(&reporter);
}
