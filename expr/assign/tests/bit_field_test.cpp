// Bit fields over the bit-field fixture's little-endian DWARF 2 and DWARF 5 builds (the two
// forms of a field's place) on a model thread: every field assigned and read back through the
// evaluator, its neighbours unchanged; the refusals of damaged layouts before anything is read
// or written (storage beyond the bound, field bits outside the storage, no address), and a
// by-value object read from its own eight bytes only. The model's record of comms calls shows
// what reached the target.

#include "expr/assign/assignment.h"
#include "expr/context/expression_context.h"
#include "expr/rpn/rpn_form.h"
#include "expr/target/symbol_step.h"
#include "expr/values/tests/support_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string BitFieldElf(const std::string& wanted) {
    std::ifstream manifest(XQ_BIT_FIELD_FIXTURES_MANIFEST);
    std::string name, order, dwarf, board, linuxProgram;
    while (manifest >> name >> order >> dwarf >> board >> linuxProgram)
        if (name == wanted)
            return board;
    return std::string();
}

expr_test::FixtureThread& BitFieldThread(const std::string& name) {
    static std::map<std::string, std::unique_ptr<expr_test::FixtureThread>> made;
    std::unique_ptr<expr_test::FixtureThread>& on = made[name];
    if (on == nullptr) {
        ProcessorEntry core;
        core.threadWord = name.find("_be_") != std::string::npos ? 1 : 0;
        on = std::make_unique<expr_test::FixtureThread>(BitFieldElf(name), TargetAddress::kind_32,
                                                        core);
    }
    return *on;
}

struct Field {
    std::string name;
    int width;
    bool isSigned;
};

// The fields of g_widths_a and g_straddle, from the fixture's source.
std::vector<Field> Fields() {
    std::vector<Field> found;
    std::ifstream source(XQ_BIT_FIELD_FIXTURE_SOURCE);
    const std::regex opened(R"(^struct (__attribute__\(\(packed\)\) )?(\w+) \{)");
    const std::regex member(R"(^\s+(signed|unsigned) (int|short|char) (\w+) : (\d+);)");
    std::string line, current;
    std::smatch m;
    while (std::getline(source, line)) {
        if (std::regex_search(line, m, opened))
            current = m[2] == "widths_a" ? "g_widths_a" : m[2] == "straddle" ? "g_straddle" : "";
        else if (!current.empty() && std::regex_search(line, m, member))
            found.push_back({current + "." + m[3].str(), std::stoi(m[4]), m[1] == "signed"});
    }
    return found;
}

std::int64_t FieldValue(CGenericThread& thread, const std::string& text) {
    const ValueOrError read = EvaluateExpression(&thread, text, ExpressionOptions());
    EXPECT_TRUE(read.HasValue()) << text << ": " << read.ErrorText();
    return read.HasValue() ? read.Get().ToLargeInt().to_int64() : 0;
}

TEST(BitFields, EveryFieldTakesItsValueAndLeavesItsNeighbours) {
    const std::vector<Field> fields = Fields();
    ASSERT_EQ(fields.size(), 36u);
    for (const char* fixture : {"bit_field_fixture_le_dwarf2", "bit_field_fixture_le_dwarf5",
                                "bit_field_fixture_be_dwarf3"}) {
        SCOPED_TRACE(fixture);
        expr_test::FixtureThread& on = BitFieldThread(fixture);
        ASSERT_TRUE(on.loaded);
        std::map<std::string, std::int64_t> expected;
        for (const Field& f : fields)
            expected[f.name] = FieldValue(on.thread, f.name);
        int turn = 0;
        for (const Field& f : fields) {
            SCOPED_TRACE(f.name);
            // The top bit set: the most negative value of a signed field, the largest fraction
            // of an unsigned one.
            const std::int64_t top = std::int64_t{1} << (f.width - 1);
            const std::int64_t value = (turn++ % 2 == 0) ? (f.isSigned ? -top : 2 * top - 1)
                                                         : (f.isSigned ? top - 1 : top);
            std::string lastWrite = "stale";
            EXPECT_EQ(AssignExpression(&on.thread, f.name, std::to_string(value), lastWrite), "");
            EXPECT_EQ(lastWrite, "");
            expected[f.name] = value;
            for (const Field& other : fields)
                EXPECT_EQ(FieldValue(on.thread, other.name), expected[other.name]) << other.name;
        }
    }
}

