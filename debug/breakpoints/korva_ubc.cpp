/*
 * Claims, programs, tests and frees breakpoint channels in a register block that is read and
 * written as a whole. Configure encodes a request into image_, InstallOnTarget copies those words
 * into the first free channel, and RemoveFromTarget zeroes the two words that arm it. channel_
 * holds the bit this breakpoint claimed and the target holds the set of taken bits; both change
 * only after the block was written. An old channel must be removed before a new one is claimed.
 * Bits 16 to 23 of a channel's second word count hits, which the six-channel class converts to and
 * from the request's count.
 */
#include "debug/breakpoints/korva_ubc.h"

#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "library/message_catalogue.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t kCountMask = 0xFF0000u;
// The same bits as the mask, used as a value: the byte holds 255 less the hits still to pass, so
// 255 means none.
constexpr std::uint32_t kNoCount = 0xFF0000u;
constexpr std::uint32_t kThisThreadOnly = 0x10000000u;
constexpr std::uint32_t kAddressEnable = 0x80000000u;
// Shares bit 31 with kAddressEnable. The kind of channel decides the meaning: read and write bits
// arm a data channel, the enable bit an address channel.
constexpr std::uint32_t kDataRead = 0x80000000u;
constexpr std::uint32_t kDataWrite = 0x40000000u;

template <std::size_t Words>
using Block = std::array<std::uint32_t, Words>;

template <std::size_t Words>
bool ReadUbcBlock(CGenericThread& thread, Block<Words>& block) {
    std::array<std::uint8_t, Words * 4> bytes{};
    if (!thread.ReadRegisterBlock(CBreakpointKorva::kUbcRegister, bytes.data(), Words * 4)) {
        return false;
    }
    std::memcpy(block.data(), bytes.data(), Words * 4);
    return true;
}

template <std::size_t Words>
bool WriteUbcBlock(CGenericThread& thread, const Block<Words>& block) {
    std::array<std::uint8_t, Words * 4> bytes{};
    std::memcpy(bytes.data(), block.data(), Words * 4);
    return thread.WriteRegisterBlock(CBreakpointKorva::kUbcRegister, bytes.data(), Words * 4);
}

std::uint32_t CountByte(std::uint32_t word) {
    return (word >> 16) & 0xFF;
}

// The hardware thread of the thread on its core; the core itself counts as thread 0.
std::uint32_t HardwareThreadNumber(CGenericThread& thread) {
    const std::uint16_t kind = thread.id().kind;
    // Kind 2 gives 0, kind 3 gives 1 and kind 6 gives 0 again, so the number fits the two lowest
    // bits of a channel's second word.
    return kind >= 2 ? static_cast<std::uint32_t>(kind - 2) & 3 : 0;
}

// The target's record of taken channels; null for a thread of no target.
std::uint32_t* ChannelsInUse(CGenericThread& thread) {
    return thread.target() != nullptr ? &thread.target()->ComparatorsInUse() : nullptr;
}

// The block and the target's record of taken channels, for a claim or a release; false when
// either is not there.
template <std::size_t Words>
bool ReadClaims(CGenericThread& thread, const ThreadConnection& connection, Block<Words>& block,
                std::uint32_t*& inUse) {
    inUse = ChannelsInUse(thread);
    // The null test comes before the register read, and a true result guarantees that inUse can be
    // dereferenced.
    return connection.IsConnected() && inUse != nullptr && ReadUbcBlock(thread, block);
}

// Writes the block back and records the channel as taken (claim) or free.
template <std::size_t Words>
bool WriteClaim(CGenericThread& thread, const Block<Words>& block, std::uint32_t* inUse,
                std::uint32_t bit, bool claim) {
    // The record changes only after a successful write; otherwise it could call a channel free
    // that is still programmed.
    if (!WriteUbcBlock(thread, block)) {
        return false;
    }
    *inUse = claim ? (*inUse | bit) : (*inUse & ~bit);
    return true;
}

std::string NoChannelMessage(msg::Number id, const CBreakpointRequest& request) {
    return FormatMessage2(Messages[id], request.location_expression, Messages[msg::kUbc].str());
}

