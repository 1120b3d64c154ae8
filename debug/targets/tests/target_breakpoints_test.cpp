/*
 * Runs a target with two hardware threads on modelled memory and checks how its breakpoints are
 * filed, shared, planted and reported. Breakpoints go in through the target's breakpoint list and
 * are looked up there or in the manager behind it, while the memory bytes show whether an opcode
 * is planted. Teams and linked groups decide which threads see a breakpoint of another thread, and
 * unlinking or removing a thread changes that. Reports come back through the notifier's callback,
 * which the fixture stores as hit texts and as full events.
 */
#include "debug/targets/target_breakpoints.h"

#include "debug/breakpoints/breakpoint_soft.h"
#include "debug/targets/target.h"
#include "debug/tests/support/test_target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using xq_test::MipsCore;
using Bytes = std::vector<std::uint8_t>;

// Differs from the bytes the fixture writes at 0x1000 and from the zeros at 0x2000, so reading
// memory tells a planted address from a restored one.
const Bytes kOpcode{0xde, 0xad, 0xbe, 0xef};

class TargetBreakpointsTest : public ::testing::Test {
protected:
    TargetBreakpointsTest() {
        // Connected before the target is built, because the constructor below is handed the
        // environment.
        environment.soc = &soc;
        target = std::make_unique<CGenericTarget>(STPIDCore(xq_test::kTestProbe, 0, 1),
                                                  MipsCore({0, 1}), comms, &shared, logger, nullptr,
                                                  nullptr, &environment);
        target->SetNotifier(&notifier);
        notifier.SetCallback([this](const STPID& id, APPNOTIFY kind, const CNotifyParmeter& p) {
            // The hit texts (code 1); the evaluation's connections to the thread tell others.
            if (kind == 1) {
                // Of notification type 1, whose text reaches the scripts.
                EXPECT_EQ(p.words[0], 1u);
                // One string holds the thread name, the code and the text, so a test compares a
                // whole hit at once, as in the name followed by " 1 hit 5\n".
                texts.push_back(FormatThreadName(id) + " " + std::to_string(kind) + " " + p.text);
            }
            // Kept for each notification, the hit texts included, with the parameter copied so
            // that it can be read after the callback has returned.
            events.push_back({id, kind, p});
            return NOTIFICATION_STATUS(0);
        });
        // Known bytes that have to come back when a breakpoint at 0x1000 is taken out.
        comms->PutBytes(0x1000, {1, 2, 3, 4});
    }
    // The target goes first, while the lists that the notifier's callback writes to still exist.
    ~TargetBreakpointsTest() override { target.reset(); }

    CGenericThread& Thread(std::size_t n) { return *target->GetThread(n); }

    // Builds a soft breakpoint carrying kOpcode without filing it. A test files it by handing it
    // to the list; the hit tests call it directly, unfiled.
    std::shared_ptr<CBreakpointSoft> Planted(CGenericThread& thread, CBreakpointRequest request) {
        BreakOpcode opcode;
        opcode.bytes = kOpcode;
        return std::make_shared<CBreakpointSoft>(thread, request, opcode, true, false);
    }
    // The location is given as an expression, the printed form of the address. thread_group keeps
    // its default, under which team mates share the breakpoint; a test that wants a private one
    // sets it to false.
    CBreakpointRequest At(std::uint64_t address) {
        CBreakpointRequest request(1);
        request.location_expression = TargetAddress(address, 1).ToString();
        return request;
    }
    // Threads A to D: the target's two hardware threads and two children of the first.
    std::vector<CGenericThread*> FourThreads() {
        std::vector<CGenericThread*> threads{&Thread(0), &Thread(1)};
        for (std::uint32_t software = 1; software <= 2; ++software) {
            // The children copy the first thread's id and differ from it in softwareThread alone,
            // 1 for C and 2 for D.
            STPID id = Thread(0).id();
            id.softwareThread = software;
            threads.push_back(target->AddChildThread(id, Thread(0), 0, 0, "child", logger));
        }
        return threads;
    }

    xq_test::core_models models;
    boost::shared_ptr<xq_test::model_comms> comms = boost::make_shared<xq_test::model_comms>();
    FileServerSettings shared;
    xq_test::recording_logger logger;
    SocTargets soc;
    TargetEnvironment environment;
    TargetNotifier notifier;
    std::vector<std::string> texts;
    struct Event {
        STPID id;
        APPNOTIFY kind;
        CNotifyParmeter parameter;
    };
    std::vector<Event> events;
    // Declared last and built on the members above, which have to outlive it.
    std::unique_ptr<CGenericTarget> target;
};

