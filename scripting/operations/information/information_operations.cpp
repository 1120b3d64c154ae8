// The handler's target information operations.

#include "debug/facade/vorn.h"
#include "debug/targets/os_info.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/information/target_description.h"
#include "scripting/values/any.h"
#include "scripting/values/result_builders.h"

#include <vector>

namespace Scripting {

namespace {

const char* const bad_targets_text =
    "Failed GetTargetInfo : Expecting a targetid or None or list of targetids";
const char* const targets_argument = "Targets";

} // namespace

// Both forms come from the same description, so they cannot disagree about a target. The target
// goes through CheckTarget first, and DescribeTarget works on the identifier that returns.
Any Handler::TargetInfo(const STPID& target, bool oneLine) {
    const TargetDescription description = DescribeTarget(*registry_, CheckTarget(target, false));
    return oneLine ? Any(OneLineText(description)) : TargetRecord(description);
}

Any Handler::GetTargetInfo() {
    // Delegates with an empty value, so BeginCall runs once, in the overload that does the work.
    return GetTargetInfo(Any());
}

Any Handler::GetTargetInfo(const Any& targets) {
    BeginCall();
    switch (targets.kind()) {
    case kind_empty:
        return TargetInfo(CurrentTarget(), false);
    case kind_string: {
        const std::string text = Any::ToString(targets);
        // An empty string counts as no argument and gives the current target's record. A non-empty
        // one gives the one-line text, while the same name inside a list gives a record.
        return text.empty() ? TargetInfo(CurrentTarget(), false)
                            : TargetInfo(ParseThreadName(text), true);
    }
    case kind_list: {
        // Every element is parsed before the first target is described, so an identifier that
        // fails to parse raises before any description is gathered. An empty list gives an empty
        // list, and duplicates are described once per mention.
        std::vector<STPID> identifiers;
        for (const Any& element : targets.ToVector()) {
            identifiers.push_back(ParseThreadName(Any::ToString(element)));
        }
        std::vector<Any> records;
        records.reserve(identifiers.size());
        for (const STPID& identifier : identifiers) {
            records.push_back(TargetInfo(identifier, false));
        }
        return Any::MakeList(records);
    }
    default:
        throw InvalidArgError(bad_targets_text, targets_argument);
    }
}

Any Handler::CpuInfo() {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    // The lock is held until the function returns because cpuInfo is a reference into the locked
    // thread's description. Without CPU information the result is an empty list.
    auto held = registry_->threadView.LockThread(target).Acquire();
    const auto& cpuInfo = held->description().cpuInfo;
    return ConfigurationPairs(cpuInfo ? cpuInfo->properties() : targets::property_list());
}

Any Handler::GetOSInfo() {
    BeginCall();
    const STPID target = CheckTarget(CurrentTarget(), true);
    const COSInfo info = registry_->threadView.GetOSInfo(target);
    std::uint64_t dataWord = 0;
    // Runs from the last byte to the first, so the first byte ends up lowest: the bytes 01 02 03
    // 04 give 0x04030201. No bytes give 0, and of more than eight only the first eight remain in
    // the 64-bit word.
    for (std::size_t i = info.breakInstruction.size(); i-- > 0;) {
        dataWord = (dataWord << 8) | info.breakInstruction[i];
    }
    // The thread model keeps no operating-system address set, so its list is always empty.
    return MakeTuple(static_cast<std::int32_t>(info.osKind),
                     info.osKind != COSInfo::kNoOS && HasStub(info), info.breakInstructionSize,
                     dataWord, std::vector<Any>(), info.kernelThread, info.startedThread,
                     info.followsCore);
}

bool Handler::UsesLinuxDebugStub() {
    return registry_->threadView.UsesLinuxDebugStub(CurrentTarget());
}

} // namespace Scripting
