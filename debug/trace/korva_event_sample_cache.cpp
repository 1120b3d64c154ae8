/*
 * Splits one thread's packets into buckets along a metric and answers range queries by merging
 * stored summaries, so packets are read only at a range's ragged edges. Update plans the layout
 * from the front's parameters; Step, repeated while the cache is busy, then fills one bucket per
 * call, starting at the packet where the last one stopped. The final Step appends a second level
 * of group sums, and until then RangeStatistics returns an empty record. Queries search the
 * boundaries by bisection, so these must stay sorted. The front holds the parameters, the history
 * and thread, and the last scan's stop, which the cache reaches through a pointer.
 */
#include "debug/trace/korva_event_sample_cache.h"

#include "debug/interfaces/download_progress.h"
#include "debug/trace/event_cache_files.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace RealTimeTraceEventHelpers {

namespace {

// Marks an open end: it closes the boundary list, lifts the upper limit of a scan, and serves as
// the previous value before a bucket has set one.
constexpr std::uint64_t kNoBoundary = std::numeric_limits<std::uint64_t>::max();
// The control code of a control record that carries an OS event's word: it counts as a record.
constexpr unsigned kWordCarrierCode = 0xC3;

// Flipping the sign bit and subtracting it again extends the sign: 0xFF in 8 bits becomes 0x7F,
// and 0x7F - 0x80 is -1. A width of 32 takes its own mask because shifting a 32-bit value by 32 is
// undefined.
int SignExtend(std::uint32_t value, unsigned bits) {
    const std::uint32_t sign = 1u << (bits - 1);
    const std::uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    const std::uint32_t field = value & mask;
    return static_cast<int>(field ^ sign) - static_cast<int>(sign);
}

// The tag flags of a packet that has them: a tagged or a trace-all packet.
std::uint8_t CarriedTagFlags(const EventPacket& packet) {
    const KorvaTraceHeader header = packet.Header();
    return header.HasTag() || header.Kind() == KorvaTraceHeader::kAll ? packet.TagFlags() : 0;
}

bool InInterruptMode(const EventPacket& packet) {
    return (CarriedTagFlags(packet) & 0x08u) != 0;
}

// The result indexes the counts array directly, so each path must return a value below kCounts.
unsigned CountOf(const EventPacket& packet) {
    const KorvaTraceHeader header = packet.Header();
    switch (header.Kind()) {
    case KorvaTraceHeader::kMove:
        return EventStatistics::kMoves;
    case KorvaTraceHeader::kAll:
        return EventStatistics::kAlls;
    case KorvaTraceHeader::kMarker:
        return EventStatistics::kMarks;
    case KorvaTraceHeader::kControl:
        return header.ControlCode() == kWordCarrierCode ? EventStatistics::kRecords
                                                        : EventStatistics::kControls;
    case KorvaTraceHeader::kRecord:
        return EventStatistics::kRecords;
    default:
        return EventStatistics::kOthers;
    }
}

// The packet's interrupt bits as four bits, bit 0 for bit 28.
std::uint32_t InterruptBitsOf(const EventPacket& packet) {
    // Packets without tag flags yield 0 here, so only their kind decides that they add no tag
    // bits. A start tag outside a nested start, with flag 0x08 set, gives bits 29 and 31, returned
    // as 2 + 8 = 10.
    const std::uint8_t flags = CarriedTagFlags(packet);
    std::uint32_t bits = 0;
    switch (EventPacket::TagTypeOf(flags)) {
    case kIRQStartTag:
        bits |= (packet.flags & EventPacket::kNestedStart) != 0 ? EventStatistics::kIrqConflict
                                                                : EventStatistics::kIrqStart;
        break;
    case kIRQEndTag:
        bits |= EventStatistics::kIrqEnd;
        break;
    default:
        break;
    }
    if ((flags & 0x08u) != 0) {
        bits |= EventStatistics::kInterruptMode;
    }
    return bits >> 28;
}

} // namespace

// Level packs two signed numbers: 0xFF000005 reads as start level 5 and change -1.
int EventStatistics::StartLevel() const {
    return SignExtend(level, 24);
}

int EventStatistics::LevelChange() const {
    return SignExtend(level >> 24, 8);
}

void EventStatistics::SetStartLevel(int start) {
    level = (level & 0xFF000000u) | (static_cast<std::uint32_t>(start) & 0x00FFFFFFu);
}

