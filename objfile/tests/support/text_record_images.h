#pragma once

// Program images for the tests of the text-record readers: a fixture's loadable bytes as objcopy
// extracts them, reproducible random bytes, what srec_cat writes of an image, and an image put
// back together from the chunks a reader decoded.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "objfile/text/text_record_reader.h"

namespace objfile_testing {

// The bytes of `objcopy -O binary` of the ELF file.
std::string ObjcopyBinary(const std::string& objcopy, const std::string& elfPath);

// size bytes that depend only on the seed.
std::string PseudoRandomBytes(std::size_t size, unsigned seed);

// What srec_cat writes of the bytes placed at the address, with the output options (the format
// and its settings, as "-intel", "-address-length=3").
std::string SrecCatText(const std::string& srecCat, const std::string& bytes, std::uint64_t address,
                        const std::vector<std::string>& outputOptions);

// The bytes a test reads: the loadable bytes of the ELF file, or PseudoRandomBytes of the seed
// when the path is empty.
std::string TestImage(const std::string& elfPath, const std::string& objcopy, unsigned seed);

// What a reader makes of a text: the chunks and start address its parse leaves, and the message
// of the first fault its throwing read meets ("no error" when none).
struct TextReading {
    CTextRecordReader::Chunks chunks;
    std::uint32_t start;
    std::string message;
};
using TextReader = std::function<TextReading(const std::string&)>;

// The text srec_cat wrote of the bytes at the address reads as one run of chunks holding them;
// a checksum digit changed on a middle line fails with "Invalid checksum" and leaves no chunks,
// and the text cut inside that line fails with "Buffer overflow".
void ExpectSrecCatImage(const TextReader& read, const std::string& text, const std::string& bytes,
                        std::uint64_t address);

// What srec_cat reads of a text in its input format ("-intel", "-motorola"): whether it takes the
// file, each byte it loads by address and the start address it names, as its S-record output
// with 32-bit addresses prints them.
struct SrecCatReading {
    bool read;
    std::map<std::uint32_t, std::uint8_t> bytes;
    bool hasStart;
    std::uint32_t start;
};
SrecCatReading ReadBySrecCat(const std::string& srecCat, const std::string& text,
                             const std::string& inputFormat);

// The bytes of the chunks by address, as a download in ascending chunk order leaves them.
std::map<std::uint32_t, std::uint8_t> ChunkBytes(const CTextRecordReader::Chunks& chunks);

// The chunks as one run of bytes from the first chunk's address; fails the test when a chunk
// does not start where the one before it ends.
std::string JoinedChunks(const CTextRecordReader::Chunks& chunks);

} // namespace objfile_testing