TEST_F(TargetBreakpointsTest, BreakpointsAreFiledUnderTheNumberTheirTextGives) {
    CBreakpointList& list = target->GetBreakpointList();
    CGenericThread& thread = Thread(0);
    const std::string seven = FormatBreakpointName(BreakpointIdentifier(thread.id(), 7));
    struct Case {
        std::string text;
        std::int32_t number;
    };
    // The cases run on one list, so their order matters. An empty text takes number 1 and the name
    // takes its own number, 7. The same name again finds 7 in use and gets the lowest free number,
    // 2, and a text that is no breakpoint name gets 3.
    const Case cases[] = {{"", 1}, {seven, 7}, {seven, 2}, {"no name", 3}};
    for (const Case& c : cases) {
        const BreakpointIdentifier filed =
            list.AddBreakpoint(thread, Planted(thread, At(0x2000)), c.text);
        EXPECT_EQ(filed.id, thread.id()) << c.text;
        EXPECT_EQ(filed.number, c.number) << c.text;
    }
    const GatheredBreakpoint found = list.FindByName(thread, seven, true);
    ASSERT_NE(found.breakpoint, nullptr);
    EXPECT_EQ(found.id, 7u);
    // The last argument widens the search beyond the asked thread: with false the second thread
    // does not find the first one's breakpoint, with true it does.
    EXPECT_EQ(list.FindByName(Thread(1), seven, false).breakpoint, nullptr);
    EXPECT_EQ(list.FindByName(Thread(1), seven, true).breakpoint, found.breakpoint);
}

