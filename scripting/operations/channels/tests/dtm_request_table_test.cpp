// The table of data requests before anything reaches a probe: requests are kept per core in ID
// order, items go to the request named, and the refusals say which request or core is missing.

#include "scripting/operations/channels/dtm_request_table.h"

#include "debug/facade/vorn.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Scripting::DTMRequestTable;

class DTMRequestTableTest : public ::testing::Test {
protected:
    std::string Refusal(const std::function<void()>& call) {
        try {
            call();
        } catch (const Scripting::Error& e) {
            EXPECT_EQ(e.argument_name(), "");
            return e.message();
        }
        return "nothing raised";
    }

    std::vector<std::uint32_t> Ids(const STPID& thread) {
        std::vector<std::uint32_t> ids;
        for (const auto& entry : *table.RequestsOf(thread)) {
            ids.push_back(entry.first);
        }
        return ids;
    }

    CVORN facade;
    DTMRequestTable table{facade};
    const STPIDCore core{VrellSerialNum(VrellSerialNum::Demo, "mips"), 0, 0};
    const STPID thread = STPID::ForThread(core, 1);
    const STPIDCore otherCore{VrellSerialNum(VrellSerialNum::Demo, "mips"), 0, 1};
    const STPID other = STPID::ForThread(otherCore, 1);
};

TEST_F(DTMRequestTableTest, RequestsInUnsignedIdOrderAndTheirItems) {
    table.Setup(thread, 0xFFFFFFF0u, 100, 2, 3, 0, true, false);
    table.Setup(thread, 1, 10, 5, 1, 1, false, true);
    EXPECT_EQ(Ids(thread), (std::vector<std::uint32_t>{1, 0xFFFFFFF0u}));
    table.AddDataRequest(thread, 1, 0, 0, 0, "0x00004000", 0x4000, 0);
    table.AddDataRequest(thread, 1, 1, 1, 1, "sp@2", 0, 8);
    const Scripting::DTMRequest& request = table.RequestsOf(thread)->at(1);
    EXPECT_EQ(request.period, 10u);
    EXPECT_EQ(request.repeat, 5u);
    EXPECT_EQ(request.hostChannel, 1);
    EXPECT_EQ(request.headerFlags, 1);
    EXPECT_FALSE(request.timerFirst);
    EXPECT_TRUE(request.timerLast);
    ASSERT_EQ(request.items.size(), 2u);
    EXPECT_EQ(request.names, (std::vector<std::string>{"0x00004000", "sp@2"}));
    EXPECT_EQ(request.items[0].value, 0x4000u);
    EXPECT_EQ(request.items[1].kind, 1);
    EXPECT_EQ(request.items[1].addressSpace, 1);
    EXPECT_EQ(request.items[1].size, 8u);
    EXPECT_TRUE(table.RequestsOf(thread)->at(0xFFFFFFF0u).items.empty());
    // Another core has its own requests.
    EXPECT_EQ(table.RequestsOf(other), nullptr);
}

TEST_F(DTMRequestTableTest, Refusals) {
    EXPECT_EQ(Refusal([&] { table.AddDataRequest(thread, 1, 0, 0, 0, "x", 0, 0); }),
              "Failed DTMAddDataRequest : No requests have been setup on this target");
    EXPECT_EQ(Refusal([&] { table.StartAll(thread); }),
              "There are no requests configured for this target");
    table.Setup(thread, 0x2a, 1, 1, 0, 0, false, false);
    EXPECT_EQ(Refusal([&] { table.Setup(thread, 0x2a, 9, 9, 9, 9, true, true); }),
              "Failed DTMRequestSetup : ID 0x0000002a already exists");
    // The first request stays as it was.
    EXPECT_EQ(table.RequestsOf(thread)->at(0x2a).period, 1u);
    EXPECT_EQ(Refusal([&] { table.AddDataRequest(thread, 0xabc, 0, 0, 0, "x", 0, 0); }),
              "Failed DTMAddDataRequest : Could not find DTMRequest with ID 0x00000abc");
}

// A software thread and a thread context of the hardware thread name its requests; another
// hardware thread of the core has its own.
TEST_F(DTMRequestTableTest, ThreadsOfOneHardwareThreadShareOneSetOfRequests) {
    STPID second = thread;
    second.softwareThread = 7;
    STPID context = thread;
    context.tc = 2;
    table.Setup(thread, 3, 1, 1, 0, 0, false, false);
    table.AddDataRequest(second, 3, 0, 0, 0, "0x00000010", 0x10, 0);
    EXPECT_EQ(table.RequestsOf(thread)->at(3).items.size(), 1u);
    EXPECT_EQ(Refusal([&] { table.Setup(second, 3, 1, 1, 0, 0, false, false); }),
              "Failed DTMRequestSetup : ID 0x00000003 already exists");
    table.Delete(context, 3);
    EXPECT_TRUE(table.RequestsOf(thread)->empty());
    EXPECT_EQ(table.RequestsOf(STPID::ForThread(core, 2)), nullptr);
    EXPECT_EQ(table.RequestsOf(other), nullptr);
}

TEST_F(DTMRequestTableTest, DeletingKeepsTheCoreKnown) {
    // Nothing to delete: no change and no refusal.
    table.Delete(thread, 5);
    table.DeleteAll(thread);
    EXPECT_EQ(table.RequestsOf(thread), nullptr);
    table.Setup(thread, 5, 1, 1, 0, 0, false, false);
    table.Setup(thread, 6, 1, 1, 0, 0, false, false);
    table.Delete(thread, 7);
    table.Delete(thread, 5);
    EXPECT_EQ(Ids(thread), std::vector<std::uint32_t>{6});
    table.DeleteAll(thread);
    ASSERT_NE(table.RequestsOf(thread), nullptr);
    EXPECT_TRUE(table.RequestsOf(thread)->empty());
    // Set up again after deleting.
    table.Setup(thread, 5, 1, 1, 0, 0, false, false);
    EXPECT_EQ(Ids(thread), std::vector<std::uint32_t>{5});
}

} // namespace
