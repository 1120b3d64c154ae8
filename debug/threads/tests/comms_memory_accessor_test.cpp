#include "debug/threads/comms_memory_accessor.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using xq_test::model_comms;

class CommsMemoryAccessorTest : public ::testing::Test {
protected:
    CommsMemoryAccessorTest()
        : comms(boost::make_shared<model_comms>()),
          accessor(*comms, xq_test::model_thread::DefaultId()) {}

    boost::shared_ptr<model_comms> comms;
    CommsMemoryAccessor accessor;
};

TEST_F(CommsMemoryAccessorTest, ReadsAndWritesForItsThread) {
    const TargetAddress at(0x2000, TargetAddress::kind_32);
    const std::vector<std::uint8_t> data = {9, 8, 7, 6};
    std::uint64_t moved = 0;
    accessor.Write(3, at, data.size(), data.data(), 2, moved, 0);
    EXPECT_EQ(moved, 4u);
    std::vector<std::uint8_t> back(4);
    moved = 0;
    accessor.Read(3, at, back.size(), back.data(), 2, moved, 0);
    EXPECT_EQ(moved, 4u);
    EXPECT_EQ(back, data);
    EXPECT_EQ(comms->calls, (std::vector<std::string>{"WriteDataBuffer 3 8192 4 2",
                                                      "ReadDataBuffer 3 8192 4 2"}));
}

// A comms that throws on reads.
class throwing_comms : public model_comms {
public:
    bool ReadDataBuffer(const STPID&, std::uint32_t, const TargetAddress&, std::uint64_t, void*,
                        std::uint32_t, std::uint64_t& transferred, std::uint32_t) override {
        transferred = 99;
        throw std::runtime_error("probe gone");
    }
};

// The comms' failure reaches the memory accessor as its own error, with the comms' message.
TEST(CommsMemoryAccessor, AReadTheCommsThrowsOnFailsWithTheCommsMessage) {
    throwing_comms comms;
    CommsMemoryAccessor accessor(comms, xq_test::model_thread::DefaultId());
    std::uint8_t byte = 0;
    std::uint64_t moved = 0;
    try {
        accessor.Read(0, TargetAddress(0, TargetAddress::kind_32), 1, &byte, 1, moved, 0);
        ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "probe gone");
    }
    EXPECT_EQ(moved, 0u);
}

TEST_F(CommsMemoryAccessorTest, ReadModWriteChecksItsParameters) {
    struct {
        std::uint64_t length;
        std::uint32_t accessSize;
        bool accepted;
    } cases[] = {
        {4, 4, true},  {0x40000, 4, true}, {0x40004, 4, false},
        {6, 4, false}, {8, 2, false},      {0x100000004, 4, false},
    };
    for (const auto& c : cases) {
        comms->ClearCalls();
        std::uint64_t total = 10;
        const TargetAddress at(0x100, TargetAddress::kind_32);
        if (c.accepted) {
            accessor.ReadModifyWrite(0, at, c.length, {0xa5a5a5a5, 0xffffffff, 1},
                                     static_cast<std::int32_t>(c.accessSize), total, 0);
            EXPECT_EQ(total, c.length);
            EXPECT_EQ(comms->calls, std::vector<std::string>{"ReadModWrite 0 256 " +
                                                             std::to_string(c.length / 4) +
                                                             " 2779096485 4294967295 1"});
        } else {
            try {
                accessor.ReadModifyWrite(0, at, c.length, {0, 0, 1},
                                         static_cast<std::int32_t>(c.accessSize), total, 0);
                ADD_FAILURE() << "accepted length " << c.length;
            } catch (const std::runtime_error& error) {
                EXPECT_EQ(
                    std::string(error.what()).rfind("ReadModWrite parameters invalid length=", 0),
                    0u);
            }
            EXPECT_TRUE(comms->calls.empty());
            EXPECT_EQ(total, 10u);
        }
    }
}

} // namespace
