// Acting on existing breakpoints: removing, enabling and disabling them one by one or all of a
// target together, and reading or changing single groups of one breakpoint's settings. Every
// change reads the breakpoint's request, changes it and writes it back whole.

#include "debug/facade/vorn.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/breakpoints/breakpoint_description.h"
#include "scripting/operations/breakpoints/breakpoint_records.h"
#include "scripting/operations/io/output_kinds.h"
#include "scripting/values/any.h"
#include "scripting/values/result_builders.h"

#include <memory>

namespace Scripting {

namespace {

using breakpoints::BreakpointRecord;

// The methods fall into two groups. Those that remove, enable, reset or suppress breakpoints parse
// the identifier or resolve the target, hold a connection for the scope of the call and act
// directly through the registry's thread view. Those that change settings read a BreakpointRecord,
// edit its copy of the request and finish with WriteBack, so an exception raised in between leaves
// the stored breakpoint as it was. Clearing or switching a single breakpoint may also be followed
// by Reapply, which installs the program's breakpoints again.
const char* const kClearFailed = "Failed to clear breakpoint";
const char* const kEnableFailed = "Failed to enable/disable breakpoint";
const char* const kResetFailed = "Failed to reset breakpoint";
const char* const kResetAllFailed = "Failed to reset all breakpoints";
const char* const kRemoveAllFailed = "Unable to remove all breakpoints";
const char* const kEnableAllFailed = "Failed to enable/disable all breakpoints";
const char* const kSuppressAllFailed = "Failed to suppress all breakpoints";
const char* const kActivateAllFailed = "Failed to activate all breakpoints";
const char* const kInvalidAction = "Invalid breakpoint action";
const char* const kScriptRegionUpdate =
    "Script Region Update is no longer supported in Marlstone 7 or XQscript";
const char* const kNegative = "Negative number given when a positive value was expected";
const char* const kNoMask = "0x00000000";

// The breakpoint's own name and thread as its identifier gives them.
BreakpointIdentifier Parsed(const std::string& identifier) {
    return ParseBreakID(identifier);
}

} // namespace

void Handler::ClearBreakpoint(const std::string& identifier) {
    BeginCall();
    const BreakpointIdentifier parsed = Parsed(identifier);
    const std::string name = FormatBreakpointName(parsed);
    const CVORN::ScopedConnection connection(*registry_, parsed.id);
    CBreakpointRequest request;
    // The request has to be read before the clear, since the breakpoint is gone afterwards and its
    // kind decides whether Reapply runs. A failed read does not stop the clear.
    const bool read = registry_->threadView.GetBreakpointDetails(parsed.id, name, request);
    if (!registry_->threadView.ClearBreakpoint(parsed.id, name)) {
        throw BreakpointError(kClearFailed);
    }
    // Reapply is skipped only when the request was read and all three values match. A code
    // breakpoint with mechanism 1 but creation_kind 0 still leads to Reapply, and so does a
    // request that could not be read.
    if (!(read && request.type == breakpoint_types::kCode && request.mechanism == 1 &&
          request.creation_kind == 1)) {
        breakpoints::Reapply(*registry_, parsed.id);
    }
}

void Handler::EnableBreakpoint(const std::string& identifier, bool enable) {
    BeginCall();
    const BreakpointIdentifier parsed = Parsed(identifier);
    const std::string name = FormatBreakpointName(parsed);
    const CVORN::ScopedConnection connection(*registry_, parsed.id);
    const bool done = enable ? registry_->threadView.EnableBreakpoint(parsed.id, name)
                             : registry_->threadView.DisableBreakpoint(parsed.id, name);
    if (!done) {
        throw BreakpointError(kEnableFailed);
    }
    // Runs after enabling as well as after disabling, but not after a failure, which has already
    // thrown.
    breakpoints::Reapply(*registry_, parsed.id);
}

void Handler::ResetBreakpoint(const std::string& identifier) {
    BeginCall();
    const BreakpointIdentifier parsed = Parsed(identifier);
    // The pointer is declared out here so that the connection ConnectOrRaise places in it lives
    // until the method returns and covers the reset.
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, parsed.id);
    if (!registry_->threadView.ResetBreakpoint(parsed.id, FormatBreakpointName(parsed))) {
        // Both reset methods raise Error, whereas the clear, enable, suppress and activate methods
        // raise BreakpointError; scripts that tell the two apart depend on this.
        throw Error(kResetFailed);
    }
}

