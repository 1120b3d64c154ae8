#pragma once

// The access facade: the one object through which the scripting layer reaches targets. It owns
// the target registry and everything the registry's targets share (the comms registry, the
// execution-trace store, the program-file manager, the logger tee, the file-server defaults, the
// debugger settings and the notifier). Every entry point takes the registry lock, finds the
// target or thread an identifier names, calls it and releases the lock; the entry points are
// operations of four views, each of which only points back to the facade.

#include "debug/comms/comms_notification.h"
#include "debug/facade/debugger_settings.h"
#include "debug/facade/facade_texts.h"
#include "debug/facade/locked_symbol_table.h"
#include "debug/targets/stpid.h"
#include "debug/targets/target.h"
#include "debug/targets/target_breakpoints.h"
#include "objfile/text/text_object_file.h"
#include "scripting/values/any.h"
// The view operations take and return thread-level records.
#include "debug/threads/generic_thread.h"
#include "foundation/log/logger_tee.h"
#include "protocol/client/found_probe.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

namespace bsp {
class CachedBspFileSystem;
class RegMap;
class ZizContext;
} // namespace bsp

namespace Nail {
class ZizSettingsList;
} // namespace Nail

class CDownLoadRequest;
class CGenericThread;
class MipsTraceStore;
struct KorvaTraceRecording;
class MipsTrigger;
class CGenericTarget;
class CGlobalComms;
class CGlobalTarget;
class CObjFileManagerImpl;
class ExecTraceManager;
class TargetGroupInfo;
class CDCLManager;
class CCallStack;
class CRealTimeTraceEvents;
class ITcbRevSupport;
class ProgramFileContainer;
class ProgramFileContext;
struct Probe;
struct ProbeDescription;

class GlobalVrellLock;

// Keeps the registry locked (its mutex and the cross-process lock of every probe registered when
// it was taken) until the last copy goes.
using VornLockHolder = boost::shared_ptr<GlobalVrellLock>;

// A reference to an object found under the registry lock, to be used under a later lock.
// Acquire takes the registry lock again and looks the object up again under it, so an object
// that went away while the registry was unlocked is never used: the look-up throws instead.
template <typename T>
class LockedRef {
public:
    using Relock = std::function<VornLockHolder()>;
    // Under the new lock: the object now registered for the same identifier; throws when gone.
    using Refind = std::function<T*()>;

    // The object under a lock, and the lock that keeps it valid; for an object made for the
    // caller also its owner, so that it outlives the reference it came from.
    struct Held {
        T* object = nullptr;
        VornLockHolder lock;
        std::shared_ptr<T> owner;

        T* operator->() const { return object; }
        T& operator*() const { return *object; }
    };

    LockedRef() = default;
    LockedRef(T* found, Relock relock, Refind refind)
        : found_(found), relock_(std::move(relock)), refind_(std::move(refind)) {}
    // An object made for the caller: refind checks under the new lock that what the object
    // serves is still there (and throws when not); the object itself is kept by its owner.
    LockedRef(std::shared_ptr<T> owner, Relock relock, Refind refind)
        : found_(owner.get()), relock_(std::move(relock)), refind_(std::move(refind)),
          owner_(std::move(owner)) {}

    // The object as it was found; compare it, never call it, without Acquire.
    T* found() const { return found_; }

    // Calling it on a reference without a relock function throws std::bad_function_call.
    Held Acquire() const {
        Held held;
        held.lock = relock_();
        held.object = refind_ ? refind_() : found_;
        if (owner_) {
            held.owner = owner_;
            held.object = owner_.get();
        }
        return held;
    }

private:
    T* found_ = nullptr;
    Relock relock_;
    Refind refind_;
    std::shared_ptr<T> owner_;
};

class CVORN {
public:
    // What every view shares: the way back to the facade and the entry-point patterns.
    class View {
    public:
        explicit View(CVORN& facade) : facade_(&facade) {}
        CVORN& facade() const { return *facade_; }

