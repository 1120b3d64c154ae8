// The subscript and member steps over the expression fixture's aggregates (its little-endian
// build, whose initialised data the model thread's memory holds): elements at the index's offset
// in the address units of their memory space, members of objects held by value and slices of
// composite locations taken from the operand's own bytes, and the address and size of members
// computed without reading target memory, as the comms' record of memory reads shows; member
// functions called through their member with the object's address for "this". Addresses and
// values come from gdb-multiarch's answers for the same texts on the same program.

#include "expr/context/expression_context.h"
#include "expr/eval/subscript_steps.h"
#include "expr/rpn/rpn_form.h"
#include "expr/values/tests/support_fixture.h"
#include "foundation/tests/support/gdb_batch.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The fixture build the steps run on: little-endian, so that an object's bytes in memory are
// also its value's bytes in host order.
constexpr const char* kSubscriptFixture = "expr_fixture_le_dwarf4_O0";

std::string SubscriptFixtureElf(const std::string& wanted = kSubscriptFixture) {
    std::ifstream manifest(XQ_EXPR_FIXTURES_MANIFEST);
    std::string name, order, dwarf, opt, board, linuxProgram;
    while (manifest >> name >> order >> dwarf >> opt >> board >> linuxProgram)
        if (name == wanted)
            return board;
    return std::string();
}

std::string SubscriptAnswer(const std::string& answer) {
    const std::size_t at = answer.find(" = ");
    return at == std::string::npos ? std::string() : answer.substr(at + 3);
}

std::uint64_t SubscriptAnswerNumber(const std::string& answer) {
    return std::strtoull(SubscriptAnswer(answer).c_str(), nullptr, 0);
}

// The initialised sections of the program (readelf's addresses, objcopy's bytes) put into the
// comms' memory, with a pattern around them so that a read from a wrong place is not zero.
void PutProgramData(xq_test::model_comms& comms, const std::string& elf) {
    const test_support::program_result listed =
        test_support::run_program({XQ_MIPS_READELF, "-S", "-W", elf});
    ASSERT_TRUE(listed.succeeded());
    test_support::scratch_directory scratch;
    for (const char* section : {".rodata", ".data"}) {
        std::uint64_t address = 0;
        for (const std::string& line : test_support::output_lines(listed.output)) {
            std::istringstream fields(line.substr(line.find(']') + 1));
            std::string name, type, at;
            if (fields >> name >> type >> at && name == section)
                address = std::strtoull(at.c_str(), nullptr, 16);
        }
        ASSERT_NE(address, 0u) << section;
        const std::string bytes = scratch.path() + "section.bin";
        ASSERT_TRUE(
            test_support::run_program({XQ_MIPS_OBJCOPY, "-O", "binary",
                                       std::string("--only-section=") + section, elf, bytes})
                .succeeded());
        std::ifstream in(bytes, std::ios::binary);
        const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
        comms.PutBytes(address - 256, std::vector<std::uint8_t>(data.size() + 512, 0xa5));
        comms.PutBytes(address, data);
    }
}

expr_test::FixtureThread& AggregateThread() {
    static expr_test::FixtureThread* on = [] {
        auto* made = new expr_test::FixtureThread(SubscriptFixtureElf(), TargetAddress::kind_32);
        PutProgramData(*made->comms, SubscriptFixtureElf());
        return made;
    }();
    return *on;
}

// The same program built big-endian, on a big-endian core.
expr_test::FixtureThread& BigEndianAggregateThread() {
    static expr_test::FixtureThread* on = [] {
        const std::string elf = SubscriptFixtureElf("expr_fixture_be_dwarf4_O0");
        auto* made =
            new expr_test::FixtureThread(elf, TargetAddress::kind_32, xq_test::BigEndianCore());
        PutProgramData(*made->comms, elf);
        return made;
    }();
    return *on;
}

