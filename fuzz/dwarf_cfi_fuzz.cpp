// Bytes become a .debug_frame and an .eh_frame section, and every rule question is asked at
// every row address of every FDE the frame map holds, and at addresses the input gives: every
// call must end, rows must stay ascending and every answer must be a rule of the table. The
// first byte chooses the setting (bit 0: the sections are big-endian; bit 1: addresses are 8
// bytes; bits 2-4 the processor family: 5 MIPS, 2 ARM, 3 Korva, 6 x86 or 0); a 4-byte
// little-endian length follows, then that many bytes of .debug_frame, and the rest is .eh_frame.
// The FDEs are walked twice in different orders, so that the 64-table cache evicts and rebuilds.
// The seeds are the frame sections of the call-frame test programs (dwarf_cfi_seeds.py).

#include "fuzz/fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "objfile/support/debug_output.h"
#include "symbols/dwarf/cfi/dwarf2_frames.h"

namespace {

using symbols::CDWARF2Frames;

constexpr int kCfiFuzzFamilies[8] = {5, 5, 2, 3, 6, 0, 5, 2};
// More than the cache holds, few enough for a quick run.
constexpr std::size_t kCfiFuzzFDEs = 160;

void cfi_fuzz_ask(CDWARF2Frames& frames, std::uint64_t address) {
    const symbols::CELFLocation& cfa = frames.CFARule(address);
    fuzz::check(cfa.OperandCount() < (1u << 16), "a CFA rule of no bound");
    bool found = false;
    const std::vector<std::uint32_t> registers = frames.RegistersWithRules(address, found);
    fuzz::check(found || registers.empty(), "registers without a table");
    for (std::uint32_t reg : registers)
        frames.RegisterRule(static_cast<int>(reg), address);
    for (int reg : {0, 16, 29, 30, 31, 63, 64, 65, 131, -1})
        frames.RegisterRule(reg, address);
}

void cfi_fuzz_walk(CDWARF2Frames& frames, bool backwards) {
    const auto& map = frames.Raw().Map();
    const std::size_t count = map.size() < kCfiFuzzFDEs ? map.size() : kCfiFuzzFDEs;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = backwards ? count - 1 - k : k;
        const std::uint64_t low = map[i].low;
        std::vector<std::uint64_t> addresses;
        try {
            const symbols::RuleTable& table = frames.fde_locations(low);
            for (std::size_t r = 0; r < table.rows.size(); ++r) {
                fuzz::check(r == 0 || table.rows[r].address > table.rows[r - 1].address,
                            "rows out of order");
                addresses.push_back(table.rows[r].address);
            }
        } catch (const CDWARF2Frames::nothing_for_item&) {
        }
        addresses.push_back(low);
        addresses.push_back(map[i].high - 1);
        for (std::uint64_t a : addresses)
            cfi_fuzz_ask(frames, a);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    const std::uint8_t flags = input.byte();
    const std::uint32_t frame_size = input.word();
    const std::string rest = input.rest();
    const std::size_t taken = frame_size < rest.size() ? frame_size : rest.size();
    // Copies of exactly their sizes, so that the sanitizer sees a read past either section.
    std::vector<std::uint8_t> debug_frame(rest.begin(),
                                          rest.begin() + static_cast<std::ptrdiff_t>(taken));
    std::vector<std::uint8_t> eh_frame(rest.begin() + static_cast<std::ptrdiff_t>(taken),
                                       rest.end());
    const int family = kCfiFuzzFamilies[(flags >> 2) & 7];
    CDWARF2Frames frames(nullptr, family, 8, (flags & 1) != 0, (flags & 2) != 0,
                         debug_frame.empty() ? nullptr : debug_frame.data(), debug_frame.size(),
                         eh_frame.empty() ? nullptr : eh_frame.data(), eh_frame.size(), nullptr);
    try {
        frames.SetProducer(1);
    } catch (const std::exception&) {
        // A corrupt entry ends the map where it stands; the FDEs before it stay.
    }
    cfi_fuzz_walk(frames, false);
    cfi_fuzz_walk(frames, true);
    // Addresses of the input's own choosing.
    fuzz::byte_reader addresses(data, size);
    for (int i = 0; i < 32 && !addresses.empty(); ++i)
        cfi_fuzz_ask(frames, addresses.word());

    fuzz::null_buffer nothing;
    std::ostream sink(&nothing);
    std::ostream* previous = ObjFileDebug::SetDebugStream(&sink);
    frames.DumpCache(true);
    frames.DumpTimeMap(false);
    ObjFileDebug::SetDebugStream(previous);
    return 0;
}
