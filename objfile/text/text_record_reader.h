#pragma once

// A program image written as text records (Intel HEX, Motorola S-records), as its readers see
// it: the whole text, the read position in it, the byte chunks decoded so far by address and the
// start address, with the character and hexadecimal reading that both record formats share.

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

class CTextRecordReader {
public:
    // A parse error; its message is one of the texts below.
    class Error : public std::out_of_range {
    public:
        using std::out_of_range::out_of_range;
    };

    static const char* const kBufferOverflow;
    static const char* const kInvalidCharacter;
    static const char* const kInvalidChecksum;
    static const char* const kSpuriousCharacter;
    // A record whose bytes would run past the last 32-bit address.
    static const char* const kAddressOverflow;
    // A record whose byte count cannot hold the fields its type has.
    static const char* const kInvalidByteCount;

    using Chunks = std::map<std::uint32_t, std::vector<std::uint8_t>>;
    static constexpr std::uint32_t kNoStartAddress = 0xFFFFFFFFu;

    explicit CTextRecordReader(std::string text) : text_(std::move(text)) {}
    virtual ~CTextRecordReader() = default;

    // Every byte of the file; empty when it cannot be opened or read.
    static std::string ReadWholeFile(const std::string& path);

    const std::string& Text() const { return text_; }
    std::size_t Position() const { return position_; }
    // One entry per data record start address, in ascending address order.
    const Chunks& GetChunks() const { return chunks_; }
    // All ones until a start record has been read.
    std::uint32_t StartAddress() const { return startAddress_; }
    bool HasStartAddress() const { return startAddress_ != kNoStartAddress; }

    // The character at the read position, which moves past it; "Buffer overflow" at the end.
    char NextCharacter();
    bool NotAtEnd() const { return position_ < text_.size(); }
    // 0-15 for a hexadecimal digit of either case, else "Invalid character".
    static unsigned HexDigit(char c);
    // 2 x bytes hexadecimal digits as a big-endian number (at most 4 bytes).
    std::uint32_t HexValue(unsigned bytes);
    // count bytes of two hexadecimal digits each into bytes, as count HexValue(1) reads would
    // give them (the same errors at the same place); answers the running sum, modulo 256, with
    // the bytes added.
    std::uint8_t HexBytes(std::uint8_t* bytes, std::size_t count, std::uint8_t sum);
    // The sum, modulo 256, of the running sum and the four bytes of the value.
    static std::uint8_t ByteSum(std::uint32_t value, std::uint8_t sum);

    // The bytes become the chunk at the address, replacing one already there; bytes that would
    // lie past 0xFFFFFFFF fail the parse rather than wrap to address 0.
    void StoreChunk(std::uint64_t address, std::vector<std::uint8_t> bytes);
    void SetStartAddress(std::uint32_t address) { startAddress_ = address; }
    void ClearChunks() { chunks_.clear(); }

private:
    std::string text_;
    std::size_t position_ = 0;
    Chunks chunks_;
    std::uint32_t startAddress_ = kNoStartAddress;
};
