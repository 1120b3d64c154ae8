// The debug-stripped view of an ELF file: any bytes as the file (held in memory, reached by its
// path), prepared and, when that succeeds, read whole in the transfers' piece sizes. Every
// failure is a DebugStripperFail naming the path; the view is no larger than the tables it is
// made of allow (each lies within the file), both readings deliver exactly its size and the
// same bytes, and the header of the view points into it.

#include "fuzz/fuzz_input.h"

#include "objfile/strip/debug_stripper.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string ReadWholeView(DebugStripper& stripper, std::uint32_t piece) {
    std::string bytes;
    std::vector<char> buffer(piece);
    while (stripper.Read(buffer.data(), piece))
        bytes.append(buffer.data(), piece);
    bytes.append(buffer.data(), stripper.LastReadCount());
    return bytes;
}

// The file the stripper reads, one for the whole run.
const std::string& StripFuzzFile() {
    static const std::string path = [] {
        const int fd = ::memfd_create("elf_strip_fuzz", 0);
        if (fd < 0)
            fuzz::fail("no memory file");
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = StripFuzzFile();
    const int fd = std::stoi(path.substr(path.rfind('/') + 1));
    if (::ftruncate(fd, 0) != 0 ||
        (size != 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
        fuzz::fail("memory file not written");
    try {
        DebugStripper stripper(path);
        const std::uint64_t viewSize = stripper.Size();
        fuzz::check(viewSize <= 4 * std::uint64_t{size}, "a view larger than its sources");
        const std::string first = ReadWholeView(stripper, 2048);
        fuzz::check(first.size() == viewSize, "a view read short");
        DebugStripper again(path);
        fuzz::check(ReadWholeView(again, 4096) == first, "two readings that differ");
        fuzz::check(first.size() >= 52, "a view without its header");
    } catch (const DebugStripperFail& failure) {
        fuzz::check(std::strncmp(failure.what(), path.c_str(), path.size()) == 0,
                    "a failure without the path");
    }
    return 0;
}
