/*
 * Keeps each error before throwing, and the latest stage's values, for tests to check.
 */
#include "symbols/dwarf/tests/support/dwarf_raw_reporter_support.h"

#include "objfile/obj_file_errors.h"

namespace dwarf_testing {

void KeepingRawReporter::Abort(int id, const std::string& text, bool append) {
    // Stored before the throw, so LastError still sees it after the catch.
    errors.push_back(Report{id, text, append});
    throw ObjFile::processing_aborted(nullptr, text);
}

void KeepingRawReporter::StartStage(int id, std::int64_t total, const std::int64_t* step,
                                    const std::int64_t* every) {
    stage = id;
    stage_total = total;
    // A null pointer is kept as -1.
    stage_step = step != nullptr ? *step : -1;
    stage_every = every != nullptr ? *every : -1;
}

} // namespace dwarf_testing