// The location of a bit field of g_widths_a as the evaluator leaves it.
ExpressionValue FieldLocation(CGenericThread& thread, const std::string& text) {
    return EvaluateExpression(&thread, text, ExpressionOptions()).Get();
}

TEST(BitFields, AValueComputedFromAFieldIsNoField) {
    expr_test::FixtureThread& on = BitFieldThread("bit_field_fixture_le_dwarf2");
    const ExpressionValue field = FieldLocation(on.thread, "g_widths_a.f3");
    EXPECT_EQ(field.bitCount, 3);
    EXPECT_TRUE(field.HasAddress());
    const ExpressionValue sum = FieldLocation(on.thread, "g_widths_a.f3 + 1");
    EXPECT_EQ(sum.bitCount, 0);
    EXPECT_FALSE(sum.HasAddress());
    // A field as the index of an element read from memory.
    const ExpressionValue element = FieldLocation(on.thread, "(&g_turns)[g_widths_a.f2]");
    EXPECT_EQ(element.bitCount, 0);
    EXPECT_TRUE(element.HasAddress());
    std::string lastWrite;
    EXPECT_EQ(AssignExpression(&on.thread, "g_widths_a.f3 + 1", "2", lastWrite),
              "Invalid destination for assignment");
}

TEST(BitFields, DamagedLayoutsAreRefusedBeforeAnythingMoves) {
    expr_test::FixtureThread& on = BitFieldThread("bit_field_fixture_le_dwarf2");
    const ExpressionValue located = FieldLocation(on.thread, "g_widths_a.f7");
    ASSERT_TRUE(located.HasAddress());
    ASSERT_EQ(located.bitCount, 7);
    const std::int64_t before = FieldValue(on.thread, "g_widths_a.f7");

    const auto refused = [&](ExpressionValue value, const char* text) {
        on.comms->ClearCalls();
        try {
            value.WriteBitField(variant(0x7f));
            ADD_FAILURE() << "written: " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), text);
        }
        EXPECT_EQ(on.comms->CountOf("WriteDataBuffer"), 0) << text;
        EXPECT_EQ(FieldValue(on.thread, "g_widths_a.f7"), before) << text;
    };
    ExpressionValue huge = located;
    huge.bitFieldExtra = static_cast<std::int32_t>(ExpressionValue::kMaxBitFieldStorage) + 1;
    refused(huge, "Invalid data access size");
    ExpressionValue negative = located;
    negative.bitFieldExtra = -4;
    refused(negative, "Invalid data access size");
    // The field's bits reach past the one byte of storage: nothing is written, not even the
    // bits that would fit.
    ExpressionValue outside = located;
    outside.bitFieldExtra = 1;
    outside.firstBit = 4;
    outside.byteOffset = 0;
    outside.unitWord = 1;
    refused(outside, "access off end of buffer");
    ExpressionValue wide = located;
    wide.bitCount = 65;
    refused(wide, "Invalid data access size");
    ExpressionValue held = located;
    held.ClearAddress();
    refused(held, "registers are dealt with in WriteValueToRegister");
    bool writeOnly = true;
    EXPECT_THROW(held.WriteMemory(variant(1), writeOnly), std::runtime_error);
    EXPECT_FALSE(writeOnly);
}