// Only the low eight bits of the change are kept, so -128 to 127 read back as given. The mask also
// keeps a negative change from spilling its sign bits.
void EventStatistics::SetLevelChange(int change) {
    level = (level & 0x00FFFFFFu) | ((static_cast<std::uint32_t>(change) & 0xFFu) << 24);
}

void EventStatistics::Merge(const EventStatistics& other, bool count) {
    // This early return also protects merged-away buckets, whose level field holds a distance and
    // must not be read as a level.
    if (other.Empty()) {
        return;
    }
    if (Empty()) {
        firstPacket = other.firstPacket;
    }
    endPacket = other.endPacket;
    // Without counting only the packet range is joined; the other fields keep what they had.
    if (!count) {
        return;
    }
    for (unsigned i = 0; i < kCounts; ++i) {
        counts[i] += other.counts[i];
    }
    // The defaults 0xFFFFFFFF and 0 are neutral here, so a record that met no PC leaves both
    // limits alone.
    lowestPC = std::min(lowestPC, other.lowestPC);
    highestPC = std::max(highestPC, other.highestPC);
    // The interrupt bits are masked out because they cannot simply be joined by OR;
    // MergeInterruptFlags combines them below.
    types |= other.types & kTypeBits;
    // Other's start plus its change is the level after its last packet, and taking off this start
    // makes it relative again. With start 3 here and start 5, change -1 there, the change becomes
    // 1.
    SetLevelChange(other.LevelChange() + other.StartLevel() - StartLevel());
    MergeInterruptFlags(other.types >> 28);
}

// Conflict and interrupt mode, bits 2 and 3, stay set once met. The low pair, end in bit 0 and
// start in bit 1, survives when one side has none or both agree: 2 merged with 10 gives 10. A
// start merged with an end, 2 with 1, gives 4: both are dropped and the conflict is marked.
void EventStatistics::MergeInterruptFlags(std::uint32_t n) {
    n &= 0xFu;
    const std::uint32_t o = types >> 28;
    const std::uint32_t m = n | o;
    std::uint32_t result = m & 0xCu;
    const std::uint32_t newPair = n & 3u;
    const std::uint32_t oldPair = o & 3u;
    if (newPair == 0) {
        result |= oldPair;
    } else if (oldPair == 0) {
        result |= newPair;
    } else if ((n & 2u) != 0 && (o & 1u) == 0) {
        result |= 2u;
    } else if ((n & 2u) == 0 && (o & 1u) != 0) {
        result |= 1u;
    } else {
        result |= 4u;
    }
    types = (types & kTypeBits) | (result << 28);
}

// The cache keeps a pointer to this very object, so the front must stay at its address for as long
// as the cache is used.
SampleCacheFront::SampleCacheFront() : cache_(boost::make_shared<CSampleCache>(*this)) {}

// Keeps plain pointers, so history and thread must outlive their use here. A layout built before
// stays as it is until the next Update.
void SampleCacheFront::Attach(EventHistory& history, ThreadTraceData& thread) {
    history_ = &history;
    thread_ = &thread;
}

// Only records the metric; the boundaries still hold the old one's values until Update or
// ChangeMetric runs.
bool SampleCacheFront::SetMetric(std::uint32_t metric) {
    const bool changed = metric != metric_;
    metric_ = metric;
    return changed;
}

bool SampleCacheFront::SetParameters(std::uint32_t metric, std::uint32_t packetCount,
                                     std::uint32_t sampleCount, std::uint32_t resolution) {
    const bool changed =
        metric != metric_ || packetCount != packetCount_ || sampleCount != sampleCount_;
    metric_ = metric;
    packetCount_ = packetCount;
    sampleCount_ = sampleCount;
    resolution_ = resolution;
    return changed;
}

// The remembered bound is a metric value and the cursor belongs to the present layout, so both
// lose their meaning when either changes.
void SampleCacheFront::ResetScanPosition() {
    scanned_ = false;
    scanUpper_ = 0;
    scanCursor_ = 0;
}

std::uint32_t CSampleCache::ThreadPackets() const {
    return front_->thread_ == nullptr ? 0 : front_->thread_->PacketCount();
}

std::uint64_t CSampleCache::MetricValue(const EventPacket& packet) {
    const std::uint32_t metric = front_->metric_;
    if (metric == SampleCacheFront::kPacketIndexMetric) {
        // This is the packet's own number, not its position in the thread's list, which is what
        // the scan cursors count.
        return packet.index;
    }
    if (front_->history_ == nullptr) {
        return 0;
    }
    return front_->history_->Counters().Counter(packet.sample, metric);
}

