#pragma once

// The PC-sample records a probe streams on its sample channel, and the decoder that turns the
// channel's bytes into samples. Older probes send 11-byte '=' records (and 'A' records that mark
// a pause in the stream); newer ones send variable-length 'C' records whose flags say which
// context fields follow the PC. The decoder keeps a record cut off by the end of a chunk until the
// next chunk completes it.

#include "foundation/numbers/target_address.h"
#include "scripting/handler/trace/sample_attribution.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Scripting {

// What a decoded sample is counted by. Called with the collector's shared lock held.
class SampleCounter {
public:
    virtual ~SampleCounter();
    // A sample of an '=' record: no context.
    virtual void CountSample(const TargetAddress& address) = 0;
    // A sample of a 'C' record.
    virtual void CountContextSample(const TargetAddress& address, const ReferenceFrame& frame) = 0;
    // The samples of one chunk in stream order, each as CountSample or CountContextSample would
    // count it (which this does, one by one).
    virtual void CountSamples(const DecodedSample* samples, std::size_t count);
};

// The record family a probe sends: older probe kinds the '=' family, the others 'C' records.
enum class SampleFamily { equals, context };
SampleFamily SampleFamilyOfProbeKind(std::int32_t probeKind);

class SampleDecoder {
public:
    // The flag bits of a 'C' record.
    static constexpr std::uint16_t pc32_flag = 0x1;
    static constexpr std::uint16_t asid_flag = 0x4;
    static constexpr std::uint16_t tc_flag = 0x8;
    static constexpr std::uint16_t guest8_flag = 0x10;
    static constexpr std::uint16_t guest16_flag = 0x40;
    static constexpr std::uint16_t pom_flag = 0x80;
    static constexpr std::uint16_t context_flag = 0x800;
    static constexpr std::size_t short_record_size = 11;
    static constexpr std::size_t context_header_size = 4;

    // The bytes the flagged fields of a 'C' record take after its 4-byte head.
    static std::size_t ContextFieldsSize(std::uint16_t flags) {
        std::size_t size = (flags & pc32_flag) != 0 ? 4 : 8;
        size += (flags & asid_flag) != 0 ? 2 : 0;
        size += (flags & tc_flag) != 0 ? 1 : 0;
        size += (flags & guest8_flag) != 0 ? 1 : 0;
        size += (flags & guest16_flag) != 0 ? 2 : 0;
        size += (flags & pom_flag) != 0 ? 1 : 0;
        size += (flags & context_flag) != 0 ? 4 : 0;
        return size;
    }

    // Appends the bytes and decodes what is whole: the chunk's samples go to the counter at once,
    // in stream order. bigEndian
    // says the multi-byte fields of 'C' records come byte-swapped; addressKind is the address
    // size kind of '=' samples. Answers the number of samples counted.
    std::size_t Decode(const std::uint8_t* bytes, std::size_t length, SampleFamily family,
                       bool bigEndian, std::uint32_t addressKind, SampleCounter& counter);

    // The bytes kept for the next chunk.
    const std::vector<std::uint8_t>& Pending() const { return pending_; }

private:
    std::vector<std::uint8_t> pending_;
    // The samples of the chunk being decoded.
    std::vector<DecodedSample> decoded_;
};

} // namespace Scripting
