// Memory writes of values whose symbol is a memory-mapped I/O register, by the register's access
// mode and write mask as a stand-in register table answers them, on a model thread: read-only
// registers refused, write-only ones written without a read (and flagged), a masked register
// written by one read of the old word and one write of the merged word, a masked register that
// cannot be read refused, and one of no integral width refused; plain writes in the target's
// byte order. The model's record of comms calls and its memory show what reached the target.

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/tests/support/stand_in_symbol_table.h"
#include "expr/values/expression_value.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The I/O questions answered per register index: access mode, write mask (merge: keep the high
// byte of the old word), byte size.
class register_table : public xq_test::stand_in_symbol_table {
public:
    int IOAccessKind(const SymH& symbol) override { return modes[symbol.Index()]; }
    bool IOCheckValue(const SymH& symbol) override { return masked[symbol.Index()]; }
    std::uint64_t IOComposeWrite(const SymH&, std::uint64_t current, std::uint64_t value) override {
        return (current & 0xff000000u) | (value & 0x00ffffffu);
    }
    using xq_test::stand_in_symbol_table::IsABadHandle;
    bool IsABadHandle(const SymH& symbol) override { return modes.count(symbol.Index()) == 0; }
    int Size(const SymH& symbol) override { return sizes[symbol.Index()]; }
    int Size(const SymH& symbol, CSizeContext&) override { return Size(symbol); }
    using xq_test::stand_in_symbol_table::Size;

    std::map<std::uint64_t, int> modes;
    std::map<std::uint64_t, bool> masked;
    std::map<std::uint64_t, int> sizes;
};

class register_context : public HandleContext {
public:
    symbols::CHiSymbolTable* OwnTable() override { return &table; }
    symbols::CHiSymbolTable* HighLevelTable() override { return &table; }
    symbols::CLoSymbolTable* FirstLowLevelTable() override { return nullptr; }
    symbols::CLoSymbolTable* SecondLowLevelTable() override { return nullptr; }
    register_table table;
};

struct RegisterBench {
    RegisterBench(bool bigEndian)
        : comms(boost::make_shared<xq_test::model_comms>()),
          thread(comms, xq_test::model_thread::DefaultId(),
                 bigEndian ? xq_test::BigEndianCore() : ProcessorEntry(), TargetAddress::kind_32) {
        comms->PutBytes(kAddress, {0x11, 0x22, 0x33, 0x44});
    }

    // A value at the register's address whose symbol is register index of the mode.
    ExpressionValue Register(std::uint64_t index, int mode, bool masked, int size) {
        context.table.modes[index] = mode;
        context.table.masked[index] = masked;
        context.table.sizes[index] = size;
        ExpressionValue value(&thread);
        value.type = ExpressionType(&thread, base_kind::kUnsignedInt);
        value.type.symbol =
            CGenericSymHandle(context.table.Handle<handles::HiSymHandle>(index), &context, 1);
        value.SetAddress(kAddress);
        return value;
    }

    static constexpr std::uint64_t kAddress = 0x100;
    boost::shared_ptr<xq_test::model_comms> comms;
    xq_test::model_thread thread;
    register_context context;
};

TEST(ValueWrite, IoRegistersAreWrittenByTheirAccessModeAndWriteMask) {
    const struct {
        const char* what;
        int mode;
        bool masked;
        int size;
        // Empty: the write succeeds.
        const char* failure;
        bool writeOnly;
        int reads;
        std::vector<std::uint8_t> after;
    } cases[] = {
        {"read only",
         0,
         false,
         4,
         "Symbol marked as read only",
         false,
         0,
         {0x11, 0x22, 0x33, 0x44}},
        {"read only too",
         3,
         false,
         4,
         "Symbol marked as read only",
         false,
         0,
         {0x11, 0x22, 0x33, 0x44}},
        {"write only", 1, false, 4, "", true, 0, {0x78, 0x56, 0x34, 0x12}},
        {"write only, unread", 4, false, 4, "", true, 0, {0x78, 0x56, 0x34, 0x12}},
        {"readable", 2, false, 4, "", false, 0, {0x78, 0x56, 0x34, 0x12}},
        {"masked", 2, true, 4, "", false, 1, {0x78, 0x56, 0x34, 0x44}},
        {"masked, write only",
         1,
         true,
         4,
         "Read modify write operation required but symbol marked as non-readable",
         true,
         0,
         {0x11, 0x22, 0x33, 0x44}},
        {"masked, three bytes",
         2,
         true,
         3,
         "Symbol has invalid integral size: 3",
         false,
         0,
         {0x11, 0x22, 0x33, 0x44}},
    };
    std::uint64_t index = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegisterBench bench(false);
        ExpressionValue value = bench.Register(index++, c.mode, c.masked, c.size);
        bench.comms->ClearCalls();
        bool writeOnly = !c.writeOnly;
        try {
            value.WriteMemory(variant(std::uint32_t{0x12345678}), writeOnly);
            EXPECT_STREQ(c.failure, "");
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.failure);
        }
        EXPECT_EQ(writeOnly, c.writeOnly);
        EXPECT_EQ(bench.comms->CountOf("ReadDataBuffer"), c.reads);
        EXPECT_EQ(bench.comms->GetBytes(RegisterBench::kAddress, 4), c.after);
    }
}