    protected:
        // Target, neutral on a miss: under the registry lock, call(target) or neutral.
        template <typename R, typename Call>
        R OnTarget(const STPIDCore& core, R neutral, Call&& call) const {
            VornLockHolder lock = facade_->LockRegistry();
            CGenericTarget* target = facade_->FindTarget(core);
            return target == nullptr ? neutral : static_cast<R>(call(*target));
        }
        template <typename Call>
        void OnTarget(const STPIDCore& core, Call&& call) const {
            VornLockHolder lock = facade_->LockRegistry();
            if (CGenericTarget* target = facade_->FindTarget(core)) {
                call(*target);
            }
        }

        // Thread, neutral on a miss.
        template <typename R, typename Call>
        R OnThread(const STPID& id, R neutral, Call&& call) const {
            VornLockHolder lock = facade_->LockRegistry();
            CGenericThread* thread = facade_->FindThread(id);
            return thread == nullptr ? neutral : static_cast<R>(call(*thread));
        }
        template <typename Call>
        void OnThread(const STPID& id, Call&& call) const {
            VornLockHolder lock = facade_->LockRegistry();
            if (CGenericThread* thread = facade_->FindThread(id)) {
                call(*thread);
            }
        }

        // Target or thread, "Invalid Target Identifier: %s" on a miss.
        template <typename Call>
        auto OnTargetOrThrow(const STPIDCore& core, Call&& call) const
            -> decltype(call(std::declval<CGenericTarget&>())) {
            VornLockHolder lock = facade_->LockRegistry();
            CGenericTarget* target = facade_->FindTarget(core);
            if (target == nullptr) {
                ThrowInvalidIdentifier(core);
            }
            return call(*target);
        }
        template <typename Call>
        auto OnThreadOrThrow(const STPID& id, Call&& call) const
            -> decltype(call(std::declval<CGenericThread&>())) {
            return OnFoundThreadOrThrow(facade_->LockRegistry(), id, call);
        }
        // The same under the registry mutex alone, for what the thread holds itself (its program
        // files): no probe lock.
        template <typename Call>
        auto OnThreadAloneOrThrow(const STPID& id, Call&& call) const
            -> decltype(call(std::declval<CGenericThread&>())) {
            return OnFoundThreadOrThrow(facade_->LockRegistryAlone(), id, call);
        }
        template <typename Call>
        auto OnFoundThreadOrThrow(const VornLockHolder& /*held*/, const STPID& id, Call& call) const
            -> decltype(call(std::declval<CGenericThread&>())) {
            CGenericThread* thread = facade_->FindThread(id);
            if (thread == nullptr) {
                ThrowInvalidIdentifier(id);
            }
            return call(*thread);
        }

        // Locked reference: looked up under one lock, called under a second one, looked up again
        // under that second lock (the same errors as the first look-up when it is gone).
        template <typename Call>
        auto OnLockedThread(const STPID& id, Call&& call) const
            -> decltype(call(std::declval<CGenericThread&>())) {
            auto held = facade_->threadView.LockThread(id).Acquire();
            return call(*held);
        }
        template <typename Call>
        auto OnLockedTarget(const STPIDCore& core, Call&& call) const
            -> decltype(call(std::declval<CGenericTarget&>())) {
            auto held = facade_->targetView.LockTarget(core).Acquire();
            return call(*held);
        }

    public:
        // Scripting::TargetInvalid "Invalid Target Identifier: %s".
        [[noreturn]] static void ThrowInvalidIdentifier(const STPID& id);
        [[noreturn]] static void ThrowInvalidIdentifier(const STPIDCore& core);

    protected:
        CVORN* facade_;
    };

    class TargetView : public View {
    public:
        using View::View;

        // Throws Scripting::TargetInvalid "Target invalid : %s" when no target has the identifier.
        LockedRef<CGenericTarget> LockTarget(const STPIDCore& core) const;

#include "debug/facade/target_view_more_operations.h"
#include "debug/facade/target_view_operations.h"
    };

    class ThreadView : public View {
    public:
        using View::View;

        // Throws Scripting::TargetInvalid "Invalid Target Identifier: %s" when no thread has the
        // identifier.
        LockedRef<CGenericThread> LockThread(const STPID& id) const;

        // Connects the thread; a thread newly connected through the facade keeps the registry
        // locked until it is disconnected through it again.
        bool ConnectThread(const STPID& id, bool& newlyConnected) const;
        // Both drop the kept lock only when no other thread connected through the facade still
        // holds it (a holder that left the registry meanwhile holds it no more).
        void DisconnectThread(const STPID& id) const;
        void ForceDisconnectThread(const STPID& id) const;

