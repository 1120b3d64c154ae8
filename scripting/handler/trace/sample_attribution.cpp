#include "scripting/handler/trace/sample_attribution.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <utility>

namespace Scripting {

const char* const kOutsideKnownFunctions = "<SAMPLES OUTSIDE OF KNOWN FUNCTIONS>";

namespace {

constexpr std::uint16_t kEvaBit = 0x20;
constexpr std::uint16_t kKernelModeBit = 0x200;
// The flag bits that select another address space.
constexpr std::uint16_t kFrameFlagBits = 0x320;
// A gap wider than this is charged by the page of the sample instead of as a whole.
constexpr std::uint64_t kWholeGapLimit = 8192;
constexpr std::uint64_t kPageSize = 4096;
// The first size of the table of remembered addresses (a power of two).
constexpr std::size_t kFewestRemembered = 1024;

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

static_assert(kFrameFlagBits == 0x320, "SameFrame compares the flag bits of a frame");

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

FunctionRange* FunctionRangeTable::AddHit(const TargetAddress& address, std::int32_t frame,
                                          std::int32_t n) {
    bool found = false;
    auto it = Find(address, frame, found);
    if (!found)
        return nullptr;
    // The key stays as it is, so the entry may change in place (an empty erase turns the
    // iterator into a mutable one without a second search).
    FunctionRange& e = entries_.erase(it, it)->second;
    e.count = SaturatingAdd(e.count, n);
    return &e;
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
        auto p = std::prev(n);
        below = p->second.end;
        answer = answer && p->second.frame == frame;
        // An entry nested in a longer one ends inside it: the gap begins where the outermost
        // entry holding it ends. Each link leads to an earlier entry.
        for (std::size_t steps = entries_.size(); answer && steps != 0; --steps) {
            const TargetAddress link = p->second.link;
            if (link.kind == TargetAddress::kind_unset || !(link < p->second.start))
                break;
            // The longest entry starting at the link.
            auto outer = entries_.lower_bound({frame, link, HighestAddress(link)});
            if (outer == entries_.end() || outer->second.frame != frame ||
                !(outer->second.start == link))
                break;
            p = outer;
            if (below < p->second.end)
                below = p->second.end;
        }
        answer = answer && !(address < below);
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
    rememberedCount_ = 0;
    lastFrameId_ = -1;
    referenceFrames.clear();
    knownFunctions.Clear();
    hitFunctions.Clear();
    addressCounts.clear();
    sampleCount = 0;
}

std::int32_t StatisticalSharedData::FindOrAddReferenceFrame(const ReferenceFrame& frame,
                                                            std::ostream& out) {
    // Samples come in runs of one frame.
    if (lastFrameId_ >= 0 && SameFrame(frame, lastFrame_))
        return lastFrameId_;
    auto it = referenceFrames.find(frame);
    std::int32_t id = 0;
    if (it != referenceFrames.end()) {
        id = it->second;
    } else {
        id = static_cast<std::int32_t>(referenceFrames.size());
        referenceFrames.emplace(frame, id);
        out << "new reference frame : " << frame.ToString() << std::endl;
    }
    lastFrame_ = frame;
    lastFrameId_ = id;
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

void StatisticalSharedData::AddDecoded(const DecodedSample& sample, std::ostream& out) {
    if (sample.framed)
        AddFrameSample(sample.address, sample.frame, out);
    else
        AddSample(sample.address, -1);
}

namespace {

// Where the probe for an address begins in a table of the size (a power of two above 1).
inline std::size_t HomeSlot(std::uint64_t value, std::uint32_t space, std::int32_t frame,
                            std::size_t size) {
    const std::uint64_t mixed =
        (value ^ (static_cast<std::uint64_t>(space) << 40) ^
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(frame)) << 20)) *
        0x9E3779B97F4A7C15ull;
    // The top bits of the product are the best mixed.
    return static_cast<std::size_t>(mixed >> (64 - __builtin_ctzll(size)));
}

} // namespace

inline StatisticalSharedData::Remembered*
StatisticalSharedData::RememberedSlot(std::uint64_t value, std::uint32_t space,
                                      std::int32_t frame) {
    const std::size_t mask = remembered_.size() - 1;
    // The table is never full: the probe ends at the address's slot or an empty one.
    for (std::size_t i = HomeSlot(value, space, frame, remembered_.size());; i = (i + 1) & mask) {
        Remembered& r = remembered_[i];
        if (r.count == nullptr || (r.value == value && r.space == space && r.frame == frame))
            return &r;
    }
}

void StatisticalSharedData::AddSample(const TargetAddress& address, std::int32_t frame) {
    if (remembered_.empty())
        remembered_.resize(kFewestRemembered);
    Charge(address, frame);
}

inline void StatisticalSharedData::Charge(const TargetAddress& address, std::int32_t frame) {
    Remembered* slot = RememberedSlot(address.value, address.space, frame);
    if (slot->count == nullptr) {
        AddFirstSample(slot, address, frame);
        return;
    }
    *slot->count = SaturatingAdd(*slot->count, 1);
    slot->hit->count = SaturatingAdd(slot->hit->count, 1);
    sampleCount = SaturatingAdd(sampleCount, 1);
}

void StatisticalSharedData::AddDecoded(const DecodedSample* samples, std::size_t count,
                                       std::ostream& out) {
    // The frames first, in order, so that new ones take their ids and are announced as one by
    // one.
    frameIds_.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!samples[i].framed)
            frameIds_[i] = -1;
        else if (lastFrameId_ >= 0 && SameFrame(samples[i].frame, lastFrame_))
            frameIds_[i] = lastFrameId_;
        else
            frameIds_[i] = FindOrAddReferenceFrame(samples[i].frame, out);
    }
    if (remembered_.empty())
        remembered_.resize(kFewestRemembered);
    // The slots of samples a few ahead, then the counts their slots point at, are fetched while
    // this one is charged: the tables of many addresses are larger than the caches. The count
    // is a hint only: the home slot may hold another address.
    constexpr std::size_t slots_ahead = 16;
    constexpr std::size_t counts_ahead = 8;
    const auto home = [&](std::size_t i) -> const Remembered& {
        const TargetAddress& later = samples[i].address;
        return remembered_[HomeSlot(later.value, later.space, frameIds_[i], remembered_.size())];
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (i + slots_ahead < count)
            __builtin_prefetch(&home(i + slots_ahead));
        if (i + counts_ahead < count) {
            const Remembered& r = home(i + counts_ahead);
            if (r.count != nullptr) {
                __builtin_prefetch(r.count, 1);
                __builtin_prefetch(&r.hit->count, 1);
            }
        }
        const TargetAddress& address = samples[i].address;
        Charge(address, frameIds_[i]);
    }
}