TEST(ValueWrite, PlainWritesAreInTheTargetsByteOrderAndFailuresNameTheAddress) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        RegisterBench bench(big);
        ExpressionValue value(&bench.thread);
        value.type = ExpressionType(&bench.thread, base_kind::kUnsignedInt);
        value.SetAddress(RegisterBench::kAddress);
        bool written = false;
        value.WriteToTarget(variant(std::uint32_t{0x01020304}), written);
        EXPECT_TRUE(written);
        EXPECT_EQ(bench.comms->GetBytes(RegisterBench::kAddress, 4),
                  big ? (std::vector<std::uint8_t>{1, 2, 3, 4})
                      : (std::vector<std::uint8_t>{4, 3, 2, 1}));
        value.WriteToTarget(variant::from_raw_double(0x3ff8000000000000ull), written);
        std::vector<std::uint8_t> bits = {0x3f, 0xf8, 0, 0, 0, 0, 0, 0};
        if (!big)
            std::reverse(bits.begin(), bits.end());
        EXPECT_EQ(bench.comms->GetBytes(RegisterBench::kAddress, 8), bits);

        bench.comms->Fail("WriteDataBuffer");
        try {
            value.WriteMemory(variant(std::uint16_t{7}), written);
            ADD_FAILURE() << "a failed write succeeded";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Failed to write to 0:0x00000100 :\n", 0), 0u)
                << e.what();
        }
    }
}

// A model thread with the 4-byte registers 5 and 6 and the read-only register 7, read and
// written through the comms by number.
class pieces_thread : public xq_test::model_thread {
public:
    explicit pieces_thread(const boost::shared_ptr<xq_test::model_comms>& comms)
        : model_thread(comms) {
        for (const std::uint32_t number : {5u, 6u, 7u}) {
            ThreadRegisterEntry entry;
            entry.number = number;
            entry.size = 4;
            entry.name = "r" + std::to_string(number);
            entry.flags = number == 7 ? ThreadRegisterEntry::kReadOnlyFlag : 0;
            registerList().Add(entry);
        }
    }
};

using symbols::BitPlace;
using Places = std::vector<BitPlace>;

// count bits of register number from bit first on, the value's lower bits first.
Places InRegister(std::uint64_t number, unsigned first, unsigned count) {
    Places places;
    for (unsigned i = 0; i < count; ++i)
        places.push_back(
            BitPlace{BitPlace::kRegister, static_cast<std::uint8_t>(first + i), number});
    return places;
}

// count bits of memory from bit first of the byte at the address on, across bytes.
Places InMemory(std::uint64_t address, unsigned first, unsigned count) {
    Places places;
    for (unsigned i = 0; i < count; ++i)
        places.push_back(BitPlace{BitPlace::kMemory, static_cast<std::uint8_t>((first + i) % 8),
                                  address + (first + i) / 8});
    return places;
}

Places Kept(BitPlace::Kind kind, unsigned count) {
    return Places(count, BitPlace{kind, 0, 0});
}

