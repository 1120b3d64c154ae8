// The loaded-object list of a Linux target's dynamic loader, as the OS stub may send it: the
// parse and the update of a thread's shared libraries over it, with a thread of the model target
// whose search paths hold files that are no libraries, so that every load and unload path runs.
//
// Input: a byte whose low bit picks 64-bit addresses, the valid byte count the stub claims
// (4 bytes, little-endian), then the list's bytes (the thread's buffer of 8192, zero-filled).
// Each input runs against a thread that knows nothing and then against the libraries that its
// first update left it with.

#include "debug/download/progress.h"
#include "debug/targets/target_breakpoints.h"
#include "debug/tests/support/download_target.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/shared_libraries.h"
#include "foundation/tests/support/scratch_directory.h"
#include "fuzz/fuzz_input.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

class counting_sink : public TargetNotifier::OutputSink {
public:
    void Output(const STPID&, std::uint32_t, const std::string& text) override {
        if (text.empty() || text.back() != '\n') {
            std::abort();
        }
        ++texts;
    }
    std::size_t texts = 0;
};

// One model target for every input: making it costs far more than a run.
struct fuzz_bench {
    fuzz_bench() {
        for (const char* name : {"liba.so", "libb.so.6", "main"}) {
            std::ofstream(files.path() + name) << "not an ELF file";
        }
        bench.shared.searchPaths = {files.path()};
        bench.target.SetNotifier(&notifier);
        notifier.SetOutputSink(&sink);
    }
    test_support::scratch_directory files;
    xq_test::download_bench bench;
    TargetNotifier notifier;
    counting_sink sink;
};

// Every library parsed has its name in the valid bytes of the list.
void CheckParsed(const SharedLibrarySet& parsed, const std::vector<std::uint8_t>& buffer,
                 std::uint32_t valid) {
    const std::string text(buffer.begin(),
                           buffer.begin() + std::min<std::size_t>(valid, buffer.size()));
    for (const SharedLibrary& library : parsed) {
        if (text.find(library.name + '\0', 4) == std::string::npos) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz_bench* shared = new fuzz_bench();
    fuzz::byte_reader in(data, size);
    const std::uint32_t kind = (in.byte() & 1) != 0 ? 2 : 1;
    const std::uint32_t valid = in.word();
    const std::string rest = in.rest();
    std::vector<std::uint8_t> buffer(kLoadedObjectListSize, 0);
    std::copy_n(rest.begin(), std::min<std::size_t>(rest.size(), buffer.size()), buffer.begin());

    CGenericThread& thread = shared->bench.thread;
    thread.SetSharedLibraryState(SharedLibraryState());
    const SharedLibrarySet parsed =
        ParseLoadedObjectList(thread.GetSharedLibraryState(), buffer, valid, kind);
    CheckParsed(parsed, buffer, valid);
    for (int round = 0; round < 2; ++round) {
        UpdateSharedLibraries(thread.SharedLibraries(), thread, buffer, valid);
        CheckParsed(thread.GetSharedLibraryState().Loaded(), buffer, valid);
    }
    return 0;
}
