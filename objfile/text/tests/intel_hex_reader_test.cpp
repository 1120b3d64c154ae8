// The Intel HEX reader on records written here, one fault at a time, and on what srec_cat
// writes of the fixtures' loadable bytes and of random data in each of its address forms.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "elf_fixtures.h"
#include "foundation/tests/support/thrown_message.h"
#include "objfile/tests/support/elf_fixture_path.h"
#include "objfile/tests/support/text_record_images.h"
#include "objfile/text/intel_hex_reader.h"

namespace {

using Chunks = CTextRecordReader::Chunks;

// One record with the checksum that makes it sum to 0, plus delta.
std::string HexRecord(unsigned type, unsigned address, const std::vector<std::uint8_t>& data,
                      int delta = 0, int count = -1) {
    const unsigned n =
        count < 0 ? static_cast<unsigned>(data.size()) : static_cast<unsigned>(count);
    char field[16];
    std::snprintf(field, sizeof field, ":%02X%04X%02X", n, address, type);
    std::string text = field;
    unsigned sum = n + (address >> 8) + (address & 0xFF) + type;
    for (std::uint8_t byte : data) {
        std::snprintf(field, sizeof field, "%02X", byte);
        text += field;
        sum += byte;
    }
    std::snprintf(field, sizeof field, "%02X", (0x100 - sum + static_cast<unsigned>(delta)) & 0xFF);
    return text + field + "\n";
}

const std::string kEnd = ":00000001FF\n";

struct HexCase {
    const char* name;
    std::string text;
    const char* error; // null when the file reads
    Chunks chunks;
};

objfile_testing::TextReading ReadHex(const std::string& text) {
    CTextRecordReader thrown(text);
    CTextRecordReader parsed(text);
    const std::size_t count = IntelHex::Parse(parsed);
    EXPECT_EQ(count, parsed.GetChunks().size());
    return {
        parsed.GetChunks(), parsed.StartAddress(),
        test_support::message_of<CTextRecordReader::Error>([&] { IntelHex::ReadRecords(thrown); })};
}

TEST(IntelHexReader, RecordsAndFaults) {
    const std::vector<HexCase> cases = {
        {"data and end",
         HexRecord(0, 0x0030, {2, 0x33, 0x7A}) + kEnd,
         nullptr,
         {{0x30, {2, 0x33, 0x7A}}}},
        {"lower-case digits", ":0300300002337a1e\n" + kEnd, nullptr, {{0x30, {2, 0x33, 0x7A}}}},
        {"linear address",
         HexRecord(4, 0, {0x80, 0x01}) + HexRecord(0, 0x1234, {9}) + kEnd,
         nullptr,
         {{0x80011234u, {9}}}},
        {"segment address",
         HexRecord(2, 0, {0x10, 0x00}) + HexRecord(0, 0x0010, {7}) + kEnd,
         nullptr,
         {{0x00010010u, {7}}}},
        {"address field of an extension record",
         HexRecord(4, 0x0008, {0x00, 0x02}) + HexRecord(0, 0x0001, {1}) + kEnd,
         "Address field must be zero",
         {}},
        {"same address twice, the later wins",
         HexRecord(0, 0x100, {1, 2}) + HexRecord(0, 0x100, {3}) + kEnd,
         nullptr,
         {{0x100, {3}}}},
        {"adjacent and overlapping records stay apart",
         HexRecord(0, 0x100, {1, 2}) + HexRecord(0, 0x102, {3}) + HexRecord(0, 0x101, {4}) + kEnd,
         nullptr,
         {{0x100, {1, 2}}, {0x101, {4}}, {0x102, {3}}}},
        {"blank lines and carriage returns",
         "\r\n\n  " + HexRecord(0, 0, {5}) + "\r\n\t\r\n" + kEnd + "\r\n",
         nullptr,
         {{0, {5}}}},
        {"records after the end are not read",
         HexRecord(0, 0, {5}) + kEnd + ":zz\n" + "junk",
         nullptr,
         {{0, {5}}}},
        {"end record only", kEnd, nullptr, {}},
        {"last byte at 0xFFFFFFFF",
         HexRecord(4, 0, {0xFF, 0xFF}) + HexRecord(0, 0xFFFE, {1, 2}) + kEnd,
         nullptr,
         {{0xFFFFFFFEu, {1, 2}}}},
        {"bad data checksum", HexRecord(0, 0, {1, 2, 3}, 1) + kEnd, "Invalid checksum", {}},
        {"bad extension checksum", HexRecord(4, 0, {0, 1}, -1) + kEnd, "Invalid checksum", {}},
        {"a stray character between records",
         HexRecord(0, 0, {1}) + "x" + kEnd,
         "Spurious character in data stream.",
         {}},
        {"no end-of-file record", HexRecord(0, 0, {1}), "Buffer overflow", {}},
        {"cut short inside a record",
         HexRecord(0, 0, {1, 2, 3}).substr(0, 12),
         "Buffer overflow",
         {}},
        {"not a hexadecimal digit", ":0G00000001FF\n", "Invalid character", {}},
        {"no digit in the data", ":0300300002G37A1E\n" + kEnd, "Invalid character", {}},
        {"no digit in the data just before the text ends", ":0300300002G", "Invalid character", {}},
        {"segment start address",
         HexRecord(3, 0, {0, 0, 1, 0}) + kEnd,
         "Unrecognized chunk type.",
         {}},
        {"linear start address",
         HexRecord(5, 0, {0x80, 0, 1, 0}) + kEnd,
         "Unrecognized chunk type.",
         {}},
        {"unknown type", HexRecord(6, 0, {}) + kEnd, "Unrecognized chunk type.", {}},
        {"linear address of four bytes",
         HexRecord(4, 0, {0, 1, 0, 0}) + kEnd,
         "Invalid byte count",
         {}},
        {"segment address of one byte",
         HexRecord(2, 0, {0x10, 0}, 0, 1) + kEnd,
         "Invalid byte count",
         {}},
        {"data past 0xFFFFFFFF",
         HexRecord(4, 0, {0xFF, 0xFF}) + HexRecord(0, 0xFFFF, {1, 2}) + kEnd,
         "Record beyond the 32-bit address space",
         {}},
    };
    for (const HexCase& c : cases) {
        SCOPED_TRACE(c.name);
        const objfile_testing::TextReading reading = ReadHex(c.text);
        EXPECT_EQ(reading.message, c.error ? c.error : "no error");
        EXPECT_EQ(reading.chunks, c.chunks);
        EXPECT_EQ(reading.start, CTextRecordReader::kNoStartAddress);
    }
}

// One image in srec_cat's forms of Intel HEX: -address-length=2 (16-bit addresses only), 3
// (extended segment records), 4 (extended linear records).
struct SrecCatForm {
    const char* name;
    const char* length;
    std::uint64_t address;
    std::size_t limit; // the image is cut to at most this many bytes
};

class IntelHexFromSrecCat : public ::testing::TestWithParam<const char*> {};

TEST_P(IntelHexFromSrecCat, ChunksAreTheImage) {
    const std::string source = GetParam();
    const std::string image = objfile_testing::TestImage(
        source == "random" ? "" : objfile_testing::ElfFixturePath(source.c_str()), XQ_OBJCOPY, 73);
    ASSERT_FALSE(image.empty());
    const SrecCatForm forms[] = {
        {"16-bit", "-address-length=2", 0x0, 0xFFF0},
        {"16-bit, at the top", "-address-length=2", 0x10000 - 0x1000, 0x1000},
        {"segments", "-address-length=3", 0x1FFF0, 0x80000},
        {"linear", "-address-length=4", 0x8000FFF0u, image.size()},
        {"linear, ending at the last address", "-address-length=4",
         (std::uint64_t{1} << 32) - image.size(), image.size()},
    };
    for (const SrecCatForm& form : forms) {
        SCOPED_TRACE(form.name);
        const std::string bytes = image.substr(0, form.limit);
        const std::string text =
            objfile_testing::SrecCatText(XQ_SREC_CAT, bytes, form.address, {"-intel", form.length});
        objfile_testing::ExpectSrecCatImage(ReadHex, text, bytes, form.address);
    }
}

// Each text as srec_cat reads it: the same bytes at the same addresses and the same start address,
// or, where srec_cat refuses the file, nothing. Start-address records (03, 05), which srec_cat
// writes of a start address in its segment and linear forms, are the exception: the reader
// refuses them, so that the loader never takes a 32-bit start address from a HEX file.
TEST(IntelHexReader, ReadsWhatSrecCatReads) {
    const std::string bytes = objfile_testing::PseudoRandomBytes(1000, 5);
    const auto made = [&](std::vector<std::string> options) {
        options.insert(options.begin(), "-intel");
        return objfile_testing::SrecCatText(XQ_SREC_CAT, bytes, 0x200, options);
    };
    const std::string data = HexRecord(0, 0x0010, {1, 2, 3});
    const struct {
        const char* name;
        std::string text;
        bool startRecordRefused;
    } cases[] = {
        {"16-bit, with a start address",
         made({"-address-length=2", "-execution-start-address=0x210"}), false},
        {"16-bit, start address at the top",
         made({"-address-length=2", "-execution-start-address=0xFFFF"}), false},
        {"16-bit, no start address", made({"-address-length=2"}), false},
        {"segments, with a start address",
         made({"-address-length=3", "-execution-start-address=0x210"}), true},
        {"linear, with a start address",
         made({"-address-length=4", "-execution-start-address=0x210"}), true},
        {"end record's address after a linear address record",
         HexRecord(4, 0, {0x80, 0x01}) + data + HexRecord(1, 0x1235, {}), false},
        {"end record's address after a zero segment address record",
         HexRecord(2, 0, {0, 0}) + data + HexRecord(1, 0x1235, {}), false},
        {"end record's address 0", data + kEnd, false},
        {"address field of a segment address record",
         HexRecord(2, 0x0005, {0x10, 0x00}) + data + kEnd, false},
        {"address field of a linear address record",
         HexRecord(4, 0x0008, {0x00, 0x02}) + data + kEnd, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const objfile_testing::TextReading reading = ReadHex(c.text);
        const objfile_testing::SrecCatReading oracle =
            objfile_testing::ReadBySrecCat(XQ_SREC_CAT, c.text, "-intel");
        if (c.startRecordRefused) {
            ASSERT_TRUE(oracle.read && oracle.hasStart);
            EXPECT_EQ(reading.message, IntelHex::kUnrecognizedChunkType);
            EXPECT_TRUE(reading.chunks.empty());
            continue;
        }
        EXPECT_EQ(reading.message == "no error", oracle.read) << reading.message;
        EXPECT_EQ(objfile_testing::ChunkBytes(reading.chunks), oracle.bytes);
        EXPECT_EQ(reading.start,
                  oracle.hasStart ? oracle.start : CTextRecordReader::kNoStartAddress);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, IntelHexFromSrecCat,
                         ::testing::Values("o32_be", "o32_le", "n64_be", "n64_le", "random"));

} // namespace
