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
    // Read in place when the size is known (a regular file); otherwise through a string
    // stream, which takes whatever the stream gives.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size >= 0 && in.seekg(0, std::ios::beg)) {
        std::string text(static_cast<std::size_t>(size), '\0');
        in.read(&text[0], size);
        if (in.gcount() != size || in.bad())
            return std::string();
        // A file that grew since its size was taken keeps its tail.
        if (in.peek() != std::char_traits<char>::eof()) {
            std::ostringstream rest;
            rest << in.rdbuf();
            text += rest.str();
        }
        return in.bad() ? std::string() : text;
    }
    in.clear();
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

namespace {

// The value of each character as a hexadecimal digit, 0xFF for one that is none.
struct TextRecordDigitTable {
    constexpr TextRecordDigitTable() : values() {
        for (unsigned c = 0; c < 256; ++c)
            values[c] = 0xFF;
        for (unsigned c = '0'; c <= '9'; ++c)
            values[c] = static_cast<std::uint8_t>(c - '0');
        for (unsigned c = 'A'; c <= 'F'; ++c)
            values[c] = static_cast<std::uint8_t>(c - 'A' + 10);
        for (unsigned c = 'a'; c <= 'f'; ++c)
            values[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    }
    std::uint8_t values[256];
};

constexpr TextRecordDigitTable text_record_digits;

} // namespace

unsigned CTextRecordReader::HexDigit(char c) {
    const std::uint8_t value = text_record_digits.values[static_cast<unsigned char>(c)];
    if (value == 0xFF)
        throw Error(kInvalidCharacter);
    return value;
}

std::uint32_t CTextRecordReader::HexValue(unsigned bytes) {
    std::uint32_t value = 0;
    const std::size_t digits = 2 * std::size_t{bytes};
    if (text_.size() - position_ >= digits) {
        // All digits are there: only a character that is no digit can fail.
        const char* at = text_.data() + position_;
        unsigned invalid = 0;
        for (std::size_t digit = 0; digit < digits; ++digit) {
            const std::uint8_t v = text_record_digits.values[static_cast<unsigned char>(at[digit])];
            invalid |= v;
            value = (value << 4) | (v & 0xF);
        }
        if (invalid & 0xF0) {
            // Consumed up to and with the first bad character, as the digit by digit read does.
            for (std::size_t digit = 0; digit < digits; ++digit)
                HexDigit(NextCharacter());
        }
        position_ += digits;
        return value;
    }
    for (std::size_t digit = 0; digit < digits; ++digit)
        value = (value << 4) | HexDigit(NextCharacter());
    return value;
}

std::uint8_t CTextRecordReader::HexBytes(std::uint8_t* bytes, std::size_t count, std::uint8_t sum) {
    if ((text_.size() - position_) / 2 < count) {
        for (std::size_t k = 0; k < count; ++k) {
            bytes[k] = static_cast<std::uint8_t>(HexValue(1));
            sum = static_cast<std::uint8_t>(sum + bytes[k]);
        }
        return sum;
    }
    const char* at = text_.data() + position_;
    unsigned invalid = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t high = text_record_digits.values[static_cast<unsigned char>(at[2 * k])];
        const std::uint8_t low =
            text_record_digits.values[static_cast<unsigned char>(at[2 * k + 1])];
        invalid |= high | low;
        bytes[k] = static_cast<std::uint8_t>((high << 4) | (low & 0xF));
        sum = static_cast<std::uint8_t>(sum + bytes[k]);
    }
    if (invalid & 0xF0) {
        // Consumed up to and with the first bad character, as the digit by digit read does.
        for (std::size_t digit = 0; digit < 2 * count; ++digit)
            HexDigit(NextCharacter());
    }
    position_ += 2 * count;
    return sum;
}

std::uint8_t CTextRecordReader::ByteSum(std::uint32_t value, std::uint8_t sum) {
    return static_cast<std::uint8_t>(sum + (value & 0xFF) + ((value >> 8) & 0xFF) +
                                     ((value >> 16) & 0xFF) + (value >> 24));
}

void CTextRecordReader::StoreChunk(std::uint64_t address, std::vector<std::uint8_t> bytes) {
    if (address > 0xFFFFFFFFu || address + bytes.size() > (std::uint64_t{1} << 32))
        throw Error(kAddressOverflow);
    const auto at = static_cast<std::uint32_t>(address);
    // Files list their records in ascending address order as a rule: those go at the end.
    if (chunks_.empty() || chunks_.rbegin()->first < at)
        chunks_.emplace_hint(chunks_.end(), at, std::move(bytes));
    else
        chunks_[at] = std::move(bytes);
}
