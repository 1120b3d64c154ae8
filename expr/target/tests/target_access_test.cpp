// The evaluator's target access over the model thread: memory values read by their type, value
// blocks read into the 8-byte image, bits of byte images, register writes of bit fields, and
// target function calls with the registers put back, each read back through the model's comms.

#include "expr/target/target_access.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "expr/context/expression_context.h"
#include "expr/rpn/rpn_form.h"
#include "expr/values/expression_value.h"
#include "library/message_catalogue.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using xq_test::model_comms;
using xq_test::model_thread;

// A model thread with one 32-bit register read and written through the comms by number.
class register_thread : public model_thread {
public:
    // The tests use this number twice over, as the key under which the model comms holds the
    // register's value and as the number in a RegisterSpecification, so both sides must keep using
    // the constant.
    static constexpr std::uint32_t kRegister = 5;
    explicit register_thread(const CommsPtr& comms) : model_thread(comms) {
        ThreadRegisterEntry entry;
        entry.number = kRegister;
        // The width in bytes sets the limit for bit fields written to this register: bits 0 to 31
        // lie inside it, so a field of 4 bits from bit 30 does not fit.
        entry.size = 4;
        entry.name = "r5";
        registerList().Add(entry);
    }
};

// A model thread that builds a call frame by changing its main register block, and answers
// the run states of a queue (the last one repeated).
class call_thread : public model_thread {
public:
    explicit call_thread(const CommsPtr& comms) : model_thread(comms) {}

    // Writes a recognisable frame over the whole main register block: the argument count in byte 0
    // and 0xee in the rest. A call with two arguments leaves 2, 0xee, 0xee and so on, which lets a
    // test see whether the registers were put back afterwards. If the block cannot be written, the
    // frame counts as not built.
    bool BuildFunctionCall(const TargetAddress&, const CGenericTypeHandle&,
                           const std::vector<variant>& arguments, TargetAddress& returnAddress,
                           std::uint32_t& state, std::string&) override {
        std::vector<std::uint8_t> frame(kMainSize, 0xee);
        frame[0] = static_cast<std::uint8_t>(arguments.size());
        // The address at which the called function is expected to come back; a thread that halts
        // with its pc elsewhere has not finished the call.
        returnAddress = TargetAddress(kReturn, 1);
        // A token for ReadFunctionResult, which accepts no other value.
        state = 7;
        return WriteContextBytes(frame);
    }
    // The result is derived from the state, 7 * 6 = 42, so a test that sees 42 knows that the
    // state set by BuildFunctionCall reached this method unchanged. With another state the value
    // is still written, but the read reports failure.
    bool ReadFunctionResult(const CGenericTypeHandle&, std::uint32_t state,
                            variant& value) override {
        value = variant(static_cast<std::int32_t>(state) * 6);
        return state == 7;
    }
    bool QueryStatus(std::uint32_t& runState) override {
        runState = states.front();
        // The last state stays in the queue: {9, 2} answers 9, then 2 for every later query. The
        // queue must hold at least one state, since front() on an empty deque is undefined.
        if (states.size() > 1)
            states.pop_front();
        return true;
    }

    static constexpr std::uint64_t kReturn = 0x80001000;
    // In these tests 9 stands for a thread that still runs and 2 for one that has halted, so a
    // thread whose queue is not replaced never halts.
    std::deque<std::uint32_t> states{9};
};

// Register bytes that count up from the seed and wrap after 255. With seed 1 the block starts 1,
// 2, 3, which differs from the 2, 0xee of a frame built for two arguments, so a restored block
// cannot be mistaken for an overwritten one.
std::vector<std::uint8_t> MainBlock(std::uint8_t seed) {
    std::vector<std::uint8_t> block(model_thread::kMainSize);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(seed + i);
    return block;
}

} // namespace