void StatisticalSharedData::AddFirstSample(Remembered* slot, const TargetAddress& address,
                                           std::int32_t frame) {
    std::int32_t& count = addressCounts[frame][address];
    count = SaturatingAdd(count, 1);
    sampleCount = SaturatingAdd(sampleCount, 1);
    // A sample goes to the innermost known function that holds it, whether or not a function
    // enclosing that one was hit first: the hit entry of the enclosing function would hold the
    // address too, and would take every sample of the inner function after its own first.
    FunctionRange* hit = nullptr;
    if (const FunctionRange* k = knownFunctions.Find(address, -1)) {
        hit = &hitFunctions.AddRangeHit(*k, frame, 1);
    } else if ((hit = hitFunctions.AddHit(address, frame, 1)) == nullptr) {
        hit = AddFunctionHit(address, frame);
    }
    if (hit == nullptr)
        return;
    *slot = {frame, address.space, address.value, &count, hit};
    if (++rememberedCount_ * 2 <= remembered_.size())
        return;
    std::vector<Remembered> old(remembered_.size() * 2);
    old.swap(remembered_);
    for (const Remembered& r : old) {
        if (r.count != nullptr)
            *RememberedSlot(r.value, r.space, r.frame) = r;
    }
}

FunctionRange* StatisticalSharedData::AddFunctionHit(const TargetAddress& address,
                                                     std::int32_t frame) {
    if (const FunctionRange* k = knownFunctions.Find(address, -1))
        return &hitFunctions.AddRangeHit(*k, frame, 1);
    TargetAddress below;
    TargetAddress above;
    if (!knownFunctions.FindNeighbours(address, -1, below, above))
        return nullptr;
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
    return &hitFunctions.AddRangeHit(outside, frame, 1);
}

} // namespace Scripting