// A thread whose memory type 3 has units of two bytes.
class two_byte_unit_thread : public xq_test::model_thread {
public:
    using model_thread::model_thread;
    static constexpr std::uint32_t kWordSpace = 3;
    MemoryTypeMap GetMemoryTypes() override {
        MemoryTypeMap types = model_thread::GetMemoryTypes();
        types[kWordSpace] = MemoryTypeInfo{kWordSpace, "Words"};
        return types;
    }
    std::uint32_t GetMemoryAccessUnit(std::uint32_t memoryType) override {
        return memoryType == kWordSpace ? 2 : 1;
    }
};

// The text parsed on the thread, its first element (the leaf of the object or array) changed by
// change, then evaluated.
template <class Change>
ValueOrError EvaluateWithLeaf(CGenericThread& thread, const std::string& text,
                              const Change& change) {
    CExpressionContext context(&thread, ExpressionOptions());
    const std::string parsed = context.ParseOnly(text);
    EXPECT_EQ(parsed, "") << text;
    if (!parsed.empty() || context.count == 0)
        return ValueOrError::Error(parsed);
    change(context.RpnAt(0));
    return context.EvaluateParsed();
}

// The addresses of the memory reads the comms recorded since its record was cleared.
std::vector<std::uint64_t> ReadAddresses(const xq_test::model_comms& comms) {
    std::vector<std::uint64_t> addresses;
    for (const std::string& call : comms.CallsOf("ReadDataBuffer")) {
        std::istringstream fields(call);
        std::string name;
        std::uint64_t type = 0;
        std::uint64_t address = 0;
        fields >> name >> type >> address;
        addresses.push_back(address & 0xffffffffu);
    }
    return addresses;
}

// The bytes of a global of the program, as its memory holds them.
std::vector<std::uint8_t> GlobalBytes(const std::string& name, std::uint64_t size) {
    const std::vector<std::string> answers =
        test_support::gdb_batch_answers(XQ_GDB, SubscriptFixtureElf(), {"print/x &" + name});
    return AggregateThread().comms->GetBytes(SubscriptAnswerNumber(answers.at(0)) & 0xffffffffu,
                                             size);
}

} // namespace

// The offset of an element in address units: the index times the element's size, divided by the
// unit's bytes; a unit of no size has no offset (it would divide by zero).
TEST(SubscriptSteps, TheOffsetIsInAddressUnits) {
    const struct {
        std::int64_t index;
        std::int64_t size;
        std::int64_t unit;
        std::int64_t offset;
    } rows[] = {
        {2, 4, 1, 8},
        {2, 4, 2, 4},
        {-1, 4, 1, -4},
        {-1, 4, 2, -2},
        {-3, 12, 4, -9},
        {0, 4, 2, 0},
        // The product wraps modulo 2^64 before the division.
        {std::numeric_limits<std::int64_t>::min(), 2, 1, 0},
        {std::numeric_limits<std::int64_t>::max(), 1, 2,
         std::numeric_limits<std::int64_t>::max() / 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.index) + " x " + std::to_string(row.size) + " / " +
                     std::to_string(row.unit));
        EXPECT_EQ(SubscriptUnitOffset(static_cast<std::uint64_t>(row.index), row.size, row.unit),
                  row.offset);
    }
    for (const std::int64_t unit : {0, -1, -2}) {
        SCOPED_TRACE(unit);
        try {
            SubscriptUnitOffset(2, 4, unit);
            ADD_FAILURE() << "an offset in units of " << unit << " bytes";
        } catch (const ExpressionGeneralFailure& failure) {
            EXPECT_EQ(failure.Message().str(), "Invalid operation on a pointer");
        }
    }
}

