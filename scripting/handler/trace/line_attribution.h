#pragma once

// Per-address sample counts folded into source lines, and coverage: how many distinct addresses
// of a line or range received samples beside how many instructions it has.

#include "objfile/handles.h"
#include "scripting/handler/trace/sample_attribution.h"

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

class ProgramFileContext;

namespace Scripting {

// What the sampled thread tells of its instructions.
class InstructionSizer {
public:
    virtual ~InstructionSizer();
    // The smallest and largest instruction size at the address; false when it cannot tell.
    virtual bool MinMaxSizesAt(const TargetAddress& address, std::uint32_t& smallest,
                               std::uint32_t& largest) = 0;
    // The size of the instruction disassembled at the address; false when that fails.
    virtual bool DisassembledSize(const TargetAddress& address, std::uint32_t& size) = 0;
};

// The instructions in [start, end): with one instruction size, which the thread does not
// contradict at the start, the span divided by it (none for a size of 0); otherwise stepped one
// instruction at a time, stopping where the thread cannot size an instruction, where a step would
// not advance (a size of 0) and after the instruction whose end wraps past the top of the address
// space.
std::uint64_t CountInstructions(const TargetAddress& start, const TargetAddress& end,
                                const std::vector<std::uint32_t>& sizes, InstructionSizer& sizer);

struct LineSample {
    TargetAddress address;
    std::int32_t frame = -1;
    std::int32_t count = 0;
};

struct CoverageRecord {
    std::uint64_t address = 0;
    std::int32_t frame = -1;
    std::int32_t addresses = 0;
    std::uint64_t instructions = 0;
    bool operator==(const CoverageRecord& o) const {
        return address == o.address && frame == o.frame && addresses == o.addresses &&
               instructions == o.instructions;
    }
};

struct FrameLineLess {
    bool operator()(const std::tuple<std::int32_t, handles::FileHandle, std::uint32_t>& a,
                    const std::tuple<std::int32_t, handles::FileHandle, std::uint32_t>& b) const;
};

class LineTables {
public:
    using FrameLine = std::tuple<std::int32_t, handles::FileHandle, std::uint32_t>;
    using FileLine = std::pair<handles::FileHandle, std::uint32_t>;

    // By line address, then frame.
    std::vector<LineSample> lineSamples;
    // Distinct sampled addresses of a line in one frame, and over all frames.
    std::map<FrameLine, std::int32_t, FrameLineLess> lineAddressCounts;
    std::map<FileLine, std::int32_t> fileLineCounts;

    // Rebuilds the tables from the counts; the context is held locked by the caller. The
    // distinct-address tables are filled only with coverage on.
    void Process(const AddressCounts& counts, ProgramFileContext& context, bool coverage);

    // Frame -1 stands for every frame together.
    static CoverageRecord RangeCoverage(const AddressCounts& counts, const TargetAddress& start,
                                        const TargetAddress& end,
                                        const std::vector<std::uint32_t>& sizes,
                                        InstructionSizer& sizer, std::int32_t frame);
    CoverageRecord LineCoverage(ProgramFileContext& context, const TargetAddress& address,
                                std::int32_t frame, const std::vector<std::uint32_t>& sizes,
                                InstructionSizer& sizer) const;
    // The instructions and distinct sampled addresses of the address ranges of the function
    // scope at the location (of the scope there when it is a function's).
    static CoverageRecord ScopeCoverage(const AddressCounts& counts, ProgramFileContext& context,
                                        const TargetAddress& location,
                                        const std::vector<std::uint32_t>& sizes,
                                        InstructionSizer& sizer, std::int32_t frame);
    // A record per place each hit function's first line is placed at (its symbol range when
    // the line has no places; nothing without a line), each place once per frame, with several
    // frames once more over all of them.
    static std::vector<CoverageRecord>
    ReadFunctionCoverage(const FunctionRangeTable& hitFunctions, const AddressCounts& counts,
                         ProgramFileContext& context, std::size_t frames,
                         const std::vector<std::uint32_t>& sizes, InstructionSizer& sizer);
    // A record per line sample, then with several frames one more per line sample over all.
    std::vector<CoverageRecord> ReadLineCoverage(ProgramFileContext& context, std::size_t frames,
                                                 const std::vector<std::uint32_t>& sizes,
                                                 InstructionSizer& sizer) const;
};

} // namespace Scripting