TEST(BitFields, ReadsTheDeclaringStructureWholeAndRefusesAnOversizedOne) {
    expr_test::FixtureThread& on = BitFieldThread("bit_field_fixture_le_dwarf5");
    CExpressionContext context(&on.thread, ExpressionOptions());
    ASSERT_EQ(context.ParseOnly("g_widths_a.f9"), "");
    const TypedValueRecord* member = nullptr;
    for (std::uint32_t i = 0; i < context.count; ++i)
        if (context.RpnAt(i).kind == record_kind::kBitFieldMember)
            member = &context.RpnAt(i);
    ASSERT_NE(member, nullptr);
    const std::uint64_t object =
        EvaluateExpression(&on.thread, "&g_widths_a", ExpressionOptions()).Get().AsUInt64();
    const std::int32_t storage =
        ExpressionType(EvaluateExpression(&on.thread, "g_widths_a", ExpressionOptions()).Get().type)
            .Size(false);

    std::uint64_t bits = 0;
    on.comms->ClearCalls();
    context.ReadBitField(object, member->type, storage, 0, bits, false);
    EXPECT_FALSE(context.HasError()) << context.ErrorText();
    EXPECT_EQ(static_cast<std::int64_t>(bits), FieldValue(on.thread, "g_widths_a.f9"));
    EXPECT_EQ(context.result.bitFieldExtra, storage);
    EXPECT_EQ(context.result.bitCount, 9);
    EXPECT_GE(on.comms->CountOf("ReadDataBuffer"), 1);

    on.comms->ClearCalls();
    try {
        context.ReadBitField(object, member->type,
                             static_cast<std::int32_t>(ExpressionValue::kMaxBitFieldStorage) + 1, 0,
                             bits, false);
        ADD_FAILURE() << "an oversized structure was read";
    } catch (const ExpressionGeneralFailure& e) {
        EXPECT_STREQ(e.what(), "Invalid data access size");
    }
    EXPECT_EQ(on.comms->CountOf("ReadDataBuffer"), 0);

    // By value: the eight bytes of the value (host order) and nothing past them, whatever the
    // structure's size. f9 lies in bits 40 to 48 of the little-endian bytes (gdb's ptype /o: byte
    // 5, bit 0).
    const std::uint64_t held = 0x0123456789abcdefull;
    on.comms->ClearCalls();
    context.ReadBitField(held, member->type, storage, 0, bits, true);
    EXPECT_EQ(on.comms->CountOf("ReadDataBuffer"), 0);
    std::int64_t field = static_cast<std::int64_t>((held >> 40) & 0x1ff);
    if (field & 0x100)
        field -= 0x200;
    EXPECT_EQ(static_cast<std::int64_t>(bits), field);
    EXPECT_FALSE(context.result.HasAddress());
    // A field past the eight bytes reads as 0.
    ASSERT_EQ(context.ParseOnly("g_widths_a.f31"), "");
    for (std::uint32_t i = 0; i < context.count; ++i)
        if (context.RpnAt(i).kind == record_kind::kBitFieldMember)
            member = &context.RpnAt(i);
    context.ReadBitField(~std::uint64_t{0}, member->type, storage, 0, bits, true);
    EXPECT_EQ(bits, 0u);
}

// The bytes of the variable as target memory holds them, made the bytes of pieces; storage is
// the variable's size.
LocationPieces BytesAsPieces(expr_test::FixtureThread& on, const std::string& variable,
                             std::int32_t& storage) {
    const std::uint64_t object =
        EvaluateExpression(&on.thread, "&" + variable, ExpressionOptions()).Get().AsUInt64();
    storage =
        ExpressionType(EvaluateExpression(&on.thread, variable, ExpressionOptions()).Get().type)
            .Size(false);
    LocationPieces pieces;
    pieces.bytes.resize(static_cast<std::size_t>(storage > 0 ? storage : 0));
    MemoryAccessOptions request;
    EXPECT_TRUE(on.thread
                    .ReadMemoryChecked(TargetAddress(object, TargetAddress::kind_32),
                                       pieces.bytes.size(), pieces.bytes.data(), request)
                    .AllSucceeded());
    return pieces;
}

// The bit-field member record of the parsed field text; null when there is none.
const TypedValueRecord* BitFieldMember(CExpressionContext& context, const std::string& field) {
    if (context.ParseOnly(field) != "")
        return nullptr;
    const TypedValueRecord* member = nullptr;
    for (std::uint32_t i = 0; i < context.count; ++i)
        if (context.RpnAt(i).kind == record_kind::kBitFieldMember)
            member = &context.RpnAt(i);
    return member;
}