    private:
        template <typename LetGo>
        void DisconnectHolder(const STPID& id, LetGo&& letGo) const;

    public:
#include "debug/facade/thread_view_more_operations.h"
#include "debug/facade/thread_view_operations.h"
#include "debug/facade/thread_view_program_file_operations.h"
    };

    class DisassemblyView : public View {
    public:
        using View::View;

#include "debug/facade/disassembly_view_operations.h"
    };

    class CommsView : public View {
    public:
        using View::View;

#include "debug/facade/comms_view_operations.h"
    };

    // Makes a thread the selected thread of its comms for the object's lifetime, and selects the
    // thread that was selected before again afterwards.
    class ScopedConnection {
    public:
        ScopedConnection(CVORN& facade, const STPID& id);
        ScopedConnection(const ScopedConnection&) = delete;
        ScopedConnection& operator=(const ScopedConnection&) = delete;
        ~ScopedConnection();

        bool Succeeded() const { return succeeded_; }

    private:
        CVORN& facade_;
        STPID requested_;
        // Empty when nothing needs selecting again.
        STPID previous_;
        bool succeeded_ = false;
        bool madeConnection_ = false;
    };

    CVORN();
    CVORN(const CVORN&) = delete;
    CVORN& operator=(const CVORN&) = delete;
    virtual ~CVORN();

    // The process's facade, built on first use (the scripting module uses it when it loads) and
    // destroyed at process exit. Its first use also registers the ARM7, gdbserver, custom
    // register block and i386 thread models with the thread factory.
    static CVORN& Global();

    // The registry lock (see VornLockHolder); re-entrant for the thread that holds it.
    VornLockHolder LockRegistry() const;
    // The registry mutex without the probe locks (CGlobalTarget::LockRegistryAlone): for the
    // program questions that reach no target.
    VornLockHolder LockRegistryAlone() const;
    // A script call begins (CGlobalTarget::DoubtKeptStatuses).
    void BeginCall() const;
    // Look-ups for code that holds the registry lock; null when nothing has the identifier.
    CGenericTarget* FindTarget(const STPIDCore& core) const;
    CGenericThread* FindThread(const STPID& id) const;

    // Throws the registry's "Not connected to probe " error for a probe it does not have.
    LockedRef<Probe> LockProbe(const VrellSerialNum& probe) const;

    // A reference to an object made for the caller to use on a thread (a command-list manager, a
    // downloader): make(thread) runs under the registry lock; every Acquire finds the same thread
    // again, and throws "Invalid Target Identifier: %s" when the thread went or was replaced. The
    // thread is told by its serial, not its address: a replacement may be made where it was.
    template <typename T, typename Make>
    LockedRef<T> HoldForThread(const STPID& id, Make&& make) const {
        std::uint64_t bound = 0;
        std::shared_ptr<T> made;
        {
            VornLockHolder lock = LockRegistry();
            CGenericThread* thread = FindThread(id);
            if (thread == nullptr) {
                View::ThrowInvalidIdentifier(id);
            }
            bound = thread->serial();
            made = make(*thread);
        }
        const CVORN* facade = this;
        return LockedRef<T>(
            std::move(made), [facade] { return facade->LockRegistry(); },
            [facade, id, bound]() -> T* {
                if (!facade->IsSameThread(id, bound)) {
                    View::ThrowInvalidIdentifier(id);
                }
                return nullptr;
            });
    }

    // Under the registry lock: whether the thread registered for the identifier is the one
    // that had the serial.
    bool IsSameThread(const STPID& id, std::uint64_t serial) const;

    // Answers what the target of the identifier's core answers; 1 when there is no such target.
    // Called by code that holds the registry lock; takes none itself.
    NOTIFICATION_STATUS NotifyTarget(const STPID& id, APPNOTIFY kind,
                                     const CNotifyParmeter& parameter) const;

