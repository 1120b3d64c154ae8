/*
 * Checks how a 16-bit control word and the bytes after it become a trace record. Small helpers
 * restate the format's rules apart from the decoder, and an exhaustive loop holds the stream
 * reader to them for all 65536 control words. A second loop then holds the in-place decoder to the
 * stream reader, so an error in the helpers shows up in the first loop and a disagreement between
 * decoders in the second. Later tests fix hand-written byte sequences, the reuse and lifetime of
 * the pool's blocks, and the printed rows, which are compared with the output of a Python script.
 */
#include "debug/trace/korva_trace_entry.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/tests/support/python_peer.h"
#include "foundation/tests/support/scratch_directory.h"
#include "foundation/tests/support/thrown_message.h"
#include "testing/korva_trace/korva_dump_rows_python.h"
#include "testing/korva_trace/korva_trace_encoder.h"

namespace {

using korva_trace_stand_in::Encoder;
using Pool = KorvaTraceHelpers::Allocator;

// The cases fix which bits each query takes. In 0xB620, bits 9 to 11 hold 3, which names unit A0;
// bits 4 to 8 hold 2, the register; bits 4 to 11 hold 0x62, the control code. Register and code
// overlap, and the header answers both whatever the kind, so the caller must know which of them
// has a meaning.
TEST(KorvaTraceHeader, NamesTheKindsAndUnits) {
    struct Case {
        std::uint16_t word;
        const char* kind;
        const char* unit;
        unsigned reg;
        unsigned code;
    };
    const Case cases[] = {
        {0x0000, "TTAG", "ICRs", 0, 0},     {0x7FFF, "TTAG", "TRIG", 31, 0xFF},
        {0x8A30, "TCTL", "PC  ", 3, 0xA3},  {0x9000, "TERR", "ICRs", 0, 0},
        {0xA210, "TMRK", "DO  ", 1, 0x21},  {0xB620, "TMOV", "A0  ", 2, 0x62},
        {0xC8F0, "TERR", "A1  ", 15, 0x8F}, {0xD440, "TREC", "D1  ", 4, 0x44},
        {0xEC10, "TREL", "PORT", 1, 0xC1},  {0xFFFF, "TALL", "TRIG", 31, 0xFF},
    };
    for (const Case& c : cases) {
        const KorvaTraceHeader entry(c.word);
        EXPECT_STREQ(entry.KindName(), c.kind) << std::hex << c.word;
        EXPECT_STREQ(entry.UnitName(), c.unit) << std::hex << c.word;
        EXPECT_STREQ(KorvaTraceUnitName(entry.Unit()), c.unit) << std::hex << c.word;
        EXPECT_EQ(entry.Register(), c.reg) << std::hex << c.word;
        EXPECT_EQ(entry.ControlCode(), c.code) << std::hex << c.word;
        EXPECT_EQ(entry.Word(), c.word);
    }
    // Numbers without a kind must still give a printable name. 1 and 7 are top nibbles of tag
    // words, which count as kind 0; 9 and 12 are the two gaps among the data kinds; 16 and 255 do
    // not fit in a nibble at all.
    for (unsigned kind : {1u, 7u, 9u, 12u, 16u, 255u}) {
        EXPECT_STREQ(KorvaTraceHeader::KindName(kind), "TERR") << kind;
        EXPECT_STREQ(KorvaTraceKindName(kind), "TERR") << kind;
    }
}

// The kind of every word by the ranges of the record table.
unsigned KindByRange(unsigned word) {
    struct Range {
        unsigned first, last, kind;
    };
    // The ranges are inclusive, adjoin without gaps and cover 0 to 0xFFFF. Every word with the top
    // bit clear is kind 0, so the top nibble is the kind only from 0x8000 up; 255 marks the two
    // ranges the readers must refuse.
    static const Range ranges[] = {
        {0x0000, 0x7FFF, 0},  {0x8000, 0x8FFF, 8},  {0x9000, 0x9FFF, 255},
        {0xA000, 0xAFFF, 10}, {0xB000, 0xBFFF, 11}, {0xC000, 0xCFFF, 255},
        {0xD000, 0xDFFF, 13}, {0xE000, 0xEFFF, 14}, {0xF000, 0xFFFF, 15},
    };
    for (const Range& r : ranges) {
        if (word >= r.first && word <= r.last) {
            return r.kind;
        }
    }
    // Reached only by a value above 0xFFFF. 1000 equals no kind, so such a value would fail the
    // comparison instead of passing for a record.
    return 1000;
}

// The 32-bit words after the control word, per kind, past the optional PC and tag words.
unsigned DataWordsByKind(unsigned kind) {
    // Meaningful for the data kinds only: kind 0 and 255 would fall through to 1, so callers sort
    // those out first.
    return kind == 14 ? 2 : kind == 15 ? 0 : 1;
}

// What the record classes answer: the slots 2 to 9 by kind.
struct Slots {
    // The initializers below are positional, and dataHigh stands before dataLow. Swapping the two
    // would go unnoticed for kind 14, which has both, and break kinds 8, 10, 11 and 13, which have
    // the low word only.
    bool tag, unit, reg, code, dataHigh, dataLow;
};
Slots SlotsByKind(unsigned kind) {
    // Kind 15 takes the default row: it may carry a PC and a tag word but answers no to all six
    // queries.
    switch (kind) {
    case 0:
        return {true, false, false, false, false, false};
    case 8:
        return {false, false, false, true, false, true};
    case 10:
        return {false, false, false, false, false, true};
    case 11:
    case 13:
        return {false, true, true, false, false, true};
    case 14:
        return {false, true, true, false, true, true};
    default:
        return {false, false, false, false, false, false};
    }
}

bool IsDataKind(std::uint32_t half) {
    // Looks at the low half only; a caller tests the upper half by shifting it down. For
    // 0xA0000000 the low half is 0, a tag word, so the answer is no, while the shifted half 0xA000
    // is kind 10 and gives yes.
    const unsigned kind = KindByRange(half & 0xFFFF);
    return kind != 0 && kind != 255;
}

std::uint32_t WordAt(const std::string& bytes, std::size_t at) {
    std::uint32_t word = 0;
    for (std::size_t b = 0; b < 4; ++b) {
        // Little endian: bytes 01 02 03 04 give 0x04030201. The cast to unsigned char keeps a byte
        // of 0x80 or more from sign-extending into the higher bits. The caller must leave four
        // bytes from the offset on, even when it wants just a 16-bit value.
        word |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + b])) << (8 * b);
    }
    return word;
}