// An int array at 0x100: a[2] reads the four bytes at 0x108, in a memory space of 2-byte units
// at 0x104; a[-1] the element just below, two units below in that space.
TEST(SubscriptSteps, ElementsOfAnArrayInSpacesOfOneAndTwoByteUnits) {
    const std::string elf = SubscriptFixtureElf();
    ASSERT_FALSE(elf.empty());
    const auto comms = boost::make_shared<xq_test::model_comms>();
    two_byte_unit_thread thread(comms, xq_test::model_thread::DefaultId(), ProcessorEntry(),
                                TargetAddress::kind_32);
    bool loaded = false;
    expr_test::AttachFixtureProgram(thread, elf, loaded);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(thread.MemoryUnitSize(two_byte_unit_thread::kWordSpace), 2u);
    // Each byte holds the low byte of its address.
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t at = 0xf0; at < 0x120; ++at)
        bytes.push_back(static_cast<std::uint8_t>(at));
    comms->PutBytes(0xf0, bytes);
    const struct {
        const char* text;
        std::int32_t space;
        std::uint64_t address;
    } rows[] = {
        {"g_array[2]", 0, 0x108},
        {"g_array[2]", two_byte_unit_thread::kWordSpace, 0x104},
        {"g_array[-1]", 0, 0xfc},
        {"g_array[-1]", two_byte_unit_thread::kWordSpace, 0xfe},
        {"g_array[1 + 2]", two_byte_unit_thread::kWordSpace, 0x106},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " in space " + std::to_string(row.space));
        comms->ClearCalls();
        thread.ResetMemoryCache();
        const ValueOrError outcome =
            EvaluateWithLeaf(thread, row.text, [&](TypedValueRecord& leaf) {
                ASSERT_TRUE(leaf.type.IsArray());
                leaf.kind = record_kind::kConstant;
                leaf.value = variant(std::uint64_t{0x100});
                leaf.type.memorySpace = row.space;
            });
        ASSERT_TRUE(outcome.HasValue()) << outcome.ErrorText();
        const ExpressionValue& value = outcome.Get();
        // The element's four bytes, little-endian.
        std::uint32_t word = 0;
        for (std::uint64_t i = 0; i < 4; ++i)
            word |= static_cast<std::uint32_t>((row.address + i) & 0xff) << (8 * i);
        EXPECT_EQ(value.value.to_uint64() & 0xffffffffu, word);
        ASSERT_TRUE(value.HasAddress());
        EXPECT_EQ(value.Address(), row.address);
        // One read, in the array's memory space.
        const std::vector<std::string> reads = comms->CallsOf("ReadDataBuffer");
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads.front().rfind("ReadDataBuffer " + std::to_string(row.space) + " ", 0), 0u)
            << reads.front();
    }
    // An array whose bytes the operand holds (a composite location) is indexed in bytes in every
    // space: a[2] is its bytes 8 to 11, nothing read.
    for (const std::int32_t space :
         {0, static_cast<std::int32_t>(two_byte_unit_thread::kWordSpace)}) {
        SCOPED_TRACE(space);
        comms->ClearCalls();
        const ValueOrError outcome =
            EvaluateWithLeaf(thread, "g_array[2]", [&](TypedValueRecord& leaf) {
                leaf.kind = record_kind::kConstant;
                leaf.value = variant(std::uint64_t{0});
                leaf.type.memorySpace = space;
                LocationPieces pieces;
                for (std::uint8_t byte = 0; byte < 16; ++byte)
                    pieces.bytes.push_back(byte);
                pieces.origins.assign(16 * 8, CObjFileExpr::Operand(CObjFileExpr::ok_piece));
                leaf.SetPieces(pieces);
            });
        ASSERT_TRUE(outcome.HasValue()) << outcome.ErrorText();
        EXPECT_EQ(outcome.Get().value.to_uint64(), 0x0b0a0908u);
        EXPECT_TRUE(comms->CallsOf("ReadDataBuffer").empty());
    }
}