    // ---- Probe connection and the registry. ----
    // Connects the probe the request describes and registers its targets; the targets' core
    // identifiers, SoC by SoC.
    std::vector<STPIDCore> ConnectTargets(const ProbeDescription& request, zel::logger& logger);
    std::vector<STPIDCore> GetProbeTargets(const VrellSerialNum& probe) const;
    std::vector<VrellSerialNum> GetConnectedProbes() const;
    void RemoveProbe(VrellSerialNum probe);
    void ClearTargets();
    // Stops the background deleter of replaced program-file states once it has destroyed the
    // states queued.
    void ClearProgramFileState();
    bool IsValidThread(const STPID& id) const;
    void AcquireTargetsExclusively();
    void EnableAllMemory(const VrellSerialNum& probe);

    // ---- Logging: loggers added here hear the comms registry, the registry and the scans. ----
    void AddLogger(zel::logger& logger);
    void RemoveLogger(zel::logger& logger);

    // ---- Execution trace: takes the collected records out of the store, as one list. ----
    Scripting::Any GetExecutionTraceMessages();
    // What scripts learn of a stopped thread goes to its open frame of the trace.
    void FrameDetails(const STPID& id, std::int32_t index, const Scripting::Any& details);
    void FrameArguments(const STPID& id, const Scripting::Any& entries, const Scripting::Any& texts,
                        std::int32_t index);
    void RecordExecutionFrame(const STPID& id, const std::string& expression,
                              const Scripting::Any& value, const std::string& valueText);

#include "debug/facade/registry_more_services.h"

    // ---- Members the entry points reach. ----
    CGlobalTarget& registry() const {
        return *registryPointer_;
    }
    CGlobalComms& comms() const {
        return *commsPointer_;
    }
    ExecTraceManager& execTrace() const {
        return *execTraceManager_;
    }
    TargetGroupInfo& targetGroups() const {
        return *targetGroups_;
    }
    CObjFileManagerImpl& programFiles() const {
        return *programFileManager_;
    }
    bsp::CachedBspFileSystem& boardFiles() const {
        return *boardFiles_;
    }
    zel::logger_tee& log() {
        return *log_;
    }
    TargetNotifier& notifier() {
        return notifier_;
    }
    DebuggerSettings& debuggerSettings() {
        return debuggerSettings_;
    }
    FileServerSettings& defaultFileServerSettings() {
        return defaultFileServer_;
    }
    std::vector<std::pair<std::string, std::string>>& defaultFileServerPairs() {
        return defaultFileServerPairs_;
    }
    // Whether a thread connected through the facade keeps the registry locked.
    bool HoldsKeptLock() const {
        return !keptLocks_.empty();
    }

private:
    // Under the registry lock: the thread no longer holds the kept lock, nor does any holder
    // that left the registry; the lock goes with the last holder.
    void ForgetKeptLockHolder(const STPID& id);

    // A thread newly connected through the facade, told by its serial, and the registry lock it
    // keeps: taken when it connected, so covering every probe registered by then.
    struct KeptLockHolder {
        std::uint64_t serial = 0;
        VornLockHolder lock;
    };
    // Declared first so that it is dropped last.
    std::map<STPID, KeptLockHolder> keptLocks_;
    std::unique_ptr<zel::logger_tee> log_;
    // The logger targets made by a scan keep: the scan log, and the caller's logger while the
    // scan runs.
    std::unique_ptr<zel::logger_tee> scanLog_;
    std::unique_ptr<CObjFileManagerImpl> programFileManager_;
    std::shared_ptr<CGlobalComms> globalComms_;
    std::shared_ptr<ExecTraceManager> execTraceManager_;
    std::shared_ptr<TargetGroupInfo> targetGroups_;
    std::shared_ptr<CGlobalTarget> registry_;
    std::shared_ptr<bsp::CachedBspFileSystem> boardFiles_;
    std::string text1_;
    std::string text2_;
    CGlobalComms* commsPointer_;
    CGlobalTarget* registryPointer_;

public:
    TargetView targetView;
    ThreadView threadView;
    DisassemblyView disassemblyView;
    CommsView commsView;

private:
    FileServerSettings defaultFileServer_;
    std::vector<std::pair<std::string, std::string>> defaultFileServerPairs_;
    TargetNotifier notifier_;
    std::set<STPID> identifiers_;
    std::map<std::uint32_t, STPID> identifierKeys_;
    DebuggerSettings debuggerSettings_;
};
