#include "debug/facade/tests/view_operations_fixture.h"

#include "bsp/packages/ziz_context.h"
#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/comms/dcl/dcl_manager.h"
#include "debug/facade/target_group_info.h"
#include "debug/tests/support/stand_in_gdbserver_comms.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using fops_test::text_of;
using test_support::message_of;

class target_view_test : public fops_test::view_fixture {
protected:
    CVORN::TargetView& view = facade.targetView;
};

// Keeps the texts a channel hands it.
class text_listener : public ChannelListener {
public:
    void OnChannelText(const STPID&, std::uint32_t, const std::string& text) override {
        texts.push_back(text);
    }
    std::vector<std::string> texts;
};

TEST_F(target_view_test, unknown_targets_answer_neutral_values) {
    for (const STPIDCore& core : MissingCores()) {
        const STPID id = STPID::ForThread(core, 0);
        SCOPED_TRACE(text_of(id));
        SessionContext session;
        session.currentTarget = Thread(0);
        session.sessionState.state = 1;
        TargetState state;
        state.state = 1;
        EXPECT_FALSE(view.GetCurrentSession(id, session, state));
        EXPECT_TRUE(session.currentTarget.IsEmpty());
        EXPECT_EQ(session.sessionState.state, -1);
        EXPECT_EQ(session.sessionState.detail, 0);
        EXPECT_EQ(state.state, -1);
        EXPECT_EQ(state.lockedUp, 0);

        bool enabled = false;
        std::uint32_t count = 0;
        char buffer[4] = {};
        EXPECT_FALSE(view.EnableCore(id, true));
        EXPECT_FALSE(view.IsCoreEnabled(id, enabled));
        EXPECT_FALSE(view.IsSimulator(id));
        EXPECT_EQ(view.GetCoreConfigWord(id), 0u);
        EXPECT_FALSE(view.ValidateChannel(id, 1));
        EXPECT_FALSE(view.ChannelRead(id, 1, 4, buffer, count, false, 0));
        EXPECT_FALSE(view.ChannelWrite(id, 1, 4, buffer, count, false, 0));
        EXPECT_FALSE(view.DrainChannel(id, 1, 16));
        EXPECT_FALSE(view.IsUsingTargetSpecificFileServer(id));
        EXPECT_FALSE(view.IsUsingTargetSpecificSharedLibraryPaths(id));
        // The facade's default record.
        EXPECT_EQ(view.GetFileServerSettings(id).currentDirectory, "/");
        EXPECT_EQ(view.GetSharedLibrarySettings(id).currentDirectory, "/");
        view.RemoveChildThreads(id);
        view.RemoveThread(id);
        view.UseTargetSpecificFileServer(id, true);
    }
    // None of it reached the registered core's comms.
    EXPECT_TRUE(comms->probeCalls.empty());

    // Listeners of unknown threads, the registered core's missing thread included, go nowhere.
    auto listener = std::make_shared<text_listener>();
    for (const STPID& id : MissingThreads()) {
        EXPECT_EQ(view.AddChannelListener(id, 1, listener), 0);
        EXPECT_EQ(view.RemoveChannelListener(id, 1, listener), 0);
    }
    comms->channels[1] = {'x'};
    Made(0).PollChannelListeners();
    Made(1).PollChannelListeners();
    EXPECT_TRUE(listener->texts.empty());
}

TEST_F(target_view_test, unknown_targets_raise_where_the_target_must_exist) {
    const std::vector<std::pair<const char*, std::function<void(const STPIDCore&)>>> calls = {
        {"GetTargetInfo", [&](const STPIDCore& core) { view.GetTargetInfo(core); }},
        {"GetZIZFilename", [&](const STPIDCore& core) { view.GetZIZFilename(core); }},
        {"ResetZIZFilesChanged", [&](const STPIDCore& core) { view.ResetZIZFilesChanged(core); }},
        {"GetDiagnosticFileList", [&](const STPIDCore& core) { view.GetDiagnosticFileList(core); }},
        {"GetDiagnosticFile", [&](const STPIDCore& core) { view.GetDiagnosticFile(core, "x"); }},
        {"GetHardwareThreadIds", [&](const STPIDCore& core) { view.GetHardwareThreadIds(core); }},
        {"SetOSAwareness",
         [&](const STPIDCore& core) {
             view.SetOSAwareness(STPID::ForThread(core, 0), false, 2, "");
         }},
        {"ResetThread",
         [&](const STPIDCore& core) { view.ResetThread(STPID::ForThread(core, 0)); }},
    };
    for (const STPIDCore& core : MissingCores()) {
        for (const auto& call : calls) {
            SCOPED_TRACE(std::string(call.first) + " " + text_of(core));
            EXPECT_EQ(message_of<Scripting::TargetInvalid>([&] { call.second(core); }),
                      TargetInvalid(core));
        }
    }
    // A command-list manager needs its thread.
    for (const STPID& id : MissingThreads()) {
        EXPECT_EQ(message_of<Scripting::TargetInvalid>([&] { view.GetDCLManager(id); }),
                  InvalidIdentifier(id));
    }
    // A child thread needs its parent.
    for (const STPID& parent : MissingThreads()) {
        STPID child = parent;
        child.softwareThread = 1;
        EXPECT_EQ(message_of<Scripting::TargetInvalid>(
                      [&] { view.AddChildThread(parent, child, 0, 0, "child", log); }),
                  InvalidIdentifier(parent));
    }
}

