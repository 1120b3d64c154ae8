#pragma once

// A reporter for the tests and fuzz programs of the raw DWARF readers: it keeps every error,
// warning, progress stage and overlay note, and ends the processing on an error as the object
// file's reporter does (with ObjFile::processing_aborted). Whether optional warnings are wanted
// is the test's choice.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "objfile/raw_reporter.h"

namespace dwarf_testing {

class KeepingRawReporter : public CRawReporter {
public:
    struct Report {
        int id;
        std::string detail;
        bool append;
    };
    std::vector<Report> errors;
    std::vector<std::pair<int, std::string>> warnings;
    bool warnings_enabled = false;
    int overlay_notes = 0;
    // The last stage started: its message, total, step and every-n values.
    int stage = 0;
    std::int64_t stage_total = -1;
    std::int64_t stage_step = -1;
    std::int64_t stage_every = -1;
    int advanced = 0;

    [[noreturn]] void Abort(int id, const std::string& text, bool append) override;
    void ResetStatus() override {}
    void Warning(int id, const std::string& text, const void*) override {
        warnings.emplace_back(id, text);
    }
    int OperatingMode() override { return 0; }
    void StartStage(int id, std::int64_t total, const std::int64_t* step,
                    const std::int64_t* every) override;
    void Advance(int count) override { advanced += count; }
    void NoteOverlayBranches() override { ++overlay_notes; }
    void SetStatus(int) override {}
    bool IsFatal() override { return !errors.empty(); }
    std::string FormatAddress(std::uint64_t) override { return std::string(); }
    bool IsInOverlayArea(std::uint64_t) override { return false; }
    bool WarningsEnabled() override { return warnings_enabled; }

    // The number of the last error; 0 when there was none.
    int LastError() const { return errors.empty() ? 0 : errors.back().id; }
};

} // namespace dwarf_testing
