// The values of location expressions against a thread of the tests: its registers, live and
// saved by the selected frame, read through the location and compared with the thread's own
// reads; offsets from the frame address and the stack pointer; literal values and constants;
// composites of pieces; entry values, which have no value; reads that fail with and without a
// call stack.

#include "debug/tests/support/download_target.h"
#include "debug/tests/support/frame_thread.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/stand_in_call_stack.h"
#include "debug/threads/program_file_context.h"
#include "objfile/obj_file_manager.h"
#include "symbols/elf_location.h"
#include "symbols/symbol_table_maker.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Operand = CObjFileExpr::Operand;

ObjFileExprPtr Expression(const std::vector<Operand>& operands) {
    auto expression = std::make_shared<symbols::CELFLocation>();
    for (const Operand& operand : operands)
        expression->Append(operand);
    return expression;
}

struct ValueBench {
    xq_test::download_bench bench;
    ProgramFileContext context{bench.thread, CObjFileManager::Create(symbols::TableMaker())};
};

using xq_test::frame_thread;

// A thread whose live registers differ from those its outer frame saved, with a call stack of
// two frames, and a context of the thread.
struct FrameBench {
    explicit FrameBench(const ProcessorEntry& core = ProcessorEntry())
        : comms(boost::make_shared<xq_test::model_comms>()), thread(comms, 1, core), stack(thread) {
        comms->registers[frame_thread::kV0] = std::uint64_t{0x1111};
        comms->registers[frame_thread::kSp] = std::uint64_t{0x7fff0000};
        comms->registers[frame_thread::kFp] = std::uint64_t{0x7fff0040};
        comms->registers[frame_thread::kPc] = std::uint64_t{0x80001000};
        stack.frames.assign(
            2, xq_test::stand_in_frame(frame_thread::kPc, frame_thread::kSp, frame_thread::kFp));
        stack.frames[1].saved = {{frame_thread::kPc, 0x80002000},
                                 {frame_thread::kSp, 0x7fff0100},
                                 {frame_thread::kV0, 0x2222},
                                 {frame_thread::kFp, 0x7fff0140}};
        thread.SetCallStack(&stack);
    }
    variant Evaluate(const std::vector<Operand>& operations, std::uint32_t& kind,
                     ProgramFileContext::RegisterRecord& reg) {
        return context.EvaluateSimpleLocation(CGenericTypeHandle(), Expression(operations), kind,
                                              reg, 4);
    }

    boost::shared_ptr<xq_test::model_comms> comms;
    frame_thread thread;
    xq_test::stand_in_call_stack stack;
    ProgramFileContext context{thread, CObjFileManager::Create(symbols::TableMaker())};
};

TEST(ProgramFileContextValues, LocationsInRegistersAndFramesFollowTheSelectedFrame) {
    struct Case {
        const char* name;
        int frame;
        Operand operation;
        std::uint32_t kind;
        // What the thread itself reads: the register, the frame address or the stack pointer,
        // plus the offset.
        std::uint32_t reg;
        std::int64_t offset;
    };
    const Case cases[] = {
        {"v0 live", 0, Operand(CObjFileExpr::ok_register, std::int32_t(frame_thread::kV0)), 16,
         frame_thread::kV0, 0},
        {"v0 of the outer frame", 1,
         Operand(CObjFileExpr::ok_register, std::int32_t(frame_thread::kV0)), 16, frame_thread::kV0,
         0},
        // A typed register is read at its type's size (an unsigned int here).
        {"a typed register", 1,
         Operand(CObjFileExpr::ok_regval_type, std::uint64_t(frame_thread::kSp),
                 CHiSymbolTableTypes::bt_uint),
         16, frame_thread::kSp, 0},
        {"below the frame address", 0, Operand(CObjFileExpr::ok_frame_offset, std::int32_t(-8)), 64,
         frame_thread::kFp, -8},
        {"above the outer frame's address", 1,
         Operand(CObjFileExpr::ok_frame_offset, std::int32_t(16)), 64, frame_thread::kFp, 16},
        {"above the stack pointer", 1, Operand(CObjFileExpr::ok_stack_offset, std::int32_t(24)), 64,
         frame_thread::kSp, 24},
    };
    FrameBench b;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.stack.Select(c.frame);
        integer_variant expected;
        ASSERT_TRUE(b.thread.ReadRegisterInFrame(frame_thread::Reg(c.reg), expected, true, -1));
        ProgramFileContext::RegisterRecord reg;
        std::uint32_t kind = 1;
        const variant value = b.Evaluate({c.operation}, kind, reg);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(value.to_uint64(), expected.to_uint64() + static_cast<std::uint64_t>(c.offset));
        EXPECT_EQ(reg.number, c.kind == 16 ? c.reg : 0xFFFFu);
    }
    // A parameter whose frame slot holds its value.
    b.stack.Select(0);
    ProgramFileContext::RegisterRecord reg;
    std::uint32_t kind = 1;
    b.Evaluate({Operand(CObjFileExpr::ok_frame_offset, std::int32_t(4)),
                Operand(CObjFileExpr::ok_stack_value)},
               kind, reg);
    EXPECT_EQ(kind, 8u);
}

