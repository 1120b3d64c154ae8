// The facade object: its members and their lifetimes, the registry lock and the locked
// references every entry point builds on, thread connection through the facade and the routing
// of notifications.

#include "debug/facade/vorn.h"

#include "bsp/packages/cached_bsp_file_system.h"
#include "debug/comms/comms_factory.h"
#include "debug/facade/target_group_info.h"
#include "debug/registry/global_target.h"
#include "debug/targets/exec_trace_manager.h"
#include "debug/targets/register_symbol_table.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/korva/korva_thread_models.h"
#include "debug/threads/mips/mips_cm_thread.h"
#include "debug/threads/mips/mips_thread_models.h"
#include "debug/threads/models/thread_models.h"
#include "debug/threads/shader/shader_thread.h"
#include "scripting/values/script_error.h"
#include "symbols/dwarf/dwarf_readers.h"

#include <exception>
#include <iterator>

#include <boost/format.hpp>

namespace {

// Builds the access facade, gives out references that are looked up again under a fresh registry
// lock, and connects threads. A thread newly connected here leaves a copy of the registry lock in
// keptLocks_, so the registry stays locked between calls until that thread is disconnected or
// found to be gone. Threads are matched by identifier and serial together, because an identifier
// can come to name a replacement. Notifications raised by the comms registry come back through the
// facade to the target they concern.
template <typename Id>
std::string Format(const char* text, const Id& id) {
    // The text needs exactly one placeholder: boost::format throws when it is fed too many or too
    // few arguments. The identifier is written with its own stream operator.
    return (boost::format(text) % id).str();
}

} // namespace

void CVORN::View::ThrowInvalidIdentifier(const STPID& id) {
    throw Scripting::TargetInvalid(Format(facade_texts::kInvalidTargetIdentifier, id));
}

void CVORN::View::ThrowInvalidIdentifier(const STPIDCore& core) {
    throw Scripting::TargetInvalid(Format(facade_texts::kInvalidTargetIdentifier, core));
}

// Members are built in the order the class declares them, not the order written here. The registry
// receives raw pointers and references to the program-file manager, comms, trace store and groups,
// so these must stay declared before it: built earlier and destroyed later.
CVORN::CVORN()
    : log_(std::make_unique<zel::logger_tee>()), scanLog_(std::make_unique<zel::logger_tee>()),
      programFileManager_(std::make_unique<CObjFileManagerImpl>(symbols::DwarfTableMaker())),
      globalComms_(std::make_shared<CGlobalComms>(
          log_->channel(facade_texts::kCommsLogger),
          [this](const STPID& id, APPNOTIFY kind, const CNotifyParmeter& parameter) {
              // Reaches the registry through registryPointer_, which is set only after registry_
              // is built, so no notification may be raised before then.
              return NotifyTarget(id, kind, parameter);
          })),
      execTraceManager_(std::make_shared<ExecTraceManager>()),
      targetGroups_(std::make_shared<TargetGroupInfo>()),
      registry_(std::make_shared<CGlobalTarget>(log_->channel(facade_texts::kTargetLogger),
                                                programFileManager_.get(), *globalComms_,
                                                execTraceManager_.get(), targetGroups_.get())),
      boardFiles_(std::make_shared<bsp::CachedBspFileSystem>()), commsPointer_(globalComms_.get()),
      registryPointer_(registry_.get()), targetView(*this), threadView(*this),
      disassemblyView(*this), commsView(*this) {
    scanLog_->add(log_->channel(facade_texts::kScanLogger));
    debuggerSettings_.values[facade_texts::kReadCodeDataFromPFileMode] =
        facade_texts::kReadCodeDataFromPFileModeDefault;
}

// The explicit clearing matters because keptLocks_ is declared first: left to member destruction,
// it would go after the registry.
CVORN::~CVORN() {
    // A thread left connected through the facade must not keep the registry and the probes
    // locked while the registry is taken down.
    keptLocks_.clear();
    // The program-file states that loads replaced wait for the process-wide deleter and use this
    // facade's object-file manager: they go while it is still here.
    ClearProgramFileState();
}