void CSampleCache::Update() {
    const std::uint64_t a = front_->packetCount_;
    std::uint64_t b = front_->sampleCount_;
    // Taken at 64 bits: a 32-bit product of the resolution can wrap to 0.
    const std::uint64_t c = front_->resolution_;
    statistics_.clear();
    boundaries_.clear();
    layoutTotal_ = 0;
    busy_ = false;
    sharedEdges_ = false;
    if (a != 0 && b != 0 && c != 0) {
        if (front_->metric_ == SampleCacheFront::kPacketIndexMetric) {
            b = a;
        }
        // With 120000 samples and resolution 100, e is 100, so a group has 10 / 1.5 = 6 buckets
        // and a bucket is 100 / 6 = 16 samples wide. That makes 7500 buckets in 1250 groups. The
        // floor of 64 keeps h at 5 or more and l at 12 or more, so no division below is by zero.
        const std::uint64_t e = std::max<std::uint64_t>(b / (c * 12), 64);
        const auto h = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(e)) / 1.5);
        const std::uint64_t l = e / h;
        const std::uint64_t o = (b + l - 1) / l;
        const std::uint64_t groups = (o + h - 1) / h;
        // One extra record stands behind the buckets for the closing boundary and one behind the
        // groups: 7500 + 1250 + 2 = 8752 in the example.
        layoutTotal_ = o + groups + 2;
        groupSize_ = static_cast<std::uint32_t>(h);
        bucketWidth_ = l;
        boundaryCount_ = static_cast<std::uint32_t>(o + 1);
        groupCount_ = static_cast<std::uint32_t>(groups);
        size_ = b;
    }
    front_->ResetScanPosition();
    if (layoutTotal_ == 0) {
        boundaryCount_ = groupCount_ = groupSize_ = 0;
        bucketWidth_ = size_ = 0;
        return;
    }
    // Thrown before the build is marked busy and with both vectors empty, so later queries simply
    // find no layout.
    if (layoutTotal_ > kMostRecords) {
        layoutTotal_ = 0;
        throw std::length_error("vector::reserve");
    }
    busy_ = true;
    scanCursor_ = 0;
    nextBoundary_ = 0;
    currentBucket_ = 0;
    // The number of buckets, and at the same time the index of the boundary that closes them.
    lastBucket_ = boundaryCount_ - 1;
    highestDensity_ = 0;
    lastValue_ = kNoBoundary;
    mark_ = 0;
    if (CProgress* progress = front_->progress_) {
        progress->Message("Updating event cache. Please wait...");
        progress->SetRange(0, static_cast<std::int32_t>(boundaryCount_ - 1));
        // Spaces the reports so that about 200 are made, and at least one bucket apart in small
        // layouts.
        progressStep_ = std::max<std::uint32_t>((boundaryCount_ - 1) / 200, 1);
        nextProgressMark_ = 0;
    }
    statistics_.reserve(static_cast<std::size_t>(layoutTotal_));
    boundaries_.assign(boundaryCount_, 0);
    front_->cancelled_ = false;
}

