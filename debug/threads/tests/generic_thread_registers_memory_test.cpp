#include "debug/threads/generic_thread.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using xq_test::model_comms;
using xq_test::model_thread;

std::vector<int> Codes(const MemoryAccessResults& results) {
    std::vector<int> codes;
    for (const MemoryAccessResult& r : results.Results()) {
        codes.push_back(r.code);
    }
    return codes;
}

MemoryAccessOptions Ram() {
    return MemoryAccessOptions();
}

class ThreadMemoryOverComms : public ::testing::Test {
protected:
    ThreadMemoryOverComms() : comms(boost::make_shared<model_comms>()), thread(comms) {}

    std::vector<std::string> DataCalls() const {
        std::vector<std::string> calls = comms->CallsOf("ReadDataBuffer");
        for (const std::string& call : comms->CallsOf("WriteDataBuffer")) {
            calls.push_back(call);
        }
        return calls;
    }

    boost::shared_ptr<model_comms> comms;
    model_thread thread;
};

TEST_F(ThreadMemoryOverComms, WritesAndReadsThroughTheComms) {
    const TargetAddress address(0x1000, TargetAddress::kind_32);
    const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(Codes(thread.WriteMemoryChecked(address, data.size(), data.data(), Ram())),
              std::vector<int>{0});
    EXPECT_EQ(comms->GetBytes(0x1000, 8), data);
    std::vector<std::uint8_t> back(8);
    EXPECT_EQ(Codes(thread.ReadMemoryChecked(address, back.size(), back.data(), Ram())),
              std::vector<int>{0});
    EXPECT_EQ(back, data);
    EXPECT_EQ(comms->CallsOf("WriteDataBuffer"),
              std::vector<std::string>{"WriteDataBuffer 0 4096 8 4"});
    EXPECT_EQ(comms->CallsOf("ReadDataBuffer"),
              std::vector<std::string>{"ReadDataBuffer 0 4096 8 4"});
}

TEST_F(ThreadMemoryOverComms, TheMapsRulesDecideWhatReachesTheCommsAndWithWhichSize) {
    const auto at = [](std::uint64_t value) {
        return TargetAddress(value, TargetAddress::kind_32);
    };
    const MemoryMapPtr map = thread.GetMemoryMap(0);
    map->AddValidRange(MemoryAccessRequest(kAccessReadWrite, at(0x1000), at(0x10ff), 4, kModeNone));
    map->AddValidRange(MemoryAccessRequest(kAccessRead, at(0x1100), at(0x11ff), 2, kModeNone));
    std::vector<std::uint8_t> bytes(0x210, 0x5a);
    const struct {
        const char* what;
        bool write;
        std::vector<int> codes;
        std::vector<std::string> calls;
    } cases[] = {
        // Each rule's stretch goes to the comms with the rule's access size; what no rule
        // covers is refused.
        {"read", false, {1, 0, 1}, {"ReadDataBuffer 0 4096 256 4", "ReadDataBuffer 0 4352 256 2"}},
        // The read-only rule refuses the write, which merges with the refused tail.
        {"write", true, {1, 0, 1}, {"WriteDataBuffer 0 4096 256 4"}},
    };
    for (const auto& c : cases) {
        comms->ClearCalls();
        const MemoryAccessResults results =
            c.write ? thread.WriteMemoryChecked(at(0xff8), bytes.size(), bytes.data(), Ram())
                    : thread.ReadMemoryChecked(at(0xff8), bytes.size(), bytes.data(), Ram());
        EXPECT_EQ(Codes(results), c.codes) << c.what;
        EXPECT_EQ(DataCalls(), c.calls) << c.what;
        EXPECT_EQ(results.Results().back().address.value, c.write ? 0x1100u : 0x1200u) << c.what;
    }
}

