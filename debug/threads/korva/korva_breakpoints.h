#pragma once

// The software breakpoints of Korva threads. In core code a breakpoint plants the SWITCH break
// word 0xAFFF0000 plus a 16-bit break code that no other breakpoint of the same breakpoint list
// holds, so a stop can be traced to its breakpoint (other breakpoints on the same memory take
// the word planted there, the one word memory can hold); when every code is taken the word
// carries 0xFFFF and the breakpoint is found by its address alone. Vantle code takes the
// fixed break unit 0x9FFF in every word of the instruction it replaces.

#include "debug/breakpoints/breakpoint_index_map.h"
#include "debug/targets/stpid.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace korva_breakpoints {

constexpr std::uint32_t kBreakWord = 0xAFFF0000;
// The break word when no break code is free; its code 0xFFFF is never reserved.
constexpr std::uint32_t kUnnumberedBreakWord = 0xAFFFFFFF;
// One word of the Vantle break: the break unit in the low half.
constexpr std::uint32_t kVantleBreakWord = 0xFFFF9FFF;
// The pool of break codes Korva threads share in their breakpoint list, and its values 0 to
// kBreakCodeLimit - 1.
constexpr std::int32_t kBreakCodePool = 0;
constexpr std::uint32_t kBreakCodeLimit = 0xFFFF;
// The attribute bit of a decoded load or store.
constexpr std::uint32_t kLoadStoreAttribute = 0x10;

// The pools of a breakpoint list by pool key.
using BreakCodePools = BreakpointIndexMap;

// What decides the break instruction at an address.
struct BreakSite {
    // The core runs Vantle code and the address is in it.
    bool vantle = false;
    // The length the target decoded the instruction there to; 0 when it did not decode.
    std::uint8_t decodedLength = 0;
};

struct BreakInstruction {
    // In target (little-endian) byte order.
    std::vector<std::uint8_t> bytes;
    // The break code the word carries; empty for the Vantle break and the unnumbered word.
    ref_counted_unique_index::Reservation reservation;
};

// The break instruction for the site, reserving the lowest free code of the pool in core code
// (the pool is made on first use).
BreakInstruction GetSoftwareBreakInstruction(const BreakSite& site, BreakCodePools& pools);
// The length of that instruction; no code stays reserved.
std::uint8_t GetSoftwareBreakSize(const BreakSite& site, BreakCodePools& pools);
// Whether the bytes are a break instruction of the site, with any code.
bool IsSoftwareBreakInstruction(const BreakSite& site, BreakCodePools& pools,
                                const std::vector<std::uint8_t>& bytes);
// Whether the decoded instruction is a load or store; false when it did not decode.
bool IsLoadStore(bool decoded, std::uint32_t attributes);

// A breakpoint of the list as the search for the owner of a break instruction sees it.
class BreakpointCandidate {
public:
    virtual ~BreakpointCandidate() = default;
    virtual bool IsInstalled() const = 0;
    virtual TargetAddress Address() const = 0;
    // Whether the breakpoint planted this break instruction at the address for the thread.
    virtual bool OwnsBreakInstruction(const TargetAddress& address,
                                      const BreakInstruction& instruction,
                                      const STPID& thread) const = 0;
};

// Picks the breakpoints that may own the break instruction a thread stopped at: never one filed
// under the asking thread's own key, only installed ones, and then, for a numbered break word,
// the breakpoint's own answer, else the one at the address.
class SoftwareBreakpointFinder {
public:
    SoftwareBreakpointFinder(const TargetAddress& address, BreakInstruction instruction,
                             const STPID& thread)
        : address_(address), instruction_(std::move(instruction)), thread_(thread) {}

    bool operator()(const BreakpointCandidate& breakpoint, const STPID& entryThread) const;

private:
    TargetAddress address_;
    BreakInstruction instruction_;
    STPID thread_;
};

} // namespace korva_breakpoints