TEST_F(target_view_test, session_and_core_state_come_from_the_comms) {
    SessionContext session;
    TargetState state;
    EXPECT_TRUE(view.GetCurrentSession(Thread(1), session, state));
    EXPECT_TRUE(session.currentTarget.IsEmpty());

    bool newly = false;
    ASSERT_TRUE(facade.threadView.ConnectThread(Thread(1), newly));
    EXPECT_TRUE(view.GetCurrentSession(Thread(0), session, state));
    EXPECT_EQ(session.currentTarget, Thread(1));
    EXPECT_EQ(session.sessionState.state, 1);
    EXPECT_EQ(state.state, 1);
    facade.threadView.DisconnectThread(Thread(1));

    comms->coreConfigWord = 0x1234;
    comms->simulator = true;
    EXPECT_EQ(view.GetCoreConfigWord(Thread(1)), 0x1234u);
    EXPECT_TRUE(view.IsSimulator(Thread(1)));
    const std::string core = text_of(STPID::ForCore(Core()));
    EXPECT_EQ(comms->probeCalls,
              (std::vector<std::string>{"GetCoreConfigWord " + core,
                                        "IsSimulator " + text_of(xq_test::kTestProbe)}));
}

TEST_F(target_view_test, a_gdbserver_attaches_to_a_hardware_thread) {
    std::vector<std::string> asked;
    xq_test::recording_logger gdbLog;
    comms_factory::ScopedGdbServerAttachMaker attach(
        [&](const CommsPtr& below, CGenericThread& thread, const std::string& connection) {
            asked.push_back(text_of(thread.id()) + " " + connection);
            EXPECT_EQ(below, CommsPtr(comms));
            return CommsPtr(boost::make_shared<xq_test::GdbServerComms>(gdbLog, CommsNotifier()));
        });
    for (const STPID& id : MissingThreads()) {
        SCOPED_TRACE(text_of(id));
        EXPECT_FALSE(view.AttachGdbServer(id, "host:1"));
    }
    STPID osThread = Thread(1);
    osThread.softwareThread = 2;
    EXPECT_FALSE(view.AttachGdbServer(osThread, "host:1"));
    EXPECT_TRUE(asked.empty());

    EXPECT_TRUE(view.AttachGdbServer(Thread(1), "host:2345"));
    EXPECT_EQ(asked, (std::vector<std::string>{text_of(Thread(1)) + " host:2345"}));
    EXPECT_NE(dynamic_cast<GDB_RSPComms*>(Made(1).comms().get()), nullptr);
    EXPECT_EQ(dynamic_cast<GDB_RSPComms*>(Made(0).comms().get()), nullptr);
}

TEST_F(target_view_test, enabling_a_core_connects_its_threads_once) {
    const int before0 = models.made[0]->connectAttempts;
    const int before1 = models.made[1]->connectAttempts;
    EXPECT_TRUE(view.EnableCore(Thread(0), false));
    EXPECT_EQ(models.made[0]->connectAttempts, before0);
    bool enabled = true;
    EXPECT_TRUE(view.IsCoreEnabled(Thread(0), enabled));
    EXPECT_FALSE(enabled);

    EXPECT_TRUE(view.EnableCore(Thread(0), true));
    EXPECT_GT(models.made[0]->connectAttempts, before0);
    EXPECT_GT(models.made[1]->connectAttempts, before1);
    EXPECT_TRUE(view.IsCoreEnabled(Thread(1), enabled));
    EXPECT_TRUE(enabled);

    // A thread that cannot be reached does not change the comms' answer.
    models.made[1]->refuseConnect = true;
    EXPECT_TRUE(view.EnableCore(Thread(0), true));
    const std::string core = text_of(STPID::ForCore(Core()));
    EXPECT_EQ(comms->probeCalls.front(), "EnableCore " + core + " 0");
}

