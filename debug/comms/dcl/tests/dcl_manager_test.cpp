/*
 * Follows command-list operations from a CDCLManager to the comms of its thread. A recording comms
 * turns each call into a line of text, and the tests compare these lines with ones built for the
 * same target. Assembling has to use the thread's own register list and send nothing. The last
 * test puts the manager on the demonstration comms and expects the operations that need a target
 * to fail.
 */
#include "debug/comms/dcl/dcl_manager.h"

#include "debug/comms/dcl/assembler.h"
#include "debug/comms/demo_comms.h"
#include "debug/tests/support/counting_comms.h"
#include "debug/tests/support/model_thread.h"
#include "foundation/log/logger.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using words = std::vector<std::uint32_t>;

// A comms that records every command-list call it is sent, with the target it names, and hands
// out the identifiers a probe would.
class recording_comms : public xq_test::counting_comms {
public:
    // Holds one entry per call in order of arrival, so comparing the whole vector also catches
    // extra, missing or reordered calls.
    std::vector<std::string> calls;
    std::uint32_t nextList = 41;
    std::uint32_t nextEvent = 77;

    std::uint32_t DCLSetupCommandList(const STPID& target, const words& stream) override {
        std::ostringstream call;
        call << "Setup " << target;
        for (std::uint32_t word : stream) {
            // std::hex stays set on the stream. As it comes after the target, it affects the words
            // alone: {0x42920000, 1} is written as ` 42920000 1`.
            call << " " << std::hex << word;
        }
        calls.push_back(call.str());
        // Returns the number before raising it: the first list is 41 and a second would be 42.
        return nextList++;
    }
    void DCLRemoveCommandList(const STPID& target, std::uint32_t list) override {
        Record("RemoveList", target, {list});
    }
    void DCLAttachCommandList(const STPID& target, std::uint32_t list,
                              std::uint32_t event) override {
        Record("Attach", target, {list, event});
    }
    void DCLDetachCommandList(const STPID& target, std::uint32_t list,
                              std::uint32_t event) override {
        Record("Detach", target, {list, event});
    }
    std::uint32_t DCLSetupTimedEvent(const STPID& target, std::uint32_t period,
                                     std::uint32_t repeat) override {
        Record("TimedEvent", target, {period, repeat});
        return nextEvent++;
    }
    void DCLRemoveEvent(const STPID& target, std::uint32_t event) override {
        Record("RemoveEvent", target, {event});
    }
    void DCLFlushAll(const STPID& target) override { Record("FlushAll", target); }

private:
    // Writes values in decimal, unlike the words of a command list. Without values the entry is
    // just name and target, as for FlushAll.
    void Record(const char* name, const STPID& target,
                std::initializer_list<std::uint32_t> values = {}) {
        std::ostringstream call;
        call << name << " " << target;
        for (std::uint32_t value : values) {
            call << " " << value;
        }
        calls.push_back(call.str());
    }
};

const STPID kThread = STPID::ForThread(STPIDCore(VrellSerialNum("ZA-zez 00042"), 0, 1), 2);

// Writes the target with the same operator as recording_comms, so expectations do not depend on
// how an STPID looks as text. The rest has to bring its own leading blank.
std::string Call(const std::string& name, const std::string& rest = std::string()) {
    std::ostringstream text;
    text << name << " " << kThread << rest;
    return text.str();
}

// A thread of the tests with the registers "r1" (1) and "pc" (37).
class DCLManagerTest : public ::testing::Test {
protected:
    DCLManagerTest() : thread(comms, kThread) {
        for (const auto& named : {std::make_pair("r1", 1u), std::make_pair("pc", 37u)}) {
            ThreadRegisterEntry entry;
            entry.name = named.first;
            // The number 37 differs from the entry's position in the list, so a lookup that
            // returned positions would show up in the assembled words.
            entry.number = named.second;
            entry.size = 4;
            thread.registerList().Add(entry);
        }
    }

    // Has to stay declared before thread: members are initialised in declaration order, and the
    // constructor passes comms to thread.
    boost::shared_ptr<recording_comms> comms = boost::make_shared<recording_comms>();
    xq_test::model_thread thread;
};