// A thread with two memory types of 2-byte units, one of which is always accessed in units.
class unit_thread : public model_thread {
public:
    using model_thread::model_thread;
    MemoryTypeMap GetMemoryTypes() override {
        MemoryTypeMap types = model_thread::GetMemoryTypes();
        types[3] = MemoryTypeInfo{3, "Fixed"};
        types[4] = MemoryTypeInfo{4, "Free"};
        return types;
    }
    MemoryTypeDescription GetMemoryTypeDescription(std::uint32_t memoryType) override {
        MemoryTypeDescription description = model_thread::GetMemoryTypeDescription(memoryType);
        description.fixedSize = memoryType == 3;
        return description;
    }
    std::uint32_t GetMemoryAccessUnit(std::uint32_t memoryType) override {
        return memoryType == 0 ? 1 : 2;
    }
};

TEST(ThreadMemoryUnits, AFixedSizeMemoryTypeIsAccessedInItsUnits) {
    const auto comms = boost::make_shared<model_comms>();
    unit_thread thread(comms);
    EXPECT_EQ(thread.MemoryUnitSize(3), 2u);
    EXPECT_EQ(thread.MemoryUnitSize(9), 1u);
    EXPECT_EQ(thread.UnitsToBytes(0, 5), 5u);
    EXPECT_EQ(thread.UnitsToBytes(4, 5), 10u);
    EXPECT_TRUE(thread.HasMemoryType(4));
    EXPECT_FALSE(thread.HasMemoryType(9));
    for (const std::uint32_t type : {3u, 4u}) {
        comms->ClearCalls();
        MemoryAccessOptions request;
        request.memoryType[0] = type;
        std::vector<std::uint8_t> bytes(8, 0);
        EXPECT_TRUE(thread
                        .ReadMemoryChecked(TargetAddress(0x2000, TargetAddress::kind_32), 8,
                                           bytes.data(), request)
                        .Succeeded());
        // The unrestricted map's rule asks for 4-byte accesses; the fixed type keeps its unit.
        EXPECT_EQ(comms->CallsOf("ReadDataBuffer"),
                  std::vector<std::string>{"ReadDataBuffer " + std::to_string(type) + " 8192 8 " +
                                           (type == 3 ? "2" : "4")});
    }
}

TEST_F(ThreadMemoryOverComms, RefusedAccessesNeverReachTheComms) {
    struct {
        const char* what;
        std::uint64_t address;
        std::uint64_t size;
        bool available;
        int code;
    } const table[] = {
        {"write wrapping past 4 GiB", 0xfffffffc, 8, true, 7},
        {"empty range", 0x2000, 0, true, 7},
        {"target not reachable", 0x2000, 4, false, 6},
    };
    for (const auto& c : table) {
        comms->ClearCalls();
        comms->memory.clear();
        comms->available = c.available;
        const TargetAddress address(c.address, TargetAddress::kind_32);
        std::vector<std::uint8_t> bytes(8, 0x5a);
        EXPECT_EQ(Codes(thread.WriteMemoryChecked(address, c.size, bytes.data(), Ram())),
                  std::vector<int>{c.code})
            << c.what;
        EXPECT_EQ(Codes(thread.ReadMemoryChecked(address, c.size, bytes.data(), Ram())),
                  std::vector<int>{c.code})
            << c.what;
        EXPECT_TRUE(DataCalls().empty()) << c.what;
        // In particular nothing was written round at address 0.
        EXPECT_TRUE(comms->memory.empty()) << c.what;
    }
}

