#pragma once

// The breakpoint side of a target as the target itself holds it: the per-core breakpoint list
// around the breakpoint manager its threads share, the teams of threads that stop at each
// other's breakpoints, and the notifier breakpoint events go to. The breakpoints themselves
// belong to the breakpoint subsystem, which fills the list out.

#include "bsp/packages/multi_assert_notify.h"
#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/comms/comms_notification.h"
#include "debug/interfaces/assert_notify.h"
#include "debug/targets/stpid.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CGenericTarget;
class CGenericThread;

class CBreakpointList {
public:
    CBreakpointList() = default;
    explicit CBreakpointList(std::shared_ptr<BreakpointManager> manager)
        : manager_(std::move(manager)) {}

    // Null for a target made without its SoC.
    const std::shared_ptr<BreakpointManager>& manager() const { return manager_; }
    void SetManager(std::shared_ptr<BreakpointManager> manager) { manager_ = std::move(manager); }

    // Joins every later thread of the list to the first in the manager: a breakpoint that stops
    // one stops the team. A list of fewer than two, or a list without a manager, is left alone.
    void JoinTeam(const std::vector<STPID>& threads);

    // Linked threads are the manager's teams: the breakpoints gathered for one of them are those
    // of every thread of its group. B leaves its group, if any, and joins A's; linking a thread
    // with itself changes nothing. Without a manager nothing is linked.
    void LinkThreads(CGenericThread& a, CGenericThread& b);
    // Links every later thread of the list with the first, which it returns (null for an empty
    // list).
    CGenericThread* LinkAllThreads(const std::vector<CGenericThread*>& threads);
    // The thread leaves its group; the last member of a group of two is then in none.
    void UnlinkThread(CGenericThread& thread);
    // The thread's group in its order, of the threads the manager knows; the thread alone when it
    // is in none.
    std::vector<CGenericThread*> GetLinkedGroup(CGenericThread& thread) const;
    // The same with the thread swapped to the front.
    std::vector<CGenericThread*> GetLinkedGroupWithFirst(CGenericThread& thread) const;
    // The group holding the thread of that identifier; empty when it is in none.
    std::vector<CGenericThread*> GetLinkedGroupById(const STPID& id) const;
    // Whether x is in the group of y: a thread in no group is linked with none, itself included.
    bool AreThreadsLinked(const STPID& x, const STPID& y) const;

    // A child thread that keeps its parent's breakpoints instead of copies of them.
    void RecordSharing(const STPID& child, const STPID& parent);
    bool SharesParentBreakpoints(const STPID& child) const;
    // Forgets everything the list holds for the thread.
    void RemoveThread(const STPID& thread);

    // Lets the manager resolve the thread in its teams; null is ignored.
    void RegisterThread(CGenericThread* thread);
    // Forgets a thread that is going away: its breakpoints (group breakpoints move to a team
    // mate), its sharing record, its parked record and its place in its team.
    void ForgetThread(CGenericThread& thread);
    // Adds the breakpoint for the thread under the number the name text gives ("<thread>b<n>";
    // an empty text or a number in use takes the next identifier). The identifier it is filed
    // under; an empty one without a manager.
    BreakpointIdentifier AddBreakpoint(CGenericThread& thread,
                                       std::shared_ptr<CGenericBreakpoint> breakpoint,
                                       const std::string& text);
    // The threads that share breakpoints with the thread, the thread first.
    std::vector<CGenericThread*> ThreadsSharing(CGenericThread& thread, bool withShared = false,
                                                bool withAllThreadBreakpoints = false) const;
    // The breakpoint named by its identifier text; an entry with a null breakpoint when none.
    GatheredBreakpoint FindByName(CGenericThread& thread, const std::string& name,
                                  bool allThreads) const;

private:
    // The group of the identifier with each member resolved; the given thread stands for its own
    // identifier.
    std::vector<CGenericThread*> Resolve(const STPID& id, CGenericThread* known) const;

    std::shared_ptr<BreakpointManager> manager_;
    std::map<STPID, STPID> sharing_;
};

// An event for the breakpoint managers of the targets: the code says what happened, the record
// carries the event's details.
struct BreakpointNotice {
    std::uint32_t code = 0;
    std::vector<std::uint32_t> words;
};

// Where a target's output, input requests, assertions and events go: the facade's notifier.
// The scripting layer installs its listeners and callback here at any time.
class TargetNotifier {
public:
    // Receives text a target or thread produced (kind 0x10000 program output, 16 file-server
    // messages).
    class OutputSink {
    public:
        virtual void Output(const STPID& id, std::uint32_t kind, const std::string& text) = 0;

    protected:
        ~OutputSink() = default;
    };
    // Answers a program's read of its standard input.
    class InputProvider {
    public:
        virtual std::string ReadInput(const STPID& id, std::uint32_t count) = 0;
        // Whether the provider has input of its own for the thread; without, a listener that
        // waits for input is told instead.
        virtual bool ProvidesInput(const STPID& /*id*/) { return true; }

    protected:
        ~InputProvider() = default;
    };
    // Told that a program waits for input that nobody provides.
    class InputRequestListener {
    public:
        virtual void InputRequested(const STPID& id, std::uint32_t count) = 0;

    protected:
        ~InputRequestListener() = default;
    };

    using Callback = CommsNotifier;

    TargetNotifier();
    TargetNotifier(const TargetNotifier&) = delete;
    TargetNotifier& operator=(const TargetNotifier&) = delete;
    virtual ~TargetNotifier();

    // A thread's or target's event goes the way of every notification (Notify), with the
    // record as its parameter.
    virtual void NotifyBreakpointManager(CGenericTarget& target, const std::vector<STPID>& ids,
                                         std::uint32_t code, const BreakpointNotice& info);

    // Dropped when no sink is installed.
    void Output(const STPID& id, std::uint32_t kind, const std::string& text);
    // 1 with the provider's answer, 3 when only a listener was told, 0 when neither is installed.
    std::uint32_t ReadInput(const STPID& id, std::uint32_t count, std::string& text);
    void AddAssertHandler(AssertNotify* handler) { asserts_.Add(handler); }
    void RemoveAssertHandler(AssertNotify* handler) { asserts_.Remove(handler); }
    NOTIFICATION_STATUS Assert(const STPID& thread, const TargetAddress& address,
                               const std::string& message, const std::string& file,
                               std::int32_t line) {
        return asserts_.Notify(thread, address, message, file, line);
    }
    // An empty callback installs the default one, which answers 0. Returns the previous one.
    Callback SetCallback(Callback callback);
    // Hands the event to the callback once per identifier; a core-context identifier stands for
    // every thread of the target. The last callback answer, 1 when there was none.
    NOTIFICATION_STATUS Notify(CGenericTarget& target, const std::vector<STPID>& ids,
                               APPNOTIFY kind, const CNotifyParmeter& parameter);

    void SetOutputSink(OutputSink* sink) { outputSink_ = sink; }
    void SetInputProvider(InputProvider* provider) { inputProvider_ = provider; }
    void SetInputRequestListener(InputRequestListener* listener) { inputListener_ = listener; }

private:
    OutputSink* outputSink_ = nullptr;
    InputProvider* inputProvider_ = nullptr;
    InputRequestListener* inputListener_ = nullptr;
    MultiAssertNotify asserts_;
    Callback callback_;
};