std::string Handler::GetLastBreakpointError(const std::string& identifier) {
    BeginCall();
    const BreakpointIdentifier parsed = Parsed(identifier);
    const CVORN::ScopedConnection connection(*registry_, parsed.id);
    std::string text;
    if (!registry_->threadView.GetLastBreakpointError(parsed.id, FormatBreakpointName(parsed),
                                                      text)) {
        // Having no error to report is not a failure: the script gets an empty text instead of an
        // exception.
        return std::string();
    }
    return text;
}

void Handler::ClearAllBreakpointsOnTarget(const std::string& targetText) {
    BeginCall();
    // The target is resolved before the connection is opened, because the connection needs the
    // resolved id. The other methods that take a target text keep the same order.
    const STPID target = ResolveTarget(targetText, true);
    const CVORN::ScopedConnection connection(*registry_, target);
    if (!registry_->threadView.ClearAllBreakpointsOnTarget(target)) {
        throw BreakpointError(kRemoveAllFailed);
    }
}

void Handler::EnableAllBreakpointsOnTarget(const std::string& targetText, bool enable) {
    BeginCall();
    const STPID target = ResolveTarget(targetText, true);
    const CVORN::ScopedConnection connection(*registry_, target);
    const bool done = enable ? registry_->threadView.EnableAllBreakpointsOnTarget(target)
                             : registry_->threadView.DisableAllBreakpointsOnTarget(target);
    if (!done) {
        throw BreakpointError(kEnableAllFailed);
    }
}

void Handler::SuppressAllBreakpointsOnTarget(const std::string& targetText) {
    BeginCall();
    const STPID target = ResolveTarget(targetText, true);
    const CVORN::ScopedConnection connection(*registry_, target);
    if (!registry_->threadView.SuppressAllBreakpointsOnTarget(target, 1, 0)) {
        throw BreakpointError(kSuppressAllFailed);
    }
}

void Handler::ActivateAllBreakpointsOnTarget(const std::string& targetText) {
    BeginCall();
    const STPID target = ResolveTarget(targetText, true);
    const CVORN::ScopedConnection connection(*registry_, target);
    if (!registry_->threadView.ActivateAllBreakpointsOnTarget(target, 1, 0)) {
        throw BreakpointError(kActivateAllFailed);
    }
}

// Passes the current target on as text, so resolving, connecting and raising errors all happen in
// the OnTarget method. The enable, suppress and activate forms without a target work the same way.
void Handler::ClearAllBreakpoints() {
    ClearAllBreakpointsOnTarget(GetCurrentTarget());
}

void Handler::EnableAllBreakpoints(bool enable) {
    EnableAllBreakpointsOnTarget(GetCurrentTarget(), enable);
}

void Handler::SuppressAllBreakpoints() {
    SuppressAllBreakpointsOnTarget(GetCurrentTarget());
}

void Handler::ActivateAllBreakpoints() {
    ActivateAllBreakpointsOnTarget(GetCurrentTarget());
}

void Handler::ResetAllBreakpoints() {
    BeginCall();
    const STPID target = CheckedCurrentTarget(true);
    std::unique_ptr<CVORN::ScopedConnection> connection;
    ConnectOrRaise(connection, target);
    if (!registry_->threadView.ResetAllBreakpoints(CheckedCurrentTarget(true), 1)) {
        throw Error(kResetAllFailed);
    }
}