void CSampleCache::Step() {
    const std::uint32_t q = currentBucket_;
    if (q < boundaryCount_ && nextBoundary_ < size_) {
        if (CProgress* progress = front_->progress_) {
            if (nextProgressMark_ < q) {
                // A cancelled build leaves fewer statistics than boundaries, which is how
                // RangeStatistics and ChangeMetric recognise it and leave it alone.
                if (!progress->SetPosition(static_cast<std::int32_t>(q))) {
                    front_->cancelled_ = true;
                    busy_ = false;
                    return;
                }
                progress->Refresh();
                nextProgressMark_ += progressStep_;
            }
        }
        const std::uint64_t target = nextBoundary_ + bucketWidth_;
        std::uint32_t limit = ThreadPackets();
        const bool byPacket = front_->metric_ == SampleCacheFront::kPacketIndexMetric;
        if (byPacket) {
            const std::uint64_t most =
                std::uint64_t{scanCursor_} + front_->packetCount_ / boundaryCount_ + 1;
            limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(limit, most));
        }
        std::uint64_t upper = kNoBoundary;
        // A counter bucket also stops at the value its closing sample holds. If samples 14 to 16
        // all read 500 and the target is 16, it ends before sample 14, so that packets of equal
        // value stay together in a later bucket. A target past the last sample sets no such limit.
        if (!byPacket && target < front_->sampleCount_ && front_->history_ != nullptr) {
            upper = front_->history_->Counters().Counter(static_cast<std::uint32_t>(target),
                                                         front_->metric_);
        }
        // The cursor is carried from bucket to bucket, so each starts at the packet the last one
        // stopped at and none is taken twice.
        EventStatistics bucket = ScanRange(0, upper, scanCursor_, limit, target, true);
        boundaries_[q] =
            bucket.Empty() ? 0 : MetricValue(front_->thread_->Packets().At(bucket.firstPacket));
        statistics_.push_back(bucket);
        if (q > 0) {
            if (boundaries_[q] == 0) {
                if (scanCursor_ >= ThreadPackets()) {
                    // The thread has no packets left: the remaining buckets become empty ones at
                    // the open end, and the bucket number set here sends the next Step straight to
                    // the finish.
                    std::fill(boundaries_.begin() + q, boundaries_.end(), kNoBoundary);
                    statistics_.resize(lastBucket_);
                    currentBucket_ = boundaryCount_;
                    return;
                }
                // Repeating the predecessor's boundary keeps the list sorted for the binary
                // searches and leads into the merge below.
                boundaries_[q] = boundaries_[q - 1];
            }
            // Buckets that start at the same value cannot be told apart by a search, so the first
            // one takes all their packets. If buckets 5, 6 and 7 all start at 40, bucket 5 holds
            // everything and the level fields of 6 and 7 become 1 and 2, the way back for Carrier.
            if (boundaries_[q] == lastValue_) {
                statistics_[mark_].Merge(statistics_[q], true);
                statistics_[q].Reset();
                statistics_[q].level = q - mark_;
            } else {
                lastValue_ = boundaries_[q];
                mark_ = q;
                const EventStatistics& newest = statistics_.back();
                const double span = static_cast<double>(boundaries_[q] - boundaries_[q - 1]);
                if (span > 0) {
                    const double density =
                        static_cast<double>(newest.endPacket - newest.firstPacket) / span;
                    highestDensity_ = std::max(highestDensity_, density);
                }
            }
        } else {
            lastValue_ = boundaries_[0];
            mark_ = 0;
        }
        currentBucket_ = q + 1;
        nextBoundary_ = target;
        return;
    }
    // The closing boundary gets the open end, and the density reaches the front only now, so a
    // cancelled build does not change it. Busy is cleared after the groups exist, since queries
    // rely on them.
    if (layoutTotal_ != 0) {
        std::fill(boundaries_.begin() + std::min(q, lastBucket_), boundaries_.end(), kNoBoundary);
        statistics_.resize(boundaryCount_);
        front_->highestDensity_ = highestDensity_;
        Finish();
    }
    busy_ = false;
}

// The answers of SetPosition are not looked at here, so this last stage cannot be cancelled.
void CSampleCache::Finish() {
    CProgress* progress = front_->progress_;
    if (progress != nullptr) {
        progress->Message("Processing event cache. Please wait...");
        progress->SetRange(static_cast<std::int32_t>(boundaryCount_),
                           static_cast<std::int32_t>(boundaryCount_ + groupCount_));
        progress->SetPosition(0);
    }
    for (std::uint32_t g = 0; std::uint64_t{g} * groupSize_ < lastBucket_; ++g) {
        if (progress != nullptr && (g & 0xFu) == 0) {
            progress->SetPosition(static_cast<std::int32_t>(boundaryCount_ + g));
            progress->Refresh();
        }
    }
    BuildGroups();
}

void CSampleCache::BuildGroups() {
    // Cuts off earlier groups first, so the method can run again after the buckets changed. The
    // sums follow the level-0 records, which puts group g at boundaryCount_ + g.
    statistics_.resize(boundaryCount_);
    for (std::uint64_t start = 0; start < lastBucket_; start += groupSize_) {
        EventStatistics group;
        const std::uint64_t end = std::min<std::uint64_t>(start + groupSize_, lastBucket_);
        for (std::uint64_t k = start; k < end; ++k) {
            group.Merge(statistics_[k], true);
        }
        statistics_.push_back(group);
    }
    statistics_.emplace_back();
}