namespace {

// A structure held by value (as a register holds it) offers its eight value bytes: its first
// bytes as the target's memory holds them are the value's least significant, most significant
// first on a big-endian target (as gdb takes a structure from a register). A member inside them
// takes its bytes from there, as the same member of the object in memory has them; a member past
// them is 0; an array member inside them is indexed in them. None reads target memory.
void MembersOfObjectsHeldByValue(expr_test::FixtureThread& on, bool bigEndian) {
    ASSERT_TRUE(on.loaded);
    const struct {
        const char* object;
        const char* member;
        // Whether the member lies in the object's first eight bytes.
        bool inside;
    } rows[] = {
        {"g_pair", ".first", true},        {"g_pair", ".second", true},
        {"g_segment", ".from.y", true},    {"g_segment", ".to.x", true},
        {"g_segment", ".to.y", true},      {"g_segment", ".weight", false},
        {"g_record", ".tag[0]", true},     {"g_record", ".tag[5]", true},
        {"g_record", ".flags", true},      {"g_record", ".corner.x", false},
        {"g_record", ".values[1]", false}, {"g_number", ".bytes[3]", true},
        {"g_number", ".halves[1]", true},  {"g_number", ".whole", true},
    };
    for (const auto& row : rows) {
        const std::string text = std::string(row.object) + row.member;
        SCOPED_TRACE(text);
        const ValueOrError inMemory = EvaluateExpression(&on.thread, text, ExpressionOptions());
        ASSERT_TRUE(inMemory.HasValue()) << inMemory.ErrorText();
        // The object's first eight bytes as its value.
        const ValueOrError address =
            EvaluateExpression(&on.thread, std::string("&") + row.object, ExpressionOptions());
        ASSERT_TRUE(address.HasValue()) << address.ErrorText();
        const ValueOrError size = EvaluateExpression(
            &on.thread, std::string("sizeof(") + row.object + ")", ExpressionOptions());
        ASSERT_TRUE(size.HasValue()) << size.ErrorText();
        const std::size_t held =
            size.Get().value.to_uint64() < 8 ? size.Get().value.to_uint64() : 8;
        const std::vector<std::uint8_t> bytes =
            on.comms->GetBytes(address.Get().value.to_uint64() & 0xffffffffu, held);
        std::uint64_t image = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            image |= std::uint64_t{bytes[i]} << (8 * (bigEndian ? held - 1 - i : i));
        on.comms->ClearCalls();
        const ValueOrError outcome = EvaluateWithLeaf(on.thread, text, [&](TypedValueRecord& leaf) {
            leaf.kind = record_kind::kConstant;
            leaf.heldByValue = true;
            leaf.value = variant(image);
        });
        ASSERT_TRUE(outcome.HasValue()) << outcome.ErrorText();
        EXPECT_TRUE(ReadAddresses(*on.comms).empty());
        EXPECT_FALSE(outcome.Get().HasAddress());
        if (row.inside)
            EXPECT_EQ(outcome.Get().value.to_int64(), inMemory.Get().value.to_int64());
        else
            EXPECT_EQ(outcome.Get().value.to_int64(), 0);
        EXPECT_EQ(outcome.Get().TypeNameText(0), inMemory.Get().TypeNameText(0));
    }
}

} // namespace

TEST(SubscriptSteps, MembersOfObjectsHeldByValue) {
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        MembersOfObjectsHeldByValue(bigEndian ? BigEndianAggregateThread() : AggregateThread(),
                                    bigEndian);
    }
}