TEST_F(TargetBreakpointsTest, TeamsShareBreakpointsAndARemovedThreadLeavesThemToItsTeam) {
    CBreakpointList& list = target->GetBreakpointList();
    // Copies of the ids, which stay usable after the first thread has been removed.
    const STPID first = Thread(0).id();
    const STPID second = Thread(1).id();
    EXPECT_EQ(list.ThreadsSharing(Thread(0)), (std::vector<CGenericThread*>{&Thread(0)}));
    // The second thread is named first here, yet the answer below begins with the thread that is
    // asked about.
    target->JoinTeamBreakpoints({second, first});
    EXPECT_EQ(list.ThreadsSharing(Thread(0)),
              (std::vector<CGenericThread*>{&Thread(0), &Thread(1)}));

    CBreakpointRequest own = At(0x1000);
    // Not shared with the team, so no mate takes it over when its thread goes.
    own.thread_group = false;
    list.AddBreakpoint(Thread(0), Planted(Thread(0), own), "");
    const BreakpointIdentifier group =
        list.AddBreakpoint(Thread(0), Planted(Thread(0), At(0x2000)), "");
    EXPECT_EQ(comms->GetBytes(0x1000, 4), kOpcode);

    target->RemoveThread(first);
    // The thread's own breakpoint is taken out of memory; the group's moves to the team mate.
    EXPECT_EQ(comms->GetBytes(0x1000, 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(comms->GetBytes(0x2000, 4), kOpcode);
    CGenericThread& mate = *target->FindThread(second);
    const auto& kept = target->GetBreakpointManager()->BreakpointsOf(&mate);
    // The move keeps the number and changes the owner, so the name that clears the breakpoint
    // below is made of the mate's id and the old number.
    ASSERT_EQ(kept.count(static_cast<std::uint32_t>(group.number)), 1u);
    EXPECT_EQ(kept.begin()->second->GetOwnerId(), second);
    EXPECT_TRUE(
        mate.ClearBreakpoint(FormatBreakpointName(BreakpointIdentifier(second, group.number))));
    // Nothing else was written at 0x2000, so clearing brings back four zeros.
    EXPECT_EQ(comms->GetBytes(0x2000, 4), Bytes(4, 0));
}

TEST_F(TargetBreakpointsTest, HitTextsGoToTheTargetsCallback) {
    struct Case {
        const char* log;
        const char* condition;
        std::string text;
    };
    // A log is a format text followed by its arguments: (2 + 3) * 4 prints as 20 under %d, and
    // 0x10 | 0xf as 1f under %x. An unknown symbol gives an error text in place of the hit text,
    // worded differently for a log and for a condition.
    const Case cases[] = {
        {"\"hit %d\", 5", "", " 1 hit 5\n"},
        {"\"hit %d %x\", (2 + 3) * 4, 0x10 | 0xf", "", " 1 hit 20 1f\n"},
        {"\"%d\", $nothing", "",
         " 1 The requested breakpoint at '0x00001000' has an invalid Log expression '\"%d\", "
         "$nothing'.\nUnknown symbol encountered\n"},
        {"", "$nothing",
         " 1 Error: The requested breakpoint at '0x00001000' has an invalid condition "
         "expression '$nothing'.\nUnknown symbol encountered.\n"},
    };
    CGenericThread& thread = Thread(0);
    for (const Case& c : cases) {
        texts.clear();
        CBreakpointRequest request = At(0x1000);
        // Log and condition are switched on only where the case has an expression, so each case
        // exercises one of them alone.
        request.log = *c.log != '\0';
        request.log_expression = c.log;
        if (*c.condition != '\0') {
            request.breakpoint_condition = 1;
            request.condition_expression = c.condition;
        }
        auto breakpoint = Planted(thread, request);
        // A log or condition that cannot be evaluated answers true as well, just as an ordinary
        // hit does.
        EXPECT_TRUE(breakpoint->OnEncountered(thread)) << c.log << c.condition;
        EXPECT_EQ(texts, std::vector<std::string>{FormatThreadName(thread.id()) + c.text});
        breakpoint->Suppress(thread);
    }
}

// A thread's event reaches the callback once, as a notification of the thread, its record's type
// first and its words in the parameter's order, the fifth as the additional word.
TEST_F(TargetBreakpointsTest, AThreadsEventReachesTheCallbackOnceWithItsRecord) {
    struct Case {
        std::uint32_t code;
        BreakpointNotice notice;
        std::array<std::uint32_t, 5> words;
        std::uint32_t additional;
    };
    const Case cases[] = {
        // An operating system detected: the kind is the param.
        {ProgramFileContext::kOSDetectedEvent, {1, {0, 0, 6, 0, 0}}, {1, 0, 0, 6, 0}, 0},
        // An overlay activated: area 3, overlay 5 as the additional word.
        {8, {1, {0, 0, 3, 0, 5}}, {1, 0, 0, 3, 0}, 5},
        // A register written: a record of two words, state and reason.
        {CGenericThread::kRegisterWrittenEvent, {0, {4, 2}}, {0, 4, 2, 0, 0}, 0},
        // Memory changed: an empty record.
        {28, {}, {0, 0, 0, 0, 0}, 0},
    };
    CGenericThread& thread = Thread(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Emptied for each case, so a size of 1 below means that this one call led to one
        // callback.
        events.clear();
        thread.NotifyBreakpointManager(c.code, c.notice);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].id, thread.id());
        EXPECT_EQ(events[0].kind, static_cast<APPNOTIFY>(c.code));
        EXPECT_EQ(events[0].parameter.words, c.words);
        EXPECT_EQ(events[0].parameter.word, c.additional);
        EXPECT_EQ(events[0].parameter.text, "");
    }
}

TEST_F(TargetBreakpointsTest, MessageBoxBreakpointsReportTheirKind) {
    CBreakpointRequest request(2);
    request.location_expression = "0x1000";
    request.mechanism = 2;
    BreakOpcode none;
    CBreakpointSoft watch(Thread(0), request, none, false, false);
    // message_box is not set by hand above, so the test first makes sure that the breakpoint's
    // request carries it.
    ASSERT_TRUE(watch.GetRequestRef().message_box);
    // Drops what was logged while the target and the breakpoint were built, so the last line comes
    // from the hit.
    logger.lines.clear();
    EXPECT_TRUE(watch.OnEncountered(Thread(0)));
    ASSERT_FALSE(logger.lines.empty());
    EXPECT_EQ(logger.lines.back(),
              (std::pair<int, std::string>(20, "Watch Access breakpoint at '0x1000' has been "
                                               "encountered.")));
}

