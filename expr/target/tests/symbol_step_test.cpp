// The symbol step: global variables of a DWARF fixture program read through their debug
// locations from the model thread's memory, which holds the bytes gdb-multiarch reads for them
// from the program file; the values, addresses and sizes are checked against gdb's answers to the
// same texts. The registers of composite-location slices are read back from the result.

#include "expr/target/symbol_step.h"

#include "expr/context/expression_context.h"
#include "expr/rpn/rpn_form.h"
#include "expr/values/tests/support_fixture.h"
#include "foundation/tests/support/gdb_batch.h"
#include "library/message_catalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kSymbolStepProgram = "c_be_dwarf2_O0";

std::string SymbolStepAnswer(const std::string& answer) {
    const std::size_t at = answer.find(" = ");
    return at == std::string::npos ? std::string() : answer.substr(at + 3);
}

// The thread with the memory of the globals as the program file gives it.
expr_test::FixtureThread& SymbolStepThread() {
    static expr_test::FixtureThread* on = [] {
        auto* made = new expr_test::FixtureThread(expr_test::FixtureProgram(kSymbolStepProgram),
                                                  TargetAddress::kind_32);
        const char* globals[] = {"palette", "counter", "shared_value", "status"};
        const std::string program = expr_test::FixtureProgram(kSymbolStepProgram);
        std::vector<std::string> sizes;
        for (const char* name : globals)
            sizes.push_back(std::string("print sizeof(") + name + ")");
        const std::vector<std::string> sized =
            test_support::gdb_batch_answers(XQ_GDB, program, sizes);
        std::vector<std::string> commands;
        for (std::size_t i = 0; i < std::size(globals) && i < sized.size(); ++i) {
            const std::string name = globals[i];
            commands.push_back("print/x &" + name);
            commands.push_back("print/x *(unsigned char (*)[" + SymbolStepAnswer(sized[i]) + "])&" +
                               name);
        }
        const std::vector<std::string> answers =
            test_support::gdb_batch_answers(XQ_GDB, program, commands);
        // Around the globals a pattern, so that a read from the wrong place is not zero.
        if (!answers.empty()) {
            const std::uint64_t first =
                std::strtoull(SymbolStepAnswer(answers[0]).c_str(), nullptr, 16);
            made->comms->PutBytes(first - 64, std::vector<std::uint8_t>(512, 0xa5));
        }
        for (std::size_t i = 0; i + 1 < answers.size(); i += 2) {
            const std::uint64_t address =
                std::strtoull(SymbolStepAnswer(answers[i]).c_str(), nullptr, 16);
            std::string bytes = SymbolStepAnswer(answers[i + 1]);
            for (char& c : bytes)
                if (c == '{' || c == '}' || c == ',')
                    c = ' ';
            std::istringstream words(bytes);
            std::vector<std::uint8_t> image;
            for (std::string word; words >> word;)
                image.push_back(static_cast<std::uint8_t>(std::strtoul(word.c_str(), nullptr, 16)));
            made->comms->PutBytes(address, image);
        }
        return made;
    }();
    return *on;
}

} // namespace

