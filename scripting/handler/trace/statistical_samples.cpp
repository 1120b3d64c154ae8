/*
 * Turns the raw bytes of the sample channel into samples and hands them to a counter in batches. A
 * chunk may end in the middle of a record, so the decoder keeps the bytes it has not consumed and
 * appends each new chunk to them. One pass looks for a record start, decodes until the bytes run
 * short or a pause record comes, counts the batch and then drops the consumed bytes. As bytes and
 * sample slots persist between calls, one decoder must get its chunks in stream order and one at a
 * time.
 */
#include "scripting/handler/trace/statistical_samples.h"

#include <cstring>

namespace Scripting {

namespace {

constexpr std::uint8_t pause_record = 'A';
constexpr std::uint8_t short_record = '=';
constexpr std::uint8_t context_record = 'C';

// Reads fields in the stream's byte order.
class FieldReader {
public:
    // Keeps a bare pointer with no end, so the caller must have made sure that the fields lie
    // within the buffered bytes.
    FieldReader(const std::uint8_t* at, bool bigEndian) : at_(at), bigEndian_(bigEndian) {}

    // Returns the field widened to 64 bits and moves past it. Any size other than 1, 2 or 4 reads
    // eight bytes.
    std::uint64_t Next(std::size_t size) {
        // Each size by itself, so that each is one load.
        switch (size) {
        case 1:
            return *at_++;
        case 2:
            return Take<std::uint16_t>();
        case 4:
            return Take<std::uint32_t>();
        default:
            return Take<std::uint64_t>();
        }
    }

private:
    template <typename Field>
    std::uint64_t Take() {
        Field value;
        // Copied rather than cast, because a field can start at any address, aligned or not.
        std::memcpy(&value, at_, sizeof value);
        at_ += sizeof value;
        constexpr bool bigHost = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
        // Swaps only when stream and host differ: the bytes 12 34 (hex) of a big-endian stream
        // load as 0x3412 on a little-endian host and come out as 0x1234.
        return bigEndian_ == bigHost ? value : Swapped(value);
    }
    static std::uint16_t Swapped(std::uint16_t v) { return __builtin_bswap16(v); }
    static std::uint32_t Swapped(std::uint32_t v) { return __builtin_bswap32(v); }
    static std::uint64_t Swapped(std::uint64_t v) { return __builtin_bswap64(v); }

    const std::uint8_t* at_;
    bool bigEndian_;
};

// Used only to find the first record of a pass; after that the decoding loop accepts all three
// kinds whatever the family.
bool BeginsRecord(std::uint8_t byte, SampleFamily family) {
    return family == SampleFamily::equals ? byte == pause_record || byte == short_record
                                          : byte == context_record;
}

} // namespace

SampleCounter::~SampleCounter() = default;

// Samples are charged in stream order. An unframed sample goes to the call without a frame, so its
// empty frame is not mistaken for a real context.
void SampleCounter::CountSamples(const DecodedSample* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (samples[i].framed) {
            CountContextSample(samples[i].address, samples[i].frame);
        } else {
            CountSample(samples[i].address);
        }
    }
}

// Kinds 0 to 3 give the equals family; anything else, such as -1 or 4, gives context.
SampleFamily SampleFamilyOfProbeKind(std::int32_t probeKind) {
    return probeKind >= 0 && probeKind <= 3 ? SampleFamily::equals : SampleFamily::context;
}