TEST_F(DCLManagerTest, EachOperationReachesTheThreadsCommsUnchanged) {
    const boost::shared_ptr<CDCLManager> manager = MakeDCLManager(thread);
    // The 41 comes from nextList, which shows that the manager hands back the identifier given by
    // the comms.
    EXPECT_EQ(manager->SetupCommandList({0x42920000, 1}), 41u);
    manager->AttachCommandList(41, 9);
    manager->DetachCommandList(41, 9);
    EXPECT_EQ(manager->SetupTimedEvent(100, 3), 77u);
    manager->RemoveEvent(77);
    manager->RemoveCommandList(41);
    manager->FlushAll();
    EXPECT_EQ(comms->calls, (std::vector<std::string>{
                                Call("Setup", " 42920000 1"),
                                Call("Attach", " 41 9"),
                                Call("Detach", " 41 9"),
                                Call("TimedEvent", " 100 3"),
                                Call("RemoveEvent", " 77"),
                                Call("RemoveList", " 41"),
                                Call("FlushAll"),
                            }));
}

TEST_F(DCLManagerTest, AnEmptyListNeverReachesTheComms) {
    const boost::shared_ptr<CDCLManager> manager = MakeDCLManager(thread);
    try {
        manager->SetupCommandList({});
        FAIL() << "an empty list was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot setup an empty command list");
    }
    // Nothing was recorded, so the refusal came before any call to the comms.
    EXPECT_TRUE(comms->calls.empty());
}

TEST_F(DCLManagerTest, AssemblesWithTheThreadsRegisterNumbers) {
    const boost::shared_ptr<CDCLManager> manager = MakeDCLManager(thread);
    // The lower half of the first word is the amount 0xffff and the register number is the second
    // word. The two sources therefore differ in that word alone: 37 for pc and 1 for r1.
    EXPECT_EQ(manager->AssembleCommandList("dec $pc@64, 0xffff"), (words{0x4133FFFF, 37}));
    EXPECT_EQ(manager->AssembleCommandList("dec $r1@64, 0xffff"), (words{0x4133FFFF, 1}));
    EXPECT_EQ(FormatCommandListWords(manager->AssembleCommandList("ret 1")), "0x42920000,0x1");

    struct Case {
        const char* source;
        const char* message;
    };
    // "r2" looks like a register name, but the thread lists just r1 and pc. The texts are those of
    // message(), which leaves out the command and line that what() adds.
    const Case cases[] = {
        {"copy $nosuch, 1", "Invalid register nosuch"},
        {"ret $r2", "Invalid register r2"},
    };
    for (const Case& c : cases) {
        try {
            manager->AssembleCommandList(c.source);
            ADD_FAILURE() << c.source << " assembled";
        } catch (const dcl::assembler::syntax_error& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
    EXPECT_TRUE(comms->calls.empty());
}

// The demonstration comms run no command lists: every operation but assembling fails with the
// text of comms without that support, and the manager lets it through.
TEST(DCLManagerOnDemoComms, FailsEveryOperationButAssembling) {
    // Has to be declared before the comms, which take it by reference: locals are destroyed in
    // reverse order, so the logger goes after them.
    zel::null_progress logger;
    const auto demo = boost::make_shared<CDemoProcComms>(logger, CommsNotifier());
    xq_test::model_thread thread(demo, kThread);
    const boost::shared_ptr<CDCLManager> manager = MakeDCLManager(thread);
    EXPECT_EQ(manager->AssembleCommandList("ret 1"), (words{0x42920000, 1}));

    // The list {1} is not empty, so it gets past the manager's own check and it is the comms that
    // refuse it. The text compared below tells the two failures apart.
    const std::function<void()> operations[] = {
        [&] { manager->SetupCommandList({1}); },
        [&] { manager->RemoveCommandList(1); },
        [&] { manager->AttachCommandList(1, 2); },
        [&] { manager->DetachCommandList(1, 2); },
        [&] { manager->SetupTimedEvent(10, 1); },
        [&] { manager->RemoveEvent(1); },
        [&] { manager->FlushAll(); },
    };
    for (const auto& operation : operations) {
        try {
            operation();
            ADD_FAILURE() << "a DCL operation succeeded on demonstration comms";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "This comms type does not support DCL");
        }
    }
}

} // namespace