CVORN& CVORN::Global() {
    // The product's thread models are in the factory before its facade can connect a target.
    static const bool modelsRegistered =
        (thread_models::RegisterSmallModels(), thread_models::RegisterMipsModels(),
         thread_models::RegisterMipsCoherenceManagerModel(), thread_models::RegisterKorvaModels(),
         thread_models::RegisterShaderModel(), true);
    (void)modelsRegistered;
    static CVORN facade;
    return facade;
}

// The lock lasts only as long as some copy of the returned holder, so a caller must keep it in a
// variable while using anything it looked up.
VornLockHolder CVORN::LockRegistry() const {
    VornLockHolder lock;
    CGlobalTarget::LockInPlace(lock, *registryPointer_);
    return lock;
}

VornLockHolder CVORN::LockRegistryAlone() const {
    return registryPointer_->LockRegistryAlone();
}

void CVORN::BeginCall() const {
    registryPointer_->DoubtKeptStatuses();
}

CGenericTarget* CVORN::FindTarget(const STPIDCore& core) const {
    return registryPointer_->FindTarget(core);
}

CGenericThread* CVORN::FindThread(const STPID& id) const {
    return registryPointer_->FindThread(id);
}

LockedRef<CGenericThread> CVORN::ThreadView::LockThread(const STPID& id) const {
    CVORN* facade = facade_;
    // Captures the identifier by value, since the reference may be acquired long after the
    // caller's own identifier is gone.
    auto refind = [facade, id]() -> CGenericThread* {
        CGenericThread* thread = facade->FindThread(id);
        if (thread == nullptr) {
            ThrowInvalidIdentifier(id);
        }
        return thread;
    };
    CGenericThread* found = nullptr;
    {
        // This first look-up makes an unknown identifier fail here rather than at Acquire. The
        // lock goes at the end of the block, so the pointer found is good only for comparison
        // until Acquire looks the thread up again.
        VornLockHolder lock = facade->LockRegistry();
        found = refind();
    }
    return LockedRef<CGenericThread>(
        found, [facade] { return facade->LockRegistry(); }, refind);
}

LockedRef<CGenericTarget> CVORN::TargetView::LockTarget(const STPIDCore& core) const {
    CVORN* facade = facade_;
    auto refind = [facade, core]() -> CGenericTarget* {
        CGenericTarget* target = facade->FindTarget(core);
        if (target == nullptr) {
            // The same scheme as LockThread, but with a different error text for a missing target.
            throw Scripting::TargetInvalid(Format(facade_texts::kTargetInvalid, core));
        }
        return target;
    };
    CGenericTarget* found = nullptr;
    {
        VornLockHolder lock = facade->LockRegistry();
        found = refind();
    }
    return LockedRef<CGenericTarget>(
        found, [facade] { return facade->LockRegistry(); }, refind);
}

LockedRef<Probe> CVORN::LockProbe(const VrellSerialNum& probe) const {
    const CVORN* facade = this;
    // GetProbe answers a reference and raises its own error for an absent probe, so there is no
    // null to check.
    auto refind = [facade, probe]() -> Probe* { return &facade->registry().GetProbe(probe); };
    Probe* found = nullptr;
    {
        VornLockHolder lock = LockRegistry();
        found = refind();
    }
    return LockedRef<Probe>(
        found, [facade] { return facade->LockRegistry(); }, refind);
}

bool CVORN::ThreadView::ConnectThread(const STPID& id, bool& newlyConnected) const {
    // Taken before the look-up and held throughout, so that the copy stored below continues the
    // same lock without a gap.
    VornLockHolder lock = facade_->LockRegistry();
    newlyConnected = false;
    auto thread = LockThread(id).Acquire();
    bool made = false;
    const bool connected = thread->Connect(true, made);
    newlyConnected = made;
    // Only a new connection is recorded, and connections are not counted: if one call reports made
    // and a second does not, there is still one entry, and a single disconnect removes it.
    if (made) {
        facade_->keptLocks_[id] = KeptLockHolder{thread->serial(), lock};
    }
    return connected;
}