// The odd widths of fixed-point values are read as a block of just their bytes into a zeroed
// 8-byte image: memory that ends right after the value is never touched.
TEST(TargetAccessLoad, OddWidthBlocksReadIntoTheZeroedImage) {
    struct Case {
        bool bigEndian;
        std::uint32_t size;
        bool reads;
        std::vector<std::uint8_t> image;
    };
    // The image holds the value low byte first whatever the thread's byte order: the bytes 12 34
    // 56 stay in order for a little-endian core and become 56 34 12 for a big-endian one, with the
    // zero padding at the end in both cases.
    const Case cases[] = {
        {false, 3, true, {0x12, 0x34, 0x56, 0, 0, 0, 0, 0}},
        {true, 3, true, {0x56, 0x34, 0x12, 0, 0, 0, 0, 0}},
        {false, 5, true, {0x12, 0x34, 0x56, 0x78, 0x9a, 0, 0, 0}},
        {true, 6, true, {0xbc, 0x9a, 0x78, 0x56, 0x34, 0x12, 0, 0}},
        {false, 7, true, {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0}},
        // One byte more reaches the unmapped memory: nothing is kept.
        {false, 8, false, {0, 0, 0, 0, 0, 0, 0, 0}},
        {false, 9, false, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " big " << c.bigEndian);
        auto comms = boost::make_shared<model_comms>();
        // Seven bytes fill 0x1000 to 0x1006 and the unmapped range begins at 0x1007, so a block of
        // 7 just fits, while one of 8 fails on its last byte. A block of 9 would also be wider
        // than the image.
        comms->PutBytes(0x1000, {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde});
        comms->unmapped.push_back({0x1007, 0x2000});
        model_thread thread(comms, model_thread::DefaultId(),
                            c.bigEndian ? xq_test::BigEndianCore() : ProcessorEntry());
        std::uint8_t image[8];
        // Filling the image with 0x55 beforehand makes the zeros meaningful: they can only come
        // from ReadValueBlock, which has to clear the image on a failed read too.
        std::memset(image, 0x55, sizeof image);
        EXPECT_EQ(ReadValueBlock(thread, TargetAddress(0x1000, 1), c.size, image), c.reads);
        EXPECT_EQ(std::vector<std::uint8_t>(image, image + 8), c.image);
    }
}