// Globals, their addresses, sizes, arithmetic, casts and reads through pointers, as gdb prints
// them in hexadecimal; a value read from memory keeps the address it came from.
TEST(SymbolStep, GlobalsMatchGdbsValues) {
    expr_test::FixtureThread& on = SymbolStepThread();
    ASSERT_TRUE(on.loaded);
    struct Row {
        const char* text;
        // Where the value came from, as gdb prints it; null for a value without storage.
        const char* addressOf;
    };
    const Row rows[] = {
        {"counter", "&counter"},
        {"&counter", nullptr},
        {"counter + 1", nullptr},
        {"sizeof(counter)", nullptr},
        {"(char)counter", nullptr},
        {"*&counter", "&counter"},
        // A file-local array found as a label of the program's symbols: read as the type of
        // the dereference.
        {"*palette", "&palette[0]"},
        {"*(unsigned short *)((char *)&counter + 2)", "(char *)&counter + 2"},
        {"*(unsigned char *)&shared_value + 3", nullptr},
        {"sizeof(shared_value)", nullptr},
        {"&shared_value", nullptr},
        {"&status", nullptr},
        {"sizeof(status)", nullptr},
    };
    std::vector<std::string> commands;
    for (const Row& row : rows) {
        commands.push_back(std::string("print/x ") + row.text);
        commands.push_back(row.addressOf != nullptr ? std::string("print/x ") + row.addressOf
                                                    : std::string("print 0"));
    }
    const std::vector<std::string> answers = test_support::gdb_batch_answers(
        XQ_GDB, expr_test::FixtureProgram(kSymbolStepProgram), commands);
    ASSERT_EQ(answers.size(), commands.size());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(std::string(row.text) + "  gdb: " + answers[2 * i]);
        ExpressionOptions options;
        const ValueOrError outcome = EvaluateExpression(&on.thread, row.text, options);
        ASSERT_TRUE(outcome.HasValue()) << outcome.ErrorText();
        const ExpressionValue& value = outcome.Get();
        const std::string expected = SymbolStepAnswer(answers[2 * i]);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(value.ToLargeInt().to_uint64(), std::strtoull(expected.c_str(), nullptr, 16));
        EXPECT_EQ(value.HasAddress(), row.addressOf != nullptr);
        if (row.addressOf != nullptr && value.HasAddress()) {
            EXPECT_EQ(value.Address(),
                      std::strtoull(SymbolStepAnswer(answers[2 * i + 1]).c_str(), nullptr, 16));
        }
    }
}

// A global whose memory the target lacks reports the failed read, not a value.
TEST(SymbolStep, UnreadableMemoryIsAnInvalidAccess) {
    expr_test::FixtureThread& on = SymbolStepThread();
    ASSERT_TRUE(on.loaded);
    const std::vector<std::string> answers = test_support::gdb_batch_answers(
        XQ_GDB, expr_test::FixtureProgram(kSymbolStepProgram), {"print/x &counter"});
    ASSERT_EQ(answers.size(), 1u);
    const std::uint64_t counter = std::strtoull(SymbolStepAnswer(answers[0]).c_str(), nullptr, 16);
    on.comms->unmapped.push_back({counter, counter + 4});
    const ValueOrError outcome = EvaluateExpression(&on.thread, "counter", ExpressionOptions());
    on.comms->unmapped.pop_back();
    EXPECT_FALSE(outcome.HasValue());
    EXPECT_EQ(outcome.ErrorText(), "Invalid Memory Access.");
}

// A word read again within one evaluation is the first read's: one request to the comms for a
// global used three times, with the value of three reads; each evaluation (a text evaluated
// again, or a parsed sequence evaluated again, as a condition is at each hit) reads afresh.
TEST(SymbolStep, AWordIsReadOncePerEvaluation) {
    expr_test::FixtureThread& on = SymbolStepThread();
    ASSERT_TRUE(on.loaded);
    on.comms->ClearCalls();
    const ValueOrError once = EvaluateExpression(&on.thread, "counter", ExpressionOptions());
    ASSERT_TRUE(once.HasValue()) << once.ErrorText();
    const int single = on.comms->CountOf("ReadDataBuffer");
    ASSERT_GE(single, 1);
    on.comms->ClearCalls();
    const ValueOrError thrice =
        EvaluateExpression(&on.thread, "counter + counter + counter", ExpressionOptions());
    ASSERT_TRUE(thrice.HasValue()) << thrice.ErrorText();
    EXPECT_EQ(thrice.Get().ToLargeInt().to_uint64(),
              3 * once.Get().ToLargeInt().to_uint64() & 0xffffffffu);
    EXPECT_EQ(on.comms->CountOf("ReadDataBuffer"), single);

    CExpressionContext context(&on.thread, ExpressionOptions());
    ASSERT_TRUE(context.ParseOnly("counter + counter").empty());
    on.comms->ClearCalls();
    for (int evaluation = 1; evaluation <= 3; ++evaluation) {
        const ValueOrError again = context.EvaluateParsed();
        ASSERT_TRUE(again.HasValue()) << again.ErrorText();
        EXPECT_EQ(on.comms->CountOf("ReadDataBuffer"), evaluation * single);
    }
}