// Each case is a list of operations on threads A to D ("L AB" links B with A, "U A" unlinks A,
// "A ABC" links the list) and the group each thread is then in.
TEST_F(TargetBreakpointsTest, LinkedGroupsFollowTheLinkOperations) {
    // groups holds one text for each of A to D, spelled in group order, so "BA" also says that B
    // is the group's first thread.
    struct Case {
        const char* what;
        std::vector<std::string> operations;
        std::array<std::string, 4> groups;
    };
    // The first thread named leads a new group, so "L BA" turns AB into BA. A thread is in one
    // group at a time: after "L CB" and "L CD" the group is CBD, and "L AB" takes B out of it,
    // leaving AB and CD. A group cut down to one thread is dissolved, as "U A" on AB shows.
    const Case cases[] = {
        {"nothing linked", {}, {"A", "B", "C", "D"}},
        {"a pair", {"L AB"}, {"AB", "AB", "C", "D"}},
        {"a thread linked with a member joins its group",
         {"L AB", "L BC"},
         {"ABC", "ABC", "ABC", "D"}},
        {"a member of a group of three moves to another thread's group",
         {"L CB", "L CD", "L AB"},
         {"AB", "AB", "CD", "CD"}},
        {"a pair linked again", {"L AB", "L AB"}, {"AB", "AB", "C", "D"}},
        {"a pair linked the other way", {"L AB", "L BA"}, {"BA", "BA", "C", "D"}},
        {"one of a pair unlinked", {"L AB", "U A"}, {"A", "B", "C", "D"}},
        {"one of three unlinked", {"L AB", "L AC", "U B"}, {"AC", "B", "AC", "D"}},
        {"a thread in no group unlinked", {"U A"}, {"A", "B", "C", "D"}},
        {"a thread linked with itself", {"L AA"}, {"A", "B", "C", "D"}},
        {"a member linked with itself", {"L AB", "L BB", "L AA"}, {"AB", "AB", "C", "D"}},
        {"a list", {"A ABCD"}, {"ABCD", "ABCD", "ABCD", "ABCD"}},
        {"a list naming its first twice", {"A ABA"}, {"AB", "AB", "C", "D"}},
        {"a list of one", {"A B"}, {"A", "B", "C", "D"}},
        {"a list taking a member from its pair", {"L CD", "A ABC"}, {"ABC", "ABC", "ABC", "D"}},
    };
    const std::vector<CGenericThread*> threads = FourThreads();
    // Turns a thread into its letter by its place in the list. A thread that is not in the list
    // would come out as E and fail the comparison.
    const auto letter = [&threads](CGenericThread* thread) {
        return std::string(
            1, static_cast<char>(
                   'A' + (std::find(threads.begin(), threads.end(), thread) - threads.begin())));
    };
    const auto thread = [&threads](char name) { return threads[name - 'A']; };
    const auto text = [&letter](const std::vector<CGenericThread*>& group) {
        std::string names;
        for (CGenericThread* member : group) {
            names += letter(member);
        }
        return names;
    };
    CBreakpointList& list = target->GetBreakpointList();
    const BreakpointManager& manager = *list.manager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one target, so groups left by the case before are dissolved first.
        // Unlinking a thread that is in no group changes nothing.
        for (CGenericThread* member : threads) {
            list.UnlinkThread(*member);
        }
        for (const std::string& operation : c.operations) {
            // Skips the operation's letter and the blank: "L AB" leaves "AB".
            const std::string names = operation.substr(2);
            if (operation[0] == 'L') {
                list.LinkThreads(*thread(names[0]), *thread(names[1]));
            } else if (operation[0] == 'U') {
                list.UnlinkThread(*thread(names[0]));
            } else {
                std::vector<CGenericThread*> linked;
                for (char name : names) {
                    linked.push_back(thread(name));
                }
                // The answer is the list's first thread, for a list of one and for a list with
                // repeats too.
                EXPECT_EQ(list.LinkAllThreads(linked), linked.front());
            }
        }
        for (std::size_t n = 0; n < threads.size(); ++n) {
            CGenericThread& member = *threads[n];
            const std::string& group = c.groups[n];
            EXPECT_EQ(text(list.GetLinkedGroup(member)), group) << letter(&member);
            // Asked by id, a thread in no group gives an empty list, while GetLinkedGroup above
            // gives the thread itself.
            EXPECT_EQ(text(list.GetLinkedGroupById(member.id())), group.size() > 1 ? group : "")
                << letter(&member);
            // The manager's teams answer the same: the group's first thread, and the threads
            // whose breakpoints the thread's walks visit, the thread first.
            EXPECT_EQ(manager.TeamOf(member.id()), thread(group[0])->id()) << letter(&member);
            // Builds the expected order, the asked thread and then the others as they stand in the
            // group: for B in ABC this is BAC.
            std::string sharing = letter(&member);
            for (char name : group) {
                if (std::string(1, name) != letter(&member)) {
                    sharing += name;
                }
            }
            EXPECT_EQ(text(list.ThreadsSharing(member)), sharing) << letter(&member);
            for (CGenericThread* other : threads) {
                // A member of a group counts as linked with itself, but a thread that stands alone
                // does not.
                EXPECT_EQ(list.AreThreadsLinked(other->id(), member.id()),
                          group.size() > 1 && group.find(letter(other)) != std::string::npos)
                    << letter(other) << " in the group of " << letter(&member);
            }
        }
    }

    for (CGenericThread* member : threads) {
        list.UnlinkThread(*member);
    }
    list.LinkThreads(*thread('A'), *thread('B'));
    list.LinkThreads(*thread('A'), *thread('C'));
    // The asked thread changes places with the group's first one, and the others stay where they
    // are: C in ABC gives CBA, not CAB.
    const struct {
        char first;
        const char* group;
    } firsts[] = {{'A', "ABC"}, {'B', "BAC"}, {'C', "CBA"}, {'D', "D"}};
    for (const auto& c : firsts) {
        EXPECT_EQ(text(list.GetLinkedGroupWithFirst(*thread(c.first))), c.group) << c.first;
    }
    // An empty list has no first thread to answer, so the result is null.
    EXPECT_EQ(list.LinkAllThreads({}), nullptr);
}