TEST(TargetAccessLoad, MemoryValuesByTypeWithTheAddressKept) {
    auto comms = boost::make_shared<model_comms>();
    // Read low byte first, the first four bytes are 0xfffffffc, which is -4 as an int, and the
    // last two are 0x1234. The byte 0xfc alone is also -4 as a signed char, so the first and third
    // rows differ in width but not in value.
    comms->PutBytes(0x2000, {0xfc, 0xff, 0xff, 0xff, 0x34, 0x12});
    model_thread thread(comms);
    struct Case {
        int kind;
        std::uint64_t address;
        std::int64_t expected;
    };
    const Case cases[] = {{base_kind::kInt, 0x2000, -4},
                          {base_kind::kUnsignedShort, 0x2004, 0x1234},
                          {base_kind::kSignedChar, 0x2000, -4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CExpressionContext context(&thread, ExpressionOptions());
        TypedValueRecord entry(&thread);
        // The entry's type has to be set before the read, because it decides how many bytes are
        // taken and whether the sign is extended.
        entry.type.SetBasicKind(c.kind, false);
        ReadMemoryValue(context, c.address, entry, 0, false, true);
        EXPECT_FALSE(context.HasError()) << context.ErrorText();
        EXPECT_EQ(entry.value.to_int64(), c.expected);
        EXPECT_TRUE(context.result.HasAddress());
        EXPECT_EQ(context.result.Address(), c.address);
    }
    // Failures are recorded in the context rather than thrown here, so each failing read gets a
    // context of its own. The address used for the void is readable, which shows that the type
    // alone causes this error.
    CExpressionContext context(&thread, ExpressionOptions());
    TypedValueRecord nothing(&thread);
    nothing.type.SetBasicKind(base_kind::kVoid, false);
    ReadMemoryValue(context, 0x2000, nothing, 0, false, true);
    EXPECT_EQ(context.ErrorText(), "Attempt to access value of a void");

    comms->unmapped.push_back({0x4000, 0x5000});
    CExpressionContext unmapped(&thread, ExpressionOptions());
    TypedValueRecord missing(&thread);
    missing.type.SetBasicKind(base_kind::kInt, false);
    ReadMemoryValue(unmapped, 0x4000, missing, 0, false, true);
    EXPECT_EQ(unmapped.ErrorText(), "Invalid Memory Access.");
}

// The dereference step reads the pointed-to value as the operator's type and leaves the
// pointer's location behind; an implicit pointer has no memory to read.
TEST(TargetAccessLoad, DereferenceReadsThePointedToValue) {
    auto comms = boost::make_shared<model_comms>();
    // As a little-endian int these bytes are 0xffffff9c, which is -100.
    comms->PutBytes(0x3000, {0x9c, 0xff, 0xff, 0xff});
    model_thread thread(comms);
    ExpressionType integer(&thread);
    integer.SetBasicKind(base_kind::kInt, false);

    CExpressionContext context(&thread, ExpressionOptions());
    TypedValueRecord top(&thread);
    top.type.SetBasicKind(base_kind::kUnsignedInt, false);
    top.value = variant(std::uint32_t{0x3000});
    // The entry starts with a call argument list so that the null check below proves the
    // dereference dropped it.
    top.arguments = std::make_shared<std::vector<CallArgument>>();
    // The same entry is input and output: its value 0x3000 is taken as the address, then replaced
    // by the int found there, and the address is kept in both the entry and the result.
    DereferenceOperand(context, top, integer, 0);
    EXPECT_FALSE(context.HasError()) << context.ErrorText();
    EXPECT_EQ(top.value.to_int64(), -100);
    EXPECT_EQ(top.address, 0x3000u);
    EXPECT_EQ(top.arguments, nullptr);
    EXPECT_EQ(context.result.Address(), 0x3000u);

    CExpressionContext implicitContext(&thread, ExpressionOptions());
    TypedValueRecord implicit(&thread);
    implicit.implicitPointer = true;
    // For an implicit pointer the value is already the pointed-to one. The dereference keeps the
    // 7, gives it the operator's type and clears the flag, so a second dereference would not be
    // treated as implicit.
    implicit.value = variant(std::int32_t{7});
    // Clearing the recorded calls first makes the count of 0 below speak for this dereference
    // alone.
    comms->ClearCalls();
    DereferenceOperand(implicitContext, implicit, integer, 0);
    EXPECT_EQ(implicit.value.to_int64(), 7);
    EXPECT_EQ(implicit.Kind(), base_kind::kInt);
    EXPECT_FALSE(implicit.implicitPointer);
    EXPECT_FALSE(implicitContext.result.HasAddress());
    EXPECT_EQ(comms->CountOf("ReadDataBuffer"), 0);
}

// A register's value is stored by the entry's type; the result then names the register and has
// no address. Types a register cannot hold are refused.
TEST(TargetAccessRegisters, ValuesStoredByTheEntrysType) {
    struct Case {
        int kind;
        std::uint64_t raw;
        bool stored;
        std::int64_t expected;
    };
    // Bits above the type's width are dropped before the sign is applied: 0x1ff keeps 0xff, which
    // is -1 signed and 255 unsigned, and 0x18000 keeps 0x8000, which is -32768 as a short. The
    // void row is refused, yet the entry still holds the raw 5.
    const Case cases[] = {
        {base_kind::kSignedChar, 0x1ff, true, -1},
        {base_kind::kUnsignedChar, 0x1ff, true, 0xff},
        {base_kind::kShort, 0x18000, true, -32768},
        {base_kind::kUnsignedShort, 0x12345, true, 0x2345},
        {base_kind::kInt, 0xfffffffe, true, -2},
        {base_kind::kUnsignedInt, 0x1fffffffe, true, 0xfffffffe},
        {base_kind::kLongLong, 0xfffffffffffffff0ull, true, -16},
        {base_kind::kVoid, 5, false, 5},
    };
    model_thread thread(boost::make_shared<model_comms>());
    const RegisterSpecification reg{register_thread::kRegister, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CExpressionContext context(&thread, ExpressionOptions());
        // The result is given an address first, so that its absence afterwards shows the store
        // removed it. This and the register identity are checked for the refused void as well.
        context.result.SetAddress(0x100);
        TypedValueRecord entry(&thread);
        entry.type.SetBasicKind(c.kind, false);
        EXPECT_EQ(StoreRegisterValue(context, entry, reg, 3, integer_variant(c.raw)), c.stored);
        EXPECT_EQ(entry.value.to_int64(), c.expected);
        EXPECT_EQ(entry.registerIdentity.number, register_thread::kRegister);
        EXPECT_EQ(entry.locationWord, 3);
        EXPECT_EQ(context.result.RegisterReference().number, register_thread::kRegister);
        EXPECT_FALSE(context.result.HasAddress());
    }
    CExpressionContext context(&thread, ExpressionOptions());
    TypedValueRecord real(&thread);
    real.type.SetBasicKind(base_kind::kFloat, false);
    // The register's bits are taken as an IEEE single, not converted as a number: 0x40200000 has
    // exponent 1 and fraction 1.25, which gives 1.25 * 2 = 2.5.
    ASSERT_TRUE(
        StoreRegisterValue(context, real, reg, 0, integer_variant(std::uint32_t{0x40200000})));
    EXPECT_EQ(real.value.to_double(), 2.5);
}

TEST(TargetAccessRegisters, ReadsThroughTheThreadOrReportWhy) {
    auto comms = boost::make_shared<model_comms>();
    // As a signed 32-bit value 0xfffffff9 is -7, so the entry's int type decides the sign, not the
    // unsigned variant the comms returns.
    comms->registers[register_thread::kRegister] = std::uint32_t{0xfffffff9};
    register_thread thread(comms);
    CExpressionContext context(&thread, ExpressionOptions());
    TypedValueRecord entry(&thread);
    entry.type.SetBasicKind(base_kind::kInt, false);
    entry.registerIdentity = RegisterSpecification{register_thread::kRegister, 0, 0};
    ASSERT_TRUE(ReadRegisterOperand(context, entry)) << context.ErrorText();
    EXPECT_EQ(entry.value.to_int64(), -7);

    struct Case {
        std::uint32_t number;
        std::string error;
    };
    // Neither number is in the thread's register list, but they fail differently: 0xffff is
    // reported as unsupported, while 77 is reported as a failed retrieval.
    const Case failures[] = {{0xffff, "Cannot access unsupported register"},
                             {77, "Data Retrieve Failure"}};
    // Both ways of reading are made to fail, and only after the successful read above, which needs
    // them.
    comms->Fail("ReadRegisters");
    comms->Fail("ReadRegister");
    for (const Case& c : failures) {
        CExpressionContext failing(&thread, ExpressionOptions());
        TypedValueRecord absent(&thread);
        absent.type.SetBasicKind(base_kind::kInt, false);
        absent.registerIdentity = RegisterSpecification{c.number, 0, 0};
        EXPECT_FALSE(ReadRegisterOperand(failing, absent));
        EXPECT_EQ(failing.ErrorText(), c.error);
    }
}

// The register and dereference steps in the evaluation loop, over a sequence written by hand:
// a register's value, a register that cannot be read, and an int read through an address.
TEST(TargetAccessSteps, RegisterAndDereferenceInTheEvaluationLoop) {
    auto comms = boost::make_shared<model_comms>();
    // The register holds the address of the int stored below, so one register serves two rows:
    // alone it evaluates to 0x3000, and followed by the dereference it evaluates to the -100 at
    // that address.
    comms->registers[register_thread::kRegister] = std::uint32_t{0x3000};
    comms->PutBytes(0x3000, {0x9c, 0xff, 0xff, 0xff});
    register_thread thread(comms);
    ExpressionType integer(&thread);
    integer.SetBasicKind(base_kind::kInt, false);
    ExpressionType address(&thread);
    address.SetBasicKind(base_kind::kUnsignedInt, false);

    TypedValueRecord reg(&thread);
    reg.kind = record_kind::kRegister;
    reg.SetType(address);
    reg.registerIdentity = RegisterSpecification{register_thread::kRegister, 0, 0};
    TypedValueRecord star(&thread);
    star.kind = record_kind::kDereference;
    star.SetType(integer);
    // Copied once the register record is complete, so it shares the kind and type and differs only
    // in its register number.
    TypedValueRecord absent = reg;
    absent.registerIdentity = RegisterSpecification{0xffff, 0, 0};

    struct Case {
        std::vector<TypedValueRecord> sequence;
        std::string error;
        std::int64_t value;
        bool hasAddress;
        // The register the result lives in: a value read through a register's address lives
        // at the address, not in the register.
        std::uint32_t inRegister;
    };
    const std::uint32_t none = ExpressionValue::kNoRegister;
    const Case cases[] = {{{reg}, "", 0x3000, false, register_thread::kRegister},
                          {{reg, star}, "", -100, true, none},
                          {{absent}, "Cannot access unsupported register", 0, false, none}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence.size());
        CExpressionContext context(&thread, ExpressionOptions());
        for (std::uint32_t i = 0; i < c.sequence.size(); ++i)
            context.StoreRpn(i, c.sequence[i]);
        // No parser has run, so the number of stored records must be set by hand before the
        // evaluation.
        context.count = static_cast<std::uint32_t>(c.sequence.size());
        context.Evaluate();
        EXPECT_EQ(context.ErrorText(), c.error);
        // After an error the value, address and register of the result are not checked; the last
        // row's remaining fields are placeholders.
        if (c.error.empty()) {
            EXPECT_EQ(context.result.value.to_int64(), c.value);
            EXPECT_EQ(context.result.HasAddress(), c.hasAddress);
            EXPECT_EQ(context.result.RegisterReference().number, c.inRegister);
        }
    }
}