// The first word of a six-channel UBC channel; the block's size for a bit that names none.
std::size_t OskeltWord(std::uint32_t channel) {
    // Channels 1 and 2 are data channels of six words each; channels 4 to 32 are address channels
    // of two words each. The default result lies outside the block and must not be used as an
    // index.
    switch (channel) {
    case 1:
        return 0;
    case 2:
        return 6;
    case 4:
        return 12;
    case 8:
        return 14;
    case 16:
        return 16;
    case 32:
        return 18;
    default:
        return CBreakpointUbcOskelt::kBlockWords;
    }
}

} // namespace

// Takes the hits still to pass before the stop, trigger - 1 - count held between 0 and 254, and
// subtracts them from 255. Trigger 5 with count 1 leaves three, so the byte is 252 and the field
// 0xFC0000. The byte is never 0, which leaves that value free to mark a hit.
std::uint32_t ubc_count_field(const CBreakpointRequest& request) {
    const std::int64_t t = std::max<std::int64_t>(0, std::int64_t(request.trigger) - 1);
    const std::int64_t r =
        std::min<std::int64_t>(254, std::max<std::int64_t>(0, t - request.count));
    return static_cast<std::uint32_t>(255 - r) << 16;
}

// Works back from the count byte to the hits since loading, which is right only while trigger and
// count are those used for loading. With trigger 5 and count 1 three were loaded; a byte of 254
// leaves one, so two hits were counted.
int ubc_counted_hits(const CBreakpointRequest& request, std::uint32_t countByte) {
    if (countByte == 0) {
        return 0;
    }
    const std::int64_t t = std::max<std::int64_t>(0, std::int64_t(request.trigger) - 1);
    const std::int64_t loaded = std::min<std::int64_t>(254, t - request.count);
    return static_cast<int>(std::max<std::int64_t>(0, loaded - (255 - std::int64_t(countByte))));
}

// Channel 0 asks about either channel. A hit needs an armed channel of this hardware thread with a
// count byte of 0; Configure loads 255, so a freshly programmed channel does not match.
bool ubc_qlv1_hit(CGenericThread& thread, std::uint32_t channel) {
    ThreadConnection connection(thread, false);
    Block<CBreakpointUbcQlv1::kBlockWords> block{};
    if (!connection.IsConnected() || !ReadUbcBlock(thread, block)) {
        return false;
    }
    const std::uint32_t own = HardwareThreadNumber(thread);
    if ((channel == 0 || channel == 1) && (block[0] & 7) != 0 && (block[1] & 3) == own &&
        CountByte(block[1]) == 0) {
        return true;
    }
    if ((channel == 0 || channel == 2) && (block[2] & 7) != 0 && (block[3] & 3) == own) {
        return CountByte(block[3]) == 0;
    }
    return false;
}

// The fixed bits of both registers must match before the channel is looked at: bit 12 of the
// second register is data channel 0, bit 13 is data channel 1. A failed register read counts as no
// hit.
bool ubc_oskelt_data_hit_status(CGenericThread& thread, int n) {
    integer_variant cause;
    integer_variant status;
    if (!thread.ReadRegister(2, cause) || !thread.ReadRegister(16, status)) {
        return false;
    }
    const std::uint64_t first = cause.to_uint64();
    const std::uint64_t second = status.to_uint64();
    if (((first >> 18) & 0xF) != 3 || (first & 0xC00000) == 0) {
        return false;
    }
    if ((second & 0x4000) == 0 || (second & 0x3000) == 0) {
        return false;
    }
    return ((second >> (12 + n)) & 1) != 0;
}