TEST_F(ThreadMemoryOverComms, ReportsWhatTheCommsCouldNotMove) {
    comms->strictMemory = true;
    comms->PutBytes(0x3000, {9, 8, 7, 6});
    std::vector<std::uint8_t> buffer(8);
    const MemoryAccessResults results = thread.ReadMemoryChecked(
        TargetAddress(0x3000, TargetAddress::kind_32), buffer.size(), buffer.data(), Ram());
    // A short transfer: the bytes after those moved, up to the next 1 KiB boundary, are not
    // mapped (here the rest of the range).
    ASSERT_EQ(Codes(results), (std::vector<int>{0, 5}));
    EXPECT_EQ(results.Results()[0].length, 4u);
    EXPECT_EQ(results.Results()[1].address.value, 0x3004u);
    EXPECT_EQ(results.Results()[1].length, 4u);

    // A comms that moves nothing of a write moved none of its bytes.
    comms->Fail("WriteDataBuffer");
    EXPECT_EQ(Codes(thread.WriteMemoryChecked(TargetAddress(0x3000, TargetAddress::kind_32), 4,
                                              buffer.data(), Ram())),
              std::vector<int>{5});
    // A comms that fails with an error reports it over the rest of the range.
    comms->raising["WriteDataBuffer"] = "WriteDataBuffer failed";
    const MemoryAccessResults thrown = thread.WriteMemoryChecked(
        TargetAddress(0x3000, TargetAddress::kind_32), 4, buffer.data(), Ram());
    EXPECT_EQ(Codes(thrown), std::vector<int>{4});
    EXPECT_EQ(thrown.Results()[0].text, "WriteDataBuffer failed");
}

TEST(ThreadMemoryValues, FollowTheThreadsByteOrder) {
    struct {
        std::uint32_t threadWord;
        std::vector<std::uint8_t> onTarget;
    } const table[] = {
        {0, {0x44, 0x33, 0x22, 0x11}},
        {1, {0x11, 0x22, 0x33, 0x44}},
    };
    for (const auto& c : table) {
        auto comms = boost::make_shared<model_comms>();
        ProcessorEntry description;
        description.threadWord = c.threadWord;
        model_thread thread(comms, model_thread::DefaultId(), description);
        const std::uint32_t value = 0x11223344;
        const TargetAddress address(0x4000, TargetAddress::kind_32);
        ASSERT_FALSE(thread.WriteMemoryValue(address, 4, &value, {0, 0, 0, 0}, 2, 0).AnyFailed());
        EXPECT_EQ(comms->GetBytes(0x4000, 4), c.onTarget) << c.threadWord;
        std::uint32_t back = 0;
        ASSERT_FALSE(thread.ReadMemoryValue(address, 4, &back, {0, 0, 0, 0}, 2, 0).AnyFailed());
        EXPECT_EQ(back, value) << c.threadWord;
    }
}