TEST_F(target_view_test, channels_read_write_and_reach_listeners) {
    comms->channels[1] = {'h', 'i'};
    EXPECT_TRUE(view.ValidateChannel(Thread(0), 1));
    char buffer[8] = {};
    std::uint32_t count = 0;
    EXPECT_TRUE(view.ChannelRead(Thread(0), 1, sizeof buffer, buffer, count, false, 0));
    EXPECT_EQ(std::string(buffer, count), "hi");

    comms->channels[2] = {};
    const char data[] = {'o', 'k'};
    EXPECT_TRUE(view.ChannelWrite(Thread(0), 2, 2, data, count, false, 0));
    EXPECT_EQ(comms->channelWrites[2], (std::vector<std::uint8_t>{'o', 'k'}));

    auto listener = std::make_shared<text_listener>();
    EXPECT_EQ(view.AddChannelListener(Thread(1), 3, listener), 0);
    comms->channels[3] = {'a', 'b'};
    Made(1).PollChannelListeners();
    EXPECT_EQ(listener->texts, (std::vector<std::string>{"ab"}));
    EXPECT_EQ(view.RemoveChannelListener(Thread(1), 3, listener), 0);
    comms->channels[3] = {'c'};
    Made(1).PollChannelListeners();
    EXPECT_EQ(listener->texts.size(), 1u);

    comms->channels[4] = {'x', 'y', 'z'};
    EXPECT_TRUE(view.DrainChannel(Thread(0), 4, 64));
    EXPECT_TRUE(comms->channels[4].empty());
}

TEST_F(target_view_test, file_server_settings_select_and_change_the_right_record) {
    EXPECT_FALSE(view.IsUsingTargetSpecificFileServer(Thread(0)));
    view.UseTargetSpecificFileServer(Thread(0), true);
    EXPECT_TRUE(view.IsUsingTargetSpecificFileServer(Thread(0)));
    EXPECT_FALSE(view.IsUsingTargetSpecificSharedLibraryPaths(Thread(0)));

    FileServerSettings own = view.GetFileServerSettings(Thread(0));
    own.root = "/srv/target";
    view.SetFileServerSettings(Thread(1), own);
    EXPECT_EQ(view.GetFileServerSettings(Thread(0)).root, "/srv/target");
    // The shared record the other selections use is untouched.
    EXPECT_EQ(view.GetSharedLibrarySettings(Thread(0)).root, "");
    EXPECT_EQ(facade.defaultFileServerSettings().root, "");

    view.UseTargetSpecificFileServer(Thread(0), false);
    EXPECT_FALSE(view.IsUsingTargetSpecificFileServer(Thread(0)));
    EXPECT_EQ(view.GetFileServerSettings(Thread(0)).root, "");

    // An unknown identifier reads and writes the facade's defaults.
    FileServerSettings defaults = view.GetFileServerSettings(MissingThreads()[0]);
    defaults.root = "/srv/shared";
    view.SetSharedLibrarySettings(MissingThreads()[0], defaults);
    EXPECT_EQ(facade.defaultFileServerSettings().root, "/srv/shared");

    view.UseTargetSpecificSharedLibraryPaths(Thread(0), true);
    EXPECT_TRUE(view.IsUsingTargetSpecificSharedLibraryPaths(Thread(0)));
}

// The board support is handed out as a copy that outlives the target it came from.
TEST_F(target_view_test, board_support_is_a_copy_that_outlives_its_target) {
    test_support::scratch_directory scratch;
    const STPIDCore board = ConnectDescribedBoard(scratch.path(), "ZA-zez 00077");

    std::vector<std::vector<std::string>> items{{"stale"}};
    view.GetMatchingHDItems(board, "CT", items);
    EXPECT_EQ(items, (std::vector<std::vector<std::string>>{{"uart0", "CTRL"}}));
    // Without a loaded description there is nothing to match.
    view.GetMatchingHDItems(Core(), "", items);
    EXPECT_TRUE(items.empty());

    std::shared_ptr<const bsp::ZizContext> support = view.GetBoardSupport(board);
    ASSERT_NE(support, nullptr);
    ASSERT_NE(support->GetProcessor(), nullptr) << support->lastError;
    facade.RemoveProbe(board.probe);
    // Read after its target is gone: the copy keeps what it was loaded from.
    EXPECT_EQ(support->GetProcessor()->GetName(), "test core");
    EXPECT_EQ(support->GetLoadedFileNames(), std::vector<std::string>{scratch.path() + "core.xml"});
    EXPECT_EQ(message_of<Scripting::TargetInvalid>([&] { view.GetBoardSupport(board); }),
              TargetInvalid(board));
    EXPECT_EQ(
        message_of<Scripting::TargetInvalid>([&] { view.GetMatchingHDItems(board, "", items); }),
        TargetInvalid(board));
}