// A nonzero channel is tested alone and selector is ignored. With channel 0, selector 1 searches
// the address channels, 2 the data channels and 0 both, data first. remaining stays 0 when nothing
// was hit.
bool ubc_oskelt_hit(CGenericThread& thread, std::uint32_t channel, int selector,
                    std::uint32_t& remaining) {
    remaining = 0;
    ThreadConnection connection(thread, false);
    Block<CBreakpointUbcOskelt::kBlockWords> block{};
    if (!connection.IsConnected() || !ReadUbcBlock(thread, block)) {
        return false;
    }
    const std::uint32_t own = HardwareThreadNumber(thread);
    const bool anyData = channel == 0 && (selector == 0 || selector == 2);
    const bool anyAddress = channel == 0 && (selector == 0 || selector == 1);
    auto ownBreak = [&](std::uint32_t control, std::uint32_t second) {
        return (second & 3) == own || (control & 0x80000000u) != 0;
    };
    for (std::uint32_t data = 0; data < 2; ++data) {
        const std::uint32_t bit = 1u << data;
        if (channel != bit && !anyData) {
            continue;
        }
        const std::uint32_t control = block[OskeltWord(bit)];
        const std::uint32_t second = block[OskeltWord(bit) + 1];
        // The status registers are an alternative to the channel's own words, so they can report a
        // hit whatever the count byte or thread bits say.
        if (((second & (kDataRead | kDataWrite)) != 0 && ownBreak(control, second) &&
             CountByte(second) == 0) ||
            ubc_oskelt_data_hit_status(thread, static_cast<int>(data))) {
            remaining = 255 - CountByte(second);
            return true;
        }
    }
    // A question about one data channel ends here; the program counter comparison below concerns
    // address channels only.
    if (channel != 0 && channel < 4) {
        return false;
    }
    TargetAddress pc;
    if (!thread.GetProgramCounterAddress(pc)) {
        return false;
    }
    // Address channels compare 32 bits. With channel address 0x1000 and mask 0xC, a program
    // counter of 0x1008 matches because only bit 3 differs, while 0x1010 does not.
    const std::uint32_t at = static_cast<std::uint32_t>(pc.value);
    for (std::uint32_t bit = 4; bit <= 32; bit <<= 1) {
        if (channel != bit && !anyAddress) {
            continue;
        }
        const std::uint32_t control = block[OskeltWord(bit)];
        const std::uint32_t second = block[OskeltWord(bit) + 1];
        // Only the address-mask bits (2-15) of the second word widen the match: its enable,
        // thread and count bits say nothing about which addresses it covers.
        if ((second & kAddressEnable) != 0 && ownBreak(control, second) &&
            CountByte(second) == 0xFF && ((at ^ control) & ~(second & 0xFFFCu)) == 0) {
            remaining = 255 - CountByte(second);
            return true;
        }
    }
    return false;
}

// Has to be called from the derived destructor: once that has finished, virtual calls such as
// RemoveFromTarget no longer reach the derived class.
void CBreakpointKorva::SuppressOnDestruction() {
    try {
        SuppressIfActive();
    } catch (const std::exception&) {
        // A destructor cannot report; the channel may stay programmed.
    }
}

// ---- The two-channel UBC. ----

CBreakpointUbcQlv1::CBreakpointUbcQlv1(CGenericThread& thread, const CBreakpointRequest& request)
    : CBreakpointKorva(thread) {
    Configure(thread, request, true);
}

CBreakpointUbcQlv1::~CBreakpointUbcQlv1() {
    SuppressOnDestruction();
}

// The activate argument has no effect: a request that can be served is always activated. One of
// another type is stored and answered with false, after the old channel was suppressed.
bool CBreakpointUbcQlv1::Configure(CGenericThread& thread, const CBreakpointRequest& request,
                                   bool) {
    image_.fill(0);
    // The channel programmed for the previous request must not stay armed, whatever the new
    // request is.
    const bool suppressed = Suppress(thread);
    ApplyRequest(thread, request);
    const CBreakpointRequest& stored = GetRequestRef();
    if (stored.type != breakpoint_types::kWatchAccess) {
        return false;
    }
    const std::uint32_t access = stored.access_type == 1 ? 4 : stored.access_type == 2 ? 2 : 1;
    // Rounding the address down to eight bytes frees the low three bits for the access. Address
    // 0x1006 with access type 2 becomes 0x1002.
    image_[0] = (static_cast<std::uint32_t>(stored.address.value) & ~7u) | access;
    image_[1] = (static_cast<std::uint32_t>(stored.location_mask_value) & 0x7FF8u) |
                HardwareThreadNumber(thread) | kNoCount;
    // After a failed suppress nothing is activated, because InstallOnTarget starts by resetting
    // channel_ and the claim on the old channel would be lost.
    return suppressed && Activate(thread);
}

