// The handler's thread and core operations: the threads of the current target, holding and
// dropping its connection, thread-context binding and switching cores on and off.

#include "debug/facade/vorn.h"
#include "scripting/handler/environment.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/threads/thread_queries.h"
#include "scripting/values/any.h"
#include "scripting/values/result_builders.h"

#include <memory>

namespace Scripting {

namespace {

constexpr const char* kAlreadyConnected =
    "The target is already connected, an earlier ConnectThread call was not \n    matched with a "
    "corresponding DisconnectThread.";
constexpr const char* kCoreSwitchFailed = "Failed to enable/disable core";
constexpr const char* kNotConnected = "The target is not connected.";
// Bind addresses carry no address space.
constexpr std::uint32_t kNoAddressSpace = 0xFFFFFFFFu;
constexpr std::int32_t kNoSpaceIndicator = -1;

Any ThreadTexts(const std::vector<STPID>& threads) {
    std::vector<std::string> texts;
    texts.reserve(threads.size());
    for (const STPID& thread : threads) {
        texts.push_back(thread.ToString());
    }
    return Any(texts);
}

} // namespace

std::vector<STPID> Handler::WalkThreads() {
    std::vector<STPID> threads;
    for (STPID thread = environment_->GetFirstThread(); registry_->IsValidThread(thread);
         thread = environment_->GetNextThread(thread)) {
        threads.push_back(thread);
    }
    return threads;
}

Any Handler::GetLoadedThreads() {
    BeginCall();
    return ThreadTexts(LoadedThreads(*registry_, WalkThreads()));
}

Any Handler::GetChildThreads() {
    BeginCall();
    return ThreadTexts(ChildThreadsOf(*registry_, CheckTarget(CurrentTarget(), true)));
}

void Handler::ConnectThread() {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    bool newlyConnected = false;
    if (!registry_->threadView.ConnectThread(target, newlyConnected)) {
        RaiseTargetUnavailable(target);
    }
    if (!newlyConnected) {
        throw TargetAlreadyConnected(kAlreadyConnected);
    }
}

void Handler::LockThread() {
    ConnectThread();
}

void Handler::DisconnectThread() {
    BeginCall();
    STPID target;
    try {
        target = CheckTarget(CurrentTarget(), true);
    } catch (const ResetOccurred&) {
        // The reset dropped what the connection stood on: only a forced disconnection is left.
        registry_->threadView.ForceDisconnectThread(CheckTarget(CurrentTarget(), false));
        return;
    }
    registry_->threadView.DisconnectThread(target);
}

void Handler::UnlockThread() {
    DisconnectThread();
}

void Handler::Reconnect() {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    registry_->threadView.Reconnect(target);
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, target);
}

void Handler::BindTC(std::uint32_t tc, const Any& address) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    const TargetAddress value = ToAddressValue(address, target, kNoAddressSpace, kNoSpaceIndicator);
    registry_->threadView.BindTC(target, tc, value.value);
}

Any Handler::GetTCs() {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    return Any::MakeList(TransformToAnyVector(registry_->threadView.GetTCs(target), UInt32Element));
}

void Handler::EnableCore(bool enable) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    if (!registry_->targetView.EnableCore(target, enable)) {
        ThrowError(kCoreSwitchFailed);
    }
}

bool Handler::IsCoreEnabled() {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    bool enabled = false;
    if (!registry_->targetView.IsCoreEnabled(target, enabled)) {
        throw TargetDisconnected(kNotConnected);
    }
    return enabled;
}

} // namespace Scripting
