#include "scripting/handler/trace/sample_attribution.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <utility>

namespace Scripting {

const char* const kOutsideKnownFunctions = "<SAMPLES OUTSIDE OF KNOWN FUNCTIONS>";

std::int32_t SaturatingAdd(std::int32_t count, std::int32_t n) {
    const std::int64_t sum = static_cast<std::int64_t>(count) + n;
    if (sum > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (sum < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(sum);
}

namespace {

constexpr std::uint16_t kEvaBit = 0x20;
constexpr std::uint16_t kKernelModeBit = 0x200;
// The flag bits that select another address space.
constexpr std::uint16_t kFrameFlagBits = 0x320;
// A gap wider than this is charged by the page of the sample instead of as a whole.
constexpr std::uint64_t kWholeGapLimit = 8192;
constexpr std::uint64_t kPageSize = 4096;
// The addresses whose sample destinations are remembered at once, at first and at most (powers
// of two).
constexpr std::size_t kFewestRemembered = 1024;
constexpr std::size_t kMostRemembered = 131072;

auto FrameParts(const ReferenceFrame& f) {
    return std::make_tuple(static_cast<std::uint32_t>(f.asid), f.tc_id, f.guest_id, f.pom,
                           static_cast<std::uint32_t>(f.context_id),
                           static_cast<std::uint16_t>(f.flags & kFrameFlagBits));
}

TargetAddress HighestAddress(const TargetAddress& like) {
    return TargetAddress(std::numeric_limits<std::uint64_t>::max(), like.kind);
}

} // namespace

bool ReferenceFrame::IsEvaKernelMode() const {
    return (flags & (kEvaBit | kKernelModeBit)) == (kEvaBit | kKernelModeBit);
}

std::string ReferenceFrame::ToString() const {
    std::string text;
    auto part = [&text](const char* name, long long value) {
        if (!text.empty())
            text += ',';
        text += name;
        text += '=';
        text += std::to_string(value);
    };
    if (asid != -1)
        part("asid", asid);
    if (tc_id != 255)
        part("tc_id", tc_id);
    if (guest_id != 0xFFFF)
        part("guest_id", guest_id);
    if (pom != 255)
        part("pom", pom);
    if (context_id != -1)
        part("context_id", context_id);
    if (IsEvaKernelMode())
        text += text.empty() ? "eva kernel mode" : ",eva kernel mode";
    return text;
}

bool operator<(const ReferenceFrame& a, const ReferenceFrame& b) {
    return FrameParts(a) < FrameParts(b);
}

bool FunctionRangeKeyLess::operator()(const FunctionRangeKey& a, const FunctionRangeKey& b) const {
    if (a.frame != b.frame)
        return FrameIdLess()(a.frame, b.frame);
    if (a.start < b.start)
        return true;
    if (b.start < a.start)
        return false;
    return b.end < a.end;
}

FunctionRangeTable::Map::const_iterator
FunctionRangeTable::Find(const TargetAddress& address, std::int32_t frame, bool& found) const {
    found = false;
    if (entries_.empty())
        return entries_.end();
    const FunctionRangeKeyLess less;
    auto n = entries_.lower_bound({frame, address, address});
    // Entries before n sit earlier in the table, so every step below moves back and the walk
    // ends.
    bool step_back = true;
    for (;;) {
        if (step_back && n != entries_.begin() &&
            (n == entries_.end() || less({frame, {}, {}}, {n->second.frame, {}, {}}) ||
             (n->second.frame == frame && address < n->second.start)))
            --n;
        const FunctionRange& e = n->second;
        if (e.frame != frame)
            return entries_.end();
        if (!(address < e.start) && address < e.end) {
            found = true;
            return n;
        }
        if (e.link.kind == TargetAddress::kind_unset)
            return entries_.end();
        if (!(e.link == e.start)) {
            auto m = entries_.lower_bound({frame, e.link, e.link});
            if (m != n) {
                n = m;
                step_back = true;
                continue;
            }
        }
        if (n == entries_.begin())
            return entries_.end();
        --n;
        step_back = false;
    }
}

const FunctionRange* FunctionRangeTable::Find(const TargetAddress& address,
                                              std::int32_t frame) const {
    bool found = false;
    auto n = Find(address, frame, found);
    return found ? &n->second : nullptr;
}

bool FunctionRangeTable::AddHit(const TargetAddress& address, std::int32_t frame, std::int32_t n) {
    bool found = false;
    auto it = Find(address, frame, found);
    if (!found)
        return false;
    // The key stays as it is, so the entry may change in place (an empty erase turns the
    // iterator into a mutable one without a second search).
    FunctionRange& e = entries_.erase(it, it)->second;
    e.count = SaturatingAdd(e.count, n);
    return true;
}

FunctionRange& FunctionRangeTable::AddRangeHit(const FunctionRange& like, std::int32_t frame,
                                               std::int32_t n) {
    auto it = entries_.find({frame, like.start, like.end});
    if (it == entries_.end()) {
        Insert(like.name, like.start, like.end, frame, 0, like.link);
        it = entries_.find({frame, like.start, like.end});
    }
    it->second.count = SaturatingAdd(it->second.count, n);
    return it->second;
}

bool FunctionRangeTable::StartsAt(const TargetAddress& address, std::int32_t frame) const {
    const FunctionRange* e = Find(address, frame);
    return e != nullptr && e->frame == frame && e->start == address;
}

bool FunctionRangeTable::FindNeighbours(const TargetAddress& address, std::int32_t frame,
                                        TargetAddress& below, TargetAddress& above) const {
    below = TargetAddress(0, address.kind);
    above = HighestAddress(address);
    bool answer = true;
    if (entries_.empty())
        return answer;
    auto n = entries_.lower_bound({frame, address, address});
    if (n != entries_.end()) {
        above = n->second.start;
        answer = n->second.frame == frame && address < n->second.start;
    }
    if (n != entries_.begin()) {
        const FunctionRange& p = std::prev(n)->second;
        below = p.end;
        answer = answer && p.frame == frame && !(address < p.end);
    }
    return answer;
}

void FunctionRangeTable::Insert(const std::string& name, const TargetAddress& start,
                                const TargetAddress& end, std::int32_t frame, std::int32_t count,
                                const TargetAddress& link) {
    FunctionRange e;
    e.start = start;
    e.end = end;
    e.link = link;
    e.frame = frame;
    e.count = count;
    e.name = name;
    entries_[{frame, start, end}] = std::move(e);
}

void FunctionRangeTable::LinkNested() {
    for (auto p = entries_.begin(); p != entries_.end(); ++p) {
        const FunctionRange& outer = p->second;
        for (auto q = std::next(p);
             q != entries_.end() && q->second.frame == outer.frame && q->second.start < outer.end;
             ++q)
            if (!(outer.end < q->second.end))
                q->second.link = outer.start;
    }
}

void FunctionRangeTable::RemoveUnhit() {
    for (auto it = entries_.begin(); it != entries_.end();)
        it = it->second.count == 0 ? entries_.erase(it) : std::next(it);
}

void FunctionRangeTable::InsertAll(const FunctionRangeTable& other) {
    for (const auto& entry : other.entries_)
        entries_.insert(entry);
}

void StatisticalSharedData::Reset() {
    remembered_.clear();
    rememberedSince_ = 0;
    referenceFrames.clear();
    knownFunctions.Clear();
    hitFunctions.Clear();
    addressCounts.clear();
    sampleCount = 0;
}

std::int32_t StatisticalSharedData::FindOrAddReferenceFrame(const ReferenceFrame& frame,
                                                            std::ostream& out) {
    auto it = referenceFrames.find(frame);
    if (it != referenceFrames.end())
        return it->second;
    const auto id = static_cast<std::int32_t>(referenceFrames.size());
    referenceFrames.emplace(frame, id);
    out << "new reference frame : " << frame.ToString() << std::endl;
    return id;
}

std::int32_t StatisticalSharedData::FindOrAddReferenceFrame(const ReferenceFrame& frame) {
    return FindOrAddReferenceFrame(frame, std::cout);
}

void StatisticalSharedData::AddFrameSample(const TargetAddress& address,
                                           const ReferenceFrame& frame, std::ostream& out) {
    AddSample(address, FindOrAddReferenceFrame(frame, out));
}

void StatisticalSharedData::AddFrameSample(const TargetAddress& address,
                                           const ReferenceFrame& frame) {
    AddFrameSample(address, frame, std::cout);
}

void StatisticalSharedData::AddSample(const TargetAddress& address, std::int32_t frame) {
    // The shortcuts grow with the addresses remembered, a fresh table each time.
    if (rememberedSince_ >= remembered_.size() && remembered_.size() < kMostRemembered) {
        remembered_.assign(
            std::min(kMostRemembered, std::max(kFewestRemembered, remembered_.size() * 4)),
            Remembered());
        rememberedSince_ = 0;
    }
    // Two slots an address, the one used last first.
    const std::uint64_t mixed =
        (address.value >> 2) ^ (address.value >> 21) ^
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(frame)) * 0x9E37u);
    Remembered* pair = &remembered_[(mixed << 1) & (remembered_.size() - 1)];
    const auto holds = [&](const Remembered& r) {
        return r.count != nullptr && r.value == address.value && r.space == address.space &&
               r.frame == frame;
    };
    if (holds(pair[0]) || holds(pair[1])) {
        if (!holds(pair[0]))
            std::swap(pair[0], pair[1]);
        *pair[0].count = SaturatingAdd(*pair[0].count, 1);
        pair[0].hit->count = SaturatingAdd(pair[0].hit->count, 1);
        sampleCount = SaturatingAdd(sampleCount, 1);
        return;
    }
    std::int32_t& count = addressCounts[frame][address];
    count = SaturatingAdd(count, 1);
    // A sample goes to the innermost known function that holds it, whether or not a function
    // enclosing that one was hit first: the hit entry of the enclosing function would hold the
    // address too, and would take every sample of the inner function after its own first.
    if (const FunctionRange* k = knownFunctions.Find(address, -1)) {
        pair[1] = pair[0];
        pair[0] = {frame, address.space, address.value, &count,
                   &hitFunctions.AddRangeHit(*k, frame, 1)};
        ++rememberedSince_;
    } else if (!hitFunctions.AddHit(address, frame, 1)) {
        AddFunctionHit(address, frame);
    }
    sampleCount = SaturatingAdd(sampleCount, 1);
}

void StatisticalSharedData::AddFunctionHit(const TargetAddress& address, std::int32_t frame) {
    if (const FunctionRange* k = knownFunctions.Find(address, -1)) {
        hitFunctions.AddRangeHit(*k, frame, 1);
        return;
    }
    TargetAddress below;
    TargetAddress above;
    if (!knownFunctions.FindNeighbours(address, -1, below, above))
        return;
    TargetAddress start = below;
    TargetAddress end = above;
    if (above.value - below.value > kWholeGapLimit) {
        const std::uint64_t page = address.value & ~(kPageSize - 1);
        // The page's end is clipped to the gap's top before it is formed, so that the last
        // page of the address space keeps its real end instead of wrapping to 0.
        const std::uint64_t top = above.value;
        const std::uint64_t page_end = top - page < kPageSize ? top : page + kPageSize;
        start = TargetAddress(std::max(below.value, page), address.kind);
        end = TargetAddress(page_end, address.kind);
    }
    // The highest address lies past the end of its page's entry, which cannot end beyond it:
    // its samples are added to that entry rather than starting it over at 1 each time.
    FunctionRange outside;
    outside.start = start;
    outside.end = end;
    outside.name = kOutsideKnownFunctions;
    hitFunctions.AddRangeHit(outside, frame, 1);
}

} // namespace Scripting