bool CBreakpointUbcQlv1::InstallOnTarget(CGenericThread& thread) {
    ThreadConnection connection(thread, false);
    channel_ = 0;
    Block<kBlockWords> block{};
    std::uint32_t* inUse = nullptr;
    if (!ReadClaims(thread, connection, block, inUse)) {
        return false;
    }
    std::uint32_t bit = 0;
    if ((*inUse & 1) == 0) {
        bit = 1;
    } else if ((*inUse & 2) == 0) {
        bit = 2;
    } else {
        SetLastError(NoChannelMessage(msg::kWatchDataResourcesInUse, GetRequestRef()));
        return false;
    }
    const std::size_t word = bit == 1 ? 0 : 2;
    block[word] = Swap32(image_[0]);
    block[word + 1] = Swap32(image_[1]);
    if (!WriteClaim(thread, block, inUse, bit, true)) {
        return false;
    }
    channel_ = bit;
    return true;
}

bool CBreakpointUbcQlv1::RemoveFromTarget(CGenericThread& thread, bool) {
    ThreadConnection connection(thread, false);
    std::uint32_t* inUse = nullptr;
    Block<kBlockWords> block{};
    // With channel_ at 0 nothing is claimed, so removing twice returns false the second time.
    if (!ReadClaims(thread, connection, block, inUse) || channel_ == 0) {
        return false;
    }
    const std::size_t word = channel_ == 1 ? 0 : 2;
    block[word] = 0;
    block[word + 1] = 0;
    if (!WriteClaim(thread, block, inUse, channel_, false)) {
        return false;
    }
    channel_ = 0;
    return true;
}

bool CBreakpointUbcQlv1::WasHit(CGenericThread& thread, int stopCause) {
    // The active test also keeps a breakpoint without a channel from asking with channel 0, which
    // would accept a hit on either channel.
    return stopCause == kHardwareBreakStop && IsActive() && ubc_qlv1_hit(thread, channel_);
}

// Both flags are ignored. The constructor always tries to activate, so the copy of an inactive
// breakpoint is suppressed again afterwards. Nothing here keeps the new object, so the caller must
// take it over.
CGenericBreakpoint* CBreakpointUbcQlv1::Clone(CGenericThread& thread, bool, bool) {
    auto* clone = new CBreakpointUbcQlv1(thread, GetRequestRef());
    if (!IsActive()) {
        clone->Suppress(thread);
    }
    return clone;
}

// ---- The six-channel UBC. ----

CBreakpointUbcOskelt::CBreakpointUbcOskelt(CGenericThread& thread,
                                           const CBreakpointRequest& request,
                                           std::uint32_t addressChannels,
                                           std::uint32_t dataChannels)
    : CBreakpointKorva(thread), addressChannels_(std::min<std::uint32_t>(addressChannels, 4)),
      dataChannels_(std::min<std::uint32_t>(dataChannels, 2)) {
    // The channel limits must be set before this call, since it already picks a channel by them.
    Configure(thread, request, true);
}

CBreakpointUbcOskelt::~CBreakpointUbcOskelt() {
    SuppressOnDestruction();
}