std::vector<std::uint8_t> Counting(std::size_t size, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

ThreadRegisterEntry Register(std::uint32_t number, const char* name, std::uint32_t contextClass,
                             std::uint32_t offset, std::uint32_t size = 4) {
    ThreadRegisterEntry entry;
    entry.number = number;
    entry.name = name;
    entry.contextClass = contextClass;
    entry.contextOffset = offset;
    entry.size = size;
    return entry;
}

ThreadRegisterEntry Field(std::uint32_t number, const char* name, std::uint32_t kind) {
    ThreadRegisterEntry entry = Register(number, name, 2, 20);
    entry.bitFieldKind = kind;
    entry.firstBit = 4;
    entry.lastBit = 7;
    return entry;
}

// The test model's registers: four of the main block, one of the second block, two plain ones
// read through the comms, a read-only one and two bit fields.
void AddRegisters(CGenericThread& thread) {
    CThreadRegisterList& list = thread.registerList();
    for (std::uint32_t n = 0; n < 4; ++n) {
        list.Add(Register(n, ("r" + std::to_string(n)).c_str(), 2, 4 * n));
    }
    list.Add(Register(10, "sr", model_thread::kSecondContext, 4));
    list.Add(Register(40, "hi", 0, 0));
    list.Add(Register(41, "lo", 0, 0));
    ThreadRegisterEntry readOnly = Register(12, "prid", 2, 16);
    readOnly.flags = ThreadRegisterEntry::kReadOnlyFlag;
    list.Add(readOnly);
    list.Add(Field(13, "ufield", 1));
    list.Add(Field(14, "sfield", ThreadRegisterEntry::kSignedBitField));
}

class ThreadRegistersOverComms : public ::testing::Test {
protected:
    explicit ThreadRegistersOverComms(const ProcessorEntry& description = ProcessorEntry())
        : comms(boost::make_shared<model_comms>()),
          thread(comms, model_thread::DefaultId(), description) {
        comms->registerBlocks[2] = Counting(model_thread::kMainSize, 0);
        comms->registerBlocks[4] = Counting(model_thread::kSecondSize, 0x80);
        comms->registerBlocks[2][20] = 0xc5; // field bits 4..7 = 0xc
        comms->registers[40] = std::uint32_t{0x4040};
        comms->registers[41] = std::uint32_t{0x4141};
        AddRegisters(thread);
    }

    boost::shared_ptr<model_comms> comms;
    model_thread thread;
};

TEST_F(ThreadRegistersOverComms, ReadsByNumberAndByNameThroughContextsAndComms) {
    struct {
        const char* name;
        std::uint32_t number;
        std::uint64_t value;
    } const table[] = {
        {"r0", 0, 0x03020100},    {"R1", 1, 0x07060504}, {" r3 ", 3, 0x0f0e0d0c},
        {"sr", 10, 0x87868584},   {"hi", 40, 0x4040},    {"LO", 41, 0x4141},
        {"prid", 12, 0x13121110}, {"ufield", 13, 0xc},
    };
    ThreadConnection connection(thread, true);
    ASSERT_TRUE(connection.IsConnected());
    for (const auto& c : table) {
        integer_variant byNumber;
        integer_variant byName;
        ASSERT_TRUE(thread.ReadRegister(c.number, byNumber)) << c.name;
        ASSERT_TRUE(thread.ReadRegister(c.name, byName)) << c.name;
        EXPECT_EQ(byNumber.to_uint64(), c.value) << c.name;
        EXPECT_EQ(byName.to_uint64(), c.value) << c.name;
    }
    integer_variant signedField;
    ASSERT_TRUE(thread.ReadRegister("sfield", signedField));
    EXPECT_EQ(signedField.to_int64(), -4);
    // Within one connection each block is read once; plain registers one comms read each.
    EXPECT_EQ(comms->CallsOf("ReadRegisterBuffer"),
              (std::vector<std::string>{"ReadRegisterBuffer 2 64", "ReadRegisterBuffer 4 16"}));
    EXPECT_EQ(comms->CallsOf("ReadRegisters"),
              (std::vector<std::string>{"ReadRegisters 40", "ReadRegisters 40", "ReadRegisters 41",
                                        "ReadRegisters 41"}));

    integer_variant value = std::uint32_t{5};
    EXPECT_FALSE(thread.ReadRegister(99, value));
    EXPECT_FALSE(value.valid());
    EXPECT_FALSE(thread.ReadRegister("nothing", value));
}

TEST_F(ThreadRegistersOverComms, BulkReadKeepsRequestOrderAndReadsPlainRegistersOnce) {
    const std::vector<integer_variant> values = thread.ReadRegisters({10, 40, 1, 41});
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0].to_uint64(), 0x87868584u);
    EXPECT_EQ(values[1].to_uint64(), 0x4040u);
    EXPECT_EQ(values[2].to_uint64(), 0x07060504u);
    EXPECT_EQ(values[3].to_uint64(), 0x4141u);
    EXPECT_EQ(comms->CallsOf("ReadRegisters"), std::vector<std::string>{"ReadRegisters 40 41"});
    EXPECT_EQ(comms->CountOf("ReadRegisterBuffer"), 2);
}

template <typename Call>
void ExpectRuntimeError(Call call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no error: " << message;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), message);
    }
}