// Every control word, followed by 24 bytes whose words are known, decodes to the record of its
// kind: its length, its words, its slots and its flags as the format's rules give them.
TEST(KorvaTraceEntry, EveryControlWordDecodesByTheRules) {
    std::string tail;
    // The step is odd, so the 24 bytes all differ modulo 256 and a value read from a wrong offset
    // shows. The longest records need 16 bytes after the control word, eight tag values or four
    // 32-bit words, so a reader that takes too much still finds bytes and is caught by its stream
    // position.
    for (int i = 0; i < 24; ++i) {
        tail.push_back(static_cast<char>(0x31 + 0x47 * i));
    }
    const auto pool = boost::make_shared<Pool>();
    int wrong = 0;
    // The counter is wider than 16 bits because a 16-bit one would wrap to 0 after 0xFFFF and
    // never end the loop.
    for (unsigned word = 0; word < 0x10000; ++word) {
        const KorvaTraceHeader header(static_cast<std::uint16_t>(word));
        const unsigned kind = KindByRange(word);
        // Thread, PC and tag bits are taken from any word, tag records included, where the same
        // low bits mark which values are present. Index 8 is past the last value and must read as
        // absent.
        bool ok = KorvaTraceHeader::KindOf(static_cast<std::uint16_t>(word)) == kind &&
                  header.Kind() == kind && header.Thread() == ((word >> 2) & 3) &&
                  header.HasPC() == ((word & 2) != 0) && header.HasTag() == ((word & 1) != 0) &&
                  header.Bits14to8() == ((word >> 8) & 0x7F) && !header.TagPresent(8);
        unsigned tags = 0;
        for (unsigned i = 0; i < 8; ++i) {
            ok = ok && header.TagPresent(i) == (((word >> i) & 1) != 0);
            tags += (word >> i) & 1;
        }
        ok = ok && header.TagCount() == tags;

        std::string bytes;
        bytes.push_back(static_cast<char>(word & 0xFF));
        bytes.push_back(static_cast<char>(word >> 8));
        bytes += tail;
        std::istringstream in(bytes);
        if (kind == 255) {
            char digits[16];
            // Eight digits padded with zeros: word 0x9000 must be reported as 0x00009000.
            std::snprintf(digits, sizeof digits, "%08x", word);
            ok = ok &&
                 test_support::message_of<KorvaTraceEntry::ParseError>([&] {
                     ReadKorvaTraceEntry(pool, in);
                 }) == std::string("Unknown trace Entry encountered. Packet header = 0x") + digits;
        } else {
            const boost::shared_ptr<KorvaTraceEntry> entry = ReadKorvaTraceEntry(pool, in);
            const Slots slots = SlotsByKind(kind);
            std::uint32_t flags = 0;
            std::size_t length = 2;
            if (kind == 0) {
                length += 2 * tags;
                // A tag record with no values has two forms: the word 0 sets 0x20, while a word
                // such as 0x0100, with only its low byte zero, sets 0x40. Both are two bytes long.
                flags |= word == 0 ? 0x20 : (word & 0xFF) == 0 ? 0x40 : 0;
                std::size_t at = 2;
                for (unsigned i = 0; i < 8; ++i) {
                    std::uint16_t value = 0;
                    // Only present values are stored, lowest bit first and without gaps. For word
                    // 0x0005 value 0 lies at byte 2 and value 2 at byte 4; the absent value 1
                    // reads as 0 and moves nothing.
                    if (word != 0 && ((word >> i) & 1)) {
                        value = static_cast<std::uint16_t>(WordAt(bytes, at) & 0xFFFF);
                        at += 2;
                        // 4095 is the largest value that sets no flag; one larger value is enough
                        // to mark the whole record.
                        flags |= value > 4095 ? 0x80 : 0;
                    }
                    ok = ok && entry->TagValue(i) == value;
                }
                ok = ok && entry->TagValue(8) == 0 && entry->PCWord() == 0;
            } else {
                std::uint32_t pc = 0;
                std::uint32_t tag = 0;
                if (word & 2) {
                    pc = WordAt(bytes, length);
                    length += 4;
                    // A zero PC has a flag of its own. Otherwise 0x08 is set when either half
                    // would itself pass for the control word of a data record, whereas a zero tag
                    // word below sets nothing.
                    flags |= pc == 0 ? 0x04 : (IsDataKind(pc) || IsDataKind(pc >> 16)) ? 0x08 : 0;
                }
                if (word & 1) {
                    tag = WordAt(bytes, length);
                    length += 4;
                    flags |= IsDataKind(tag) || IsDataKind(tag >> 16) ? 0x10 : 0;
                }
                const unsigned data = DataWordsByKind(kind);
                const std::uint32_t low = data >= 1 ? WordAt(bytes, length) : 0;
                // Kind 10 stores no high word, yet its record answers all ones for it, so
                // DataHigh() has a meaning only together with HasDataHigh(). The other kinds
                // without a high word answer 0.
                const std::uint32_t high = kind == 10  ? 0xFFFFFFFF
                                           : data >= 2 ? WordAt(bytes, length + 4)
                                                       : 0;
                length += 4 * data;
                // Control records are flagged unless their unit bits hold 6: 0x8C30 has 6 there
                // and stays clear, 0x8A30 has 5 and gets 0x100.
                flags |= kind == 8 && ((word >> 9) & 7) != 6 ? 0x100 : 0;
                ok = ok && entry->PCWord() == pc && entry->TagWord() == tag &&
                     entry->DataLow() == low && entry->DataHigh() == high &&
                     entry->HasPCWord() == ((word & 2) != 0) &&
                     entry->HasTagWord() == ((word & 1) != 0) && entry->TagValue(0) == 0;
            }
            ok = ok && entry->Word() == word && entry->Flags() == flags &&
                 entry->IsTagRecord() == slots.tag && entry->HasUnit() == slots.unit &&
                 entry->HasRegister() == slots.reg && entry->HasControlCode() == slots.code &&
                 entry->HasDataHigh() == slots.dataHigh && entry->HasDataLow() == slots.dataLow &&
                 in.tellg() == static_cast<std::streamoff>(length);
        }
        // Each wrong word is counted, but only the first ten are printed, so a broad failure does
        // not flood the log with thousands of lines.
        if (!ok && ++wrong <= 10) {
            ADD_FAILURE() << std::hex << "word 0x" << word;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Every control word, followed by known bytes, decodes in place to the words, the queries and
// the length of the record the stream reader makes of the same bytes; cut short anywhere
// inside the record it decodes to nothing where the stream reader finds the stream ended.
TEST(KorvaRecordWords, EveryControlWordDecodesAsTheStreamReaderReadsIt) {
    std::string tail;
    for (int i = 0; i < 24; ++i) {
        tail.push_back(static_cast<char>(0x2B + 0x35 * i));
    }
    const auto pool = boost::make_shared<Pool>();
    int wrong = 0;
    for (unsigned word = 0; word < 0x10000; ++word) {
        std::string bytes;
        bytes.push_back(static_cast<char>(word & 0xFF));
        bytes.push_back(static_cast<char>(word >> 8));
        bytes += tail;
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        KorvaRecordWords words;
        std::istringstream in(bytes);
        bool ok = true;
        if (KorvaTraceHeader::KindOf(static_cast<std::uint16_t>(word)) ==
            KorvaTraceHeader::kError) {
            const std::string expected = test_support::message_of<KorvaTraceEntry::ParseError>(
                [&] { ReadKorvaTraceEntry(pool, in); });
            // For a refused word both decoders must throw the same text. The check for an empty
            // message keeps two decoders that report nothing from counting as agreement.
            ok = !expected.empty() && test_support::message_of<KorvaTraceEntry::ParseError>([&] {
                                          DecodeKorvaRecordWords(data, bytes.size(), words);
                                      }) == expected;
        } else {
            const boost::shared_ptr<KorvaTraceEntry> entry = ReadKorvaTraceEntry(pool, in);
            const auto length = static_cast<std::size_t>(in.tellg());
            // The in-place decoder returns the number of bytes it used, which must equal the
            // distance the stream moved.
            ok = DecodeKorvaRecordWords(data, bytes.size(), words) == length &&
                 words.word == entry->Word() && words.pc == entry->PCWord() &&
                 words.tag == entry->TagWord() && words.dataLow == entry->DataLow() &&
                 words.dataHigh == entry->DataHigh() &&
                 words.IsTagRecord() == entry->IsTagRecord() &&
                 words.HasPCWord() == entry->HasPCWord() &&
                 words.HasTagWord() == entry->HasTagWord() &&
                 words.HasControlCode() == entry->HasControlCode() &&
                 words.HasDataLow() == entry->HasDataLow() &&
                 words.HasDataHigh() == entry->HasDataHigh() && words.Kind() == entry->Kind() &&
                 words.Header().Thread() == entry->Header().Thread();
            // Words can also be built from a finished record; this must give the same fields as
            // decoding the bytes, tag values included.
            const KorvaRecordWords copied(*entry);
            ok = ok && copied.word == words.word && copied.pc == words.pc &&
                 copied.tag == words.tag && copied.dataLow == words.dataLow &&
                 copied.dataHigh == words.dataHigh && copied.tagValues == words.tagValues;
            for (unsigned i = 0; i < 8; ++i) {
                ok = ok && words.tagValues[i] == entry->TagValue(i);
            }
            // Cuts at every length short of the whole, among them none and half a control word.
            // The stream reader must throw LoadError while the in-place decoder returns 0, which
            // cannot be mistaken for a length since the shortest record has two bytes.
            for (std::size_t size = 0; size < length; ++size) {
                std::istringstream cut(bytes.substr(0, size));
                bool ended = false;
                try {
                    ReadKorvaTraceEntry(pool, cut);
                } catch (const KorvaTraceEntry::LoadError&) {
                    ended = true;
                }
                KorvaRecordWords partial;
                ok = ok && ended && DecodeKorvaRecordWords(data, size, partial) == 0;
            }
        }
        if (!ok && ++wrong <= 10) {
            ADD_FAILURE() << std::hex << "word 0x" << word;
        }
    }
    EXPECT_EQ(wrong, 0);
}

std::string Bytes(std::initializer_list<unsigned> values) {
    std::string bytes;
    for (unsigned v : values) {
        // Values are appended one at a time, so zero bytes stay in the string where a plain
        // literal would end at the first of them.
        bytes.push_back(static_cast<char>(v));
    }
    return bytes;
}

TEST(KorvaTraceEntry, TheFormatsCases) {
    struct Case {
        std::string bytes;
        std::uint32_t flags;
        std::size_t consumed;
        // An empty list leaves values 0 to 7 unchecked for that row, as the loop below runs over
        // the list's own length.
        std::vector<std::uint16_t> tags;
        std::uint32_t pc, tag, low, high;
    };
    // Word 0xE002 announces a PC and two data words, 14 bytes in all. These six stop right after
    // the PC, so the first data word is what the reader misses.
    const std::string trec = Bytes({0x02, 0xE0, 0x11, 0x22, 0x33, 0x44});
    // Several rows carry bytes beyond the record, which must stay unread: the first holds 05 00
    // after an empty tag word and consumes 2. The third has 0x1000, one above the limit of 4095,
    // hence flag 0x80.
    const Case cases[] = {
        {Bytes({0x00, 0x00, 0x05, 0x00}), 0x20, 2, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0},
        {Bytes({0x00, 0x01, 0x05, 0x00}), 0x40, 2, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0},
        {Bytes({0x05, 0x00, 0x00, 0x10, 0x10, 0x00}),
         0x80,
         6,
         {0x1000, 0, 0x0010, 0, 0, 0, 0, 0},
         0,
         0,
         0,
         0},
        // PC, tag, data low, data high, in that order.
        {Bytes({0x03, 0xE0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 9}),
         0,
         18,
         {},
         1,
         2,
         3,
         4},
        {Bytes({0x00, 0xF0, 1, 0, 0, 0}), 0, 2, {}, 0, 0, 0, 0},
        {Bytes({0x02, 0xF0, 0, 0, 0, 0, 7}), 0x04, 6, {}, 0, 0, 0, 0},
        // A PC that reads as a move word, a tag whose high half reads as a mark word.
        {Bytes({0x03, 0xF0, 0x00, 0xB0, 0, 0, 0, 0, 0x00, 0xA0}),
         0x18,
         10,
         {},
         0xB000,
         0xA0000000,
         0,
         0},
        {Bytes({0x30, 0x8C, 5, 0, 0, 0}), 0, 6, {}, 0, 0, 5, 0},
        {Bytes({0x30, 0x8A, 5, 0, 0, 0}), 0x100, 6, {}, 0, 0, 5, 0},
        {Bytes({0x00, 0xA0, 5, 0, 0, 0}), 0, 6, {}, 0, 0, 5, 0xFFFFFFFF},
    };
    const auto pool = boost::make_shared<Pool>();
    for (const Case& c : cases) {
        std::istringstream in(c.bytes);
        const auto entry = ReadKorvaTraceEntry(pool, in);
        EXPECT_EQ(entry->Flags(), c.flags) << entry->Word();
        EXPECT_EQ(in.tellg(), static_cast<std::streamoff>(c.consumed)) << entry->Word();
        for (std::size_t i = 0; i < c.tags.size(); ++i) {
            EXPECT_EQ(entry->TagValue(static_cast<unsigned>(i)), c.tags[i]) << i;
        }
        EXPECT_EQ(entry->TagValue(8), 0u);
        EXPECT_EQ(entry->PCWord(), c.pc);
        EXPECT_EQ(entry->TagWord(), c.tag);
        EXPECT_EQ(entry->DataLow(), c.low);
        EXPECT_EQ(entry->DataHigh(), c.high);
    }
    // A mark's data high is all ones while it has none.
    std::istringstream mark(Bytes({0x00, 0xA0, 5, 0, 0, 0}));
    EXPECT_FALSE(ReadKorvaTraceEntry(pool, mark)->HasDataHigh());

    const std::string unknown = "Unknown trace Entry encountered. Packet header = 0x00009000";
    std::istringstream bad(Bytes({0x00, 0x90}));
    EXPECT_EQ(test_support::message_of<KorvaTraceEntry::ParseError>(
                  [&] { ReadKorvaTraceEntry(pool, bad); }),
              unknown);
    std::istringstream c000(Bytes({0x00, 0xC0}));
    // The loop over all words expects ParseError for 0xC000; here the same failure is caught as
    // TraceError, so a handler for either type gets this message.
    EXPECT_EQ(test_support::message_of<KorvaTraceEntry::TraceError>(
                  [&] { ReadKorvaTraceEntry(pool, c000); }),
              "Unknown trace Entry encountered. Packet header = 0x0000c000");
    // The streams end before the control word, inside it, inside a PC, before the data words and
    // inside a tag value. All five must give the same error and text.
    for (const std::string& stream : {std::string(), Bytes({0x00}), Bytes({0x02, 0xD0, 1, 2, 3}),
                                      trec, Bytes({0x01, 0x00, 0x05})}) {
        std::istringstream in(stream);
        EXPECT_EQ(test_support::message_of<KorvaTraceEntry::LoadError>(
                      [&] { ReadKorvaTraceEntry(pool, in); }),
                  "Input stream empty\n")
            << stream.size();
    }
}

TEST(KorvaTraceEntry, ThePoolReusesTheLastBlockReturned) {
    const auto pool = boost::make_shared<Pool>();
    const std::string records = Bytes({0x00, 0xF0, 0x00, 0xF0, 0x00, 0xF0});
    std::istringstream in(records);
    auto a = ReadKorvaTraceEntry(pool, in);
    auto b = ReadKorvaTraceEntry(pool, in);
    // The addresses are kept for comparison only and are never followed once their records are
    // released.
    const void* blockA = a.get();
    const void* blockB = b.get();
    EXPECT_NE(blockA, blockB);
    EXPECT_EQ(pool->FreeBlocks(), 0u);
    // The order matters: b goes back last, so the next record must take b's block and leave a's as
    // the only free one.
    a.reset();
    b.reset();
    EXPECT_EQ(pool->FreeBlocks(), 2u);
    auto c = ReadKorvaTraceEntry(pool, in);
    EXPECT_EQ(c.get(), blockB);
    EXPECT_EQ(pool->FreeBlocks(), 1u);

    // A record cut short gives its block back: the next record takes the same block.
    std::istringstream cut(Bytes({0x00, 0xD0, 1, 2}));
    EXPECT_THROW(ReadKorvaTraceEntry(pool, cut), KorvaTraceEntry::LoadError);
    EXPECT_EQ(pool->FreeBlocks(), 1u);
    std::istringstream whole(Bytes({0x00, 0xD0, 1, 2, 3, 4}));
    auto d = ReadKorvaTraceEntry(pool, whole);
    EXPECT_EQ(d.get(), blockA);
    EXPECT_EQ(d->DataLow(), 0x04030201u);
    EXPECT_EQ(pool->FreeBlocks(), 0u);
}

// A record that outlives its reader keeps the pool: with a plain pointer in the deleter the
// record's release would return its block into a freed pool (a use after free the sanitizers
// report); here the pool goes only with its last record.
TEST(KorvaTraceEntry, ARecordKeepsItsPoolAlive) {
    // The pool in a block of its own, apart from its count: freed, its memory is gone.
    boost::shared_ptr<Pool> pool(new Pool);
    // Watches the pool without holding it, so after pool.reset() the record alone can keep it
    // alive.
    const boost::weak_ptr<Pool> watched = pool;
    std::istringstream in(Bytes({0x03, 0xE0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
    boost::shared_ptr<KorvaTraceEntry> record = ReadKorvaTraceEntry(pool, in);
    pool.reset();
    // Must be taken while the record still exists; after record.reset() the pool is expected to be
    // gone and the question could no longer be answered.
    const bool kept = !watched.expired();
    EXPECT_EQ(record->DataHigh(), 4u);
    // The block goes back to the pool here, the pool with it.
    record.reset();
    EXPECT_TRUE(kept);
    EXPECT_TRUE(watched.expired());
}

// The dump rows of an encoded stream, against a decoder and printer written in Python.
TEST(KorvaTraceEntry, DumpRowsMatchAnIndependentPrinter) {
    Encoder encoder;
    encoder.Counters({0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0xFFF});
    // Mask 0x12 selects indexes 1 and 4, so 0xABC and 0x1234 are the values present. The second is
    // above 4095, which brings a flagged tag record into the dump.
    encoder.Tags(0x12, {0, 0xABC, 0, 0, 0x1234, 0, 0, 0});
    encoder.Call(1, 0x80001000, true);
    encoder.Return(2, 0x80001004, true);
    encoder.Return(3, 0x80001008, false);
    encoder.Control(0, 0xC3, 0xDEADBEEF);
    encoder.Control(1, 0xA5, 7);
    encoder.RecordMove(2, 5, 17, 0x12345678);
    encoder.IrqStart(3, 0x9000);
    encoder.IrqEnd(3, 0x9010);
    encoder.All(0, 0x4444, false, 0);
    encoder.CreateThread(1, 0x77, "worker");
    encoder.Mark(2, 0x1234, 0x5000);
    const std::string stream = encoder.Stream();

    const auto pool = boost::make_shared<Pool>();
    std::istringstream in(stream);
    std::string rows = std::string(kKorvaTraceDumpHeading) + "\n";
    // The end is looked for before each read, because reading at the end of the stream throws
    // LoadError instead of returning nothing.
    while (in.peek() != std::char_traits<char>::eof()) {
        // A new stream per row keeps text and number formatting from carrying over into the next
        // one.
        std::ostringstream row;
        PrintKorvaTraceEntry(row, *ReadKorvaTraceEntry(pool, in));
        rows += row.str() + "|\n";
    }

    test_support::scratch_directory scratch;
    const std::string path = scratch.path() + "trace.raw";
    ASSERT_TRUE(encoder.Write(path));
    // The shared Python text must supply heading, rows and the sys import, since the lines added
    // here only use them. It decodes the written file, while the C++ rows come from the stream in
    // memory.
    const std::string script = std::string(korva_trace_stand_in::kDumpRowsPython) + R"(
print(heading)
for row in rows(open(sys.argv[1], "rb").read()):
    print(row)
)";
    xq_test::python_peer peer(script, {path});
    const std::string expected = peer.finish();
    EXPECT_EQ(peer.status(), 0);
    EXPECT_EQ(rows, expected);

    // The register file beside the stream: sixteen "name = value" lines.
    xq_test::python_peer header(R"(
import sys
for line in open(sys.argv[1] + ".hdr"):
    name, value = line.split("=")
    print(name.strip(), int(value, 16))
)",
                                {path});
    // The script parses the values as hexadecimal and prints them in decimal: 65536 stands in the
    // file as 10000 and 1536 as 600. Names and order are fixed by the comparison too.
    EXPECT_EQ(header.finish(), "VERSION_NO 65536\nGTEXEC 0\nPERF_CNT_0 0\nPERF_ICORE_0 0\n"
                               "PERF_CHANNEL_0 0\nPERF_CNT_1 0\nPERF_ICORE_1 0\nPERF_CHANNEL_1 0\n"
                               "TTCTRL_T0 1536\nTTEXEC_T0 0\nTTCTRL_T1 1536\nTTEXEC_T1 0\n"
                               "TTCTRL_T2 1536\nTTEXEC_T2 0\nTTCTRL_T3 1536\nTTEXEC_T3 0\n");
    EXPECT_EQ(TRACETAG::ColumnName(0), std::string("Time"));
    EXPECT_EQ(TRACETAG::ColumnName(7), std::string("Is 3"));
}

} // namespace