TEST(ProgramFileContextValues, FailedReadsCountAgainstTheCallStackOnly) {
    FrameBench b;
    // The outer frame selected, the frame pointer unreadable: the call stack is to blame.
    b.stack.frames[1].saved.erase(frame_thread::kFp);
    b.stack.Select(1);
    b.thread.fp = CGenericThread::kNoRegister;
    b.comms->Fail("ReadRegisters");
    ProgramFileContext::RegisterRecord reg;
    std::uint32_t kind = 1;
    b.Evaluate({Operand(CObjFileExpr::ok_frame_offset, std::int32_t(8))}, kind, reg);
    EXPECT_EQ(kind, 2u);
}

TEST(ProgramFileContextValues, SimpleExpressionsByTheirFirstOperation) {
    ValueBench b;
    struct Case {
        const char* name;
        std::vector<Operand> operations;
        std::uint32_t kind;
        std::int64_t value;
    };
    const Case cases[] = {
        {"signed literal", {Operand(CObjFileExpr::ok_literal32s, std::int32_t(-5))}, 8, -5},
        {"64-bit constant",
         {Operand(CObjFileExpr::ok_SUC_offset, std::uint64_t(0x123456789ull))},
         128,
         0x123456789ll},
        {"an address",
         {Operand(CObjFileExpr::ok_abs_address, std::uint64_t(0x80001000u), std::int32_t(1))},
         32,
         0x80001000ll},
        {"an address's value",
         {Operand(CObjFileExpr::ok_abs_address, std::uint64_t(0x80001000u), std::int32_t(1)),
          Operand(CObjFileExpr::ok_stack_value)},
         8,
         0x80001000ll},
        // Without a program file the bytes are taken in little-endian order.
        {"two literal bytes",
         {Operand(CObjFileExpr::ok_implicit_value, std::vector<std::uint8_t>{0xfe, 0xff})},
         8,
         -2},
        // What the program held on entry is not known any more: no value.
        {"an entry value first",
         {Operand(CObjFileExpr::ok_entry_value, std::uint64_t(1)),
          Operand(CObjFileExpr::ok_literal32u, std::uint32_t(9), CObjFileExpr::BasicType(0))},
         1,
         0},
        // Three bytes are no value: result and kind stay.
        {"three literal bytes",
         {Operand(CObjFileExpr::ok_implicit_value, std::vector<std::uint8_t>{1, 2, 3})},
         1,
         0},
        // The bench's thread has no frame to read and no call stack: the kind stays.
        {"a frame offset", {Operand(CObjFileExpr::ok_frame_offset, std::int32_t(8))}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFileContext::RegisterRecord reg;
        std::uint32_t kind = 1;
        const variant value = b.context.EvaluateSimpleLocation(
            CGenericTypeHandle(), Expression(c.operations), kind, reg, 4);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(value.to_int64(), c.value);
        EXPECT_EQ(reg.number, 0xFFFFu);
    }
}

// A parameter that gcc -O2 describes by the register it arrived in, where the register no longer
// holds it: neither form of the program reads the register as if it did.
TEST(ProgramFileContextValues, AnEntryValueIsNotAvailable) {
    FrameBench b;
    const std::vector<Operand> program = {
        Operand(CObjFileExpr::ok_entry_value, std::uint64_t(1)),
        Operand(CObjFileExpr::ok_register, std::int32_t(frame_thread::kV0)),
        Operand(CObjFileExpr::ok_stack_value)};
    ASSERT_TRUE(Expression(program)->IsSimple());
    for (int frame : {0, 1}) {
        SCOPED_TRACE(frame);
        b.stack.Select(frame);
        ProgramFileContext::RegisterRecord reg;
        std::uint32_t kind = 16;
        const variant simple = b.Evaluate(program, kind, reg);
        EXPECT_EQ(kind, 1u);
        EXPECT_EQ(simple.to_int64(), 0);
        kind = 16;
        const variant run =
            b.context.EvaluateLocation(false, Expression(program), kind, reg, 0, nullptr, 4);
        EXPECT_EQ(kind, 1u);
        EXPECT_EQ(run.to_int64(), 0);
    }
}

// Programs that the stack machine runs on the thread, with what the thread itself holds: the
// live frame (0) or the outer one (1) selected; frame pointers 0x7fff0040 and 0x7fff0140, stack
// pointers 0x7fff0000 and 0x7fff0100, v0 0x1111 and 0x2222.
TEST(ProgramFileContextValues, ProgramsRunOnTheSelectedFrame) {
    using E = CObjFileExpr;
    struct Case {
        const char* name;
        int frame;
        bool baseWanted;
        std::vector<Operand> operations;
        std::uint32_t kind;
        std::uint64_t value;
        std::uint32_t reg;
        // The pieces handed back: each piece's size and value.
        std::vector<std::pair<std::uint32_t, std::uint64_t>> pieces;
    };
    const Case cases[] = {
        {"a register of the outer frame",
         1,
         false,
         {Operand(E::ok_register, std::int32_t(frame_thread::kV0))},
         16,
         0x2222,
         frame_thread::kV0,
         {}},
        {"a register and an offset",
         0,
         false,
         {Operand(E::ok_register, std::int32_t(frame_thread::kSp)),
          Operand(E::ok_register_offset, std::int32_t(12))},
         64,
         0x7fff000c,
         frame_thread::kSp,
         {}},
        {"an offset from the outer frame's base",
         1,
         false,
         {Operand(E::ok_frame_offset, std::int32_t(-8))},
         64,
         0x7fff0138,
         0xFFFF,
         {}},
        {"a value computed from the frame base",
         0,
         false,
         {Operand(E::ok_frame_offset, std::int32_t(8)),
          Operand(E::ok_literal32u, std::uint32_t(4), E::BasicType(0)), Operand(E::ok_arith_add),
          Operand(E::ok_stack_value)},
         256,
         0x7fff004c,
         0xFFFF,
         {}},
        {"memory below the frame base",
         0,
         false,
         {Operand(E::ok_frame_offset, std::int32_t(-8)), Operand(E::ok_stk_deref)},
         64,
         0x11223344,
         0xFFFF,
         {}},
        {"a member's offset from its object",
         0,
         true,
         {Operand(E::ok_SUC_offset, std::uint64_t(8))},
         64,
         0x80004008,
         0xFFFF,
         {}},
        {"a value computed from the object's address",
         0,
         true,
         {Operand(E::ok_literal32u, std::uint32_t(2), E::BasicType(0)), Operand(E::ok_arith_umul)},
         512,
         0x100008000,
         0xFFFF,
         {}},
        {"pieces in two registers",
         1,
         false,
         {Operand(E::ok_register, std::int32_t(frame_thread::kV0)),
          Operand(E::ok_piece, std::uint64_t(4)),
          Operand(E::ok_register, std::int32_t(frame_thread::kSp)),
          Operand(E::ok_piece, std::uint64_t(4))},
         1024 | 0x2000000,
         0x7fff010000002222,
         frame_thread::kSp,
         {{4, 0x2222}, {4, 0x7fff0100}}},
        {"pieces in the frame's memory",
         0,
         false,
         {Operand(E::ok_frame_offset, std::int32_t(-8)), Operand(E::ok_piece, std::uint64_t(2)),
          Operand(E::ok_frame_offset, std::int32_t(-4)), Operand(E::ok_piece, std::uint64_t(2))},
         1024 | 0x1000000,
         0x66553344,
         0xFFFF,
         {{4, 0x66553344}}},
        {"a register piece and a memory piece",
         0,
         false,
         {Operand(E::ok_register, std::int32_t(frame_thread::kV0)),
          Operand(E::ok_piece, std::uint64_t(2)), Operand(E::ok_frame_offset, std::int32_t(-4)),
          Operand(E::ok_piece, std::uint64_t(1))},
         1024,
         0x551111,
         frame_thread::kV0,
         {{2, 0x1111}, {1, 0x55}}},
        {"a register the outer frame did not save",
         1,
         false,
         {Operand(E::ok_register, std::int32_t(40)), Operand(E::ok_stack_value)},
         2,
         0,
         40,
         {}},
        {"a division by zero",
         0,
         false,
         {Operand(E::ok_literal32u, std::uint32_t(4), E::BasicType(0)),
          Operand(E::ok_literal32u, std::uint32_t(0), E::BasicType(0)), Operand(E::ok_arith_udiv)},
         1,
         0,
         0xFFFF,
         {}},
    };
    FrameBench b;
    b.comms->strictMemory = true;
    b.comms->PutBytes(0x7fff0040 - 8, {0x44, 0x33, 0x22, 0x11, 0x55, 0x66, 0x77, 0x88});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b.stack.Select(c.frame);
        ProgramFileContext::RegisterRecord reg;
        ProgramFileContext::LocationPieces pieces;
        std::uint32_t kind = 0;
        const variant value = b.context.EvaluateLocation(c.baseWanted, Expression(c.operations),
                                                         kind, reg, 0x80004000, &pieces, 4);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(value.to_uint64(), c.value);
        EXPECT_EQ(reg.number, c.reg);
        std::vector<std::pair<std::uint32_t, std::uint64_t>> handedBack;
        for (const auto& piece : pieces.pieces)
            handedBack.emplace_back(piece.first, piece.second.to_uint64());
        EXPECT_EQ(handedBack, c.pieces);
    }
}