TEST_F(ThreadRegistersOverComms, BulkReadErrors) {
    ExpectRuntimeError([&] { thread.ReadRegisters({1, 77}); }, "Register not found");
    comms->Fail("ReadRegisterBuffer");
    ExpectRuntimeError([&] { thread.ReadRegisters({40, 1}); }, "Failed to read register context 2");
    EXPECT_EQ(comms->CountOf("ReadRegisters"), 0);
    comms->Heal("ReadRegisterBuffer");
    comms->available = false;
    EXPECT_THROW(thread.ReadRegisters({40}), Scripting::TargetDisconnected);
    integer_variant value;
    EXPECT_FALSE(thread.ReadRegister(40, value));
    EXPECT_FALSE(thread.WriteRegister(40, integer_variant(std::uint32_t{1})));
}

TEST_F(ThreadRegistersOverComms, UnsupportedIndexesSendNothing) {
    try {
        thread.ReadRegistersByIndex({40, 0xffff});
        ADD_FAILURE();
    } catch (const Scripting::InvalidArgError& e) {
        EXPECT_NE(
            std::string(e.what()).find("ReadRegistersByIndex: unsupported register index: 0xffff"),
            std::string::npos)
            << e.what();
    }
    EXPECT_EQ(comms->CountOf("ReadRegisters"), 0);
}

TEST_F(ThreadRegistersOverComms, WritesGoBackThroughTheirPath) {
    ASSERT_TRUE(thread.WriteRegister("r2", integer_variant(std::uint32_t{0xdeadbeef})));
    EXPECT_EQ(std::vector<std::uint8_t>(comms->registerBlocks[2].begin() + 8,
                                        comms->registerBlocks[2].begin() + 12),
              (std::vector<std::uint8_t>{0xef, 0xbe, 0xad, 0xde}));
    EXPECT_EQ(comms->CountOf("WriteRegisterBuffer"), 1);

    ASSERT_TRUE(thread.WriteRegister(41, integer_variant(std::uint32_t{0x77})));
    EXPECT_EQ(comms->CallsOf("WriteRegisters"), std::vector<std::string>{"WriteRegisters 41"});
    EXPECT_EQ(comms->registers[41].to_uint64(), 0x77u);

    // A field is stored as the whole register with only its bits set.
    ASSERT_TRUE(thread.WriteRegister("ufield", integer_variant(std::uint32_t{0x3})));
    EXPECT_EQ(comms->registerBlocks[2][20], 0x30);
    EXPECT_EQ(comms->registerBlocks[2][21], 0x00);
    ASSERT_TRUE(thread.WriteRegister("sfield", integer_variant(std::int32_t{-1})));
    EXPECT_EQ(comms->registerBlocks[2][20], 0xf0);
    EXPECT_EQ(comms->registerBlocks[2][23], 0x00);

    const std::vector<std::uint8_t> before = comms->registerBlocks[2];
    comms->ClearCalls();
    EXPECT_FALSE(thread.WriteRegister("prid", integer_variant(std::uint32_t{1})));
    EXPECT_FALSE(thread.WriteRegister(99, integer_variant(std::uint32_t{1})));
    EXPECT_EQ(comms->registerBlocks[2], before);
    EXPECT_EQ(comms->CountOf("WriteRegisterBuffer"), 0);
}

class BigEndianThreadRegisters : public ThreadRegistersOverComms {
protected:
    BigEndianThreadRegisters() : ThreadRegistersOverComms(xq_test::BigEndianCore()) {}
};

TEST_F(BigEndianThreadRegisters, ContextsHoldTargetOrder) {
    integer_variant value;
    ASSERT_TRUE(thread.ReadRegister("r1", value));
    EXPECT_EQ(value.to_uint64(), 0x04050607u);
    ASSERT_TRUE(thread.WriteRegister("r1", integer_variant(std::uint32_t{0x11223344})));
    EXPECT_EQ(std::vector<std::uint8_t>(comms->registerBlocks[2].begin() + 4,
                                        comms->registerBlocks[2].begin() + 8),
              (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));
}

} // namespace
