/*
 * Filters one host write in three steps and sends at most one command for it: the memory resource
 * must be one that instruction fetch reads, the range must reach outside kseg1, and the command
 * then goes out on the writing thread. Nothing is remembered between writes, so calls need no
 * order.
 */
#include "cores/mips/mips_sim/mips_synci_cache.h"

#include "cores/framework/simulator_target_view.h"
#include "cores/mips/mips_sim/mips_sim_commands.h"

#include <cstdint>
#include <iostream>
#include <stdexcept>

namespace {

// The memories that instruction fetch reads: virtual and physical target memory.
constexpr std::uint32_t virtual_memory_resource = 24;
constexpr std::uint32_t physical_memory_resource = 25;

constexpr std::uint64_t kseg1_start = 0xA0000000u;
constexpr std::uint64_t kseg1_last = 0xBFFFFFFFu;
// ORed onto the bounds, gives the 64-bit window 0xFFFFFFFFA0000000 to 0xFFFFFFFFBFFFFFFF.
constexpr std::uint64_t synci_sign_extension = 0xFFFFFFFF00000000u;

} // namespace

void mips_synci_cache::note_write(const memory::request& written) {
    if (written.type != virtual_memory_resource && written.type != physical_memory_resource) {
        return;
    }
    const bool wide = written.range.kind == TargetAddress::kind_64;
    const std::uint64_t start = wide ? written.range.start : written.range.start & 0xFFFFFFFFu;
    const std::uint64_t length =
        wide ? written.range.end - written.range.start
             : static_cast<std::uint32_t>(written.range.end - written.range.start);
    const std::uint64_t low = wide ? synci_sign_extension | kseg1_start : kseg1_start;
    const std::uint64_t high = wide ? synci_sign_extension | kseg1_last : kseg1_last;
    // The last byte, not the end: a range may run to the top of its space.
    const std::uint64_t last = length == 0 ? start : start + (length - 1);
    // Only a range wholly inside the window is skipped: 8 bytes at 0xBFFFFFFC end at 0xC0000003
    // and are sent. The last test rejects a range that wraps past zero.
    if (start >= low && last <= high && last >= start) {
        return;
    }
    std::uint32_t words[4] = {written.type, static_cast<std::uint32_t>(start),
                              static_cast<std::uint32_t>(length),
                              static_cast<std::uint32_t>(start >> 32)};
    try {
        view_.ioctl(written.thread, mips_sim_command::cache_sync, wide ? 4 : 3, words);
    } catch (const std::runtime_error& e) {
        std::cerr << "Failed to cache sync: " << e.what() << "\n";
    }
}
