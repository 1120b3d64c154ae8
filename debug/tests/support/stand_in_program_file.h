#pragma once

// A thread's program information for the tests: functions as address ranges and source lines by
// address, with a count of the step-cache resets the run requests make.

#include "debug/threads/program_file_context.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace xq_test {

class stand_in_program_file : public ProgramFileContext {
public:
    struct Function {
        TargetAddress start;
        // The first address after the function.
        TargetAddress end;
    };

    ProgramFileContainer* programFile() override { return nullptr; }
    bool UsesOverlays() override { return false; }
    void ClearSyncAddresses() override {}
    void ShareFrom(ProgramFileContext&, std::uint32_t) override {}

    // The first function whose range holds the address.
    bool FindFunctionRange(const TargetAddress& address, TargetAddress& start,
                           TargetAddress& end) override;
    // The line stored for the address; none: no line information.
    SourceRecord SourceAtAddress(const TargetAddress& address, int mode) override;
    void ResetStepCaches() override { ++stepCacheResets; }

    // Line line of file number file; positions of one file share their handle.
    SourcePosition Line(std::uint64_t file, std::uint32_t line) const;
    void AddFunction(std::uint64_t start, std::uint64_t end);
    void AddLine(std::uint64_t address, std::uint64_t file, std::uint32_t line);

    std::vector<Function> functions;
    std::map<std::uint64_t, SourcePosition> lines;
    int stepCacheResets = 0;
};

} // namespace xq_test