TEST_F(target_view_test, target_records_and_thread_lists) {
    const ConnectedCore info = view.GetTargetInfo(Core());
    EXPECT_EQ(info.probe, xq_test::kTestProbe);
    EXPECT_EQ(info.processors.size(), 2u);
    EXPECT_EQ(view.GetZIZFilename(Core()), "");
    EXPECT_TRUE(view.GetDiagnosticFileList(Core()).empty());
    view.ResetZIZFilesChanged(Core());
    EXPECT_EQ(view.GetHardwareThreadIds(Core()), (std::vector<STPID>{Thread(0), Thread(1)}));

    STPID child = Thread(0);
    child.softwareThread = 1;
    view.AddChildThread(Thread(0), child, 0, 0, "worker", log);
    EXPECT_TRUE(facade.IsValidThread(child));
    // Hardware threads only.
    EXPECT_EQ(view.GetHardwareThreadIds(Core()).size(), 2u);
    view.RemoveThread(child);
    EXPECT_FALSE(facade.IsValidThread(child));

    view.RemoveThread(Thread(1));
    EXPECT_FALSE(facade.IsValidThread(Thread(1)));
    EXPECT_EQ(view.GetHardwareThreadIds(Core()), (std::vector<STPID>{Thread(0)}));
}

TEST_F(target_view_test, teams_are_recorded_by_name) {
    const std::map<std::string, TargetGroupInfo::Team>& teams = facade.targetGroups().Teams();
    // A team of one is no team.
    view.CreateTeam({Thread(0)}, true, "alone");
    view.CreateTeam({}, true, "empty");
    EXPECT_TRUE(teams.empty());

    view.CreateTeam({Thread(0), Thread(1)}, true, "pair");
    view.CreateTeam({Thread(1), Thread(0)}, false, "other");
    ASSERT_EQ(teams.size(), 2u);
    EXPECT_EQ(teams.at("pair").members, (std::vector<STPID>{Thread(0), Thread(1)}));
    EXPECT_TRUE(teams.at("pair").shared);
    EXPECT_FALSE(teams.at("other").shared);

    view.DeleteTeam("pair", true);
    view.DeleteTeam("never made", false);
    ASSERT_EQ(teams.size(), 1u);
    EXPECT_EQ(teams.count("other"), 1u);
}

// The team flags of a thread, read back from its OS information: {member, shared}.
std::pair<bool, bool> TeamFlags(CGenericThread& thread) {
    return {thread.GetOSInfo().teamMember, thread.GetOSInfo().sharedTeam};
}

TEST_F(target_view_test, a_team_flags_its_threads_and_links_them_to_its_leader) {
    CGenericThread& first = *facade.FindThread(Thread(0));
    CGenericThread& second = *facade.FindThread(Thread(1));
    const std::shared_ptr<BreakpointManager> manager = first.GetBreakpointManager();
    ASSERT_NE(manager, nullptr);
    // A member the registry has no thread for is recorded, but neither flagged nor linked.
    view.CreateTeam({Thread(1), Thread(0), Thread(5)}, true, "b");
    EXPECT_EQ(TeamFlags(first), std::make_pair(true, true));
    EXPECT_EQ(TeamFlags(second), std::make_pair(true, true));
    EXPECT_EQ(manager->TeamOf(Thread(0)), Thread(1));
    EXPECT_EQ(view.FindTeamOf(Thread(5)), (std::vector<STPID>{Thread(1), Thread(0), Thread(5)}));

    struct Role {
        STPID thread;
        int role;
    };
    for (const Role& c :
         {Role{Thread(1), 2}, Role{Thread(0), 1}, Role{Thread(5), 1}, Role{Thread(3), 0}}) {
        SCOPED_TRACE(text_of(c.thread));
        EXPECT_EQ(view.TeamRole(c.thread), c.role);
    }
    // A second team that also lists the threads: the team whose name sorts first decides.
    view.CreateTeam({Thread(0), Thread(1)}, false, "a");
    EXPECT_EQ(view.TeamRole(Thread(1)), 0);
    EXPECT_EQ(view.FindTeamOf(Thread(1)), (std::vector<STPID>{Thread(0), Thread(1)}));
    view.CreateTeam({Thread(0), Thread(1)}, true, "a");
    EXPECT_EQ(view.TeamRole(Thread(1)), 1);
    EXPECT_EQ(view.TeamRole(Thread(0)), 2);

    // Deleting only shared teams leaves a team made without the flag; an unknown name is no
    // team at all.
    view.CreateTeam({Thread(0), Thread(1)}, false, "a");
    view.DeleteTeam("a", true);
    view.DeleteTeam("c", false);
    EXPECT_EQ(facade.targetGroups().Teams().size(), 2u);
    view.DeleteTeam("a", false);
    view.DeleteTeam("b", true);
    EXPECT_TRUE(facade.targetGroups().Teams().empty());
    EXPECT_EQ(TeamFlags(first), std::make_pair(false, false));
    EXPECT_EQ(TeamFlags(second), std::make_pair(false, false));
    EXPECT_EQ(manager->TeamOf(Thread(0)), Thread(0));
    EXPECT_TRUE(view.FindTeamOf(Thread(0)).empty());
    EXPECT_EQ(view.TeamRole(Thread(0)), 0);
}