TEST(TargetAccessBits, BitsOfByteImages) {
    struct Case {
        std::uint32_t bit;
        std::uint32_t wordSize;
        bool swap;
        std::size_t byte;
        std::uint8_t mask;
    };
    // Bit 0 is the highest bit of its byte, so without swapping bit 9 is in byte 1 with mask 0x80
    // >> 1 = 0x40. Swapping reverses the bytes within each word but not the bits within a byte:
    // bit 33 falls in byte 4, the first of the second 4-byte word, and moves to byte 7 with the
    // same mask 0x40.
    const Case cases[] = {{0, 1, false, 0, 0x80},  {7, 1, false, 0, 0x01}, {9, 1, false, 1, 0x40},
                          {0, 4, true, 3, 0x80},   {31, 4, true, 0, 0x01}, {33, 4, true, 7, 0x40},
                          {33, 4, false, 4, 0x40}, {63, 2, true, 6, 0x01}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bit);
        std::uint8_t image[8] = {};
        const BufferBitPosition position = BitBufferAddress(c.bit, image, 8, c.wordSize, 0, c.swap);
        EXPECT_EQ(position.byte, image + c.byte);
        EXPECT_EQ(position.mask, c.mask);
        // Setting and then clearing on a zeroed image shows that the byte holds exactly the mask
        // and then 0 again; the returned pointer names the byte that was changed.
        EXPECT_EQ(SetBufferBit(c.bit, image, 8, c.wordSize, 0, c.swap, true), image + c.byte);
        EXPECT_EQ(image[c.byte], c.mask);
        EXPECT_EQ(SetBufferBit(c.bit, image, 8, c.wordSize, 0, c.swap, false), image + c.byte);
        EXPECT_EQ(image[c.byte], 0);
    }
    std::uint8_t image[4] = {};
    // Four bytes hold bits 0 to 31, so bit 32 is the first one outside. The two functions report
    // this differently: BitBufferAddress throws, while SetBufferBit returns null, and callers must
    // check for that.
    EXPECT_THROW(BitBufferAddress(32, image, 4, 1, 0, false), std::runtime_error);
    EXPECT_EQ(SetBufferBit(32, image, 4, 1, 0, false, true), nullptr);
}