void CSampleCache::InitLevel(EventStatistics& statistics, std::uint32_t packet) {
    // The first packet has none before it, so its record keeps start level 0 and no interrupt
    // mode.
    if (packet == 0 || front_->thread_ == nullptr) {
        return;
    }
    const EventPacket& before = front_->thread_->Packets().At(packet - 1);
    statistics.SetStartLevel(before.Level());
    statistics.SetLevelChange(0);
    // Nothing is taken yet: the summary is that of the packet before alone.
    statistics.types = (statistics.types & EventStatistics::kTypeBits) |
                       (InInterruptMode(before) ? EventStatistics::kInterruptMode : 0);
}

EventStatistics CSampleCache::ScanRange(std::uint64_t lower, std::uint64_t upper,
                                        std::uint32_t& cursor, std::uint32_t limitPacket,
                                        std::uint64_t limitPosition, bool count) {
    // The level and the interrupt mode before the first packet taken: a record that takes none
    // is empty, and an empty record is never merged, so only a taken packet reads the one
    // before it.
    EventStatistics statistics;
    const bool byPacket = front_->metric_ == SampleCacheFront::kPacketIndexMetric;
    bool taken = false;
    std::uint32_t p = cursor;
    for (; p < limitPacket; ++p) {
        const EventPacket packet = front_->thread_->Packets().At(p);
        // The packet that breaks the loop is not consumed: the cursor stays on it, and the next
        // bucket begins there.
        if ((byPacket ? packet.index : packet.sample) >= limitPosition) {
            break;
        }
        const std::uint64_t v = MetricValue(packet);
        if (v < lower) {
            continue;
        }
        // Values never fall along the thread, so no later packet can lie below the upper bound
        // either.
        if (v >= upper) {
            break;
        }
        if (!taken) {
            taken = true;
            statistics.firstPacket = p;
            InitLevel(statistics, p);
        }
        // Rewritten for each packet taken, so it ends up as the change to the last one.
        statistics.SetLevelChange(packet.Level() - statistics.StartLevel());
        statistics.endPacket = p + 1;
        if (count) {
            statistics.counts[CountOf(packet)] += 1;
            // Event types must stay below 28, as the bits above hold the interrupt summary.
            statistics.types |= (1u << packet.OSEventType()) | (1u << packet.RecordEventType());
            statistics.MergeInterruptFlags(InterruptBitsOf(packet));
            if (packet.HasField(kPCField)) {
                statistics.lowestPC = std::min(statistics.lowestPC, packet.pc);
                statistics.highestPC = std::max(statistics.highestPC, packet.pc);
            }
        }
    }
    if (!taken) {
        statistics.firstPacket = statistics.endPacket = p;
    }
    cursor = p;
    return statistics;
}

EventStatistics CSampleCache::ScanFrom(std::uint32_t bucket, std::uint64_t lower,
                                       std::uint64_t upper, bool count) {
    SampleCacheFront& front = *front_;
    const EventStatistics& held = statistics_[bucket];
    // Every packet before the last scan's stop lies below that scan's upper bound, so a scan
    // from there on passes over none that this one takes.
    std::uint32_t cursor = held.firstPacket;
    // After a scan of [100, 200), one of [200, 300) in the same bucket starts where the first
    // stopped. A lower start must go back to the bucket's first packet.
    if (front.scanned_ && lower >= front.scanUpper_) {
        cursor = std::max(cursor, front.scanCursor_);
    }
    EventStatistics statistics =
        ScanRange(lower, upper, cursor, held.endPacket, kNoBoundary, count);
    front.scanned_ = true;
    front.scanUpper_ = upper;
    front.scanCursor_ = cursor;
    // A scan that took nothing says nothing of the packets merged after it: the level and
    // interrupt mode it started with belong to a packet outside the range.
    if (statistics.Empty()) {
        statistics.Reset();
    }
    return statistics;
}

std::uint32_t CSampleCache::Carrier(std::uint32_t bucket) const {
    // Equal boundaries are the sign that level holds a distance; in other buckets it holds packed
    // levels and must not be subtracted. Bucket 7 with distance 2 leads to bucket 5.
    if (bucket > 0 && bucket < statistics_.size() &&
        boundaries_[bucket] == boundaries_[bucket - 1]) {
        return bucket - std::min(bucket, statistics_[bucket].level);
    }
    return bucket;
}

