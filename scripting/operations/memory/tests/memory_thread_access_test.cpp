// The memory operations over a facade with one demonstration target, whose memory is a bank the
// demo comms keep: the conversions and checks of the arguments, memory types whose address unit
// is larger than a byte, and the refusals of accesses that would run past the end of a 32-bit
// address space instead of wrapping round to low memory.

#include "debug/comms/comms_factory.h"
#include "debug/tests/support/model_thread.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/ds_environment.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/module_version.h"
#include "scripting/handler/tests/support/raised_text.h"
#include "scripting/values/any.h"
#include "testing/facade_peer/facade_board_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Scripting::Any;
using Scripting::Handler;

// Memory types of the test thread and the bytes in one of their address units.
const std::map<std::uint32_t, std::uint32_t> unit_sizes = {
    {0, 1}, {3, 3}, {4, 4}, {8, 8}, {12, 12}};

class unit_thread : public xq_test::model_thread {
public:
    using model_thread::model_thread;
    std::uint32_t GetMemoryAccessUnit(std::uint32_t memoryType) override {
        const auto found = unit_sizes.find(memoryType);
        return found == unit_sizes.end() ? 1 : found->second;
    }
    MemoryTypeMap GetMemoryTypes() override {
        MemoryTypeMap types;
        for (const auto& [number, unit] : unit_sizes) {
            types[number].id = static_cast<std::int32_t>(number);
            types[number].name = number == 0 ? "Ram" : "Units" + std::to_string(unit);
        }
        return types;
    }
};

using handler_test::RaisedText;

class MemoryOperationsDemoTest : public ::testing::Test {
protected:
    MemoryOperationsDemoTest() {
        facade.registry().SetLockDirectory(scratch.path());
        handler.AddTarget(Any("demo mips"));
    }

    Any U32(std::uint64_t v) { return Any::FromUInt32(static_cast<std::uint32_t>(v)); }
    std::vector<std::uint8_t> Bytes(std::uint32_t address, std::uint32_t count) {
        return handler.ReadMemoryBlock(U32(address), U32(count), 1).ToUInt8Vector();
    }

    test_support::scratch_directory scratch;
    thread_factory::ScopedModel mips{
        thread_factory::ThreadModel::mips32,
        [](const STPID& id, const CommsPtr& comms, const ProcessorEntry& processor, CGenericTarget*,
           zel::logger&, CGenericThread*) {
            return std::unique_ptr<CGenericThread>(new unit_thread(comms, id, processor, 1));
        }};
    CVORN facade;
    Handler handler{new DSEnvironment(&facade, LoadedModuleVersion())};
};

