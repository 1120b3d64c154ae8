// The handler's diagnostic file operations.

#include "debug/facade/vorn.h"
#include "protocol/client/client_interface.h"
#include "protocol/client/transaction_log.h"
#include "scripting/handler/environment.h"
#include "scripting/handler/handler.h"
#include "scripting/values/any.h"

namespace Scripting {

namespace {

VrellSerialNum CookieProbe(const Any& probe) {
    return probe.empty() ? VrellSerialNum() : Handler::ProbeIdentifierArgument(probe);
}

} // namespace

Any Handler::GetDiagnosticFileList() {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    return Any(registry_->targetView.GetDiagnosticFileList(target.corePart));
}

std::string Handler::GetDiagnosticFile(const std::string& name) {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    return registry_->targetView.GetDiagnosticFile(target.corePart, name);
}

Any Handler::GetDiagnosticFileListFromCommsCookie(const Any& probe) {
    return Any(environment_->GetDiagnosticFileList(CookieProbe(probe)));
}

std::string Handler::GetDiagnosticFileFromCommsCookie(const Any& probe, const std::string& name) {
    return environment_->GetDiagnosticFile(CookieProbe(probe), name);
}

std::string Handler::GetCommsDiagnosticLog() {
    const std::shared_ptr<Nail::SharedRingBuffer> ring =
        Nail::CreateDiagnosticsRing(Nail::TransactionRingLock(), Nail::TransactionsSize());
    if (!ring) {
        return std::string();
    }
    // The ring's oldest line may have lost its beginning when the ring wrapped.
    const std::string text = ring->ReadAll();
    const std::size_t firstBreak = text.find('\n');
    return firstBreak == std::string::npos ? text : text.substr(firstBreak + 1);
}

std::string Handler::GetCommsErrorLog() {
    BeginCall();
    return std::string();
}

} // namespace Scripting
