#pragma once

// A program file loaded (symbols only) onto the download bench's thread through its
// program-file context, as the lookups of the context's tests start from.

#include "debug/download/program_download.h"
#include "debug/download/progress.h"
#include "debug/tests/support/download_target.h"
#include "debug/threads/program_file_context.h"

#include <cstdint>
#include <string>

namespace xq_test {

struct bench_program {
    // The object-file manager is made here, with the table maker in place now.
    explicit bench_program(const std::string& path);
    // An address of the bench's thread, which has 32-bit addresses.
    static TargetAddress At(std::uint64_t address) {
        return TargetAddress(address, TargetAddress::kind_32);
    }

    download_bench bench;
    ProgramFileContext context;
    DummyProgressNoGUI progress;
    CDownLoadRequest request;
    std::string errorText;
    // The load's result: empty when it worked.
    std::string result;
};

} // namespace xq_test
