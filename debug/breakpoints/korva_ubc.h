#pragma once

// Hardware breakpoints of the Korva cores with a user break controller (UBC): a small block of
// break channels that the debugger reads and writes whole as register 8 of the thread. The
// two-channel UBC serves Watch Access breakpoints only; the six-channel UBC has two data
// channels and four address channels and counts passes in the hardware. The channels taken are
// recorded in the target's comparator in-use mask, so that the breakpoints of every thread of
// the target share one block.
//
// Every channel keeps a count byte in bits 16-23 of its second word. A breakpoint that counts
// in hardware loads it with 255 - r (r the hits still to pass, at most 254) and the hardware
// counts each match up from there; a breakpoint that does not count loads 0xFF.

#include "debug/breakpoints/breakpoint.h"

#include <array>
#include <cstdint>

class CBreakpointKorva : public CBreakpoint {
public:
    // The register of the UBC block and the stop cause of a hardware break.
    static constexpr std::uint32_t kUbcRegister = 8;
    static constexpr int kHardwareBreakStop = 11;

    // The bit of the channel this breakpoint holds; 0 when it holds none.
    std::uint32_t channel() const { return channel_; }

protected:
    explicit CBreakpointKorva(CGenericThread& thread) : CBreakpoint(&thread) {}
    // For the destructors of the kinds, which alone can still take their channel out.
    void SuppressOnDestruction();

    std::uint32_t channel_ = 0;
};

// The count byte (in its place, bits 16-23) that makes the hardware pass the request's remaining
// hits: 255 - min(254, max(0, max(0, trigger - 1) - count)).
std::uint32_t ubc_count_field(const CBreakpointRequest& request);
// The matches the hardware counted since the byte was loaded, from its current value.
int ubc_counted_hits(const CBreakpointRequest& request, std::uint32_t countByte);

// Whether the two-channel UBC reports a break of the thread on the channel (0 either, 1 or 2).
bool ubc_qlv1_hit(CGenericThread& thread, std::uint32_t channel);
// Whether the six-channel UBC reports a break of the thread on the channel (0 any, else the
// channel's bit); with channel 0 the selector limits the search (0 all, 1 address channels, 2
// data channels). remaining becomes 255 less the hit channel's count byte.
bool ubc_oskelt_hit(CGenericThread& thread, std::uint32_t channel, int selector,
                    std::uint32_t& remaining);
// Whether the core's break status names data channel n (0 or 1) as the cause of the stop.
bool ubc_oskelt_data_hit_status(CGenericThread& thread, int n);

// A Watch Access breakpoint in a channel of the two-channel UBC.
class CBreakpointUbcQlv1 : public CBreakpointKorva {
public:
    static constexpr std::uint32_t kBlockWords = 4;

    // Configures and activates.
    CBreakpointUbcQlv1(CGenericThread& thread, const CBreakpointRequest& request);
    ~CBreakpointUbcQlv1() override;

    // A request it serves is always suppressed, then activated; the activate argument is not
    // used. Any type but Watch Access is refused (false) and left inactive.
    bool Configure(CGenericThread& thread, const CBreakpointRequest& request,
                   bool activate) override;
    bool WasHit(CGenericThread& thread, int stopCause) override;
    CGenericBreakpoint* Clone(CGenericThread& thread, bool activate, bool independent) override;
    bool InstallOnTarget(CGenericThread& thread) override;
    bool RemoveFromTarget(CGenericThread& thread, bool final) override;

    // Control word, second word and two further words (cleared, never written).
    const std::array<std::uint32_t, 4>& image() const { return image_; }

private:
    std::array<std::uint32_t, 4> image_{};
};

// A code or data breakpoint in a channel of the six-channel UBC.
class CBreakpointUbcOskelt : public CBreakpointKorva {
public:
    static constexpr std::uint32_t kBlockWords = 20;
    // Channel kinds chosen by Configure.
    static constexpr int kNoChannel = 0;
    static constexpr int kAddressChannel = 1;
    static constexpr int kDataChannel = 2;

    // A core with the given numbers of address channels (0 to 4) and data channels (0 to 2).
    // Configures and activates.
    CBreakpointUbcOskelt(CGenericThread& thread, const CBreakpointRequest& request,
                         std::uint32_t addressChannels, std::uint32_t dataChannels);
    ~CBreakpointUbcOskelt() override;

    // As CBreakpointUbcQlv1's: Code goes to an address channel, Watch Access and Watch Data to
    // a data channel; any other type is refused. A sized watch (1, 2, 4 or 8 bytes) must be
    // write-only.
    bool Configure(CGenericThread& thread, const CBreakpointRequest& request,
                   bool activate) override;
    bool WasHit(CGenericThread& thread, int stopCause) override;
    CGenericBreakpoint* Clone(CGenericThread& thread, bool activate, bool independent) override;
    bool InstallOnTarget(CGenericThread& thread) override;
    bool RemoveFromTarget(CGenericThread& thread, bool final) override;
    bool HasHardwareCounter() override;
    int ReadHardwareHits(CGenericThread& thread) override;
    // Loads the held channel's count byte with 255 - (n & 0xFF).
    void SetHardwareCount(CGenericThread& thread, std::uint32_t n);

    int kind() const { return kind_; }
    // Control word, second word, compare value low and high, value mask low and high.
    const std::array<std::uint32_t, 6>& image() const { return image_; }

private:
    std::array<std::uint32_t, 6> image_{};
    int kind_ = kNoChannel;
    std::uint32_t addressChannels_;
    std::uint32_t dataChannels_;
};
