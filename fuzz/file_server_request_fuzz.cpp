// File-server requests as a target program could make them: every field of the request and the
// target memory its addresses point at come from the input, and the target's handler serves
// them against a scratch root on the host. Whatever the request, nothing outside the root is
// created, removed or changed, and the handler never ends the process. The seeds are requests
// of the handler's tests (open, write, read, seek, stat, find, mkdir, chmod, escapes).

#include "fuzz/fuzz_input.h"

#include "debug/semihosting/file_server_file_system.h"
#include "debug/semihosting/file_server_finds.h"
#include "debug/tests/support/directory_listing.h"
#include "debug/tests/support/record_file_server.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/target_thread_context.h"
#include "foundation/tests/support/scratch_directory.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kRecord = 0x100;
constexpr std::uint32_t kMemory = 0x1000;
constexpr std::size_t kHeader = 40;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW* at) {
    if (at->level > 0) {
        ::chmod(path, 0700);
        ::remove(path);
    }
    return 0;
}

std::uint32_t Word(const std::uint8_t* data, std::size_t at) {
    return std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 |
           std::uint32_t(data[at + 2]) << 16 | std::uint32_t(data[at + 3]) << 24;
}

struct Harness {
    Harness() {
        outer = scratch.path() + "outer";
        root = outer + "/root";
        ::mkdir(outer.c_str(), 0700);
        ::mkdir(root.c_str(), 0700);
        thread = made.target.GetThread(0);
        auto server = std::make_unique<xq_test::record_file_server>(*thread, &files,
                                                                    TargetAddress(kRecord, 1));
        record = server.get();
        thread->SetFileServer(std::move(server));
        made.comms->strictMemory = true;
        outside = xq_test::DirectoryNames(scratch.path());
    }

    test_support::scratch_directory scratch;
    xq_test::one_core_target made;
    FileServerFileSystem files;
    CGenericThread* thread = nullptr;
    xq_test::record_file_server* record = nullptr;
    std::string outer;
    std::string root;
    std::vector<std::string> outside;
};

Harness& TheHarness() {
    static Harness harness;
    return harness;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) {
        return 0;
    }
    Harness& h = TheHarness();
    FileServerSettings& settings = h.made.target.GetFileServerSettings();
    settings.root = h.root;
    settings.currentDirectory = "/";

    // A file of the root open for the request's descriptor fields to name.
    const int held = h.files.Open(h.root + "/held", 0x20 | 0x2, 0x600, 0);
    const std::uint8_t flags = data[0];
    std::vector<std::uint32_t> words(xq_test::record_file_server::kWordCount, 0);
    words[0] = 1;
    words[1] = (flags & 0x80) != 0 ? Word(data, 4) : 0xFFFF00;
    words[2] = data[1] % 40;
    words[3] = (flags & 0x01) != 0 ? std::uint32_t(held) : Word(data, 8);
    // Addresses mostly into the input's memory, else anywhere.
    words[4] = (flags & 0x02) != 0 ? kMemory + (Word(data, 12) & 0xFFF) : Word(data, 12);
    words[5] = (flags & 0x04) != 0 ? kMemory + (Word(data, 16) & 0xFFF) : Word(data, 16);
    words[6] = Word(data, 20);
    words[7] = Word(data, 24);
    // Counts up to the limit stay small so that a run stays quick; those above it (negative
    // ones among them) are kept.
    std::uint32_t length = Word(data, 28);
    if (length <= 16777216u && length > 0x10000) {
        length &= 0xFFFF;
    }
    words[8] = length;
    words[9] = Word(data, 32);

    h.made.comms->memory.clear();
    for (std::size_t n = kHeader; n < size && n - kHeader < 0x2000; ++n) {
        h.made.comms->memory[kMemory + (n - kHeader)] = data[n];
    }
    h.record->WriteRecord(words);
    int status = 0;
    bool stop = false;
    const bool handled = h.made.target.HandleFileServerRequest(h.thread->id(), status, stop);
    fuzz::check(status >= 0 && status <= 2, "a status outside 0 to 2");
    if (handled && words[2] != 20) {
        const std::vector<std::uint32_t> back = h.record->ReadRecord();
        if (back[0] == 0 && static_cast<int>(back[9]) == -1) {
            fuzz::check(back[10] != 0, "a failed request answers no errno");
        }
    }

    // Nothing outside the root changed.
    fuzz::check(xq_test::DirectoryNames(h.scratch.path()) == h.outside,
                "the scratch directory changed");
    fuzz::check(xq_test::DirectoryNames(h.outer) == std::vector<std::string>({".", "..", "root"}),
                "an entry appeared beside the root");
    fuzz::check(!settings.currentDirectory.empty() && settings.currentDirectory[0] == '/',
                "the current directory left the root");

    h.files.ReleaseThread(0);
    h.files.ReleaseThread(h.thread->description().index);
    ::chmod(h.root.c_str(), 0700);
    ::nftw(h.root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
}
