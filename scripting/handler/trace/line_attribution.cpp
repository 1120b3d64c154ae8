/*
 * Folds sampled addresses into source lines and measures coverage, the distinct addresses hit
 * beside the instructions present. Process builds the three tables from the raw counts, and
 * ReadLineCoverage and LineCoverage read them, so Process has to run first, with coverage on if
 * their address counts are to be filled. Range, scope and function coverage use no table and
 * search the raw counts directly. CountInstructions supplies the instruction figure for all of
 * these records.
 */
#include "scripting/handler/trace/line_attribution.h"

#include "debug/targets/generic_handles.h"
#include "debug/threads/program_file_context.h"
#include "symbols/hi_symbol_table.h"

#include <map>
#include <set>
#include <utility>

namespace Scripting {

InstructionSizer::~InstructionSizer() = default;

std::uint64_t CountInstructions(const TargetAddress& start, const TargetAddress& end,
                                const std::vector<std::uint32_t>& sizes, InstructionSizer& sizer) {
    // A thread of one instruction size may still hold code of another ISA (MIPS16e in a MIPS32
    // program): where the start's own sizes differ, or the start has the ISA bit of compressed
    // code, the range is walked, each instruction decoded.
    std::uint32_t startSmallest = 0;
    std::uint32_t startLargest = 0;
    // Bit 0 tells of compressed code only where instructions are wider than one byte; with a size
    // of 1 an odd address is ordinary.
    const bool isaBit = sizes.size() == 1 && sizes[0] > 1 && (start.value & 1) != 0;
    const bool otherIsa =
        sizes.size() == 1 && (isaBit || (sizer.MinMaxSizesAt(start, startSmallest, startLargest) &&
                                         (startSmallest != sizes[0] || startLargest != sizes[0])));
    if (sizes.size() == 1 && !otherIsa) {
        if (sizes[0] == 0)
            return 0;
        // The subtraction may wrap, and the mask brings a 32-bit span back into range: from
        // 0xfffffff0 to 0 it leaves 0x10, four instructions of 4 bytes.
        std::uint64_t span = end.value - start.value;
        if (start.kind == TargetAddress::kind_32)
            span &= 0xffffffffu;
        return span / sizes[0];
    }
    std::uint64_t count = 0;
    TargetAddress at = start;
    while (at < end) {
        std::uint32_t smallest = 0;
        std::uint32_t largest = 0;
        std::uint32_t size = 0;
        // A size range settles the matter only when both ends agree; otherwise the instruction is
        // disassembled. With the ISA bit set the range is not asked for at all. An instruction
        // that starts before the end counts even if it reaches past it: two 4-byte instructions
        // from 0x100 to an end of 0x106 give 2.
        if (!isaBit && sizer.MinMaxSizesAt(at, smallest, largest) && smallest == largest)
            size = smallest;
        else if (!sizer.DisassembledSize(at, size))
            return count;
        if (size == 0)
            return count;
        ++count;
        const TargetAddress next(at.value + size, at.kind, at.space, at.flag);
        if (!(at < next))
            return count;
        at = next;
    }
    return count;
}

// Frames are ordered by FrameIdLess, not as plain numbers, so a lookup in lineAddressCounts has to
// use this same comparison.
bool FrameLineLess::operator()(
    const std::tuple<std::int32_t, handles::FileHandle, std::uint32_t>& a,
    const std::tuple<std::int32_t, handles::FileHandle, std::uint32_t>& b) const {
    if (std::get<0>(a) != std::get<0>(b))
        return FrameIdLess()(std::get<0>(a), std::get<0>(b));
    if (std::get<1>(a) != std::get<1>(b))
        return std::get<1>(a) < std::get<1>(b);
    return std::get<2>(a) < std::get<2>(b);
}

namespace {

// The source line at the address, through the context; false when there is none.
bool SourceAt(ProgramFileContext& context, const TargetAddress& address,
              handles::HiSourceHandle& source) {
    symbols::CHiSymbolTable* table = context.HiSymbolTable();
    if (table == nullptr)
        return false;
    TargetAddress lookedUp;
    const CGenericSourceHandle found = context.SourceHandleAtAddress(address, lookedUp, 0);
    // A line found outside the high-level table counts as none, and the caller's handle is then
    // left unchanged.
    if (!found.InHighLevelTable() || table->IsABadHandle(found.high))
        return false;
    source = found.high;
    return true;
}

// Decides the order of lineSamples. Frames compare as signed numbers here, unlike in
// FrameLineLess, so frame -1 comes before frame 0 at the same address.
struct LineAddressLess {
    bool operator()(const std::pair<std::uint64_t, std::int32_t>& a,
                    const std::pair<std::uint64_t, std::int32_t>& b) const {
        if (a.first != b.first)
            return a.first < b.first;
        return a.second < b.second;
    }
};

} // namespace

void LineTables::Process(const AddressCounts& counts, ProgramFileContext& context, bool coverage) {
    // Clearing comes before the early return, so a context without symbols or a program file
    // leaves empty tables, not the results of the previous run.
    lineSamples.clear();
    lineAddressCounts.clear();
    fileLineCounts.clear();
    symbols::CHiSymbolTable* table = context.HiSymbolTable();
    if (table == nullptr || !context.HasProgramFile())
        return;
    std::map<std::pair<std::uint64_t, std::int32_t>, LineSample, LineAddressLess> lines;
    std::set<std::pair<TargetAddress, std::int32_t>> seenInFrame;
    std::set<TargetAddress> seen;
    for (const auto& [frame, addresses] : counts) {
        for (const auto& [address, n] : addresses) {
            handles::HiSourceHandle source;
            if (!SourceAt(context, address, source))
                continue;
            TargetAddress line = table->LineStartAddr(source);
            // A line with several instances is gathered under the first one listed. If its
            // instances start at 0x100 and 0x200 in that order, samples in either add to the entry
            // at 0x100. An empty list keeps the line's own start.
            if (table->IsOneOfMany(source)) {
                std::vector<handles::HiSourceHandle> instances;
                table->ObjectInstances(source, instances);
                if (!instances.empty())
                    line = table->LineStartAddr(instances.front());
            }
            if (coverage) {
                const handles::FileHandle file = table->FileIndex(source);
                const auto number = static_cast<std::uint32_t>(table->LineNo(source));
                // The two sets count separately: an address sampled in frames 1 and 2 adds 1 to
                // the line's entry in both frames, but only 1 to its entry in fileLineCounts.
                if (seenInFrame.insert({address, frame}).second) {
                    std::int32_t& c = lineAddressCounts[FrameLine(frame, file, number)];
                    c = SaturatingAdd(c, 1);
                }
                if (seen.insert(address).second) {
                    std::int32_t& c = fileLineCounts[FileLine(file, number)];
                    c = SaturatingAdd(c, 1);
                }
            }
            // The key holds only the address value and the frame; the full address is stored when
            // the entry is new, and later samples just raise the count.
            auto [it, added] = lines.try_emplace({line.value, frame});
            if (added) {
                it->second.address = line;
                it->second.frame = frame;
            }
            it->second.count = SaturatingAdd(it->second.count, n);
        }
    }
    lineSamples.reserve(lines.size());
    for (const auto& entry : lines)
        lineSamples.push_back(entry.second);
}

namespace {

constexpr int kLineFunctionScope = 4;

// Adds to the set without clearing it, so that a caller can join several ranges. An address
// sampled in several frames, or lying in two overlapping ranges, is therefore counted once.
void GatherSampled(const AddressCounts& counts, const TargetAddress& start,
                   const TargetAddress& end, std::int32_t frame, std::set<TargetAddress>& hit) {
    for (const auto& [id, addresses] : counts) {
        if (frame != -1 && id != frame)
            continue;
        for (auto it = addresses.lower_bound(start); it != addresses.end() && it->first < end; ++it)
            if (it->second != 0)
                hit.insert(it->first);
    }
}

// Where the line of the source is placed: the first address of each of its instances.
std::vector<TargetAddress> PlacesOf(symbols::CHiSymbolTable& table,
                                    const handles::HiSourceHandle& source) {
    std::vector<handles::HiSourceHandle> instances;
    table.ObjectInstances(source, instances);
    std::vector<TargetAddress> places;
    for (const auto& instance : instances)
        places.push_back(table.LineStartAddr(instance));
    return places;
}

} // namespace

// With 4-byte instructions, samples at 0x100 and 0x108 in the range 0x100 to 0x110 give 2
// addresses of 4 instructions.
CoverageRecord LineTables::RangeCoverage(const AddressCounts& counts, const TargetAddress& start,
                                         const TargetAddress& end,
                                         const std::vector<std::uint32_t>& sizes,
                                         InstructionSizer& sizer, std::int32_t frame) {
    CoverageRecord record;
    record.address = start.value;
    record.frame = frame;
    record.instructions = CountInstructions(start, end, sizes, sizer);
    std::set<TargetAddress> hit;
    GatherSampled(counts, start, end, frame, hit);
    record.addresses = static_cast<std::int32_t>(hit.size());
    return record;
}

CoverageRecord LineTables::LineCoverage(ProgramFileContext& context, const TargetAddress& address,
                                        std::int32_t frame, const std::vector<std::uint32_t>& sizes,
                                        InstructionSizer& sizer) const {
    CoverageRecord record;
    record.address = address.value;
    record.frame = frame;
    handles::HiSourceHandle source;
    if (sizes.empty() || !SourceAt(context, address, source))
        return record;
    // The pointer can be followed because SourceAt succeeds only when there is a symbol table.
    symbols::CHiSymbolTable& table = *context.HiSymbolTable();
    const handles::FileHandle file = table.FileIndex(source);
    const auto number = static_cast<std::uint32_t>(table.LineNo(source));
    if (frame == -1) {
        // A line missing from the table reads as 0, which is also the result after a Process
        // without coverage.
        auto it = fileLineCounts.find(FileLine(file, number));
        record.addresses = it == fileLineCounts.end() ? 0 : it->second;
    } else {
        auto it = lineAddressCounts.find(FrameLine(frame, file, number));
        record.addresses = it == lineAddressCounts.end() ? 0 : it->second;
    }
    std::vector<handles::HiSourceHandle> instances;
    table.ObjectInstances(source, instances);
    // The address counts are kept by file and line and so cover all instances; the instructions
    // have to be summed the same way. Instances of 3 and 5 instructions give 8.
    for (const auto& instance : instances)
        record.instructions += CountInstructions(table.LineStartAddr(instance),
                                                 table.LineEndAddr(instance), sizes, sizer);
    return record;
}

CoverageRecord LineTables::ScopeCoverage(const AddressCounts& counts, ProgramFileContext& context,
                                         const TargetAddress& location,
                                         const std::vector<std::uint32_t>& sizes,
                                         InstructionSizer& sizer, std::int32_t frame) {
    CoverageRecord record;
    record.address = location.value;
    record.frame = frame;
    symbols::CHiSymbolTable* table = context.HiSymbolTable();
    TargetAddress lookedUp;
    CGenericScopeHandle scope = context.ScopeAtAddress(location, lookedUp);
    if (table == nullptr || !scope.InHighLevelTable() || table->IsABadHandle(scope.high))
        return record;
    // A location inside a nested block is widened to its function. The result is checked again
    // below, since the new handle may be unusable too.
    if (table->Kind(scope.high) != kLineFunctionScope)
        scope = generic_handles::FunctionScopeOf(scope);
    if (!scope.InHighLevelTable() || table->IsABadHandle(scope.high))
        return record;
    // One set serves all the ranges, so a function split into several pieces gets a single count
    // of distinct addresses.
    std::set<TargetAddress> hit;
    for (const zel::address_range& range : table->AddressRanges(scope.high)) {
        const TargetAddress start(range.start, location.kind, location.space);
        const TargetAddress end(range.end, location.kind, location.space);
        record.instructions += CountInstructions(start, end, sizes, sizer);
        GatherSampled(counts, start, end, frame, hit);
    }
    record.addresses = static_cast<std::int32_t>(hit.size());
    return record;
}

// Works through a list ordered by frame, start and end, taking the first entry until none is left.
// An entry may remove later ones that its places already cover. The list points into hitFunctions,
// which must stay unchanged meanwhile.
std::vector<CoverageRecord>
LineTables::ReadFunctionCoverage(const FunctionRangeTable& hitFunctions,
                                 const AddressCounts& counts, ProgramFileContext& context,
                                 std::size_t frames, const std::vector<std::uint32_t>& sizes,
                                 InstructionSizer& sizer) {
    std::vector<CoverageRecord> records;
    symbols::CHiSymbolTable* table = context.HiSymbolTable();
    if (table == nullptr)
        return records;
    using WorkKey = std::tuple<std::uint32_t, TargetAddress, TargetAddress>;
    struct WorkLess {
        bool operator()(const WorkKey& a, const WorkKey& b) const {
            if (std::get<0>(a) != std::get<0>(b))
                return std::get<0>(a) < std::get<0>(b);
            if (std::get<1>(a) < std::get<1>(b))
                return true;
            if (std::get<1>(b) < std::get<1>(a))
                return false;
            return std::get<2>(a) < std::get<2>(b);
        }
    };
    std::map<WorkKey, const FunctionRange*, WorkLess> work;
    for (const auto& entry : hitFunctions.Entries())
        work.emplace(WorkKey(static_cast<std::uint32_t>(entry.second.frame), entry.second.start,
                             entry.second.end),
                     &entry.second);
    std::set<TargetAddress> placesSeen;
    while (!work.empty()) {
        const auto first = work.begin();
        const FunctionRange& e = *first->second;
        handles::HiSourceHandle source;
        if (SourceAt(context, e.start, source)) {
            const std::vector<TargetAddress> places = PlacesOf(*table, source);
            if (places.empty())
                records.push_back(RangeCoverage(counts, e.start, e.end, sizes, sizer, e.frame));
            for (const TargetAddress& place : places) {
                records.push_back(ScopeCoverage(counts, context, place, sizes, sizer, e.frame));
                // The record over all frames is written only when a place first turns up: a place
                // hit in frames 1 and 2 gets records for frame 1, for -1 and then for frame 2.
                if (frames > 1 && placesSeen.insert(place).second)
                    records.push_back(ScopeCoverage(counts, context, place, sizes, sizer, -1));
                if (place == e.start)
                    continue;
                // Another hit function of this frame that starts at the place would report the
                // same places again. If a line is placed at 0x100 and 0x200 and both were hit, the
                // entry at 0x100 reports both and drops the one at 0x200. Erasing from a map
                // leaves the iterator to the current entry valid.
                for (auto it = std::next(first); it != work.end();)
                    it = it->second->frame == e.frame && it->second->start == place ? work.erase(it)
                                                                                    : std::next(it);
            }
        }
        work.erase(first);
    }
    return records;
}

std::vector<CoverageRecord> LineTables::ReadLineCoverage(ProgramFileContext& context,
                                                         std::size_t frames,
                                                         const std::vector<std::uint32_t>& sizes,
                                                         InstructionSizer& sizer) const {
    std::vector<CoverageRecord> records;
    for (const LineSample& s : lineSamples)
        records.push_back(LineCoverage(context, s.address, s.frame, sizes, sizer));
    // A line sampled in two frames has two samples, so it gets two equal records here, after the
    // two for its single frames.
    if (frames > 1)
        for (const LineSample& s : lineSamples)
            records.push_back(LineCoverage(context, s.address, -1, sizes, sizer));
    return records;
}

} // namespace Scripting