EventStatistics CSampleCache::RangeStatistics(std::uint64_t from, std::uint64_t to, bool count) {
    EventStatistics result;
    // Refuses a layout that is absent, still being built or cancelled, as well as an empty or
    // reversed range.
    if (boundaries_.size() < 2 || busy_ || statistics_.size() < boundaryCount_ || to <= from) {
        return result;
    }
    const std::uint32_t last = lastBucket_;
    // The last bucket whose boundary is not above from; the first when every one is.
    const auto after = std::upper_bound(boundaries_.begin(), boundaries_.end(), from);
    std::uint32_t s = after == boundaries_.begin()
                          ? 0
                          : static_cast<std::uint32_t>(after - boundaries_.begin() - 1);
    if (s >= last) {
        return result;
    }
    s = Carrier(s);
    // The first bucket whose boundary is not below to, and the partial end bucket before it.
    const auto endAt = std::lower_bound(boundaries_.begin(), boundaries_.end(), to);
    const auto e = static_cast<std::uint32_t>(endAt - boundaries_.begin());
    bool partialEnd = false;
    std::uint32_t pe = 0;
    if (e > 0 && boundaries_[e - 1] < to) {
        partialEnd = true;
        pe = Carrier(e - 1);
    }
    // Each bucket scanned reads its own packets only: the whole buckets after it start past them.
    std::uint32_t whole = s;
    // The bucket starts below the range, so it must be scanned rather than merged whole. If the
    // range ends in it too, that one scan is the entire answer.
    if (boundaries_[s] < from) {
        result = ScanFrom(s, from, to, count);
        if (partialEnd && pe == s) {
            return result;
        }
        whole = s + 1;
    } else if (sharedEdges_ && s > 0) {
        // Under a metric the buckets were not cut by, the bucket before may end in packets of
        // the value the range starts at.
        result = ScanFrom(Carrier(s - 1), from, to, count);
    }
    const std::uint32_t wholeEnd = partialEnd ? pe : e;
    const std::uint32_t h = groupSize_;
    std::uint32_t k = whole;
    // Pieces are merged in packet order, as Merge requires. With groups of 6 and whole buckets 4
    // to 19, this takes 4 and 5 singly, then groups 1 and 2 for 6 to 17, then 18 and 19 singly.
    while (k < wholeEnd && k % h != 0) {
        result.Merge(statistics_[k++], count);
    }
    while (k + h <= wholeEnd && k / h < groupCount_) {
        result.Merge(statistics_[boundaryCount_ + k / h], count);
        k += h;
    }
    while (k < wholeEnd) {
        result.Merge(statistics_[k++], count);
    }
    // No packet of the end bucket lies below its own boundary, so this scan cuts only at the upper
    // end.
    if (partialEnd && pe >= whole) {
        result.Merge(ScanFrom(pe, boundaries_[pe], to, count), count);
    }
    return result;
}

// The packets stay cut as they were; only the boundary values are replaced. Without a finished
// layout just the metric is recorded.
void CSampleCache::ChangeMetric(std::uint32_t metric) {
    front_->metric_ = metric;
    front_->ResetScanPosition();
    if (boundaries_.empty() || statistics_.size() < boundaryCount_) {
        return;
    }
    sharedEdges_ = true;
    std::uint64_t last = kNoBoundary;
    std::uint32_t mark = 0;
    // Buckets at the open end lie past the thread's last packet and keep that mark.
    for (std::uint32_t k = 0; k < lastBucket_ && boundaries_[k] != kNoBoundary; ++k) {
        EventStatistics& bucket = statistics_[k];
        if (bucket.Empty()) {
            // An empty bucket follows its predecessor again, so the merge below also renews its
            // distance, which may now lead to a different carrier.
            boundaries_[k] = k == 0 ? 0 : boundaries_[k - 1];
        } else {
            boundaries_[k] = MetricValue(front_->thread_->Packets().At(bucket.firstPacket));
        }
        if (k > 0 && boundaries_[k] == last) {
            // Merging goes one way: packets joined here stay in the carrier on later metric
            // changes, until Update builds a new layout.
            statistics_[mark].Merge(bucket, true);
            bucket.Reset();
            bucket.level = k - mark;
        } else {
            last = boundaries_[k];
            mark = k;
        }
    }
    // Merges may have moved packets across group edges, so the old sums no longer match their
    // buckets.
    BuildGroups();
}

} // namespace RealTimeTraceEventHelpers
