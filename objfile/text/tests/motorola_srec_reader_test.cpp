// The S-record reader on records written here, one fault at a time, and on what srec_cat writes
// of the fixtures' loadable bytes and of random data with 16, 24 and 32-bit addresses.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "elf_fixtures.h"
#include "foundation/tests/support/thrown_message.h"
#include "objfile/tests/support/elf_fixture_path.h"
#include "objfile/tests/support/text_record_images.h"
#include "objfile/text/motorola_srec_reader.h"

namespace {

using Chunks = CTextRecordReader::Chunks;

// One record of the type digit with its address in addressBytes bytes, with the checksum
// that matches it plus delta; count overrides the byte count.
std::string SRecord(char type, unsigned addressBytes, std::uint32_t address,
                    const std::vector<std::uint8_t>& data, int delta = 0, int count = -1) {
    const unsigned n = count < 0 ? static_cast<unsigned>(addressBytes + data.size() + 1)
                                 : static_cast<unsigned>(count);
    char field[16];
    std::snprintf(field, sizeof field, "S%c%02X", type, n);
    std::string text = field;
    unsigned sum = n;
    for (unsigned i = addressBytes; i-- > 0;) {
        const unsigned byte = (address >> (8 * i)) & 0xFF;
        std::snprintf(field, sizeof field, "%02X", byte);
        text += field;
        sum += byte;
    }
    for (std::uint8_t byte : data) {
        std::snprintf(field, sizeof field, "%02X", byte);
        text += field;
        sum += byte;
    }
    std::snprintf(field, sizeof field, "%02X", (~sum + static_cast<unsigned>(delta)) & 0xFF);
    return text + field + "\n";
}

struct SrecCase {
    const char* name;
    std::string text;
    const char* error; // null when the file reads
    Chunks chunks;
    std::uint32_t start;
    std::string header;
};

constexpr std::uint32_t kNoStart = CTextRecordReader::kNoStartAddress;

// Also the header of the last S0 record, when the text reads.
objfile_testing::TextReading ReadSrec(const std::string& text, std::string& header) {
    CTextRecordReader thrown(text);
    CTextRecordReader parsed(text);
    const std::size_t count = MotorolaSREC::Parse(parsed, header);
    EXPECT_EQ(count, parsed.GetChunks().size());
    std::string ignored;
    return {parsed.GetChunks(), parsed.StartAddress(),
            test_support::message_of<CTextRecordReader::Error>(
                [&] { MotorolaSREC::ReadRecords(thrown, ignored); })};
}

TEST(MotorolaSRECReader, RecordsAndFaults) {
    const std::vector<SrecCase> cases = {
        {"S1 of the worked checksum",
         "S1051000AABB85\n",
         nullptr,
         {{0x1000, {0xAA, 0xBB}}},
         kNoStart,
         ""},
        {"lower-case digits", "S1051000aabb85\n", nullptr, {{0x1000, {0xAA, 0xBB}}}, kNoStart, ""},
        {"header, data of each width, count and start",
         SRecord('0', 2, 0, {'h', 'd', 'r'}) + SRecord('1', 2, 0x1234, {1}) +
             SRecord('2', 3, 0x123456, {2}) + SRecord('3', 4, 0x89ABCDEFu, {3}) +
             SRecord('5', 2, 3, {}) + SRecord('7', 4, 0x80001000u, {}),
         nullptr,
         {{0x1234, {1}}, {0x123456, {2}}, {0x89ABCDEFu, {3}}},
         0x80001000u,
         "hdr"},
        {"S8 and S9 starts, the later wins",
         SRecord('8', 3, 0x123456, {}) + SRecord('1', 2, 0, {1}) + SRecord('9', 2, 0x0400, {}),
         nullptr,
         {{0, {1}}},
         0x0400,
         ""},
        {"the last header wins",
         SRecord('0', 2, 0, {'a'}) + SRecord('0', 2, 0, {'b', 'c'}) + SRecord('1', 2, 0, {1}),
         nullptr,
         {{0, {1}}},
         kNoStart,
         "bc"},
        {"same address twice, the later wins",
         SRecord('1', 2, 0x10, {1, 2}) + SRecord('1', 2, 0x10, {3}),
         nullptr,
         {{0x10, {3}}},
         kNoStart,
         ""},
        {"adjacent records stay apart",
         SRecord('1', 2, 0x10, {1}) + SRecord('1', 2, 0x11, {2}),
         nullptr,
         {{0x10, {1}}, {0x11, {2}}},
         kNoStart,
         ""},
        {"CRLF and blank lines, no termination record",
         "\r\n" + SRecord('1', 2, 0, {1}) + "\r\n\r\n \t" + SRecord('1', 2, 2, {2}),
         nullptr,
         {{0, {1}}, {2, {2}}},
         kNoStart,
         ""},
        {"only header, count and start",
         SRecord('0', 2, 0, {}) + SRecord('5', 2, 0, {}) + SRecord('9', 2, 0x100, {}),
         nullptr,
         {},
         0x100,
         ""},
        {"last byte at 0xFFFFFFFF",
         SRecord('3', 4, 0xFFFFFFFEu, {1, 2}),
         nullptr,
         {{0xFFFFFFFEu, {1, 2}}},
         kNoStart,
         ""},
        {"bad checksum",
         SRecord('1', 2, 0, {1}) + SRecord('1', 2, 4, {1, 2}, 1),
         "Invalid checksum",
         {},
         kNoStart,
         ""},
        {"a record cut short",
         SRecord('1', 2, 0, {1}) + SRecord('1', 2, 4, {1, 2}).substr(0, 9),
         "Buffer overflow",
         {},
         kNoStart,
         ""},
        {"a lone S at the end", SRecord('1', 2, 0, {1}) + "S", "Buffer overflow", {}, kNoStart, ""},
        {"a stray character",
         SRecord('1', 2, 0, {1}) + "x",
         "Spurious character in data stream.",
         {},
         kNoStart,
         ""},
        {"lower-case s",
         "s1051000AABB85\n",
         "Spurious character in data stream.",
         {},
         kNoStart,
         ""},
        {"not a hexadecimal digit", "S1051000AXBB85\n", "Invalid character", {}, kNoStart, ""},
        {"no digit in the address", "S1051G00AABB85\n", "Invalid character", {}, kNoStart, ""},
        {"no digit in the data just before the text ends",
         "S1051000AX",
         "Invalid character",
         {},
         kNoStart,
         ""},
        {"S4", SRecord('4', 2, 0, {1}), "Invalid S Record", {}, kNoStart, ""},
        {"S6 count", SRecord('6', 3, 0x011170, {}), nullptr, {}, kNoStart, ""},
        {"type not a digit", "SX0300FC\n", "Invalid S Record", {}, kNoStart, ""},
        {"count short of the address",
         SRecord('1', 2, 0x1000, {}, 0, 2),
         "Invalid byte count",
         {},
         kNoStart,
         ""},
        {"S3 count of zero", "S300FF\n", "Invalid byte count", {}, kNoStart, ""},
        {"data past 0xFFFFFFFF",
         SRecord('3', 4, 0xFFFFFFFFu, {1, 2}),
         "Record beyond the 32-bit address space",
         {},
         kNoStart,
         ""},
    };
    for (const SrecCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string header;
        const objfile_testing::TextReading reading = ReadSrec(c.text, header);
        EXPECT_EQ(reading.message, c.error ? c.error : "no error");
        EXPECT_EQ(reading.chunks, c.chunks);
        if (c.error == nullptr) {
            EXPECT_EQ(reading.start, c.start);
            EXPECT_EQ(header, c.header);
        }
    }
}

// srec_cat's S1/S9, S2/S8 and S3/S7 files, with its record count and the header given here.
struct SrecForm {
    const char* name;
    const char* length;
    std::uint64_t address;
    std::size_t limit;
};

class MotorolaSRECFromSrecCat : public ::testing::TestWithParam<const char*> {};

TEST_P(MotorolaSRECFromSrecCat, ChunksAndStartAreTheImage) {
    const std::string source = GetParam();
    const std::string image = objfile_testing::TestImage(
        source == "random" ? "" : objfile_testing::ElfFixturePath(source.c_str()), XQ_OBJCOPY, 74);
    ASSERT_FALSE(image.empty());
    const SrecForm forms[] = {
        {"S1", "-address-length=2", 0x0010, 0xFF00},
        {"S2", "-address-length=3", 0x7FFFF0, image.size()},
        {"S3", "-address-length=4", 0x9FC0FFF0u, image.size()},
        {"S3, ending at the last address", "-address-length=4",
         (std::uint64_t{1} << 32) - image.size(), image.size()},
    };
    for (const SrecForm& form : forms) {
        SCOPED_TRACE(form.name);
        const std::string bytes = image.substr(0, form.limit);
        const std::uint32_t start = static_cast<std::uint32_t>(form.address + 8);
        char startOption[64];
        std::snprintf(startOption, sizeof startOption, "-execution-start-address=0x%x",
                      static_cast<unsigned>(start));
        const std::string text = objfile_testing::SrecCatText(
            XQ_SREC_CAT, bytes, form.address,
            {"-motorola", form.length, startOption, "-header=fixture image"});
        std::string header;
        EXPECT_EQ(ReadSrec(text, header).start, start);
        EXPECT_EQ(header, "fixture image");
        objfile_testing::ExpectSrecCatImage(
            [](const std::string& t) {
                std::string ignored;
                return ReadSrec(t, ignored);
            },
            text, bytes, form.address);
    }
}

// Past 65535 data records srec_cat counts them in an S6 record (a 24-bit count), which reads
// like the S5 count: the same records load with and without it.
TEST(MotorolaSRECReader, SrecCatCountOfManyRecords) {
    const std::string bytes = objfile_testing::PseudoRandomBytes(70000, 6);
    const struct {
        std::vector<std::string> options;
        const char* error;
    } cases[] = {{{"-motorola", "-obs=1"}, nullptr},
                 {{"-motorola", "-obs=1", "-disable=data-count"}, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.size());
        std::string header;
        const objfile_testing::TextReading reading =
            ReadSrec(objfile_testing::SrecCatText(XQ_SREC_CAT, bytes, 0x10000, c.options), header);
        EXPECT_EQ(reading.message, c.error ? c.error : "no error");
        EXPECT_EQ(reading.chunks.size(), c.error ? 0u : bytes.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Images, MotorolaSRECFromSrecCat,
                         ::testing::Values("o32_be", "o32_le", "n64_be", "n64_le", "random"));

} // namespace