TEST_F(target_view_test, a_team_of_an_unknown_target_is_recorded_without_flags) {
    const std::vector<STPID> elsewhere = MissingThreads();
    view.CreateTeam({elsewhere.front(), Thread(0), Thread(1)}, true, "far");
    EXPECT_EQ(facade.targetGroups().Teams().at("far").members.size(), 3u);
    EXPECT_EQ(TeamFlags(*facade.FindThread(Thread(0))), std::make_pair(false, false));
    EXPECT_EQ(facade.FindThread(Thread(1))->GetBreakpointManager()->TeamOf(Thread(1)), Thread(1));
    EXPECT_EQ(view.TeamRole(Thread(0)), 1);
}

// A team across two probes is linked by the leader's target: deleting it takes the other
// probe's thread out of that target's breakpoint manager, not only out of its own.
TEST_F(target_view_test, a_member_on_another_target_leaves_the_leaders_breakpoints) {
    test_support::scratch_directory scratch;
    const STPID other = STPID::ForThread(ConnectDescribedBoard(scratch.path(), "ZA-zez 00079"), 0);
    CGenericThread& far = *facade.FindThread(other);
    const std::shared_ptr<BreakpointManager> leaders =
        facade.FindThread(Thread(0))->GetBreakpointManager();
    ASSERT_NE(far.GetBreakpointManager(), leaders);
    view.CreateTeam({Thread(0), other}, true, "across");
    EXPECT_EQ(leaders->TeamOf(other), Thread(0));
    EXPECT_EQ(TeamFlags(far), std::make_pair(true, true));
    view.DeleteTeam("across", true);
    EXPECT_EQ(leaders->TeamOf(other), other);
    EXPECT_EQ(TeamFlags(far), std::make_pair(false, false));
}

TEST_F(target_view_test, a_team_made_again_releases_the_members_it_drops) {
    CGenericThread& first = *facade.FindThread(Thread(0));
    CGenericThread& second = *facade.FindThread(Thread(1));
    const std::shared_ptr<BreakpointManager> manager = first.GetBreakpointManager();
    view.CreateTeam({Thread(0), Thread(1)}, true, "t");
    ASSERT_EQ(manager->TeamOf(Thread(1)), Thread(0));
    // The same name over other members: the dropped member keeps neither flags nor link.
    view.CreateTeam({Thread(0), Thread(5)}, false, "t");
    EXPECT_EQ(TeamFlags(second), std::make_pair(false, false));
    EXPECT_EQ(manager->TeamOf(Thread(1)), Thread(1));
    EXPECT_EQ(TeamFlags(first).first, true);
    EXPECT_EQ(view.TeamRole(Thread(0)), 0);
}

TEST_F(target_view_test, a_command_list_manager_serves_its_thread_until_the_thread_goes) {
    const LockedRef<CDCLManager> manager = view.GetDCLManager(Thread(1));
    EXPECT_EQ(FormatCommandListWords(manager.Acquire()->AssembleCommandList("ret 1")),
              "0x42920000,0x1");
    facade.ClearTargets();
    EXPECT_EQ(message_of<Scripting::TargetInvalid>([&] { manager.Acquire(); }),
              InvalidIdentifier(Thread(1)));
}

} // namespace