bool CBreakpointUbcOskelt::Configure(CGenericThread& thread, const CBreakpointRequest& request,
                                     bool) {
    SetLastError(std::string());
    image_.fill(0);
    kind_ = kNoChannel;
    ApplyRequest(thread, request);
    const CBreakpointRequest& stored = GetRequestRef();
    const std::uint32_t own = HardwareThreadNumber(thread);
    const std::uint32_t threadOnly = stored.all_threads ? 0 : kThisThreadOnly;
    const std::uint32_t count = CanCountInHardware() ? ubc_count_field(stored) : kNoCount;
    bool served = true;
    if (stored.type == breakpoint_types::kCode) {
        kind_ = kAddressChannel;
        image_[0] = static_cast<std::uint32_t>(stored.address.value) & ~3u;
        image_[1] = (static_cast<std::uint32_t>(stored.location_mask_value) & 0xFFFCu) | own |
                    threadOnly | count | kAddressEnable;
    } else if (stored.type == breakpoint_types::kWatchAccess ||
               stored.type == breakpoint_types::kWatchData) {
        kind_ = kDataChannel;
        const std::uint32_t access = stored.access_type == 1   ? kDataRead
                                     : stored.access_type == 2 ? kDataWrite
                                                               : kDataRead | kDataWrite;
        image_[0] = static_cast<std::uint32_t>(stored.address.value);
        image_[1] = (static_cast<std::uint32_t>(stored.location_mask_value) & 0xFFF8u) | access |
                    own | threadOnly | count;
        std::uint32_t width = 0;
        bool wide = false;
        // Sizes 1, 2, 4 and 8 put the codes 1 to 4 into the bits from 24 up, and width selects the
        // bits of the low data word. Any other size leaves both 0, so the data words below become
        // 0 too.
        switch (stored.access_size) {
        case 1:
            image_[1] |= 0x1000000u;
            width = 0xFF;
            break;
        case 2:
            image_[1] |= 0x2000000u;
            width = 0xFFFF;
            break;
        case 4:
            image_[1] |= 0x3000000u;
            width = 0xFFFFFFFFu;
            break;
        case 8:
            image_[1] |= 0x4000000u;
            width = 0xFFFFFFFFu;
            wide = true;
            break;
        default:
            break;
        }
        // An access size is accepted only with access type 2. The image is still completed, but
        // the request is refused further down, once the old channel has been suppressed.
        if (width != 0 && stored.access_type != 2) {
            SetLastError(
                (MessageFormat(Messages[msg::kAccessSizeWriteOnly]) % stored.access_size).str());
            served = false;
        }
        if (stored.type == breakpoint_types::kWatchData) {
            const std::uint64_t value = stored.data_value;
            const std::uint64_t mask = stored.data_mask_value;
            image_[2] = width & static_cast<std::uint32_t>(value);
            image_[3] = wide ? static_cast<std::uint32_t>(value >> 32) : 0;
            // The mask is stored inverted and cut to the access width: size 2 with value
            // 0x12345678 and mask 0xF0 gives 0x5678 and 0xFF0F.
            image_[4] = width & ~static_cast<std::uint32_t>(mask);
            image_[5] = wide ? ~static_cast<std::uint32_t>(mask >> 32) : 0;
        }
    } else {
        served = false;
    }
    // Suppressing adds the hits the channel counted to the stored count; the request given
    // keeps its own. A refused request suppresses all the same: the channel of the previous
    // request must not stay armed.
    const std::int32_t givenCount = request.count;
    const bool suppressed = Suppress(thread);
    // Must stand between Suppress and Activate, because InstallOnTarget loads the counter from the
    // stored count.
    GetRequestRef().count = givenCount;
    if (!served) {
        // Without a channel kind InstallOnTarget finds no channel, so a later activation cannot
        // program the refused image.
        kind_ = kNoChannel;
        return false;
    }
    return suppressed && Activate(thread);
}

bool CBreakpointUbcOskelt::InstallOnTarget(CGenericThread& thread) {
    ThreadConnection connection(thread, false);
    channel_ = 0;
    Block<kBlockWords> block{};
    std::uint32_t* inUse = nullptr;
    if (!ReadClaims(thread, connection, block, inUse)) {
        return false;
    }
    std::uint32_t bit = 0;
    if (kind_ == kAddressChannel) {
        // The lowest free bit within the limit wins. With bits 1 and 4 taken, a code breakpoint
        // gets 8 and a data watch gets 2, if the limits allow them.
        for (std::uint32_t n = 0; n < addressChannels_ && bit == 0; ++n) {
            if ((*inUse & (4u << n)) == 0) {
                bit = 4u << n;
            }
        }
    } else if (kind_ == kDataChannel) {
        if ((*inUse & 1) == 0 && dataChannels_ >= 1) {
            bit = 1;
        } else if ((*inUse & 2) == 0 && dataChannels_ >= 2) {
            bit = 2;
        }
    }
    if (bit == 0) {
        SetLastError(NoChannelMessage(kind_ == kAddressChannel ? msg::kBreakResourcesInUse
                                                               : msg::kWatchDataResourcesInUse,
                                      GetRequestRef()));
        return false;
    }
    std::uint32_t second = image_[1];
    // The count may have grown since Configure built the image. Trigger 5 with count 0 loads 251;
    // if two hits were added on removal, the next installation loads 253 and does not start over.
    if (CanCountInHardware()) {
        second = (second & ~kCountMask) | ubc_count_field(GetRequestRef());
    }
    const std::size_t word = OskeltWord(bit);
    block[word] = Swap32(image_[0]);
    block[word + 1] = Swap32(second);
    // Only data channels own four further words; behind an address channel these places belong to
    // the next channels.
    if (kind_ == kDataChannel) {
        for (std::size_t n = 2; n < image_.size(); ++n) {
            block[word + n] = Swap32(image_[n]);
        }
    }
    if (!WriteClaim(thread, block, inUse, bit, true)) {
        return false;
    }
    channel_ = bit;
    return true;
}