// On a big-endian core the first piece lies at the lowest address: a value in two registers
// (a long long in a register pair) has its high word in the first register, as gdb reads it; a
// register piece and a memory piece keep that order too. The pieces handed back are the same in
// both byte orders. Bit pieces fill the value as the target's memory holds it, so the whole
// value is that memory read in the target's order, also where bits of one register span two
// bytes (their pieces handed back are not compared: they follow the byte order). The bytes
// handed back are the object as the target's memory would hold it: a register's bytes most
// significant first on a big-endian core, so that a member smaller than its piece takes the
// bytes gdb gives it; each bit keeps the register or memory it came from.
TEST(ProgramFileContextValues, BigEndianPiecesPutTheFirstPieceHigh) {
    using E = CObjFileExpr;
    const struct {
        const char* name;
        std::vector<Operand> operations;
        std::uint64_t little;
        std::uint64_t big;
        std::vector<std::pair<std::uint32_t, std::uint64_t>> pieces;
        std::vector<std::uint8_t> littleBytes;
        std::vector<std::uint8_t> bigBytes;
        std::vector<std::int32_t> byteOrigins;
    } cases[] = {
        {"two registers",
         {Operand(E::ok_register, std::int32_t(frame_thread::kV0)),
          Operand(E::ok_piece, std::uint64_t(4)),
          Operand(E::ok_register, std::int32_t(frame_thread::kSp)),
          Operand(E::ok_piece, std::uint64_t(4))},
         0x7fff000000001111,
         0x000011117fff0000,
         {{4, 0x1111}, {4, 0x7fff0000}},
         {0x11, 0x11, 0, 0, 0, 0, 0xff, 0x7f},
         {0, 0, 0x11, 0x11, 0x7f, 0xff, 0, 0},
         {E::ok_register, E::ok_register, E::ok_register, E::ok_register, E::ok_register,
          E::ok_register, E::ok_register, E::ok_register}},
        {"a register and a byte of memory",
         {Operand(E::ok_register, std::int32_t(frame_thread::kV0)),
          Operand(E::ok_piece, std::uint64_t(2)), Operand(E::ok_frame_offset, std::int32_t(-4)),
          Operand(E::ok_piece, std::uint64_t(1))},
         0x551111,
         0x111155,
         {{2, 0x1111}, {1, 0x55}},
         {0x11, 0x11, 0x55},
         {0x11, 0x11, 0x55},
         {E::ok_register, E::ok_register, E::ok_piece}},
        // 12 bits of 0x1111, then 20 bits of 0x7fff0000 from bit 16.
        {"two registers in bit pieces",
         {Operand(E::ok_register, std::int32_t(frame_thread::kV0)),
          Operand(E::ok_piece_bit_size, std::uint64_t(12)),
          Operand(E::ok_piece_bit_offset, std::uint64_t(0)),
          Operand(E::ok_register, std::int32_t(frame_thread::kSp)),
          Operand(E::ok_piece_bit_size, std::uint64_t(20)),
          Operand(E::ok_piece_bit_offset, std::uint64_t(16))},
         0x07fff111,
         0x11107fff,
         {},
         {},
         {},
         {}},
        {"a register piece and a bit piece of memory",
         {Operand(E::ok_register, std::int32_t(frame_thread::kV0)),
          Operand(E::ok_piece, std::uint64_t(2)), Operand(E::ok_frame_offset, std::int32_t(-4)),
          Operand(E::ok_piece_bit_size, std::uint64_t(8)),
          Operand(E::ok_piece_bit_offset, std::uint64_t(0))},
         0x551111,
         0x111155,
         {},
         {},
         {},
         {}},
    };
    for (const bool big : {false, true}) {
        FrameBench b(big ? xq_test::BigEndianCore() : ProcessorEntry());
        b.comms->PutBytes(0x7fff0040 - 8, {0x44, 0x33, 0x22, 0x11, 0x55, 0x66, 0x77, 0x88});
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (big ? ", big-endian" : ", little-endian"));
            ProgramFileContext::RegisterRecord reg;
            ProgramFileContext::LocationPieces pieces;
            std::uint32_t kind = 0;
            const variant value = b.context.EvaluateLocation(false, Expression(c.operations), kind,
                                                             reg, 0, &pieces, 4);
            EXPECT_EQ(value.to_uint64(), big ? c.big : c.little);
            std::vector<std::pair<std::uint32_t, std::uint64_t>> handedBack;
            for (const auto& piece : pieces.pieces)
                handedBack.emplace_back(piece.first, piece.second.to_uint64());
            if (!c.pieces.empty())
                EXPECT_EQ(handedBack, c.pieces);
            if (c.byteOrigins.empty())
                continue;
            EXPECT_EQ(pieces.bytes, big ? c.bigBytes : c.littleBytes);
            std::vector<std::int32_t> origins;
            for (std::size_t i = 0; i < pieces.origins.size(); i += 8)
                origins.push_back(pieces.origins[i].Kind());
            EXPECT_EQ(origins, c.byteOrigins);
            // The register's bits carry its number.
            EXPECT_EQ(pieces.origins.front().Signed(), c.operations.front().Signed());
        }
    }
}