// A bit field is written into its bits of the register; one whose bits reach outside the
// register fails and leaves the register as it was.
TEST(TargetAccessRegisterWrite, BitFieldsInsideTheRegisterOnly) {
    struct Case {
        std::int32_t firstBit;
        std::int32_t bitCount;
        std::uint64_t field;
        std::string error;
        std::uint32_t after;
    };
    // Bits are counted from the register's highest one. Bits 28 to 31 of 0x11223344 are the last
    // hex digit, giving 0x1122334a, and bits 12 to 19 are the fourth and fifth digits, giving
    // 0x11200344. A field of 4 bits from bit 30 would end at bit 33, and one of 40 is wider than
    // the register.
    const Case cases[] = {
        {28, 4, 0xa, "", 0x1122334a},
        {0, 8, 0xff, "", 0xff223344},
        {12, 8, 0x00, "", 0x11200344},
        {30, 4, 0xf, "Write to register failed : 'cannot copy value to register'", 0x11223344},
        {0, 40, 0, "Write to register failed : 'cannot copy value to register'", 0x11223344},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstBit << " " << c.bitCount);
        // Every row gets its own comms, so a write made by one row cannot change the starting
        // value of the next.
        auto comms = boost::make_shared<model_comms>();
        comms->registers[register_thread::kRegister] = std::uint32_t{0x11223344};
        register_thread thread(comms);
        // The value being assigned to: it says which register and which bits are written, while
        // the other value supplies only the new contents.
        ExpressionValue held(&thread);
        held.registerList = {RegisterSpecification{register_thread::kRegister, 0, 0}};
        held.firstBit = c.firstBit;
        held.bitCount = c.bitCount;
        ExpressionValue field(&thread);
        field.value = variant(c.field);
        std::string error;
        try {
            held.WriteRegister(field);
        } catch (const ExpressionGeneralFailure& failure) {
            error = failure.what();
        }
        EXPECT_EQ(error, c.error);
        // Checked after failures too, since a refused write must not have changed part of the
        // register.
        EXPECT_EQ(comms->registers[register_thread::kRegister].to_uint32(), c.after);
    }
}