// Returns how many samples this call decoded and counted, which may include records begun in
// earlier chunks.
std::size_t SampleDecoder::Decode(const std::uint8_t* bytes, std::size_t length,
                                  SampleFamily family, bool bigEndian, std::uint32_t addressKind,
                                  SampleCounter& counter) {
    pending_.insert(pending_.end(), bytes, bytes + length);
    if (pending_.size() <= short_record_size) {
        return 0;
    }
    const std::size_t size = pending_.size();
    // Below this limit a short record fits with at least one byte to spare, so the fixed-size
    // steps in the loop cannot run past the buffer.
    const std::size_t limit = size - short_record_size;
    const std::uint8_t* data = pending_.data();
    std::size_t position = 0;
    while (position < limit && !BeginsRecord(data[position], family)) {
        ++position;
    }
    // Slots past `decoded` hold earlier chunks' samples; each one taken is set whole.
    std::size_t decoded = 0;
    // Hands out the next slot, growing the storage from 0 to 256, 768, 1792 and so on. Growing may
    // move the slots, so a returned reference holds only until the next call.
    const auto take = [this, &decoded]() -> DecodedSample& {
        if (decoded == decoded_.size()) {
            decoded_.resize(decoded_.size() * 2 + 256);
        }
        return decoded_[decoded++];
    };
    bool more = true;
    while (more && position < limit) {
        const std::uint8_t* record = data + position;
        switch (record[0]) {
        case pause_record:
            position += short_record_size;
            // Ends the pass although more bytes may follow; they stay pending and are looked at
            // with the next chunk.
            more = false;
            break;
        case short_record: {
            // The PC of these records is big-endian whatever the comms say.
            const std::uint32_t pc =
                static_cast<std::uint32_t>(FieldReader(record + 2, true).Next(4));
            DecodedSample& sample = take();
            sample.address = TargetAddress(pc, addressKind);
            // The slot may still carry the frame of an earlier context sample, hence the reset.
            sample.frame = ReferenceFrame();
            sample.framed = false;
            position += short_record_size;
            break;
        }
        case context_record: {
            const std::size_t recordLength = record[1];
            const auto flags =
                static_cast<std::uint16_t>(FieldReader(record + 2, bigEndian).Next(2));
            // A length that does not cover the head and the flagged fields would not advance or
            // would read the next record as fields: the byte is not a record's start.
            if (recordLength < context_header_size + ContextFieldsSize(flags)) {
                // Moves on by one byte only, since a real record may begin inside the span the
                // false length claimed.
                ++position;
                break;
            }
            // An incomplete record stays pending from its first byte. One byte beyond the record
            // is required too: at position 0 a length of 12 needs 13 buffered bytes.
            if (size <= position + recordLength) {
                more = false;
                break;
            }
            FieldReader fields(record + context_header_size, bigEndian);
            DecodedSample& sample = take();
            sample.framed = true;
            ReferenceFrame& context = sample.frame;
            context = ReferenceFrame();
            context.flags = flags;
            // Fields carry no offsets; each begins where the last one read ended, so the order of
            // these tests is the record's layout. With only the 32-bit PC and tc flags set, the PC
            // takes bytes 0 to 3 after the header and tc takes byte 4.
            if ((flags & pc32_flag) != 0) {
                sample.address = TargetAddress(fields.Next(4), TargetAddress::kind_32);
            } else {
                sample.address = TargetAddress(fields.Next(8), TargetAddress::kind_64);
            }
            if ((flags & asid_flag) != 0) {
                context.asid = static_cast<std::int32_t>(fields.Next(2));
            }
            if ((flags & tc_flag) != 0) {
                context.tc_id = static_cast<std::uint8_t>(fields.Next(1));
            }
            if ((flags & guest8_flag) != 0) {
                context.guest_id = static_cast<std::uint16_t>(fields.Next(1));
            }
            if ((flags & guest16_flag) != 0) {
                context.guest_id = static_cast<std::uint16_t>(fields.Next(2));
            }
            if ((flags & pom_flag) != 0) {
                context.pom = static_cast<std::uint8_t>(fields.Next(1));
            }
            if ((flags & context_flag) != 0) {
                context.context_id = static_cast<std::int32_t>(fields.Next(4));
            }
            position += recordLength;
            break;
        }
        default:
            ++position;
            break;
        }
    }
    // Passes the count and not the vector's size, because the slots behind it are left over from
    // earlier chunks.
    if (decoded != 0) {
        counter.CountSamples(decoded_.data(), decoded);
    }
    // Erased only now, as the record pointers in the loop point into this buffer.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(position));
    return decoded;
}

} // namespace Scripting
