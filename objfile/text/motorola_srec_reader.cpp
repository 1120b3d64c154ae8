/*
 * Decodes Motorola S-records into the reader's chunks and start address. The digit after the "S"
 * selects a table row giving the address width and the kind of record, and the checksum is
 * verified before the record takes effect. Parse wraps the throwing read: a fault drops the chunks
 * gathered so far, while header text already read stays in the caller's string.
 */
#include "objfile/text/motorola_srec_reader.h"

#include <cctype>
#include <cstdint>
#include <vector>

namespace MotorolaSREC {

const char* const kInvalidSRecord = "Invalid S Record";

namespace {

enum class SRecordKind { header, data, count, start };

struct SRecordType {
    char digit;
    unsigned addressBytes;
    SRecordKind kind;
};

// Digit 4 has no row and is refused like any unknown digit.
constexpr SRecordType kSRecordTypes[] = {
    {'0', 2, SRecordKind::header}, {'1', 2, SRecordKind::data},  {'2', 3, SRecordKind::data},
    {'3', 4, SRecordKind::data},   {'5', 2, SRecordKind::count}, {'6', 3, SRecordKind::count},
    {'7', 4, SRecordKind::start},  {'8', 3, SRecordKind::start}, {'9', 2, SRecordKind::start},
};

const SRecordType& SRecordTypeOf(char digit) {
    for (const SRecordType& type : kSRecordTypes)
        if (type.digit == digit)
            return type;
    throw CTextRecordReader::Error(kInvalidSRecord);
}

} // namespace

void ReadRecords(CTextRecordReader& reader, std::string& header) {
    while (reader.NotAtEnd()) {
        const char c = reader.NextCharacter();
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (c != 'S')
            throw CTextRecordReader::Error(CTextRecordReader::kSpuriousCharacter);
        const SRecordType& type = SRecordTypeOf(reader.NextCharacter());
        const std::uint32_t count = reader.HexValue(1);
        // The count covers the address and the checksum at least; less would leave a negative
        // data length.
        if (count < type.addressBytes + 1)
            throw CTextRecordReader::Error(CTextRecordReader::kInvalidByteCount);
        const std::uint32_t address = reader.HexValue(type.addressBytes);
        std::uint8_t sum =
            CTextRecordReader::ByteSum(address, CTextRecordReader::ByteSum(count, 0));
        // An S1 record with a count of 0x13 holds 19 - 2 - 1 = 16 data bytes.
        std::vector<std::uint8_t> bytes(count - type.addressBytes - 1);
        sum = reader.HexBytes(bytes.data(), bytes.size(), sum);
        // The checksum is the complement of the sum's low byte. The cast is needed because ~
        // widens to int: a sum of 0x1C would give 0xFFFFFFE3, not 0xE3.
        if (reader.HexValue(1) != static_cast<std::uint8_t>(~sum))
            throw CTextRecordReader::Error(CTextRecordReader::kInvalidChecksum);
        switch (type.kind) {
        case SRecordKind::header:
            header.assign(bytes.begin(), bytes.end());
            break;
        case SRecordKind::data:
            reader.StoreChunk(address, std::move(bytes));
            break;
        case SRecordKind::count:
            break;
        case SRecordKind::start:
            // Reading goes on after a start record, and a text without one is accepted too.
            reader.SetStartAddress(address);
            break;
        }
    }
}

std::size_t Parse(CTextRecordReader& reader, std::string& header) {
    try {
        ReadRecords(reader, header);
    } catch (const CTextRecordReader::Error&) {
        reader.ClearChunks();
        return 0;
    }
    return reader.GetChunks().size();
}

} // namespace MotorolaSREC