// The pieces of a value read earlier are where the next program's memory reads come from; the
// record is emptied, and the target is not read.
TEST(ProgramFileContextValues, EarlierPiecesServeTheProgramsMemory) {
    FrameBench b;
    b.comms->strictMemory = true;
    ProgramFileContext::LocationPieces pieces;
    pieces.pieces = {{2, variant(std::uint32_t{0x2211})}, {2, variant(std::uint32_t{0x4433})}};
    ProgramFileContext::RegisterRecord reg;
    std::uint32_t kind = 0;
    const variant value = b.context.EvaluateLocation(
        false,
        Expression(
            {Operand(CObjFileExpr::ok_literal32u, std::uint32_t(0), CObjFileExpr::BasicType(0)),
             Operand(CObjFileExpr::ok_stk_deref)}),
        kind, reg, 0, &pieces, 4);
    EXPECT_EQ(kind, 64u);
    EXPECT_EQ(value.to_uint64(), 0x44332211u);
    EXPECT_TRUE(pieces.pieces.empty());
    // Past the end of the earlier value there is nothing to read.
    pieces.pieces = {{2, variant(std::uint32_t{0x2211})}};
    b.context.EvaluateLocation(false,
                               Expression({Operand(CObjFileExpr::ok_literal32u, std::uint32_t(0),
                                                   CObjFileExpr::BasicType(0)),
                                           Operand(CObjFileExpr::ok_stk_deref)}),
                               kind, reg, 0, &pieces, 4);
    EXPECT_EQ(kind, 1u);
}

} // namespace