// The context's kinds of a symbol value as the step reads them.
TEST(SymbolStep, LocationKindsOfTheProgramFileContext) {
    using namespace symbol_location;
    const std::pair<std::uint32_t, std::uint32_t> rows[] = {
        {1, kNone},
        {2, kCallStackRegister},
        {4, kHiddenByMapping},
        {8, kConstant},
        {16, kRegister},
        {32, kAddress},
        {64, kComputedAddress},
        {128, kIntegralConstant},
        {256, kIntegralConstant},
        {512, kIntegralConstant},
        {1024, kPieces},
        {1024 | 0x1000000, kPieces | kUniformMemory},
        {1024 | 0x2000000, kPieces},
        {2048, kImplicitValue},
        {4096, kOwnAddress},
        {0x8000, kNone},
    };
    for (const auto& [reported, read] : rows)
        EXPECT_EQ(SymbolStepLocationKind(reported), read) << reported;
}

// The registers of a slice: one per run of equal register descriptors, none once the slice
// leaves the registers or lies in memory, and a slice with an empty descriptor has no usable
// location.
TEST(SymbolStep, RegistersOfCompositeSlices) {
    expr_test::FixtureThread& on = SymbolStepThread();
    using Op = CObjFileExpr::Operand;
    const Op r4(CObjFileExpr::ok_register, std::int32_t{4});
    const Op r5(CObjFileExpr::ok_register, std::int32_t{5});
    const Op memory(CObjFileExpr::ok_abs_address, std::uint64_t{0x1000}, std::int32_t{1});
    const Op empty(CObjFileExpr::ok_invalid);
    struct Case {
        std::vector<Op> slice;
        std::vector<std::uint32_t> registers;
        bool fails;
    };
    const Case cases[] = {
        {{r4, r4, r4, r4, r4, r4, r4, r4}, {4}, false},
        {{r4, r4, r4, r4, r5, r5, r5, r5}, {4, 5}, false},
        {{r4, r4, r4, r4, memory, memory, memory, memory}, {}, false},
        {{memory, memory, memory, memory, memory, memory, memory, memory}, {}, false},
        {{r5, r5, r5, r5, r5, r4, r4, r4}, {5, 4}, false},
        {{r4, r4, r4, r4, empty, r5, r5, r5}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slice.size());
        CExpressionContext context(&on.thread, ExpressionOptions());
        context.result.SetAddress(0x2000);
        bool failed = false;
        // The script that evaluates owns the standard output: nothing is written to it.
        testing::internal::CaptureStdout();
        try {
            LocationRegisters(context, c.slice);
        } catch (const ExpressionGeneralFailure& failure) {
            failed = true;
            EXPECT_EQ(std::string(failure.Message().text()),
                      "Variable has no usable location information");
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(failed, c.fails);
        std::vector<std::uint32_t> numbers;
        for (const RegisterSpecification& reg : context.result.registerList)
            numbers.push_back(reg.number);
        EXPECT_EQ(numbers, c.registers);
        EXPECT_EQ(context.result.HasAddress(), c.registers.empty());
    }
}

// A composite value: its pieces' bytes, each piece's value as the target's memory holds a number
// of its size (low byte first on a little-endian thread, high byte first on a big-endian one), are
// the entry's; the value is the one the location assembled; the result lists each piece. A value
// wider than 8 bytes has no integer value but keeps every byte.
TEST(SymbolStep, CompositeValuesKeepTheirPieces) {
    struct Case {
        bool bigEndian;
        std::vector<std::pair<std::uint32_t, std::uint64_t>> pieces;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {false, {{4, 0x11223344u}, {2, 0x5566u}}, {0x44, 0x33, 0x22, 0x11, 0x66, 0x55}},
        {true, {{4, 0x11223344u}, {2, 0x5566u}}, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
        {false,
         {{8, 0x0102030405060708u}, {4, 0xa0b0c0d0u}},
         {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xd0, 0xc0, 0xb0, 0xa0}},
        {true,
         {{8, 0x0102030405060708u}, {4, 0xa0b0c0d0u}},
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xa0, 0xb0, 0xc0, 0xd0}},
        // A piece wider than a number: its bytes past the eighth are 0 where they lie.
        {false, {{10, 0x0102u}}, {0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
        {true, {{10, 0x0102u}}, {0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02}},
        {false, {{1, 0xffu}}, {0xff}},
        {true, {{1, 0xffu}}, {0xff}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bigEndian ? "big" : "little") + " endian, " +
                     std::to_string(c.bytes.size()) + " bytes");
        ProcessorEntry core;
        core.threadWord = c.bigEndian ? 1 : 0;
        xq_test::model_thread thread(boost::make_shared<xq_test::model_comms>(),
                                     xq_test::model_thread::DefaultId(), core,
                                     TargetAddress::kind_32);
        CExpressionContext context(&thread, ExpressionOptions());
        TypedValueRecord entry(&thread);
        ProgramFileContext::LocationPieces pieces;
        for (const auto& [size, bits] : c.pieces)
            pieces.pieces.emplace_back(size, variant(bits));
        StoreCompositeValue(context, entry, pieces, variant(std::uint64_t{0x5566112233}));
        ASSERT_NE(entry.pieces, nullptr);
        EXPECT_EQ(entry.pieces->bytes, c.bytes);
        EXPECT_EQ(entry.pieces->origins.size(), 8 * c.bytes.size());
        EXPECT_EQ(entry.value.to_uint64(), 0x5566112233u);
        EXPECT_EQ(context.result.pieces, c.pieces);
    }
}

// A composite has an address only where its bytes lie in memory one after another, the first
// byte's first: pieces at consecutive addresses; pieces apart, out of order, or with a byte in a
// register, in a value or nowhere give none (the assembled value is never taken for one).
TEST(SymbolStep, ACompositeHasAnAddressOnlyAsOneStretchOfMemory) {
    using symbols::BitPlace;
    // A piece's places as the stack machine leaves them: byte i of a memory piece at the
    // address + i; a register piece's bits at their places in the register.
    struct Piece {
        BitPlace::Kind kind;
        std::uint64_t where;
        std::uint32_t size;
    };
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        std::optional<std::uint64_t> address;
    };
    const Case cases[] = {
        {"one memory piece", {{BitPlace::kMemory, 0x80001000, 4}}, 0x80001000},
        {"two memory pieces one after the other",
         {{BitPlace::kMemory, 0x7ffffe10, 4}, {BitPlace::kMemory, 0x7ffffe14, 2}},
         0x7ffffe10},
        {"two memory pieces apart",
         {{BitPlace::kMemory, 0x7ffffe10, 4}, {BitPlace::kMemory, 0x7ffffe20, 4}},
         std::nullopt},
        {"two memory pieces the wrong way round",
         {{BitPlace::kMemory, 0x7ffffe14, 4}, {BitPlace::kMemory, 0x7ffffe10, 4}},
         std::nullopt},
        {"memory and a register",
         {{BitPlace::kMemory, 0x80001000, 4}, {BitPlace::kRegister, 18, 4}},
         std::nullopt},
        {"memory and nothing",
         {{BitPlace::kMemory, 0x80001000, 4}, {BitPlace::kNowhere, 0, 4}},
         std::nullopt},
        {"a value", {{BitPlace::kValue, 0, 4}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFileContext::LocationPieces pieces;
        for (const Piece& piece : c.pieces) {
            pieces.pieces.emplace_back(piece.size, variant(std::uint64_t{0x11223344}));
            for (std::uint32_t byte = 0; byte < piece.size; ++byte) {
                pieces.bytes.push_back(0x5a);
                for (std::uint8_t bit = 0; bit < 8; ++bit) {
                    pieces.origins.emplace_back(CObjFileExpr::ok_piece);
                    const bool memory = piece.kind == BitPlace::kMemory;
                    pieces.places.push_back(BitPlace{
                        piece.kind, static_cast<std::uint8_t>(memory ? bit : 8 * byte + bit),
                        memory ? piece.where + byte : piece.where});
                }
            }
        }
        EXPECT_EQ(CompositeMemoryStart(pieces), c.address);
        // Pieces that do not say where their bits are kept give none either.
        pieces.places.clear();
        EXPECT_EQ(CompositeMemoryStart(pieces), std::nullopt);
    }
}