void Handler::SetUseSoftBreaks(bool use, bool automatic) {
    BeginCall();
    const STPID target = CurrentTarget();
    // Validation precedes both settings, so a target that is rejected here has neither of them
    // changed.
    ValidateTarget(target);
    registry_->threadView.SetUseSoftBreaks(target, use);
    registry_->threadView.SetAutoSoftBreak(target, automatic);
}

void Handler::SetBreakpointLogger(const Any& writer) {
    BeginCall();
    // The writer is registered for the breakpoint message output kind only; writers of other kinds
    // are not touched by this call.
    RegisterWriter(output_kind::breakpoint_messages, writer);
}

void Handler::SetBreakpointAction(const std::string& identifier, std::int32_t action, bool value) {
    BeginCall();
    BreakpointRecord record = breakpoints::ReadRecord(*registry_, identifier);
    // Each accepted action sets one flag to the given value, so action 1 with false turns
    // single_shot off again. Actions 4 and above, and negative ones, raise an argument error
    // before WriteBack is reached, and the breakpoint keeps its settings.
    switch (action) {
    case 0:
        record.request.halt_execution = value;
        break;
    case 1:
        record.request.single_shot = value;
        break;
    case 2:
        record.request.message_box = value;
        break;
    case 3:
        record.request.reserved_flag2 = value;
        break;
    case 4:
        ThrowInvalidArg(kScriptRegionUpdate, "Action");
    default:
        ThrowInvalidArg(kInvalidAction, "Action");
    }
    breakpoints::WriteBack(*registry_, record);
}

void Handler::SetBreakpointActionEx(const std::string& identifier, bool halt, std::int32_t oneShot,
                                    bool messageBox, bool runScript, const std::string& scriptFile,
                                    const std::string& scriptArguments, bool promptForArguments,
                                    std::int32_t logWhen, const std::string& logExpression) {
    BeginCall();
    BreakpointRecord record = breakpoints::ReadRecord(*registry_, identifier);
    CBreakpointRequest& request = record.request;
    // The whole group is overwritten with no way to leave a field alone: a caller who wants to
    // keep the present script file or log expression has to pass it again.
    request.halt_execution = halt;
    request.message_box = messageBox;
    request.run_script = runScript;
    request.script_file = scriptFile;
    request.script_arguments = scriptArguments;
    request.prompt_for_script_arguments = promptForArguments;
    request.log_expression = logExpression;
    // Both choices are translated into request fields by the shared helpers, so the codes 0 to 2
    // mean the same here as when a breakpoint is created. They run before WriteBack, so an
    // exception from either leaves the stored breakpoint unchanged.
    breakpoints::ApplyLogWhen(request, logWhen);
    breakpoints::ApplyOneShot(request, oneShot);
    breakpoints::WriteBack(*registry_, record);
}

// The unnamed third parameter is accepted but has no effect. The condition code is derived here
// from the other arguments, while SetBreakpointConditionEx takes the code from the script
// directly.
void Handler::SetBreakpointCondition(const std::string& identifier, const std::string& expression,
                                     std::int32_t, std::int32_t trigger, bool flag,
                                     std::int32_t fourth) {
    BeginCall();
    BreakpointRecord record = breakpoints::ReadRecord(*registry_, identifier);
    record.request.condition_expression = expression;
    record.request.condition_expression_kind = 0;
    record.request.trigger = trigger;
    // An empty expression counts as no expression, so the code then rests on the trigger, the flag
    // and the fourth value.
    record.request.breakpoint_condition = breakpoints::ConditionCode(
        !expression.empty(), static_cast<std::uint32_t>(trigger), flag, fourth);
    breakpoints::WriteBack(*registry_, record);
}

