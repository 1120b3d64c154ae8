#include "objfile/text/intel_hex_reader.h"

#include <cctype>
#include <cstdint>
#include <vector>

namespace IntelHex {

const char* const kUnrecognizedChunkType = "Unrecognized chunk type.";
const char* const kAddressFieldNotZero = "Address field must be zero";

namespace {

enum IntelHexRecordType : std::uint32_t {
    intel_hex_data = 0x00,
    intel_hex_end_of_file = 0x01,
    intel_hex_segment_address = 0x02,
    intel_hex_linear_address = 0x04,
};

// Reads the checksum byte; with it the record's bytes must sum to 0.
void CheckIntelHexChecksum(CTextRecordReader& reader, std::uint8_t sum) {
    if (CTextRecordReader::ByteSum(reader.HexValue(1), sum) != 0)
        throw CTextRecordReader::Error(CTextRecordReader::kInvalidChecksum);
}

} // namespace

void ReadRecords(CTextRecordReader& reader) {
    std::uint32_t upper = 0;
    // A file of 16-bit addresses only names its start address in the end record's address
    // field; once an extended address record has come, that field means nothing.
    bool extended = false;
    for (;;) {
        const char c = reader.NextCharacter();
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (c != ':')
            throw CTextRecordReader::Error(CTextRecordReader::kSpuriousCharacter);
        const std::uint32_t count = reader.HexValue(1);
        const std::uint32_t address = reader.HexValue(2);
        const std::uint32_t type = reader.HexValue(1);
        std::uint8_t sum = CTextRecordReader::ByteSum(
            type, CTextRecordReader::ByteSum(address, CTextRecordReader::ByteSum(count, 0)));
        switch (type) {
        case intel_hex_data: {
            std::vector<std::uint8_t> bytes(count);
            sum = reader.HexBytes(bytes.data(), bytes.size(), sum);
            CheckIntelHexChecksum(reader, sum);
            reader.StoreChunk(std::uint64_t{upper} + address, std::move(bytes));
            break;
        }
        case intel_hex_end_of_file:
            if (!extended && address != 0)
                reader.SetStartAddress(address);
            return;
        case intel_hex_segment_address:
        case intel_hex_linear_address: {
            // A count other than 2 would leave the checksum inside the value or the value short.
            if (count != 2)
                throw CTextRecordReader::Error(CTextRecordReader::kInvalidByteCount);
            const std::uint32_t value = reader.HexValue(2);
            CheckIntelHexChecksum(reader, CTextRecordReader::ByteSum(value, sum));
            if (address != 0)
                throw CTextRecordReader::Error(kAddressFieldNotZero);
            upper = type == intel_hex_segment_address ? value << 4 : value << 16;
            extended = true;
            break;
        }
        default:
            throw CTextRecordReader::Error(kUnrecognizedChunkType);
        }
    }
}

std::size_t Parse(CTextRecordReader& reader) {
    try {
        ReadRecords(reader);
    } catch (const CTextRecordReader::Error&) {
        reader.ClearChunks();
        return 0;
    }
    return reader.GetChunks().size();
}

} // namespace IntelHex