bool CBreakpointUbcOskelt::RemoveFromTarget(CGenericThread& thread, bool) {
    ThreadConnection connection(thread, false);
    Block<kBlockWords> block{};
    std::uint32_t* inUse = nullptr;
    if (!ReadClaims(thread, connection, block, inUse) || channel_ == 0) {
        return false;
    }
    const std::size_t word = OskeltWord(channel_);
    // The count byte has to be read before the second word is cleared, or the hits since loading
    // are lost.
    if (HasHardwareCounter()) {
        AddHits(ubc_counted_hits(GetRequestRef(), CountByte(block[word + 1])));
    }
    // The data words of a data channel stay: only the control and second words arm it.
    block[word] = 0;
    block[word + 1] = 0;
    if (!WriteClaim(thread, block, inUse, channel_, false)) {
        return false;
    }
    channel_ = 0;
    return true;
}

bool CBreakpointUbcOskelt::WasHit(CGenericThread& thread, int stopCause) {
    if (stopCause != kHardwareBreakStop || !IsActive()) {
        return false;
    }
    std::uint32_t remaining = 0;
    const bool hit = ubc_oskelt_hit(thread, channel_, 0, remaining);
    if (hit && HasHardwareCounter()) {
        // The counter covers the hits passed over, and 1 is added for the one that stopped.
        // Trigger 5 with count 1 loads three; at a byte of 255 four hits are added and the count
        // reaches 5.
        AddHits(ubc_counted_hits(GetRequestRef(), 255 - remaining) + 1);
        // Sets the count byte to 0, which ubc_counted_hits reads as no hits, so a later removal
        // does not add the same ones again.
        SetHardwareCount(thread, 255);
    }
    return hit;
}

// Decides whether counted hits are carried back to the request. Loading the counter depends on
// CanCountInHardware alone.
bool CBreakpointUbcOskelt::HasHardwareCounter() {
    const CBreakpointRequest& request = GetRequestRef();
    return CanCountInHardware() && request.breakpoint_condition >= 2 &&
           request.breakpoint_condition <= 7 && request.trigger != 0;
}

// Leaves the stored count unchanged. A missing connection, channel or block also gives 0, which
// the caller cannot tell from no hits.
int CBreakpointUbcOskelt::ReadHardwareHits(CGenericThread& thread) {
    ThreadConnection connection(thread, false);
    Block<kBlockWords> block{};
    if (!connection.IsConnected() || channel_ == 0 || !ReadUbcBlock(thread, block)) {
        return 0;
    }
    return ubc_counted_hits(GetRequestRef(), CountByte(block[OskeltWord(channel_) + 1]));
}

void CBreakpointUbcOskelt::SetHardwareCount(CGenericThread& thread, std::uint32_t n) {
    if (channel_ == 0) {
        return;
    }
    ThreadConnection connection(thread, false);
    Block<kBlockWords> block{};
    if (!connection.IsConnected() || !ReadUbcBlock(thread, block)) {
        return;
    }
    std::uint32_t& second = block[OskeltWord(channel_) + 1];
    // n is the number of hits still to pass: 3 gives a byte of 252, 255 gives 0. The address mask,
    // thread and enable bits of the word are kept.
    second = (second & ~kCountMask) | ((255 - (n & 0xFF)) << 16);
    WriteUbcBlock(thread, block);
}

// The channel limits are passed on because the request does not hold them. As the constructor
// activates, the copy of an inactive breakpoint needs the extra Suppress.
CGenericBreakpoint* CBreakpointUbcOskelt::Clone(CGenericThread& thread, bool, bool) {
    auto* clone =
        new CBreakpointUbcOskelt(thread, GetRequestRef(), addressChannels_, dataChannels_);
    if (!IsActive()) {
        clone->Suppress(thread);
    }
    return clone;
}
