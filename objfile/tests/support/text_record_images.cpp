/*
 * Makes program images and encodes or decodes them with external tools, so the record readers can
 * be compared with an independent implementation. Each tool run exchanges its data through files
 * in a scratch directory of its own, and a failed run fails the test, except in ReadBySrecCat,
 * where refusal of the input is a result. The chunk helpers flatten what a reader decoded into a
 * form that compares directly with those images.
 */
#include "objfile/tests/support/text_record_images.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"

namespace objfile_testing {

std::string ObjcopyBinary(const std::string& objcopy, const std::string& elfPath) {
    test_support::scratch_directory scratch;
    const std::string output = scratch.path() + "image.bin";
    const test_support::program_result run =
        test_support::run_program({objcopy, "-O", "binary", elfPath, output});
    EXPECT_TRUE(run.succeeded()) << objcopy << " -O binary " << elfPath;
    return test_support::file_contents(output);
}

std::string PseudoRandomBytes(std::size_t size, unsigned seed) {
    // The standard fixes the output sequence of mt19937, so a seed gives the same bytes with every
    // library; the results of a standard distribution could differ between libraries.
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

std::string SrecCatText(const std::string& srecCat, const std::string& bytes, std::uint64_t address,
                        const std::vector<std::string>& outputOptions) {
    test_support::scratch_directory scratch;
    const std::string input = scratch.path() + "image.bin";
    const std::string output = scratch.path() + "image.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before srec_cat opens it.
    std::ofstream(input, std::ios::binary) << bytes;
    std::ostringstream offset;
    offset << "0x" << std::hex << address;
    std::vector<std::string> arguments = {srecCat,      input, "-binary", "-offset",
                                          offset.str(), "-o",  output};
    // srec_cat applies format options to the file name before them, so these have to follow the
    // output name.
    arguments.insert(arguments.end(), outputOptions.begin(), outputOptions.end());
    const test_support::program_result run = test_support::run_program(arguments);
    EXPECT_TRUE(run.succeeded()) << "srec_cat failed";
    return test_support::file_contents(output);
}

SrecCatReading ReadBySrecCat(const std::string& srecCat, const std::string& text,
                             const std::string& inputFormat) {
    test_support::scratch_directory scratch;
    const std::string input = scratch.path() + "input.txt";
    const std::string output = scratch.path() + "output.srec";
    std::ofstream(input, std::ios::binary) << text;
    // Whatever the input format, the output has 32-bit addresses and neither header nor data-count
    // records, which leaves just S3 and S7 lines to decode below.
    const test_support::program_result run =
        test_support::run_program({srecCat, input, inputFormat, "-o", output, "-motorola",
                                   "-address-length=4", "-disable=header", "-disable=data-count"});
    SrecCatReading reading{run.succeeded(), {}, false, 0};
    if (!reading.read)
        return reading;
    for (const std::string& line :
         test_support::output_lines(test_support::file_contents(output))) {
        // S3 and S7 lines: a byte count, a 32-bit address, the data, a checksum.
        const auto byte = [&](std::size_t index) {
            // Index 0 is the byte count, 1 to 4 the address, and data starts at 5; the 2 skips the
            // "S" and the type digit.
            return static_cast<std::uint8_t>(
                std::stoul(line.substr(2 + 2 * index, 2), nullptr, 16));
        };
        // Twelve characters are the "S", the type digit, two count digits and eight address
        // digits, so the address bytes read next are present.
        if (line.size() < 12 || line[0] != 'S')
            continue;
        const std::uint32_t address = (std::uint32_t{byte(1)} << 24) |
                                      (std::uint32_t{byte(2)} << 16) |
                                      (std::uint32_t{byte(3)} << 8) | byte(4);
        if (line[1] == '3') {
            // The count includes the address and the checksum: a count of 9 runs i from 5 to 8,
            // four data bytes, and leaves out the checksum at index 9.
            for (std::size_t i = 5; i < byte(0); ++i)
                reading.bytes[address + static_cast<std::uint32_t>(i - 5)] = byte(i);
        } else if (line[1] == '7') {
            reading.hasStart = true;
            reading.start = address;
        } else {
            ADD_FAILURE() << "srec_cat wrote " << line;
        }
    }
    return reading;
}

std::map<std::uint32_t, std::uint8_t> ChunkBytes(const CTextRecordReader::Chunks& chunks) {
    std::map<std::uint32_t, std::uint8_t> bytes;
    for (const auto& chunk : chunks)
        for (std::size_t i = 0; i < chunk.second.size(); ++i)
            bytes[chunk.first + static_cast<std::uint32_t>(i)] = chunk.second[i];
    return bytes;
}

std::string JoinedChunks(const CTextRecordReader::Chunks& chunks) {
    std::string bytes;
    if (chunks.empty())
        return bytes;
    std::uint64_t next = chunks.begin()->first;
    for (const auto& chunk : chunks) {
        EXPECT_EQ(chunk.first, next) << "a gap or an overlap before a chunk";
        bytes.append(chunk.second.begin(), chunk.second.end());
        // The sum is made in 64 bits, so a chunk that ends at the top of the 32-bit range gives
        // 0x100000000 and does not wrap to 0.
        next = chunk.first + std::uint64_t{chunk.second.size()};
    }
    return bytes;
}

std::string TestImage(const std::string& elfPath, const std::string& objcopy, unsigned seed) {
    if (elfPath.empty())
        return PseudoRandomBytes(150000, seed);
    return ObjcopyBinary(objcopy, elfPath);
}

void ExpectSrecCatImage(const TextReader& read, const std::string& text, const std::string& bytes,
                        std::uint64_t address) {
    const TextReading whole = read(text);
    EXPECT_EQ(whole.message, "no error");
    // The next line dereferences the first chunk, so an empty result has to end the check here.
    ASSERT_FALSE(whole.chunks.empty());
    EXPECT_EQ(whole.chunks.begin()->first, address);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both images.
    EXPECT_TRUE(JoinedChunks(whole.chunks) == bytes);

    const std::size_t middle = text.find('\n', text.size() / 2);
    ASSERT_NE(middle, std::string::npos);
    std::string damaged = text;
    // The character before the line break is the last checksum digit. The swap yields a different
    // digit that is still valid hex, so the checksum is the fault met and not a bad character.
    char& digit = damaged[middle - 1];
    digit = digit == '0' ? '1' : '0';
    const TextReading bad = read(damaged);
    EXPECT_EQ(bad.message, "Invalid checksum");
    EXPECT_TRUE(bad.chunks.empty());
    // Five characters off the line's end take the two checksum digits and three before them, so
    // the text runs out inside a record.
    const TextReading cut = read(text.substr(0, middle - 5));
    EXPECT_EQ(cut.message, "Buffer overflow");
    EXPECT_TRUE(cut.chunks.empty());
}

} // namespace objfile_testing