TEST(TargetAccessRegisterWrite, ValuesWithoutARegisterAreRefused) {
    register_thread thread(boost::make_shared<model_comms>());
    // This value is given no register. The refusal then depends on the bit count: as a whole value
    // it is reported as not stored in a register, and once it is a bit field of 3 bits the more
    // general text is used.
    ExpressionValue fromMemory(&thread);
    ExpressionValue value(&thread);
    value.value = variant(std::uint32_t{1});
    try {
        fromMemory.WriteRegister(value);
        // Without this line a write that quietly returned would pass the test.
        ADD_FAILURE() << "no failure";
    } catch (const ExpressionGeneralFailure& failure) {
        EXPECT_STREQ(failure.what(), "Write to register failed : 'value not stored in a register'");
    }
    fromMemory.bitCount = 3;
    try {
        fromMemory.WriteRegister(value);
        ADD_FAILURE() << "no failure";
    } catch (const ExpressionGeneralFailure& failure) {
        EXPECT_STREQ(failure.what(), "Write to register failed : 'cannot write value to register'");
    }
}

TEST(TargetAccessCalls, TheThreadBaseBuildsNoCallFrame) {
    auto comms = boost::make_shared<model_comms>();
    comms->registerBlocks[CGenericThread::kMainContext] = MainBlock(1);
    model_thread thread(comms);
    // The result starts as a valid 3, so the check that it is invalid afterwards proves that a
    // failed call clears it instead of leaving an old value behind.
    variant result(std::int32_t{3});
    std::string message;
    EXPECT_FALSE(ExecuteFunctionCall(thread, TargetAddress(0x80000400, 1), CGenericTypeHandle(), {},
                                     result, message));
    EXPECT_EQ(message, "Failed to construct function call on user stack");
    EXPECT_FALSE(result.valid());
    EXPECT_EQ(comms->registerBlocks[CGenericThread::kMainContext], MainBlock(1));

    // One level up, with default options, the call is refused by an exception that carries its own
    // text, rather than by a false return with a message.
    CExpressionContext refused(&thread, ExpressionOptions());
    TypedValueRecord entry(&thread);
    EXPECT_THROW(
        {
            try {
                CallTargetFunction(refused, 0x80000400, ExpressionType(&thread), {}, entry);
            } catch (const ExpressionGeneralFailure& failure) {
                EXPECT_STREQ(failure.what(), "Function calls are not permitted in this expression");
                // The inner handler checks the text and the rethrow lets EXPECT_THROW check the
                // type; without it the exception would end here and the outer check would fail.
                throw;
            }
        },
        ExpressionGeneralFailure);
}