// A variable whose debug location assembled it from pieces: its elements and members are slices
// of the pieces' bytes, a structure member keeping its slice for the member inside it; the
// registers that a slice's bits came from are the result's; a slice past the pieces' bytes is a
// size mismatch.
TEST(SubscriptSteps, SlicesOfACompositeLocation) {
    expr_test::FixtureThread& on = AggregateThread();
    ASSERT_TRUE(on.loaded);
    // Register 5 holds bytes 8 to 11 of the composite; the rest came from memory.
    const auto pieces = [](const std::vector<std::uint8_t>& bytes) {
        LocationPieces made;
        made.bytes = bytes;
        for (std::size_t i = 0; i < bytes.size() * 8; ++i)
            made.origins.push_back(i >= 64 && i < 96
                                       ? CObjFileExpr::Operand(CObjFileExpr::ok_register, 5)
                                       : CObjFileExpr::Operand(CObjFileExpr::ok_piece));
        return made;
    };
    const struct {
        const char* text;
        const char* global;
        // How many of the global's bytes the pieces hold.
        std::uint64_t held;
        // The message, or null for the value of the text in memory.
        const char* message;
        bool fromRegister;
    } rows[] = {
        {"g_array[2]", "g_array", 16, nullptr, true},
        {"g_array[1]", "g_array", 16, nullptr, false},
        {"g_array[3]", "g_array", 16, nullptr, false},
        {"g_array[3]", "g_array", 15,
         "Size mismatch when trying to extract data from an 'op_piece' buffer", false},
        {"g_array[-1]", "g_array", 16,
         "Size mismatch when trying to extract data from an 'op_piece' buffer", false},
        {"g_array[4]", "g_array", 16,
         "Size mismatch when trying to extract data from an 'op_piece' buffer", false},
        {"g_segment.to.y", "g_segment", 12, nullptr, false},
        {"g_segment.to.y", "g_segment", 7,
         "Size mismatch when trying to extract data from an 'op_piece' buffer", false},
        {"g_segment.weight", "g_segment", 12, nullptr, true},
        {"g_segment.weight", "g_segment", 10,
         "Size mismatch when trying to extract data from an 'op_piece' buffer", false},
        {"g_grid[2][1]", "g_grid", 48, nullptr, false},
        {"g_grid[0][2]", "g_grid", 48, nullptr, true},
        {"g_record.corner.y", "g_record", 40, nullptr, true},
        {"g_record.values[2]", "g_record", 40, nullptr, false},
        {"g_record.code.bytes[1]", "g_record", 40, nullptr, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " with " + std::to_string(row.held) + " bytes");
        const std::vector<std::uint8_t> bytes = GlobalBytes(row.global, row.held);
        on.comms->ClearCalls();
        const ValueOrError outcome =
            EvaluateWithLeaf(on.thread, row.text, [&](TypedValueRecord& leaf) {
                leaf.kind = record_kind::kConstant;
                leaf.value = variant(std::uint64_t{0});
                leaf.SetPieces(pieces(bytes));
            });
        EXPECT_TRUE(ReadAddresses(*on.comms).empty());
        if (row.message != nullptr) {
            EXPECT_EQ(outcome.ErrorText(), row.message);
            continue;
        }
        ASSERT_TRUE(outcome.HasValue()) << outcome.ErrorText();
        const ValueOrError inMemory = EvaluateExpression(&on.thread, row.text, ExpressionOptions());
        ASSERT_TRUE(inMemory.HasValue()) << inMemory.ErrorText();
        EXPECT_EQ(outcome.Get().value.to_int64(), inMemory.Get().value.to_int64());
        EXPECT_EQ(outcome.Get().TypeNameText(0), inMemory.Get().TypeNameText(0));
        const std::vector<RegisterSpecification>& registers = outcome.Get().registerList;
        EXPECT_EQ(registers.size(), row.fromRegister ? 1u : 0u);
        if (row.fromRegister && !registers.empty()) {
            EXPECT_EQ(registers.front().number, on.thread.MapRegisterNumber(5));
            EXPECT_FALSE(outcome.Get().HasAddress());
        }
    }
}