// Each field of the variable read through ReadBitField as a field of an object held by value (its
// value's bytes, or its pieces when there are any), without a target read or an error; then the
// caller's checks of what was read.
void FieldsReadByValue(expr_test::FixtureThread& on, const std::string& variable,
                       std::uint64_t value, std::int32_t storage, const LocationPieces* pieces,
                       const std::function<void(const Field&, CExpressionContext&,
                                                const TypedValueRecord&, std::uint64_t)>& check) {
    for (const Field& f : Fields()) {
        if (f.name.rfind(variable + ".", 0) != 0)
            continue;
        SCOPED_TRACE(f.name);
        CExpressionContext context(&on.thread, ExpressionOptions());
        const TypedValueRecord* member = BitFieldMember(context, f.name);
        ASSERT_NE(member, nullptr);
        std::uint64_t bits = 0;
        on.comms->ClearCalls();
        context.ReadBitField(value, member->type, storage, 0, bits, true, pieces);
        EXPECT_EQ(on.comms->CountOf("ReadDataBuffer"), 0);
        EXPECT_FALSE(context.HasError()) << context.ErrorText();
        check(f, context, *member, bits);
    }
}

// A structure assembled by a location program (its fields in registers) is read from the bytes
// of its pieces, which lie as the structure's bytes in memory would: the same bytes read from
// the pieces and from memory give every field alike, in both byte orders, without a target read.
TEST(BitFields, AStructureOfPiecesReadsFromItsBytes) {
    for (const char* fixture : {"bit_field_fixture_le_dwarf4", "bit_field_fixture_be_dwarf5"}) {
        SCOPED_TRACE(fixture);
        expr_test::FixtureThread& on = BitFieldThread(fixture);
        ASSERT_TRUE(on.loaded);
        for (const char* variable : {"g_widths_a", "g_straddle"}) {
            std::int32_t storage = 0;
            LocationPieces pieces = BytesAsPieces(on, variable, storage);
            ASSERT_GT(storage, 8);
            pieces.origins.assign(8 * pieces.bytes.size(), CObjFileExpr::Operand());
            FieldsReadByValue(
                on, variable, 0, storage, &pieces,
                [&](const Field& f, CExpressionContext& context, const TypedValueRecord& member,
                    std::uint64_t bits) {
                    EXPECT_EQ(static_cast<std::int64_t>(bits), FieldValue(on.thread, f.name));
                    EXPECT_FALSE(context.result.HasAddress());
                    // Pieces that hold less than the structure are refused.
                    LocationPieces fewer = pieces;
                    fewer.bytes.pop_back();
                    try {
                        context.ReadBitField(0, member.type, storage, 0, bits, true, &fewer);
                        ADD_FAILURE() << "pieces shorter than the structure were read";
                    } catch (const ExpressionGeneralFailure& e) {
                        EXPECT_STREQ(e.what(), "Size mismatch when trying to extract "
                                               "data from an 'op_piece' buffer");
                    }
                });
        }
    }
}

// A structure held by value (as a register holds it) offers its eight value bytes, its first
// bytes as the target's memory holds them: a field inside them reads as the same field in
// memory, in both byte orders, without a target read.
TEST(BitFields, AStructureHeldByValueReadsFromItsValueBytes) {
    for (const char* fixture : {"bit_field_fixture_le_dwarf4", "bit_field_fixture_be_dwarf5"}) {
        SCOPED_TRACE(fixture);
        expr_test::FixtureThread& on = BitFieldThread(fixture);
        ASSERT_TRUE(on.loaded);
        const bool big = on.thread.description().threadWord != 0;
        EXPECT_EQ(big, std::string(fixture).find("_be_") != std::string::npos);
        int inside = 0;
        for (const char* variable : {"g_widths_a", "g_straddle"}) {
            // A pattern in the structure's first bytes, put back afterwards.
            std::int32_t storage = 0;
            const LocationPieces kept = BytesAsPieces(on, variable, storage);
            ASSERT_GE(kept.bytes.size(), 8u);
            const std::uint64_t object =
                EvaluateExpression(&on.thread, std::string("&") + variable, ExpressionOptions())
                    .Get()
                    .AsUInt64();
            const std::vector<std::uint8_t> pattern = {0x9d, 0x3c, 0xe1, 0x47,
                                                       0xb6, 0x2a, 0xf5, 0x68};
            on.comms->PutBytes(object, pattern);
            std::uint64_t value = 0;
            for (std::size_t i = 0; i < 8; ++i)
                value |= std::uint64_t{pattern[i]} << (8 * (big ? 7 - i : i));
            FieldsReadByValue(
                on, variable, value, storage, nullptr,
                [&](const Field& f, CExpressionContext& context, const TypedValueRecord&,
                    std::uint64_t bits) {
                    const ExpressionValue& read = context.result;
                    if (read.firstBit + read.bitCount > 64 || read.byteOffset + read.unitWord > 8)
                        return;
                    ++inside;
                    EXPECT_EQ(static_cast<std::int64_t>(bits), FieldValue(on.thread, f.name));
                });
            on.comms->PutBytes(object, kept.bytes);
        }
        EXPECT_GT(inside, 4);
    }
}