// After a call the registers are as before, unless the thread never halted: registers written
// into a running thread would be lost, so they are left and the caller is told.
TEST(TargetAccessCalls, RegistersGoBackOnlyIntoAHaltedThread) {
    struct Case {
        std::deque<std::uint32_t> states;
        std::uint64_t pc;
        bool read;
        std::string message;
        bool restored;
    };
    const std::string timeOut = "Time-out : Function call did not halt";
    // The third row times out on its first state, but the next query finds the thread halted, so
    // its registers go back and the message has no addition. The last row never leaves state 9, so
    // the built frame stays. Halting at the wrong address is a failure too, but the thread is
    // stopped, so the registers are restored.
    const Case cases[] = {
        {{2}, call_thread::kReturn, true, "", true},
        {{2}, 0x80000008, false, "Function call halted at incorrect address", true},
        {{9, 2}, call_thread::kReturn, false, timeOut, true},
        {{9},
         call_thread::kReturn,
         false,
         timeOut + " (the thread is still running: its registers were not restored)",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto comms = boost::make_shared<model_comms>();
        comms->registerBlocks[CGenericThread::kMainContext] = MainBlock(1);
        // The place where the thread is found once it halts; it is compared with the return
        // address that the built frame asked for.
        comms->pc = c.pc;
        call_thread thread(comms);
        // With no time to wait, the call gives up on the first running state. A longer limit could
        // let the {9, 2} row reach its halt and succeed.
        thread.SetExpressionFunctionCallTimeout(0);
        thread.states = c.states;
        variant result;
        std::string message;
        EXPECT_EQ(ExecuteFunctionCall(thread, TargetAddress(0x80000400, 1), CGenericTypeHandle(),
                                      {variant(2), variant(3)}, result, message),
                  c.read);
        EXPECT_EQ(message, c.message);
        // The message an expression's call reports: the catalogue's the text starts with.
        if (!c.read)
            EXPECT_EQ(CallFailureMessage(message).str(), c.message.substr(0, c.message.find(" (")));
        // 42 is the state 7 times 6, as worked out by ReadFunctionResult of call_thread.
        if (c.read)
            EXPECT_EQ(result.to_int64(), 42);
        const std::vector<std::uint8_t>& block =
            comms->registerBlocks[CGenericThread::kMainContext];
        if (c.restored) {
            EXPECT_EQ(block, MainBlock(1));
        } else {
            // Stops the test before the two bytes are indexed if the block is empty. The 2 and
            // 0xee expected next are the frame for the two arguments passed above.
            ASSERT_FALSE(block.empty());
            EXPECT_EQ(block[0], 2);
            EXPECT_EQ(block[1], 0xee);
        }
    }
}

// A call's own texts, and one without text, report that the function could not be called.
TEST(TargetAccessCalls, FailedCallsReportTheCataloguesMessage) {
    // Texts that match no message of their own, the empty one included, fall back to the general
    // message, while the last two rows come back unchanged.
    const std::pair<const char*, const char*> rows[] = {
        {"", "Failed to call specified function"},
        {"Only four arguments are passed in registers", "Failed to call specified function"},
        {"Failed to construct function call on user stack",
         "Failed to construct function call on user stack"},
        {"Failed to read result of function call", "Failed to read result of function call"},
    };
    for (const auto& [text, message] : rows)
        EXPECT_EQ(CallFailureMessage(text).str(), message) << text;
}
