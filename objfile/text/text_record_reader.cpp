#include "objfile/text/text_record_reader.h"

#include <fstream>
#include <iterator>
#include <sstream>

const char* const CTextRecordReader::kBufferOverflow = "Buffer overflow";
const char* const CTextRecordReader::kInvalidCharacter = "Invalid character";
const char* const CTextRecordReader::kInvalidChecksum = "Invalid checksum";
const char* const CTextRecordReader::kSpuriousCharacter = "Spurious character in data stream.";
const char* const CTextRecordReader::kAddressOverflow = "Record beyond the 32-bit address space";
const char* const CTextRecordReader::kInvalidByteCount = "Invalid byte count";

std::string CTextRecordReader::ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::string();
    return text.str();
}

char CTextRecordReader::NextCharacter() {
    if (!NotAtEnd())
        throw Error(kBufferOverflow);
    return text_[position_++];
}

unsigned CTextRecordReader::HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    throw Error(kInvalidCharacter);
}

std::uint32_t CTextRecordReader::HexValue(unsigned bytes) {
    std::uint32_t value = 0;
    for (unsigned digit = 0; digit < 2 * bytes; ++digit)
        value = (value << 4) | HexDigit(NextCharacter());
    return value;
}

std::uint8_t CTextRecordReader::ByteSum(std::uint32_t value, std::uint8_t sum) {
    return static_cast<std::uint8_t>(sum + (value & 0xFF) + ((value >> 8) & 0xFF) +
                                     ((value >> 16) & 0xFF) + (value >> 24));
}

void CTextRecordReader::StoreChunk(std::uint64_t address, std::vector<std::uint8_t> bytes) {
    if (address > 0xFFFFFFFFu || address + bytes.size() > (std::uint64_t{1} << 32))
        throw Error(kAddressOverflow);
    chunks_[static_cast<std::uint32_t>(address)] = std::move(bytes);
}