// Under "&" and sizeof a member's address is computed and nothing of the member is read: the
// comms' record of memory reads holds only the pointers on the way, at gdb's addresses of them,
// while reading the member reads it as well.
TEST(SubscriptSteps, AddressAndSizeOfAMemberReadNoMemory) {
    expr_test::FixtureThread& on = AggregateThread();
    ASSERT_TRUE(on.loaded);
    const struct {
        const char* text;
        // The objects read, as gdb's texts of their addresses.
        std::vector<std::string> reads;
    } rows[] = {
        {"g_segment.to.y", {"&g_segment.to.y"}},
        {"&g_segment.to.y", {}},
        {"sizeof(g_segment.to.y)", {}},
        {"&g_segment.to", {}},
        {"sizeof(g_segment.to)", {}},
        {"g_pairs[1].second", {"&g_pairs[1].second"}},
        {"&g_pairs[1].second", {}},
        {"sizeof(g_pairs[2].first)", {}},
        {"g_segment_pointer->weight", {"&g_segment_pointer", "&g_segment_pointer->weight"}},
        {"&g_segment_pointer->weight", {"&g_segment_pointer"}},
        // sizeof takes its operand's type: not even the pointer is read.
        {"sizeof(g_segment_pointer->weight)", {}},
        {"&g_record_pointer->link->to.y", {"&g_record_pointer", "&g_record_pointer->link"}},
        {"g_record_pointer->link->to.y",
         {"&g_record_pointer", "&g_record_pointer->link", "&g_record_pointer->link->to.y"}},
        {"&(*g_segment_pointer).from", {"&g_segment_pointer"}},
        {"&g_record.values[2]", {}},
        {"sizeof(g_record.values[2])", {}},
        {"g_record.values[2]", {"&g_record.values[2]"}},
        {"&g_grid[2][1]", {}},
        {"&g_segment_pointer[-1].to", {"&g_segment_pointer"}},
        {"sizeof(g_pointer[1])", {}},
        {"g_pointer[1]", {"&g_pointer", "&g_pointer[1]"}},
        // An element far past the target's memory still has its address.
        {"&g_array[100000]", {}},
    };
    std::vector<std::string> commands;
    for (const auto& row : rows) {
        commands.push_back(std::string("print/x ") + row.text);
        for (const std::string& read : row.reads)
            commands.push_back("print/x " + read);
    }
    const std::vector<std::string> answers =
        test_support::gdb_batch_answers(XQ_GDB, SubscriptFixtureElf(), commands);
    std::size_t at = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + "  gdb: " + answers.at(at));
        const std::uint64_t expected = SubscriptAnswerNumber(answers.at(at++));
        std::vector<std::uint64_t> reads;
        for (std::size_t i = 0; i < row.reads.size(); ++i)
            reads.push_back(SubscriptAnswerNumber(answers.at(at++)) & 0xffffffffu);
        on.thread.ResetMemoryCache();
        on.comms->ClearCalls();
        const ValueOrError outcome = EvaluateExpression(&on.thread, row.text, ExpressionOptions());
        ASSERT_TRUE(outcome.HasValue()) << outcome.ErrorText();
        const std::int32_t size = outcome.Get().type.Size(false);
        const std::uint64_t mask = size >= 4 ? 0xffffffffu : (std::uint64_t{1} << (8 * size)) - 1;
        EXPECT_EQ(outcome.Get().ToLargeInt().to_uint64() & mask, expected & mask);
        // The thread reads whole words: each read is of the word that holds the object.
        std::vector<std::uint64_t> words;
        for (const std::uint64_t read : reads)
            words.push_back(read & ~std::uint64_t{3});
        EXPECT_EQ(ReadAddresses(*on.comms), words);
    }
}

namespace {

// A thread that records the calls it is asked to build (the function's address and the
// arguments' values) and builds none.
class call_recording_thread : public xq_test::model_thread {
public:
    explicit call_recording_thread(const CommsPtr& comms)
        : model_thread(comms, DefaultId(), ProcessorEntry(), TargetAddress::kind_32) {}
    bool SaveCallContext(SavedCallContext&) override { return true; }
    bool RestoreCallContext(const SavedCallContext&) override { return true; }
    bool BuildFunctionCall(const TargetAddress& address, const CGenericTypeHandle&,
                           const std::vector<variant>& arguments, TargetAddress&, std::uint32_t&,
                           std::string& message) override {
        calls.emplace_back(address.value, arguments);
        message = "refused by the recording thread";
        return false;
    }
    std::vector<std::pair<std::uint64_t, std::vector<variant>>> calls;
};

// The member entry of "g_pair.first" given an argument list whose first argument is "this".
ValueOrError MemberWithArguments(const std::string& text, bool allowCalls) {
    expr_test::FixtureThread& on = AggregateThread();
    ExpressionOptions options;
    options.allowFunctionCalls = allowCalls;
    CExpressionContext context(&on.thread, options);
    EXPECT_EQ(context.ParseOnly(text), "");
    EXPECT_EQ(context.RpnAt(1).kind, record_kind::kMemberLocation);
    CallArgument header("", &on.thread);
    header.sort = true;
    context.RpnAt(1).arguments = std::make_shared<std::vector<CallArgument>>(
        std::vector<CallArgument>{header, CallArgument("this", &on.thread)});
    return context.EvaluateParsed();
}

} // namespace