TEST_F(TargetBreakpointsTest, ABreakpointOfOneOfALinkedPairIsGatheredForBoth) {
    const std::vector<CGenericThread*> threads = FourThreads();
    CGenericThread& a = *threads[0];
    // A child of a, as alone is too. Both have the same parent, so the differing answers below
    // come from the link and not from the parent.
    CGenericThread& b = *threads[2];
    CGenericThread& alone = *threads[3];
    CBreakpointList& list = target->GetBreakpointList();
    BreakpointManager& manager = *list.manager();
    list.LinkThreads(a, b);

    CBreakpointRequest own = At(0x1000);
    own.thread_group = false;
    const BreakpointIdentifier ownId = list.AddBreakpoint(a, Planted(a, own), "");
    const BreakpointIdentifier groupId = list.AddBreakpoint(a, Planted(a, At(0x2000)), "");
    EXPECT_EQ(comms->GetBytes(0x2000, 4), kOpcode);
    // The numbers of the breakpoints the manager gathers for a thread, in the order it gives them.
    const auto gathered = [&manager](CGenericThread& thread) {
        std::vector<std::uint32_t> ids;
        for (const GatheredBreakpoint& found : manager.GatherBreakpoints(&thread, 0, false)) {
            ids.push_back(found.id);
        }
        return ids;
    };
    // The list gives signed numbers and the gathered breakpoints carry unsigned ones, so both are
    // converted before comparing.
    const auto own32 = static_cast<std::uint32_t>(ownId.number);
    const auto group32 = static_cast<std::uint32_t>(groupId.number);
    EXPECT_EQ(gathered(a), (std::vector<std::uint32_t>{own32, group32}));
    EXPECT_EQ(gathered(b), (std::vector<std::uint32_t>{group32}));
    EXPECT_EQ(gathered(alone), (std::vector<std::uint32_t>{}));
    // The linked thread finds the breakpoint by its name too.
    const std::string name = FormatBreakpointName(groupId);
    EXPECT_NE(list.FindByName(b, name, false).breakpoint, nullptr);
    EXPECT_EQ(list.FindByName(alone, name, false).breakpoint, nullptr);

    // Unlinking ends what b sees of the shared breakpoint; a, under which it was filed, keeps both
    // of its own.
    list.UnlinkThread(b);
    EXPECT_EQ(gathered(b), (std::vector<std::uint32_t>{}));
    EXPECT_EQ(gathered(a), (std::vector<std::uint32_t>{own32, group32}));
    EXPECT_EQ(list.FindByName(b, name, false).breakpoint, nullptr);
}

} // namespace
