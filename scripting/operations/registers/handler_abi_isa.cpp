// The handler's ABI and instruction-set operations: how the current thread names its
// registers, which instruction-set modes the debugger uses for its code, its instruction sizes
// and its byte order.

#include "debug/threads/generic_thread.h"
#include "disasm/isa_mode_text.h"
#include "library/processor_type_codes.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/registers/register_values.h"
#include "scripting/values/any.h"
#include "scripting/values/result_builders.h"

#include <algorithm>

namespace Scripting {

namespace {

constexpr const char* kAbiArgument = "ABI";

} // namespace

// The lock is released only after the return value has been read, and callers get a plain number,
// so SetABI and GetABIs hold no thread lock from here when they go on.
std::uint32_t Handler::ProcessorTypeOf(const STPID& target) {
    auto held = registry_->threadView.LockThread(target).Acquire();
    return held->GetProcessorType();
}

std::string Handler::GetABI() {
    BeginCall();
    return targets::abi::name(registry_->threadView.GetABI(CheckedCurrentTarget(true)));
}

// Takes its list from AbiListOfFamily through the same family mapping as SetABI, so what is listed
// and what is accepted stay in step.
Any Handler::GetABIs() {
    BeginCall();
    const std::uint32_t type = ProcessorTypeOf(CheckedCurrentTarget(true));
    std::vector<std::string> names;
    for (const targets::abi::type kind :
         register_values::AbiListOfFamily(ProcessorFamilyForAbi(type))) {
        names.push_back(targets::abi::name(kind));
    }
    return Any::FromStringVector(names);
}

bool Handler::SetABI(const Any& abi) {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    // A text is parsed as an ABI name, and anything else is read as a 32-bit integer. The result
    // is kept signed in 64 bits, so -1 stays -1 instead of turning into a large unsigned number
    // before the comparison.
    const std::int64_t number = abi.kind() == kind_string
                                    ? std::int64_t{targets::abi::parse(abi.to_string())}
                                    : std::int64_t{static_cast<std::int32_t>(abi.ToInteger(32))};
    const std::uint32_t type = ProcessorTypeOf(target);
    const std::vector<targets::abi::type> allowed =
        register_values::AbiListOfFamily(ProcessorFamilyForAbi(type));
    // The check comes before the write, so a refused ABI leaves the thread's setting as it was.
    // The error text lists the allowed ABIs by name and by number.
    if (std::find(allowed.begin(), allowed.end(), number) == allowed.end()) {
        throw InvalidArgError(
            register_values::UnsupportedAbiText(ProcessorFamilyOf(type), to_text(abi), allowed),
            kAbiArgument);
    }
    registry_->threadView.SetABI(target, static_cast<std::uint32_t>(number));
    return true;
}

Any Handler::GetISA() {
    BeginCall();
    std::string first;
    std::string second;
    registry_->threadView.GetISA(CheckedCurrentTarget(true), first, second);
    return MakeTuple(first, second);
}

Any Handler::GetISAs() {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    std::uint32_t family = 0;
    {
        // The inner block limits the lock to the family read; the mode list is built from the
        // copied number after the lock is gone.
        auto held = registry_->threadView.LockThread(target).Acquire();
        family = held->GetProcessorFamily();
    }
    std::vector<std::uint32_t> modes;
    disasm::SupportedIsaModes(modes, family, true);
    // Modes that are nanoMIPS or have no name drop out here, so a script can get fewer names than
    // the family has modes.
    return Any::FromStringVector(register_values::OfferedIsaNames(modes));
}

void Handler::SetISA(const std::string& first, const std::string& second) {
    BeginCall();
    registry_->threadView.SetISA(CheckedCurrentTarget(true), first, second);
}

Any Handler::GetInstrSizes() {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    std::vector<std::uint8_t> sizes;
    registry_->threadView.GetInstrSizes(target, sizes);
    // The range constructor widens each byte to 32 bits before UInt32Element turns it into a
    // script value.
    return Any::MakeList(TransformToAnyVector(
        std::vector<std::uint32_t>(sizes.begin(), sizes.end()), UInt32Element));
}

Any Handler::GetMinMaxInstrSizesAtAddress(const Any& address) {
    BeginCall();
    const STPID target = CurrentTarget();
    ValidateTarget(target);
    const TargetAddress where = ToAddressValue(address, target);
    // Both start at 0, so the tuple is well defined even if the call stores nothing.
    std::uint8_t smallest = 0;
    std::uint8_t largest = 0;
    registry_->threadView.GetMinMaxInstrSizesAtAddress(target, where, smallest, largest);
    return MakeTuple(std::int32_t{smallest}, std::int32_t{largest});
}

bool Handler::GetEndian() {
    BeginCall();
    // True means big endian: the raw disassembly makes the same comparison with 1 to choose its
    // byte order.
    return registry_->threadView.GetEndian(CheckedCurrentTarget(true)) == 1;
}

} // namespace Scripting
