// The handler's view of how a thread places its memory: which memory type an address of a memory
// type belongs to, and the address translation windows of a thread whose comms translate memory
// types onto a system bus (a Jov thread's Quv comms).

#include "debug/facade/vorn.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/models/jov/jov_thread.h"
#include "scripting/handler/handler.h"
#include "scripting/values/any.h"
#include "scripting/values/result_builders.h"

#include <vector>

namespace Scripting {

namespace {

CGenericThread& ThreadOf(CVORN& facade, const STPID& thread) {
    CGenericThread* found = facade.FindThread(thread);
    if (found == nullptr) {
        CVORN::View::ThrowInvalidIdentifier(thread);
    }
    return *found;
}

Any AddressNumber(const TargetAddress& address) {
    return address.kind == TargetAddress::kind_64
               ? Any::FromUInt64(address.value)
               : Any::FromUInt32(static_cast<std::uint32_t>(address.value));
}

} // namespace

int Handler::ResolveMemorySpace(int memoryType, const Any& address) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    const TargetAddress at = ToAddressValue(address, target);
    VornLockHolder lock = registry_->LockRegistry();
    return static_cast<int>(ThreadOf(*registry_, target)
                                .TranslateMemoryType(static_cast<std::uint32_t>(memoryType), at));
}

Any Handler::GetAddressWindows() {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    VornLockHolder lock = registry_->LockRegistry();
    std::vector<Any> windows;
    auto* jov = dynamic_cast<CThreadJOV*>(&ThreadOf(*registry_, target));
    if (jov == nullptr) {
        return Any::MakeList(windows);
    }
    // The windows are installed once the thread has read its configuration.
    jov->ReadStaticConfiguration(false);
    if (const QuvComms* quv = jov->Quv()) {
        for (const auto& [space, window] : quv->translations) {
            windows.push_back(MakeTuple(
                static_cast<std::int32_t>(space), AddressNumber(window.sourceBase),
                window.sourceUnit, AddressNumber(window.targetBase),
                AddressNumber(window.targetEnd), window.targetUnit, window.targetMemoryType,
                window.accessSize, window.mask, window.shift, window.swapWords != 0));
        }
    }
    return Any::MakeList(windows);
}

} // namespace Scripting