template <typename LetGo>
void CVORN::ThreadView::DisconnectHolder(const STPID& id, LetGo&& letGo) const {
    // Keeps the registry locked to the end of the call, even when forgetting the holder drops the
    // last kept copy; ForgetKeptLockHolder needs the lock for its look-ups.
    VornLockHolder lock = facade_->LockRegistry();
    try {
        auto thread = LockThread(id).Acquire();
        letGo(*thread);
    } catch (...) {
        // A thread that is gone, or failed to let go, holds the kept lock no more either.
        facade_->ForgetKeptLockHolder(id);
        throw;
    }
    facade_->ForgetKeptLockHolder(id);
}

void CVORN::ThreadView::DisconnectThread(const STPID& id) const {
    DisconnectHolder(id, [](CGenericThread& thread) { thread.Disconnect(); });
}

void CVORN::ThreadView::ForceDisconnectThread(const STPID& id) const {
    DisconnectHolder(id, [](CGenericThread& thread) { thread.ForceDisconnect(); });
}

bool CVORN::IsSameThread(const STPID& id, std::uint64_t serial) const {
    const CGenericThread* thread = FindThread(id);
    // With serial 7 remembered and a replacement of serial 9 now registered under the same
    // identifier, this answers false, as it does when nothing is registered.
    return thread != nullptr && thread->serial() == serial;
}

void CVORN::ForgetKeptLockHolder(const STPID& id) {
    keptLocks_.erase(id);
    // Sweeps out holders that left without a disconnect. Suppose A and B are kept, B with serial
    // 4, and B's identifier now names serial 8: forgetting A also erases B, and the lock goes with
    // them. The iterator advances through the result of erase, because the erased one is no longer
    // valid.
    for (auto holder = keptLocks_.begin(); holder != keptLocks_.end();) {
        holder = IsSameThread(holder->first, holder->second.serial) ? std::next(holder)
                                                                    : keptLocks_.erase(holder);
    }
}

CVORN::ScopedConnection::ScopedConnection(CVORN& facade, const STPID& id)
    : facade_(facade), requested_(id) {
    SessionContext session;
    TargetState state;
    // Without a session both flags stay false: Succeeded answers false and the destructor does
    // nothing.
    if (!facade_.targetView.GetCurrentSession(id, session, state)) {
        return;
    }
    const STPID& selected = session.currentTarget;
    // Already selected counts as success, but madeConnection_ stays false, so the destructor
    // leaves the selection alone.
    if (selected == requested_) {
        succeeded_ = true;
        return;
    }
    previous_ = selected;
    // The destructor goes by madeConnection_, not by succeeded_. If this call throws, the
    // destructor does not run at all.
    succeeded_ = facade_.threadView.ConnectThread(requested_, madeConnection_);
}

CVORN::ScopedConnection::~ScopedConnection() {
    if (!madeConnection_) {
        return;
    }
    // A destructor cannot pass a failure on; the facade's log keeps it.
    try {
        // The requested thread is let go first, which also gives up its kept lock, and only then
        // is the earlier one connected again.
        facade_.threadView.DisconnectThread(requested_);
        if (!previous_.IsEmpty()) {
            bool newlyConnected = false;
            facade_.threadView.ConnectThread(previous_, newlyConnected);
        }
    } catch (const std::exception& e) {
        facade_.log().channel(facade_texts::kTargetLogger).error(e.what());
    }
}

NOTIFICATION_STATUS CVORN::NotifyTarget(const STPID& id, APPNOTIFY kind,
                                        const CNotifyParmeter& parameter) const {
    CGenericTarget* target = FindTarget(id.corePart);
    if (target == nullptr) {
        return 1;
    }
    // The breakpoint manager's listener (a program load waiting for its start) hears the event
    // before the scripts do. Events come from any thread: nothing is looked up for them here.
    const COSInfo none;
    target->NotifyApplication(id, static_cast<std::uint32_t>(kind), &none);
    // Only this answer is returned; the application call above does not influence it.
    return target->NotifyTargets({id}, kind, parameter);
}
