// Creating breakpoints on the current target and changing them afterwards: a request is built
// from a location and a description, handed to the breakpoint layer through the environment and
// kept only when the layer made it active (or, when the script accepts that, pending).

#include "debug/facade/vorn.h"
#include "scripting/handler/environment.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/breakpoints/breakpoint_description.h"
#include "scripting/operations/breakpoints/breakpoint_records.h"
#include "scripting/values/any.h"

#include "foundation/text/strings.h"
#include "library/message_catalogue.h"

#include <memory>
#include <stdexcept>

namespace Scripting {

namespace {

using breakpoints::BreakpointRecord;

const char* const kBadSwitch = "Invalid switch [0-2]";
const char* const kNoSimulator = "RE-dadozi does not have an internal simulator";
const char* const kNoProfiler = "RE-dadozi does not have a profiler";
// The address is padded to eight digits, and a longer value prints in full, so a 64-bit address is
// not cut. The format reads an unsigned long long, which is why RaiseExisting casts the value
// before passing it.
const char* const kAlreadyExists = "A %s breakpoint already exists at 0x%08llx";
// The 0x prefix is part of this text, so callers pass AddressDigits here. AddressExpressionText
// brings its own prefix and would double it.
const char* const kUnableToCreate = "Unable to create breakpoint at 0x%s : %s";
const char* const kNotAccepted = "Unable to recreate breakpoint, insufficient resources.";
const char* const kDeprecated = "This function is now deprecated, please use ";
const char* const kInvalidPriming = "Invalid priming breakpoint";
const char* const kInvalidTuple = "Invalid tuple breakpoint";
const char* const kInvalidQualified = "Invalid qualified breakpoint";

// Create switches: enabled and resolved, disabled, enabled and possibly pending.
constexpr int kEnabled = 0;
constexpr int kDisabled = 1;
constexpr int kMayBePending = 2;

// The description object and the handler's conversions for one target.
class ObjectDescription : public breakpoints::DescriptionSource {
public:
    ObjectDescription(Handler& handler, const Any& object, const STPID& target)
        : handler_(handler), object_(object), target_(target) {}