namespace {

// A count or code that must not be negative; a text that is not a number is evaluated on the
// target.
std::uint32_t NonNegativeValue(Handler& handler, const Any& value, const STPID& target) {
    std::int64_t number = 0;
    try {
        number = value.ToInteger();
    } catch (const InvalidConversion&) {
        // Only texts get the second attempt. A value of another kind that does not convert keeps
        // its original conversion error.
        if (value.kind() != kind_string) {
            throw;
        }
        number = handler.EvaluateArgument(value, target, false).to_int64();
    }
    // The sign is checked on the 64-bit number, before narrowing: -1 raises the error here instead
    // of turning into a large unsigned count. Zero is accepted.
    if (number < 0) {
        ThrowInvalidArg(kNegative, value.name());
    }
    // The number is wrapped again under the argument's name, so the conversion works on the
    // evaluated result and not on the original text.
    return handler.ToUInt32(Any::FromInt64(number, value.name()), target);
}

} // namespace

void Handler::SetBreakpointConditionEx(const std::string& identifier, const Any& condition,
                                       const std::string& expression, const Any& trigger,
                                       const Any& count) {
    BeginCall();
    // Expressions in the arguments are evaluated on the current target, which need not be the
    // thread that owns the breakpoint.
    const STPID target = CurrentTarget();
    BreakpointRecord record = breakpoints::ReadRecord(*registry_, identifier);
    record.request.condition_expression = expression;
    record.request.condition_expression_kind = 0;
    // Trigger, count and condition are converted in this order, so when several are bad the
    // trigger's error is the one raised. All three conversions precede WriteBack.
    record.request.trigger = static_cast<std::int32_t>(NonNegativeValue(*this, trigger, target));
    record.request.count = static_cast<std::int32_t>(NonNegativeValue(*this, count, target));
    record.request.breakpoint_condition =
        static_cast<std::int32_t>(NonNegativeValue(*this, condition, target));
    breakpoints::WriteBack(*registry_, record);
}

Any Handler::GetBreakpointConditionEx(const std::string& identifier) {
    BeginCall();
    const BreakpointRecord record = breakpoints::ReadRecord(*registry_, identifier);
    // The tuple follows the setter's argument order: condition, expression, trigger, count. The
    // casts undo the signed storage, so a count of 3000000000, held as -1294967296, is returned as
    // 3000000000.
    return MakeTuple(record.request.breakpoint_condition, record.request.condition_expression,
                     static_cast<std::uint32_t>(record.request.trigger),
                     static_cast<std::uint32_t>(record.request.count));
}

void Handler::SetBreakpointLocationMask(const std::string& identifier, std::int32_t index) {
    BeginCall();
    BreakpointRecord record = breakpoints::ReadRecord(*registry_, identifier);
    const breakpoints::LocationMaskChoice choice = breakpoints::LocationMaskChoiceOf(index);
    // Selector and text come from the same choice and have to be stored together, because the
    // request describes the mask through both.
    record.request.reserved_word = choice.select;
    record.request.location_mask = choice.text;
    breakpoints::WriteBack(*registry_, record);
}

void Handler::SetBreakpointLocationMaskEx(const std::string& identifier, const Any& mask) {
    BeginCall();
    BreakpointRecord record = breakpoints::ReadRecord(*registry_, identifier);
    const CVORN::ScopedConnection connection(*registry_, record.owner);
    // The mask is converted against the breakpoint's owner, not the current target, and the
    // connection opened above stays held during the conversion and the write.
    const std::uint64_t value = ToUInt64Argument(mask, record.owner);
    // An explicit mask uses selector 1, and its text and number are both set from the same value
    // so that they agree: 255 gives the text 0XFF beside the number 255.
    record.request.reserved_word = 1;
    record.request.location_mask = breakpoints::MaskText(value);
    record.request.location_mask_value = value;
    breakpoints::WriteBack(*registry_, record);
}

std::string Handler::GetBreakpointLocationMask(const std::string& identifier) {
    BeginCall();
    const BreakpointIdentifier parsed = Parsed(identifier);
    CBreakpointRequest request;
    if (!registry_->threadView.GetBreakpointDetails(parsed.id, FormatBreakpointName(parsed),
                                                    request)) {
        // A breakpoint that cannot be read yields the zero mask text, not an error, unlike
        // GetBreakpointDataMask, which raises.
        return kNoMask;
    }
    return request.location_mask;
}