TEST_F(MemoryOperationsDemoTest, ValuesAndBlocksRoundTripInHostOrder) {
    handler.WriteLong(U32(0x1000), U32(0x11223344));
    EXPECT_EQ(Bytes(0x1000, 4), (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(Any::ToUInt64(handler.ReadLong(U32(0x1000))), 0x11223344u);
    EXPECT_EQ(Any::ToUInt64(handler.ReadWord(U32(0x1002))), 0x1122u);
    EXPECT_EQ(Any::ToUInt64(handler.ReadByte(U32(0x1003))), 0x11u);
    handler.WriteQuad(U32(0x1008), Any::FromUInt64(0x0102030405060708u));
    EXPECT_EQ(Any::ToUInt64(handler.ReadQuad(U32(0x1008))), 0x0102030405060708u);
    handler.WriteFloat(U32(0x1010), Any(1.5));
    EXPECT_EQ(handler.ReadFloat(U32(0x1010)).to_double(), 1.5);
    handler.WriteDouble(U32(0x1018), Any("2.25"));
    EXPECT_EQ(handler.ReadDouble(U32(0x1018)).to_double(), 2.25);

    // Element types: signed lists keep the bits, and bytes come back as a blob.
    EXPECT_EQ(Any::ToUInt64(handler.WriteMemory(U32(0x1020), U32(2), -2,
                                                Any(std::vector<std::int16_t>{-2, 3, 4}))),
              2u);
    EXPECT_EQ(handler.ReadMemoryBlock(U32(0x1020), U32(3), -2).ToInt16Vector(),
              (std::vector<std::int16_t>{-2, 3, 0}));
    const Any raw = handler.ReadMemoryBlock(U32(0x1020), U32(2), 0);
    EXPECT_EQ(raw.kind(), Scripting::kind_blob);
    EXPECT_EQ(raw.ToUInt8Vector(), (std::vector<std::uint8_t>{0xFE, 0xFF}));
    EXPECT_EQ(handler.ReadMemoryBlock(U32(0x1020), U32(0)).which(), Scripting::any_list_any);
    EXPECT_EQ(Any::ToUInt64(handler.WriteMemory(U32(0x1020), U32(0), 4, Any())), 0u);
}

TEST_F(MemoryOperationsDemoTest, ArgumentChecksHaveTheirTexts) {
    struct refusal {
        const char* what;
        std::function<void()> call;
        std::string expected;
    };
    const refusal refusals[] = {
        {"short data",
         [&] {
             handler.WriteMemory(U32(0), U32(4), 1, Any(std::vector<std::uint8_t>{1, 2, 3}));
         },
         "InvalidArgError: Buffer of 3 elements < element count of 4 in parameter 'Data'"},
        {"element type", [&] { handler.ReadMemoryBlock(U32(0), U32(1), 3); },
         "InvalidArgError: Element Type 3 is invalid. Element Type must be one of [0, 1, 2, 4, 8, "
         "-1, -2, -4, -8, 32, 64] in parameter 'ElementType'"},
        {"zero string", [&] { handler.ReadString(U32(0), U32(0)); },
         "Error: Cannot read block of zero length"},
        {"long string", [&] { handler.ReadString(U32(0), Any::FromUInt32(4097, "Length")); },
         "InvalidArgError: 4097 is not in the range [0, 4097) in parameter 'Length'"},
        {"wide write", [&] { handler.WriteWString(U32(0), "x"); },
         "Error: This command is not currently supported on linux"},
        {"wide read", [&] { handler.ReadWString(U32(0), U32(2)); },
         "Error: This command is not currently supported on linux"},
        {"operation", [&] { handler.ReadModWrite(U32(0), U32(1), U32(1), "x"); },
         "InvalidArgError: Operation not supported : x in parameter 'Operation'"},
        {"no words", [&] { handler.ReadModWrite(U32(0), U32(1), U32(1), "=", 0); },
         "InvalidArgError: ElementCount must be in range  1 <= x <= 0x10000 : 0x00000000 in "
         "parameter 'ElementCount'"},
        {"too many words", [&] { handler.ReadModWrite(U32(0), U32(1), U32(1), "+", 0x10001); },
         "InvalidArgError: ElementCount must be in range  1 <= x <= 0x10000 : 0x00010001 in "
         "parameter 'ElementCount'"},
        // The demo comms have no read-modify-write.
        {"unsupported", [&] { handler.ReadModWrite(U32(0x40), U32(1), U32(1), "^", 0x10000); },
         "Error: Unable ReadModWrite memory at address 0x00000040[MemoryType:0] :\nFailed - comms "
         "returned failure"},
        {"fill size", [&] { handler.InitMemory(U32(0), U32(3), U32(5), U32(0), U32(0)); },
         "InvalidArgError: Invalid element size, must be 1, 2, 4, or 8 in parameter 'ElementSize'"},
        {"copy size",
         [&] { handler.CopyData("demo mips s0c0t0", U32(0), 3, 1, "demo mips s0c0t0", U32(0)); },
         "InvalidArgError: Invalid element size in parameter 'ElementSize'"},
        {"copy zero size",
         [&] { handler.CopyData("demo mips s0c0t0", U32(0), 0, 1, "demo mips s0c0t0", U32(0)); },
         "InvalidArgError: Cannot access memory with element size 0 on memory with alignment 1 "
         "(MemoryType = 0) in parameter 'MemoryType/ElementType'"},
        {"copy too large",
         [&] {
             handler.CopyData("demo mips s0c0t0", U32(0), 4, 0x4001, "demo mips s0c0t0", U32(0));
         },
         "InvalidArgError: Block size too large (max = 64K) in parameter 'ElementCount'"},
        // A negative count would give a negative product that passes the limit.
        {"copy negative",
         [&] {
             handler.CopyData("demo mips s0c0t0", U32(0), 8, -0x10000000, "demo mips s0c0t0",
                              U32(0));
         },
         "InvalidArgError: Block size too large (max = 64K) in parameter 'ElementCount'"},
        {"access text", [&] { handler.SetMemoryAccessibility(0, U32(0), U32(0xFF), "rx"); },
         "std::exception: Invalud access_type string : rx"},
    };
    for (const refusal& r : refusals) {
        EXPECT_EQ(RaisedText(r.call), r.expected) << r.what;
    }
}

TEST_F(MemoryOperationsDemoTest, AddressesCountInUnitsOfTheMemoryType) {
    handler.WriteMemory(
        U32(0x2000), U32(16), 1,
        Any(std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    // Unit 4: address 0x801 is byte 0x2004.
    EXPECT_EQ(Any::ToUInt64(handler.ReadLong(U32(0x801), U32(4))), 0x07060504u);
    EXPECT_EQ(Any::ToUInt64(handler.ReadQuad(U32(0x401), U32(8))), 0x0F0E0D0C0B0A0908u);
    struct size_case {
        std::function<void()> call;
        std::string expected;
    };
    const size_case cases[] = {
        {[&] { handler.ReadLong(U32(0x401), U32(8)); },
         "InvalidArgError: Cannot access memory with element size 4 on memory with alignment 8 "
         "(MemoryType = 8) in parameter 'MemoryType/ElementType'"},
        {[&] { handler.ReadWord(U32(0), U32(3)); },
         "InvalidArgError: Cannot access memory with element size 2 on memory with alignment 3 "
         "(MemoryType = 3) in parameter 'MemoryType/ElementType'"},
        // The two sizes a unit larger than the element still takes.
        {[&] { handler.ReadMemoryBlock(U32(0), U32(3), 1, U32(3)); }, "nothing raised"},
        {[&] { handler.ReadMemoryBlock(U32(0), U32(3), 4, U32(12)); }, "nothing raised"},
    };
    for (const size_case& c : cases) {
        EXPECT_EQ(RaisedText(c.call), c.expected);
    }
    // Results and attributes count units too.
    EXPECT_EQ(handler.ReadMemoryAttributes(U32(0x800), U32(3), U32(4)).ToUInt8Vector(),
              (std::vector<std::uint8_t>{1, 1, 1}));
}

TEST_F(MemoryOperationsDemoTest, AccessesPastTheEndOfTheAddressSpaceAreRefused) {
    handler.MemoryFill(U32(0), U32(1), U32(0x100), U32(0x5A));
    const std::vector<std::uint8_t> low = Bytes(0, 0x100);
    struct past_end {
        const char* what;
        std::function<void()> call;
        std::string address;
    };
    const past_end cases[] = {
        // 0x40000000 units of 4 bytes are byte 0x100000000, which would be byte 0.
        {"unit scaled read", [&] { handler.ReadLong(U32(0x40000000), U32(4)); }, "0x40000000"},
        {"unit scaled write", [&] { handler.WriteLong(U32(0x40000000), U32(1), U32(4)); },
         "0x40000000"},
        {"unit scaled block",
         [&] {
             handler.WriteMemory(U32(0x3FFFFFFF), U32(2), 4, Any(std::vector<std::uint32_t>{1, 2}),
                                 U32(4));
         },
         "0x3fffffff"},
        // The second chunk of 0x8000 bytes would start at 0.
        {"fill chunk",
         [&] { handler.InitMemory(U32(0xFFFF8000), U32(0x9000), U32(1), U32(7), U32(1)); },
         "0xffff8000"},
        {"check chunk",
         [&] { handler.CheckMemory(U32(0xFFFF8000), U32(1), U32(0x9000), U32(7), U32(1)); },
         "0xffff8000"},
        {"attributes", [&] { handler.ReadMemoryAttributes(U32(0x40000000), U32(1), U32(4)); },
         "0x40000000"},
        {"read-modify-write",
         [&] { handler.ReadModWrite(U32(0xFFFFFFFC), U32(1), U32(1), "=", 2); }, "0xfffffffc"},
    };
    for (const past_end& c : cases) {
        const std::string raised = RaisedText(c.call);
        EXPECT_EQ(raised.rfind("InvalidArgError: Address " + c.address, 0), 0u)
            << c.what << ": " << raised;
        EXPECT_NE(raised.find("runs past the end of the address space in parameter 'Address'"),
                  std::string::npos)
            << c.what << ": " << raised;
    }
    EXPECT_EQ(Bytes(0, 0x100), low);
}

TEST_F(MemoryOperationsDemoTest, FillsAndChecksFollowTheSequence) {
    // Size and count in either order; sums wrap at the element's width.
    EXPECT_TRUE(handler.InitMemory(U32(0x3000), U32(6), U32(1), U32(0xFE), U32(1)));
    EXPECT_EQ(Bytes(0x3000, 6), (std::vector<std::uint8_t>{0xFE, 0xFF, 0, 1, 2, 3}));
    EXPECT_TRUE(handler.CheckMemory(U32(0x3000), U32(1), U32(6), U32(0xFE), U32(1)));
    EXPECT_FALSE(handler.CheckMemory(U32(0x3000), U32(1), U32(6), U32(0xFE), U32(2)));
    EXPECT_TRUE(handler.CheckMemory(U32(0x3000), U32(1), U32(0), U32(9), U32(9)));
    EXPECT_TRUE(handler.InitMemory(U32(0x3000), U32(100), U32(4), U32(0xFFFFFFFF),
                                   Any::FromUInt64(0x100000002u)));
    EXPECT_EQ(handler.ReadMemoryBlock(U32(0x3000), U32(3)).ToUInt32Vector(),
              (std::vector<std::uint32_t>{0xFFFFFFFF, 1, 3}));
    EXPECT_TRUE(handler.MemoryFill(U32(0x3000), U32(8), U32(2), Any::FromUInt64(~0ull)));
    EXPECT_EQ(handler.ReadMemoryBlock(U32(0x3000), U32(2), 8).ToUInt64Vector(),
              (std::vector<std::uint64_t>{~0ull, ~0ull}));
}

TEST_F(MemoryOperationsDemoTest, AttributesWithoutAMemoryMap) {
    const Any both = handler.ReadMemoryWithAttributes(U32(0x10), U32(2), 2, Any());
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both.get_element(1).ToUInt8Vector(), std::vector<std::uint8_t>(4, 3));
    EXPECT_EQ(handler.ReadMemoryAttributes(U32(0x10), U32(5), Any()).ToUInt8Vector(),
              std::vector<std::uint8_t>(5, 1));
    const Any none = handler.ReadMemoryWithAttributes(U32(0x10), U32(0), 2, Any());
    EXPECT_EQ(none.get_element(0).size(), 0u);
    EXPECT_EQ(none.get_element(1).size(), 0u);
}

TEST_F(MemoryOperationsDemoTest, MemoryTypesAndRanges) {
    const std::vector<Any> details = handler.GetMemoryDetails().ToVector();
    ASSERT_EQ(details.size(), unit_sizes.size());
    // In name order: "Ram", then "Units12", "Units3", ...
    EXPECT_EQ(details[0].get_element(1).to_string(), "Ram");
    EXPECT_EQ(details[1].get_element(1).to_string(), "Units12");
    EXPECT_EQ(Any::ToUInt64(details[1].get_element(3)), 12u);
    EXPECT_EQ(details[1].size(), 13u);
    EXPECT_TRUE(details[0].get_element(6).to_bool());
    EXPECT_FALSE(details[1].get_element(6).to_bool());

    handler.SetMemoryAccessibility(0, U32(0x1000), U32(0x1FFF), "r");
    handler.SetMemoryAccessibility(0, U32(0x4000), U32(0x4FFF));
    const std::vector<Any> ranges = handler.GetValidRanges(0).ToVector();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(Any::ToUInt64(ranges[0].get_element(0)), 0x1000u);
    EXPECT_EQ(ranges[0].get_element(2).to_string(), "r");
    EXPECT_EQ(ranges[1].get_element(2).to_string(), "rw");
    // With a map, the attributes are the map's.
    EXPECT_EQ(handler.ReadMemoryAttributes(U32(0x1FFE), U32(2), Any()).ToUInt8Vector()[0], 1u);
    // Bytes the map leaves out have attribute 0 beside the data read.
    const Any partly = handler.ReadMemoryWithAttributes(U32(0x1FFE), U32(4), 1, Any());
    EXPECT_EQ(partly.get_element(1).ToUInt8Vector(), (std::vector<std::uint8_t>{1, 1, 0, 0}));
    EXPECT_EQ(RaisedText([&] { handler.ResetInternalMemoryCaches(); }), "nothing raised");
    EXPECT_EQ(RaisedText([&] { handler.EnableAllMemory("demo mips"); }), "nothing raised");
}

} // namespace
