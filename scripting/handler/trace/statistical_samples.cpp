#include "scripting/handler/trace/statistical_samples.h"

namespace Scripting {

namespace {

constexpr std::uint8_t pause_record = 'A';
constexpr std::uint8_t short_record = '=';
constexpr std::uint8_t context_record = 'C';

// Reads fields in the stream's byte order.
class FieldReader {
public:
    FieldReader(const std::uint8_t* at, bool bigEndian) : at_(at), bigEndian_(bigEndian) {}

    std::uint64_t Next(std::size_t size) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::uint64_t byte = at_[bigEndian_ ? i : size - 1 - i];
            value = value << 8 | byte;
        }
        at_ += size;
        return value;
    }

private:
    const std::uint8_t* at_;
    bool bigEndian_;
};

bool BeginsRecord(std::uint8_t byte, SampleFamily family) {
    return family == SampleFamily::equals ? byte == pause_record || byte == short_record
                                          : byte == context_record;
}

} // namespace

SampleCounter::~SampleCounter() = default;

SampleFamily SampleFamilyOfProbeKind(std::int32_t probeKind) {
    return probeKind >= 0 && probeKind <= 3 ? SampleFamily::equals : SampleFamily::context;
}

std::size_t SampleDecoder::ContextFieldsSize(std::uint16_t flags) {
    std::size_t size = (flags & pc32_flag) != 0 ? 4 : 8;
    size += (flags & asid_flag) != 0 ? 2 : 0;
    size += (flags & tc_flag) != 0 ? 1 : 0;
    size += (flags & guest8_flag) != 0 ? 1 : 0;
    size += (flags & guest16_flag) != 0 ? 2 : 0;
    size += (flags & pom_flag) != 0 ? 1 : 0;
    size += (flags & context_flag) != 0 ? 4 : 0;
    return size;
}

std::size_t SampleDecoder::Decode(const std::uint8_t* bytes, std::size_t length,
                                  SampleFamily family, bool bigEndian, std::uint32_t addressKind,
                                  SampleCounter& counter) {
    pending_.insert(pending_.end(), bytes, bytes + length);
    if (pending_.size() <= short_record_size) {
        return 0;
    }
    const std::size_t size = pending_.size();
    const std::size_t limit = size - short_record_size;
    const std::uint8_t* data = pending_.data();
    std::size_t position = 0;
    while (position < limit && !BeginsRecord(data[position], family)) {
        ++position;
    }
    std::size_t counted = 0;
    bool more = true;
    while (more && position < limit) {
        const std::uint8_t* record = data + position;
        switch (record[0]) {
        case pause_record:
            position += short_record_size;
            more = false;
            break;
        case short_record: {
            // The PC of these records is big-endian whatever the comms say.
            const std::uint32_t pc =
                static_cast<std::uint32_t>(FieldReader(record + 2, true).Next(4));
            counter.CountSample(TargetAddress(pc, addressKind));
            position += short_record_size;
            ++counted;
            break;
        }
        case context_record: {
            const std::size_t recordLength = record[1];
            const auto flags =
                static_cast<std::uint16_t>(FieldReader(record + 2, bigEndian).Next(2));
            // A length that does not cover the head and the flagged fields would not advance or
            // would read the next record as fields: the byte is not a record's start.
            if (recordLength < context_header_size + ContextFieldsSize(flags)) {
                ++position;
                break;
            }
            if (size <= position + recordLength) {
                more = false;
                break;
            }
            FieldReader fields(record + context_header_size, bigEndian);
            ReferenceFrame context;
            context.flags = flags;
            TargetAddress address;
            if ((flags & pc32_flag) != 0) {
                address = TargetAddress(fields.Next(4), TargetAddress::kind_32);
            } else {
                address = TargetAddress(fields.Next(8), TargetAddress::kind_64);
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
            counter.CountContextSample(address, context);
            position += recordLength;
            ++counted;
            break;
        }
        default:
            ++position;
            break;
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(position));
    return counted;
}

} // namespace Scripting