void Handler::SetBreakpointDataMask(const std::string& identifier, const Any& mask) {
    BeginCall();
    // The type check comes before the mask is converted, so a breakpoint that does not watch data
    // is refused without evaluating the argument.
    BreakpointRecord record = breakpoints::ReadDataRecord(*registry_, identifier);
    const CVORN::ScopedConnection connection(*registry_, record.owner);
    record.request.data_mask = FormatHex64(ToUInt64Argument(mask, record.owner));
    breakpoints::WriteBack(*registry_, record);
}

std::string Handler::GetBreakpointDataMask(const std::string& identifier) {
    BeginCall();
    return breakpoints::ReadDataRecord(*registry_, identifier).request.data_mask;
}

void Handler::SetBreakpointOverlay(const std::string& identifier, std::int32_t overlay) {
    BeginCall();
    ValidateTarget(CurrentTarget());
    BreakpointRecord record = breakpoints::ReadRecord(*registry_, identifier);
    // The value -1 stands for any overlay and is the only one accepted. The test follows the read,
    // so a bad identifier is reported before a bad overlay.
    if (overlay != -1) {
        // Overlays are chosen from the program's symbol table, which lists none yet.
        ThrowInvalidArg(breakpoints::kInvalidOverlay, "Overlay");
    }
    record.request.any_overlay = true;
    breakpoints::WriteBack(*registry_, record);
}

// The unnamed fourth parameter has no effect; it keeps the argument positions in line with the
// tuple of GetWatchBreakpointParameters, where the matching position is always false.
void Handler::SetWatchBreakpointParameters(const std::string& identifier, bool includeData,
                                           const std::string& dataExpression, std::int32_t,
                                           std::int32_t accessSize, std::int32_t accessType) {
    BeginCall();
    BreakpointRecord record = breakpoints::ReadDataRecord(*registry_, identifier);
    breakpoints::ApplyWatchParameters(record.request, includeData, dataExpression, accessSize,
                                      accessType, [&](std::int32_t kind) {
                                          return breakpoints::WatchSupport(*registry_, record.owner,
                                                                           kind);
                                      });
    breakpoints::WriteBack(*registry_, record);
}

Any Handler::GetWatchBreakpointParameters(const std::string& identifier) {
    BeginCall();
    // Reads with ReadRecord, not ReadDataRecord, so a breakpoint that watches nothing is answered
    // too, with false in the first position.
    const BreakpointRecord record = breakpoints::ReadRecord(*registry_, identifier);
    const CBreakpointRequest& request = record.request;
    // The third position is always false: a watch never reports it set.
    return MakeTuple(request.type == breakpoint_types::kWatchData, request.data_expression, false,
                     static_cast<std::int32_t>(request.access_size),
                     static_cast<std::int32_t>(request.access_type));
}

Any Handler::GetWatchBreakpointSupportedAccessSizes() {
    BeginCall();
    ValidateTarget(CurrentTarget());
    const breakpoints::WatchAccessSupport support =
        breakpoints::WatchSupport(*registry_, CurrentTarget(), 6);
    std::vector<Any> sizes;
    // The result holds five masks, with the one for access type t at index t - 1. The sizes are
    // common to the listed types: with types 1 and 3 and a size mask of 15, the list is 15, 0, 15,
    // 0, 0. The known flag is not consulted, so an empty type list simply gives five zeros.
    for (std::uint32_t type = 1; type <= 5; ++type) {
        bool listed = false;
        for (std::uint32_t supported : support.types) {
            listed = listed || supported == type;
        }
        sizes.push_back(Any::FromUInt32(listed ? support.sizes : 0));
    }
    return Any::MakeList(sizes);
}

} // namespace Scripting
