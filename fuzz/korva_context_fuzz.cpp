// Saved Korva contexts read from target memory that the input gives, with the extension area
// and the floating-point context wherever the input's pointers lead. However the memory reads,
// every register group can be exported, and a write straight after a read leaves every byte of
// memory as it was: only what was read is written, and it is written back unchanged. A write
// after the groups were changed stores only into bytes the target already holds.
//
// Input: a byte of flags (bits 0 and 1 choose the core generation: the first, the second, a
// later one, or a core with the extended layout); the context and floating-point context
// addresses as little-endian words, each taken into the 64 KB from 0x10000 (a floating-point
// address word of 0 stays 0); then the bytes of memory from 0x10000. Bytes not given cannot be
// read.

#include "debug/callstack/korva/tests/korva_test_thread.h"
#include "debug/threads/korva/korva_context_reader.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

constexpr std::uint64_t kBase = 0x10000;

std::uint32_t Word(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

constexpr std::uint32_t kTypes[] = {0x1000, 0x1100, 0x1200, 0x1300};

void ExportEveryGroup(const KorvaContextReader& reader) {
    using Group = KorvaContextReader::Group;
    std::vector<std::uint32_t> words(KorvaContextReader::kCoreWords, 0);
    reader.ExportGroup(Group::kCore, words.data());
    if (words[KorvaContextReader::kPc] != reader.savedPc() ||
        words[KorvaContextReader::kPcx] != 0) {
        std::abort();
    }
    for (Group group : {Group::kControl, Group::kAccumulatorHalves, Group::kPointer, Group::kDspRam,
                        Group::kFx}) {
        std::vector<std::uint32_t> array(KorvaContextReader::kDspRamWords, 0);
        reader.ExportGroup(group, array.data());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) {
        return 0;
    }
    xq_test::korva_target target(kTypes[data[0] & 3]);
    target.thread.extendedLayout = (data[0] & 3) == 3;
    const std::uint64_t context = kBase + Word(data + 1) % 0x10000;
    const std::uint32_t fpWord = Word(data + 5);
    const std::uint64_t fpContext = fpWord == 0 ? 0 : kBase + fpWord % 0x10000;
    target.comms->PutBytes(kBase, std::vector<std::uint8_t>(data + 9, data + size));
    const std::map<std::uint64_t, std::uint8_t> before = target.comms->memory;

    KorvaContextReader reader(target.thread);
    reader.Read(context, fpContext);
    ExportEveryGroup(reader);
    reader.Write(context, fpContext);
    if (target.comms->memory != before) {
        std::abort();
    }

    // Every group changed, then written: nothing lands outside the bytes the target holds.
    using Group = KorvaContextReader::Group;
    std::vector<std::uint32_t> changed(KorvaContextReader::kCoreWords);
    for (std::uint32_t k = 0; k < changed.size(); ++k) {
        changed[k] = 0x5A5A0000u + k;
    }
    for (Group group : {Group::kCore, Group::kControl, Group::kAccumulatorHalves, Group::kPointer,
                        Group::kDspRam, Group::kFx}) {
        reader.ImportGroup(group, changed.data());
    }
    reader.Write(context, fpContext);
    if (target.comms->memory.size() != before.size()) {
        std::abort();
    }
    for (const auto& [address, byte] : target.comms->memory) {
        if (before.count(address) == 0) {
            std::abort();
        }
    }
    return 0;
}