Places Then(Places a, const Places& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each bit of a value of pieces goes back where it was read from: a register's bit (the rest of
// the register kept), a memory byte's bit (the rest of the byte kept), fields that cross bytes
// and registers, and ones partly in memory and partly in a register. A bit kept nowhere, one of
// a value without storage, a read-only register, a bit past its register or memory that cannot
// be read refuse the write before anything is written: registers and memory stay as they were.
TEST(ValueWrite, PiecesPutEachBitWhereItWasRead) {
    constexpr std::uint64_t kMemory = 0x200;
    const std::vector<std::uint8_t> before = {0x11, 0x22, 0x33, 0x44};
    struct Case {
        const char* name;
        Places places;
        std::int32_t bitCount;
        std::uint64_t value;
        std::uint32_t r5, r6;
        std::vector<std::uint8_t> memory;
        std::string failure;
    };
    const std::string none = "Variable has no usable location information";
    const Case cases[] = {
        {"12 bits of a register from bit 4", InRegister(5, 4, 12), 12, 0xabc, 0x1122abc4,
         0x55667788, before, ""},
        {"a field across two registers", Then(InRegister(5, 28, 4), InRegister(6, 0, 8)), 12, 0x5a7,
         0x71223344, 0x5566775a, before, ""},
        {"a field across a byte of memory",
         InMemory(kMemory, 6, 4),
         4,
         0xf,
         0x11223344,
         0x55667788,
         {0xd1, 0x23, 0x33, 0x44},
         ""},
        {"a byte of memory then a byte of a register",
         Then(InMemory(kMemory + 2, 0, 8), InRegister(6, 16, 8)),
         0,
         0xbeef,
         0x11223344,
         0x55be7788,
         {0x11, 0x22, 0xef, 0x44},
         ""},
        {"a whole register and a whole word of memory",
         Then(InRegister(5, 0, 32), InMemory(kMemory, 0, 32)),
         0,
         0x0a0b0c0d01020304,
         0x01020304,
         0x55667788,
         {0x0d, 0x0c, 0x0b, 0x0a},
         ""},
        {"bits kept nowhere", Then(InRegister(5, 0, 4), Kept(BitPlace::kNowhere, 4)), 8, 0xff,
         0x11223344, 0x55667788, before, none},
        {"a whole value partly kept nowhere",
         Then(InMemory(kMemory, 0, 8), Kept(BitPlace::kNowhere, 8)), 0, 0xffff, 0x11223344,
         0x55667788, before, none},
        {"a field partly of a value", Then(InMemory(kMemory, 0, 4), Kept(BitPlace::kValue, 4)), 8,
         0xff, 0x11223344, 0x55667788, before,
         "Write to register failed : 'cannot write value to register'"},
        {"a value partly of a value", Then(InRegister(6, 0, 8), Kept(BitPlace::kValue, 8)), 0,
         0xffff, 0x11223344, 0x55667788, before,
         "Write to register failed : 'value not stored in a register'"},
        {"a read-only register", Then(InMemory(kMemory, 0, 8), InRegister(7, 0, 8)), 0, 0xffff,
         0x11223344, 0x55667788, before, "Write to register failed : 'register is read-only'"},
        {"a bit past its register", Then(InMemory(kMemory, 0, 8), InRegister(5, 30, 4)), 12, 0xfff,
         0x11223344, 0x55667788, before,
         "Write to register failed : 'cannot copy value to register'"},
        {"memory that cannot be read", Then(InRegister(5, 0, 8), InMemory(0x9000, 0, 8)), 0, 0xffff,
         0x11223344, 0x55667788, before, "Failed to read from 0:0x00009000 :\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto comms = boost::make_shared<xq_test::model_comms>();
        comms->registers[5] = std::uint32_t{0x11223344};
        comms->registers[6] = std::uint32_t{0x55667788};
        comms->registers[7] = std::uint32_t{0x99aabbcc};
        comms->PutBytes(kMemory, before);
        comms->unmapped.emplace_back(0x9000, 0xa000);
        pieces_thread thread(comms);
        ExpressionValue field(&thread);
        field.bitPlaces = c.places;
        field.bitCount = c.bitCount;
        std::string failure;
        bool written = false;
        try {
            field.WriteToTarget(variant(c.value), written);
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
        EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure);
        EXPECT_EQ(c.failure.empty(), failure.empty()) << failure;
        EXPECT_FALSE(written);
        EXPECT_EQ(comms->registers[5].to_uint32(), c.r5);
        EXPECT_EQ(comms->registers[6].to_uint32(), c.r6);
        EXPECT_EQ(comms->registers[7].to_uint32(), 0x99aabbccu);
        EXPECT_EQ(comms->GetBytes(kMemory, 4), c.memory);
        if (!c.failure.empty())
            EXPECT_EQ(comms->CountOf("WriteDataBuffer"), 0);
    }
}

} // namespace