// A member with an argument list is called only when calls are allowed, and only through a
// member at a known address; the object's address is passed for "this".
TEST(MemberSteps, CallsThroughMembers) {
    expr_test::FixtureThread& on = AggregateThread();
    ASSERT_TRUE(on.loaded);
    // Without calls the member is read as any other.
    const ValueOrError read = MemberWithArguments("g_pair.first", false);
    ASSERT_TRUE(read.HasValue()) << read.ErrorText();
    EXPECT_EQ(read.Get().value.to_int64(), 3);
    // An offset within the object is no function to call.
    EXPECT_EQ(MemberWithArguments("g_pair.first", true).ErrorText(),
              "Unsupported interface for calling member functions (possibly virtual)");

    // A member at an absolute address (the fixture's add) called on an object at 0x1234: the
    // thread is asked to call add with the object's address for "this"; a first argument that
    // is no value fails before any call.
    const std::vector<std::string> answers =
        test_support::gdb_batch_answers(XQ_GDB, SubscriptFixtureElf(), {"print/x &add"});
    const std::uint64_t add = SubscriptAnswerNumber(answers.at(0)) & 0xffffffffu;
    ASSERT_NE(add, 0u);
    const auto comms = boost::make_shared<xq_test::model_comms>();
    call_recording_thread caller(comms);
    bool loaded = false;
    expr_test::AttachFixtureProgram(caller, SubscriptFixtureElf(), loaded);
    ASSERT_TRUE(loaded);
    for (const char* first : {"this", "no_such_name"}) {
        SCOPED_TRACE(first);
        caller.calls.clear();
        ExpressionOptions options;
        options.allowFunctionCalls = true;
        CExpressionContext context(&caller, options);
        CExpressionContext::EvaluationStack stack(3, TypedValueRecord(&caller));
        std::int32_t height = 2;
        stack[0].kind = record_kind::kConstant;
        stack[0].SetType(ExpressionType(&caller, base_kind::kInt));
        stack[0].value = variant(std::uint64_t{0x1234});
        stack[1].kind = record_kind::kAbsoluteMember;
        stack[1].SetFromSymbol(on.Symbol("add"));
        stack[1].value = variant(add | 0xffffffff00000000u);
        CallArgument header("", &caller);
        header.sort = true;
        stack[1].arguments = std::make_shared<std::vector<CallArgument>>(std::vector<CallArgument>{
            header, CallArgument(first, &caller), CallArgument("2", &caller)});
        TypedValueRecord element(&caller);
        element.kind = record_kind::kMember;
        element.SetType(ExpressionType(&caller, base_kind::kInt));
        try {
            context.EvaluateMemberAccess(element, stack, height, true);
            ADD_FAILURE() << "the thread made the call";
        } catch (const ExpressionGeneralFailure& failure) {
            if (std::string(first) == "this") {
                ASSERT_EQ(caller.calls.size(), 1u) << failure.Message().str();
                EXPECT_EQ(caller.calls[0].first, add);
                ASSERT_EQ(caller.calls[0].second.size(), 2u);
                EXPECT_EQ(caller.calls[0].second[0].to_uint64(), 0x1234u);
                EXPECT_EQ(caller.calls[0].second[1].to_int64(), 2);
            } else {
                EXPECT_EQ(failure.Message().str(), "Failed to evaluate function call parameter");
                EXPECT_TRUE(caller.calls.empty());
            }
        }
        // The member's own argument list is left as it was.
        EXPECT_EQ(stack[1].arguments->at(1).text, first);
    }
}