    Any Attribute(const std::string& name) const override { return object_.get_attribute(name); }
    std::uint64_t ToUInt64(const Any& value) override {
        return handler_.ToUInt64Argument(value, target_);
    }
    // The last two arguments match those ApplyLocation uses for the location itself, so the end of
    // a range is converted by the same rules as its start.
    TargetAddress ToAddress(const Any& value) override {
        return handler_.ToAddressValue(value, target_, static_cast<std::uint32_t>(-1), -1);
    }
    std::uint32_t AddressKind() override {
        return handler_.registry().threadView.GetAddressWidthMode(target_);
    }
    // The namespace qualifier is needed: inside the class a plain WatchSupport would find this
    // member and hide the free function of the same name.
    breakpoints::WatchAccessSupport WatchSupport(std::int32_t kind) override {
        return breakpoints::WatchSupport(handler_.registry(), target_, kind);
    }

private:
    // Held by reference, while the description and the target are members of their own. An
    // instance must therefore not outlive the handler; the methods below create it as a local on
    // the stack.
    Handler& handler_;
    Any object_;
    STPID target_;
};

// Needed where a script passes the number directly. The description-based paths get their switch
// from SwitchOf, which can yield nothing outside 0 to 2.
void CheckSwitch(int createSwitch) {
    if (createSwitch < kEnabled || createSwitch > kMayBePending) {
        ThrowInvalidArg(kBadSwitch, "CreateDisabled");
    }
}

// Disabled takes precedence: enabled false with allowPending true gives kDisabled, not
// kMayBePending. An unresolved location is still tolerated then, because ApplyLocation and
// CreateAndConfirm refuse it for kEnabled alone.
int SwitchOf(bool enabled, bool allowPending) {
    return !enabled ? kDisabled : allowPending ? kMayBePending : kEnabled;
}

// Puts the location into the request: its text, its address and whether it is a source
// position; an unresolved text makes the request pending when the switch allows it.
void ApplyLocation(Handler& handler, CBreakpointRequest& request, const Any& location,
                   const STPID& target, int createSwitch) {
    const auto anySpace = static_cast<std::uint32_t>(-1);
    if (location.kind() == kind_string) {
        request.location_expression = location.to_string();
        // Tested before the conversion, so an empty text is an error under every switch and can't
        // slip through as a pending breakpoint.
        if (request.location_expression.empty()) {
            throw BreakpointError(breakpoints::kEmptyLocation);
        }
        try {
            request.address = handler.ToAddressValue(location, target, anySpace, -1);
        } catch (const InvalidArgError&) {
            // Just kEnabled insists on an address now. With kDisabled or kMayBePending the request
            // goes on as pending, and the text stored above stays in it as the record of what was
            // asked for. Exceptions other than InvalidArgError leave the function whatever the
            // switch.
            if (createSwitch == kEnabled) {
                throw;
            }
            breakpoints::MarkPending(request,
                                     handler.registry().threadView.GetAddressWidthMode(target));
        }
    } else {
        // A location that isn't text has to convert; there is no pending fallback. Its text is
        // generated from the address, so the request carries a location_expression in both
        // branches, and UpdateBreakpoint later compares against it. A 32-bit 0x80001000 is stored
        // as "0x80001000".
        request.address = handler.ToAddressValue(location, target, anySpace, -1);
        request.location_expression = breakpoints::AddressExpressionText(request.address);
    }
    // Judged from the text, so this must follow both branches. A generated hexadecimal text has no
    // colon, which means a numeric location is not a source position and gets any_overlay set.
    request.is_source = breakpoints::LooksLikeSourcePosition(request.location_expression);
    request.any_overlay = !request.is_source;
}

// A watch changes the request's type, and the default case changes the mechanism and leaves the
// type NewRequest gave. ApplyWatchParameters may later turn kWatchAccess into kWatchData when a
// description asks for a data condition.
void ApplyCreateKind(Handler& handler, CBreakpointRequest& request, int createKind) {
    switch (createKind) {
    case breakpoints::kWatch:
        request.type = breakpoint_types::kWatchAccess;
        break;
    case breakpoints::kSimulator:
        throw Error(kNoSimulator);
    case breakpoints::kProfilerStart:
    case breakpoints::kProfilerStop:
        throw Error(kNoProfiler);
    default:
        request.mechanism = breakpoints::MechanismOf(createKind);
        break;
    }
    static_cast<void>(handler);
}

// The number of another breakpoint of the same class at the request's address, 0 for none.
std::uint32_t BreakpointAt(CVORN& registry, const STPID& target, const CBreakpointRequest& request,
                           bool watch) {
    // Compares the address value alone, within one class: a watch at 0x1000 doesn't hide or block
    // a code breakpoint at 0x1000. Pending entries are passed over because MarkPending gives them
    // address 0, which would otherwise match a request for address 0.
    for (const BreakpointListEntry& entry :
         registry.threadView.GetBreakpointsRaw(target, 0, 0, 0)) {
        if (breakpoints::IsWatchType(entry.request.type) == watch && !entry.request.invalid &&
            entry.request.address.value == request.address.value) {
            return entry.id;
        }
    }
    return 0;
}

// Always throws, so callers need no return after it.
void RaiseExisting(bool watch, const TargetAddress& address) {
    throw BreakpointError(zel::format_text(kAlreadyExists, watch ? "watch" : "code",
                                           static_cast<unsigned long long>(address.value)));
}

void CheckDuplicate(CVORN& registry, const STPID& target, const CBreakpointRequest& request,
                    int createKind) {
    if (request.invalid || (request.is_range && request.range_flag)) {
        return;
    }
    const bool watch = createKind == breakpoints::kWatch;
    if (BreakpointAt(registry, target, request, watch) != 0) {
        RaiseExisting(watch, request.address);
    }
}

// One attempt of the breakpoint layer; BreakpointError when it refuses.
std::uint32_t CreateOnce(Handler& handler, const STPID& target, const CBreakpointRequest& request,
                         std::uint32_t preferred) {
    // Zero is the failure signal. It stays zero unless the layer assigns a number, and the check
    // after the call relies on that.
    std::uint32_t number = 0;
    std::string text;
    // Checked before the layer is called, so a watch on such a target fails with the message about
    // missing hardware breakpoints. Code requests skip the query because of the short-circuit.
    if (breakpoints::IsWatchType(request.type) &&
        !breakpoints::WatchSupport(handler.registry(), target, request.type).known) {
        // Watches are hardware: a target that describes no watch hardware has none to give.
        text = (MessageFormat(Messages[msg::kBreakpointError]) %
                Messages[msg::kNoHardwareBreakpoints].str())
                   .str();
        throw BreakpointError(zel::format_text(
            kUnableToCreate, breakpoints::AddressDigits(request.address).c_str(), text.c_str()));
    }
    try {
        handler.environment().CreateBreakpoint(target, number, request, true, text, preferred);
    } catch (const BreakpointError&) {
        // This handler comes first so that a BreakpointError goes out with its own message. Other
        // runtime errors are wrapped below with the address, and callers then have a single
        // exception type to catch for both.
        throw;
    } catch (const std::runtime_error& e) {
        throw BreakpointError(zel::format_text(
            kUnableToCreate, breakpoints::AddressDigits(request.address).c_str(), e.what()));
    }
    // The layer can also refuse without throwing. It then leaves the number at zero, and whatever
    // reason it gave is in the text.
    if (number == 0) {
        throw BreakpointError(zel::format_text(
            kUnableToCreate, breakpoints::AddressDigits(request.address).c_str(), text.c_str()));
    }
    return number;
}

// Creates the breakpoint and keeps it only when the layer made it what the switch asks for;
// its identifier text.
std::string CreateAndConfirm(Handler& handler, CBreakpointRequest& request, const STPID& target,
                             int createSwitch, std::uint32_t preferred = 0) {
    CVORN& registry = handler.registry();
    std::uint32_t number = 0;
    try {
        number = CreateOnce(handler, target, request, preferred);
    } catch (const BreakpointError&) {
        // For kEnabled the first refusal is final. Otherwise the request is turned into a pending
        // one and tried a second time, and a refusal of that attempt goes to the caller. The
        // caller's request object is changed by this, since it is passed by reference.
        if (createSwitch == kEnabled) {
            throw;
        }
        breakpoints::MarkPending(request, registry.threadView.GetAddressWidthMode(target));
        number = CreateOnce(handler, target, request, preferred);
    }
    const std::string name = breakpoints::BreakpointName(registry, target, number);
    // What counts as success depends on the switch. A disabled breakpoint is accepted as soon as
    // it exists. With kMayBePending a breakpoint reported as invalid, meaning pending, is
    // accepted, and a resolved one must pass the active test below. With kEnabled the active test
    // is the sole way in.
    bool accepted = createSwitch == kDisabled;
    if (createSwitch == kMayBePending) {
        CBreakpointRequest made;
        accepted = registry.threadView.GetBreakpointDetails(target, name, made) && made.invalid;
    }
    if (!accepted) {
        bool active = false;
        accepted = registry.threadView.IsBreakpointActive(target, name, active) && active;
    }
    // The error text is fetched before the breakpoint is cleared, because it is looked up by the
    // breakpoint's name. Clearing it keeps a rejected breakpoint from staying behind on the
    // target.
    if (!accepted) {
        std::string text;
        registry.threadView.GetLastBreakpointError(target, name, text);
        registry.threadView.ClearBreakpoint(target, name);
        throw BreakpointError(text.empty() ? kNotAccepted : text);
    }
    return name;
}

// The preamble of creation and update: the current target, validated, and resolved again from
// its identifier text.
STPID CreationTarget(Handler& handler) {
    const std::string current = handler.GetCurrentTarget();
    handler.BeginCall();
    handler.ValidateTarget(handler.CurrentTarget());
    return handler.ResolveTarget(current, true);
}

// A request of the create kind at the location, unless the target has a breakpoint of its class
// there already.
CBreakpointRequest NewRequest(Handler& handler, const STPID& target, const Any& location,
                              int createKind, int createSwitch, std::int32_t createIndex) {
    CBreakpointRequest request(breakpoint_types::kCode);
    // A starting value that survives when a breakpoint is created from just a kind and a location.
    // ReadDescription replaces it with 1 for code or 2 for watches.
    request.complex_kind = 3;
    request.create_idx = createIndex;
    request.enabled = createSwitch != kDisabled;
    request.invalid = false;
    // The order matters: CheckDuplicate needs the address and the pending flag that ApplyLocation
    // sets, and ApplyCreateKind first rejects the kinds that can't be created at all.
    ApplyLocation(handler, request, location, target, createSwitch);
    ApplyCreateKind(handler, request, createKind);
    CheckDuplicate(handler.registry(), target, request, createKind);
    return request;
}

// Whether the partner breakpoint's trigger is among the trigger's partners for the complex type;
// its position there, -1 when it is not.
int PartnerPosition(CVORN& registry, const CBreakpointRequest& request, const STPID& target,
                    std::uint32_t complexType) {
    // The choices come back as "class,index" texts, matched against the partner's complex_kind and
    // create_idx. With choices "1,0", "1,1", "2,0" and a partner of kind 1 and index 1 the result
    // is 1. The request's complex_kind, create_idx and tuple_id must already be filled in, so
    // ReadDescription has to run first.
    const std::vector<std::string> choices = registry.threadView.GetBreakpointChoices(
        target, complexType, static_cast<std::uint32_t>(request.complex_kind),
        static_cast<std::uint32_t>(request.create_idx));
    CBreakpointRequest partner;
    const std::string partnerName = FormatBreakpointName(
        BreakpointIdentifier(target, static_cast<std::int32_t>(request.tuple_id)));
    // A partner that can't be read gives the same -1 as one that isn't listed, so callers report
    // both with the same message.
    if (!registry.threadView.GetBreakpointDetails(target, partnerName, partner)) {
        return -1;
    }
    for (std::size_t i = 0; i < choices.size(); ++i) {
        std::int32_t triggerClass = 0;
        std::int32_t index = 0;
        // A choice that doesn't parse is passed over but still counts towards the position,
        // because the index is that of the full list.
        if (breakpoints::ParseTriggerPair(choices[i], triggerClass, index) &&
            triggerClass == partner.complex_kind && index == partner.create_idx) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The description's complex-trigger and overlay settings, which reach other breakpoints and the
// symbol table.
void ReadLinkedSettings(CVORN& registry, CBreakpointRequest& request, const Any& description,
                        const STPID& target) {
    switch (request.complex_type) {
    case 2: {
        const int position = PartnerPosition(registry, request, target, 2);
        if (position < 0) {
            ThrowInvalidArg(kInvalidPriming, "tuple_idx");
        }
        // This is the one case that keeps the position; the others just test that the partner is
        // in the list.
        request.primed_index = position;
        break;
    }
    case 0:
        if (request.type != breakpoint_types::kCode) {
            if (PartnerPosition(registry, request, target, 0) < 0) {
                ThrowInvalidArg(kInvalidTuple, "tuple_idx");
            }
            CBreakpointRequest partner;
            const std::string partnerName = FormatBreakpointName(
                BreakpointIdentifier(target, static_cast<std::int32_t>(request.tuple_id)));
            // The partner's full details are read, two link fields are zeroed and the whole
            // request is written back, which leaves its other settings as they were.
            if (registry.threadView.GetBreakpointDetails(target, partnerName, partner)) {
                partner.complex_type = 0;
                partner.tuple_id = 0;
                registry.threadView.UpdateBreakpoint(target, partnerName, partner, true);
            }
        }
        break;
    case 1:
        if (PartnerPosition(registry, request, target, 1) < 0) {
            ThrowInvalidArg(kInvalidQualified, "tuple_idx");
        }
        break;
    default:
        break;
    }
    if (description.get_attribute("in_overlayed_area").to_bool()) {
        const auto overlay =
            static_cast<std::int32_t>(description.get_attribute("overlay").ToInteger());
        // Of the overlay numbers only -1 gets through; it lifts the restriction ApplyLocation set
        // for a source position.
        if (overlay == -1) {
            request.any_overlay = true;
        } else {
            // Overlays are chosen from the program's symbol table, which lists none yet.
            ThrowInvalidArg(breakpoints::kInvalidOverlay, "Overlay");
        }
    }
    // A complex_type of 0 with tuple_id 0 names no partner and is skipped. With complex_type 1 and
    // tuple_id 5, breakpoint 5 gets trigger_type 1. The record is read afresh here, so link fields
    // zeroed in the switch above aren't overwritten with old values.
    if (request.complex_type >= 0 && request.complex_type <= 2 &&
        (request.tuple_id != 0 || request.complex_type != 0)) {
        BreakpointRecord partner = breakpoints::ReadRecord(
            registry, FormatBreakpointName(BreakpointIdentifier(
                          target, static_cast<std::int32_t>(request.tuple_id))));
        partner.request.trigger_type = 1;
        breakpoints::WriteBack(registry, partner);
    }
}

// Removes the old breakpoint and makes the new one from the record's request with the new
// location, under the old number when it is free. When the new one cannot be made the old one
// is made again under its number from its own request (original), so a failed recreation loses
// nothing.
std::string Recreate(Handler& handler, BreakpointRecord& record, const CBreakpointRequest& original,
                     const Any& location, bool allowPending) {
    CVORN& registry = handler.registry();
    // The switch comes from the record's enabled flag, so a caller that wants to change the state
    // must set it before calling.
    const int createSwitch = SwitchOf(record.request.enabled, allowPending);
    // The location is applied and checked while the old breakpoint still exists, so an unusable
    // location or an occupied address throws with nothing removed.
    ApplyLocation(handler, record.request, location, record.owner, createSwitch);
    if (!record.request.invalid) {
        const bool watch = breakpoints::IsWatchType(record.request.type);
        const std::uint32_t other = BreakpointAt(registry, record.owner, record.request, watch);
        // The old breakpoint is still listed at this point and may be the one found. Recreating
        // number 3 at its own address finds 3 and goes on; finding 5 there raises the error.
        if (other != 0 && other != record.number) {
            RaiseExisting(watch, record.request.address);
        }
    }
    const std::string oldName = FormatBreakpointName(record.Identifier());
    // Cleared before the new one is created, because the new one asks for the same number and,
    // when it hasn't moved, the same address.
    registry.threadView.ClearBreakpoint(record.owner, oldName);
    record.request.creation_kind = 0;
    try {
        return CreateAndConfirm(handler, record.request, record.owner, createSwitch, record.number);
    } catch (const Error&) {
        std::uint32_t number = 0;
        std::string text;
        // record.request can't serve for this: it already holds the new location and may have been
        // marked pending by CreateAndConfirm.
        CBreakpointRequest restored = original;
        restored.creation_kind = 0;
        handler.environment().CreateBreakpoint(record.owner, number, restored, true, text,
                                               record.number);
        // Passes on the exception from the failed creation, so the caller learns why the new
        // breakpoint could not be made.
        throw;
    }
}

} // namespace

std::string Handler::CreateBreakpoint(std::int32_t kind, const Any& location) {
    return CreateBreakpoint(kind, location, kEnabled);
}

std::string Handler::CreateBreakpoint(std::int32_t kind, const Any& location,
                                      std::int32_t createSwitch) {
    const STPID target = CreationTarget(*this);
    // The connection needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, and this one lasts until the function returns.
    const CVORN::ScopedConnection connection(*registry_, target);
    CheckSwitch(createSwitch);
    breakpoints::CheckCreateKind(kind);
    CBreakpointRequest request = NewRequest(*this, target, location, kind, createSwitch, -1);
    return CreateAndConfirm(*this, request, target, createSwitch);
}

std::string Handler::CreateBreakpointEx(const Any& description) {
    return CreateBreakpointEx(description, false);
}

std::string Handler::CreateBreakpointEx(const Any& description, bool allowPending) {
    const STPID target = CreationTarget(*this);
    const CVORN::ScopedConnection connection(*registry_, target);
    ObjectDescription source(*this, description, target);
    const int kind = breakpoints::ReadCreateKind(source);
    const Any location = description.get_attribute("location");
    const bool enabled = description.get_attribute("enabled").to_bool();
    const auto createIndex =
        static_cast<std::int32_t>(description.get_attribute("create_idx").ToInteger());
    const int createSwitch = SwitchOf(enabled, allowPending);
    CBreakpointRequest request =
        NewRequest(*this, target, location, kind, createSwitch, createIndex);
    // Runs after NewRequest, which supplies the type and location this step builds on, and before
    // ReadLinkedSettings, which reads the complex_type, tuple_id, complex_kind and create_idx
    // stored here.
    breakpoints::ReadDescription(request, source, target);
    ReadLinkedSettings(*registry_, request, description, target);
    return CreateAndConfirm(*this, request, target, createSwitch);
}

Any Handler::CreateMultipleBreakpoints(const Any& descriptions) {
    std::vector<std::string> made;
    for (const Any& description : descriptions.ToVector()) {
        try {
            made.push_back(CreateBreakpointEx(description, true));
        } catch (const BreakpointError&) {
            // An empty name holds the place of a breakpoint that was refused, which keeps result i
            // next to description i. Three descriptions with the second refused give a name, an
            // empty text and a name.
            made.emplace_back();
        }
    }
    return Any(made);
}

std::string Handler::UpdateBreakpoint(const std::string& identifier, const Any& description) {
    return UpdateBreakpoint(identifier, description, false);
}

std::string Handler::UpdateBreakpoint(const std::string& identifier, const Any& description,
                                      bool allowPending) {
    const STPID target = CreationTarget(*this);
    const CVORN::ScopedConnection connection(*registry_, target);
    ObjectDescription source(*this, description, target);
    BreakpointRecord record = breakpoints::ReadRecord(*registry_, identifier);
    const auto type = static_cast<std::int32_t>(description.get_attribute("type").ToInteger());
    const auto mechanism =
        static_cast<std::int32_t>(description.get_attribute("mechanism").ToInteger());
    // Computed before anything is changed, so a type or mechanism outside the valid set throws
    // while the breakpoint is still untouched.
    const int kind = breakpoints::CreateKindOf(type, mechanism);
    const std::string location = description.get_attribute("location").to_string();
    // Locations are compared as text, so a different spelling of the same address also causes a
    // recreation. The mechanism counts for type 1, code breakpoints, alone. If neither differs,
    // the breakpoint stays in place and is just enabled or disabled.
    const bool recreate = location != record.request.location_expression ||
                          (type == 1 && mechanism != record.request.mechanism);
    const bool enabled = description.get_attribute("enabled").to_bool();
    std::string name = identifier;
    if (recreate) {
        const Any newLocation = description.get_attribute("location");
        // Taken before the edits below, since Recreate uses it to bring back the old breakpoint if
        // the new one fails.
        const CBreakpointRequest original = record.request;
        // Clears the pending mark of a breakpoint that had not resolved earlier. ApplyLocation
        // sets it again if the new location doesn't resolve either.
        record.request.invalid = false;
        record.request.location_mask_value = 0;
        record.request.mechanism = mechanism;
        record.request.enabled = enabled;
        record.request.location_mask = breakpoints::MaskText(0);
        record.request.create_idx =
            static_cast<std::int32_t>(description.get_attribute("create_idx").ToInteger());
        record.request.complex_kind = record.request.type == breakpoint_types::kCode ? 1 : 2;
        name = Recreate(*this, record, original, newLocation, allowPending);
    } else if (enabled) {
        registry_->threadView.EnableBreakpoint(target, FormatBreakpointName(record.Identifier()));
    } else {
        registry_->threadView.DisableBreakpoint(target, FormatBreakpointName(record.Identifier()));
    }
    // Read again by the name in force now, because a recreation may have given the breakpoint
    // another number and the record above no longer describes it. The description's remaining
    // settings are then applied on both paths.
    BreakpointRecord updated = kind == breakpoints::kWatch
                                   ? breakpoints::ReadDataRecord(*registry_, name)
                                   : breakpoints::ReadRecord(*registry_, name);
    breakpoints::ReadDescription(updated.request, source, target);
    ReadLinkedSettings(*registry_, updated.request, description, target);
    breakpoints::WriteBack(*registry_, updated);
    breakpoints::Reapply(*registry_, target);
    return name;
}

std::string Handler::RecreateBreakpoint(const std::string& identifier, const Any& location,
                                        std::int32_t mechanism) {
    return RecreateBreakpoint(identifier, location, mechanism, false);
}

std::string Handler::RecreateBreakpoint(const std::string& identifier, const Any& location,
                                        std::int32_t mechanism, bool allowPending) {
    // Checked before the record is read or the old breakpoint is touched. The range equals the
    // values MechanismOf can return.
    if (mechanism < 0 || mechanism > 2) {
        ThrowInvalidArg(breakpoints::kBadMechanism, "Mechanism");
    }
    BeginCall();
    BreakpointRecord record = breakpoints::ReadRecord(*registry_, identifier);
    // Copied before the mechanism is changed, so a restored breakpoint gets its old mechanism
    // back. The enabled state and other settings carry over from the record, and the work is done
    // on the record's owner, not on the current target.
    const CBreakpointRequest original = record.request;
    record.request.mechanism = mechanism;
    return Recreate(*this, record, original, location, allowPending);
}

std::string Handler::DuplicateBreakpointToTarget(const std::string& identifier,
                                                 const std::string& targetText) {
    BeginCall();
    ValidateTarget(CurrentTarget());
    const STPID target = ResolveTarget(targetText, true);
    const BreakpointRecord record = breakpoints::ReadRecord(*registry_, identifier);
    // Uses a single attempt without CreateAndConfirm: there is no pending retry and no test for
    // being active. The request goes over as recorded, and the 0 states no preferred number.
    const std::uint32_t number = CreateOnce(*this, target, record.request, 0);
    return breakpoints::BreakpointName(*registry_, target, number);
}

// Always throws; the message reads "This function is now deprecated, please use CreateBreakpoint
// instead".
std::string Handler::CreateBreakpointOnTarget(const std::string&, std::int32_t, const Any&) {
    throw std::runtime_error(std::string(kDeprecated) + "CreateBreakpoint" + " instead");
}

std::string Handler::CreateBreakpointOnTarget(const std::string& target, std::int32_t kind,
                                              const Any& location, std::int32_t) {
    // Drops the switch and forwards, so it ends in the same exception.
    return CreateBreakpointOnTarget(target, kind, location);
}

} // namespace Scripting
