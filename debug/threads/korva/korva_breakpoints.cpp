/*
 * Builds, sizes and recognises the break instructions planted as software breakpoints, and matches
 * a stop to the breakpoint behind it. GetSoftwareBreakInstruction is the one place that decides
 * the bytes; the size query calls it, and the recognition of core breaks relies on that size. Core
 * breaks draw their number from a pool shared through the caller's BreakCodePools, which even a
 * size query creates if it does not exist yet.
 */
#include "debug/threads/korva/korva_breakpoints.h"

namespace korva_breakpoints {

namespace {

constexpr std::uint8_t kWordLength = 4;
constexpr std::uint8_t kTwoWordLength = 8;

void AppendWord(std::vector<std::uint8_t>& bytes, std::uint32_t word) {
    for (int k = 0; k < 4; ++k) {
        bytes.push_back(std::uint8_t(word >> (8 * k)));
    }
}

std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
           std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
}

// One break word per 4 bytes: length 4 gives FF 9F FF FF, and length 8 gives that twice.
std::vector<std::uint8_t> VantleBreak(std::uint8_t length) {
    std::vector<std::uint8_t> bytes;
    for (std::uint8_t at = 0; at < length; at += kWordLength) {
        AppendWord(bytes, kVantleBreakWord);
    }
    return bytes;
}

} // namespace

BreakInstruction GetSoftwareBreakInstruction(const BreakSite& site, BreakCodePools& pools) {
    BreakInstruction instruction;
    if (site.vantle) {
        // Only a decoded length of 8 takes two words; any other value, including 0 for an
        // undecoded instruction, takes one.
        instruction.bytes =
            VantleBreak(site.decodedLength == kTwoWordLength ? kTwoWordLength : kWordLength);
        return instruction;
    }
    std::shared_ptr<ref_counted_unique_index>& pool = pools[kBreakCodePool];
    if (!pool) {
        pool = std::make_shared<ref_counted_unique_index>(0, kBreakCodeLimit);
    }
    try {
        instruction.reservation = pool->Acquire();
        // Example: code 5 gives 0xAFFF0005. The highest code, 0xFFFE, gives 0xAFFFFFFE, one below
        // the unnumbered word.
        AppendWord(instruction.bytes, kBreakWord + *instruction.reservation);
    } catch (const ref_counted_unique_index::Error&) {
        AppendWord(instruction.bytes, kUnnumberedBreakWord);
    }
    return instruction;
}

std::uint8_t GetSoftwareBreakSize(const BreakSite& site, BreakCodePools& pools) {
    return std::uint8_t(GetSoftwareBreakInstruction(site, pools).bytes.size());
}

bool IsSoftwareBreakInstruction(const BreakSite& site, BreakCodePools& pools,
                                const std::vector<std::uint8_t>& bytes) {
    if (site.vantle) {
        // Accepts both lengths whatever the site's decoded length says.
        return (bytes.size() == kWordLength || bytes.size() == kTwoWordLength) &&
               bytes == VantleBreak(std::uint8_t(bytes.size()));
    }
    // The size check also ensures that WordAt finds its four bytes.
    if (bytes.size() != GetSoftwareBreakSize(site, pools)) {
        return false;
    }
    const std::uint32_t word = WordAt(bytes, 0);
    return word >= kBreakWord && word <= kUnnumberedBreakWord;
}

bool IsLoadStore(bool decoded, std::uint32_t attributes) {
    return decoded && (attributes & kLoadStoreAttribute) != 0;
}

bool SoftwareBreakpointFinder::operator()(const BreakpointCandidate& breakpoint,
                                          const STPID& entryThread) const {
    // A breakpoint filed under the asking thread is passed over, as is one that is not installed.
    if (entryThread == thread_ || !breakpoint.IsInstalled()) {
        return false;
    }
    // Without a reservation, as with the Vantle break and the unnumbered word, the instruction
    // does not tell breakpoints apart, so the address decides.
    if (instruction_.reservation) {
        return breakpoint.OwnsBreakInstruction(address_, instruction_, thread_);
    }
    return breakpoint.Address() == address_;
}

} // namespace korva_breakpoints
