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

} // namespace