// Each bit read from pieces hands over its own origin: with every byte of the structure from a
// register of its own, a field's origins name exactly the bytes its value depends on (flipping
// any other byte leaves the value, flipping one of these changes it), one origin a bit. Such a
// field lives in those registers, and is not written through one register's image.
TEST(BitFields, EachBitOfPiecesHandsOverItsOrigin) {
    for (const char* fixture : {"bit_field_fixture_le_dwarf4", "bit_field_fixture_be_dwarf5"}) {
        SCOPED_TRACE(fixture);
        expr_test::FixtureThread& on = BitFieldThread(fixture);
        ASSERT_TRUE(on.loaded);
        std::int32_t storage = 0;
        LocationPieces pieces = BytesAsPieces(on, "g_straddle", storage);
        for (std::int32_t i = 0; i < storage; ++i)
            pieces.origins.insert(
                pieces.origins.end(), 8,
                CObjFileExpr::Operand(CObjFileExpr::ok_register, std::int32_t{40 + i}));
        for (const Field& f : Fields()) {
            if (f.name.rfind("g_straddle.", 0) != 0)
                continue;
            SCOPED_TRACE(f.name);
            CExpressionContext context(&on.thread, ExpressionOptions());
            const TypedValueRecord* member = BitFieldMember(context, f.name);
            ASSERT_NE(member, nullptr);
            const auto read = [&](const LocationPieces& from,
                                  std::vector<CObjFileExpr::Operand>* origins) {
                std::uint64_t bits = 0;
                context.ReadBitField(0, member->type, storage, 0, bits, true, &from, origins);
                return bits;
            };
            std::vector<CObjFileExpr::Operand> origins;
            const std::uint64_t value = read(pieces, &origins);
            EXPECT_EQ(static_cast<std::int64_t>(value), FieldValue(on.thread, f.name));
            EXPECT_EQ(origins.size(), static_cast<std::size_t>(context.result.bitCount));
            EXPECT_TRUE(context.result.fieldOfPieces);
            std::vector<bool> named(static_cast<std::size_t>(storage), false);
            for (const CObjFileExpr::Operand& origin : origins)
                named.at(static_cast<std::size_t>(origin.Signed() - 40)) = true;
            for (std::int32_t i = 0; i < storage; ++i) {
                LocationPieces flipped = pieces;
                flipped.bytes[static_cast<std::size_t>(i)] ^= 0xff;
                EXPECT_EQ(read(flipped, nullptr) != value, named[static_cast<std::size_t>(i)])
                    << "byte " << i;
            }
            // Read again, the field keeps its location in the registers it came from.
            read(pieces, nullptr);
            LocationRegisters(context, origins);
            ASSERT_FALSE(context.result.registerList.empty());
            EXPECT_EQ(context.result.bitCount, static_cast<std::int32_t>(origins.size()));
            ExpressionValue field = context.result;
            try {
                field.WriteRegister(field);
                ADD_FAILURE() << "a field of pieces was written through a register's image";
            } catch (const ExpressionGeneralFailure& e) {
                EXPECT_STREQ(e.what(),
                             "Write to register failed : 'cannot write value to register'");
            }
        }
    }
}

} // namespace
