// The rules that turn a script's breakpoint settings into a breakpoint request.

#include "scripting/operations/breakpoints/breakpoint_description.h"

#include "debug/breakpoints/breakpoint.h"
#include "foundation/text/strings.h"
#include "scripting/values/script_error.h"

#include <algorithm>
#include <cstdio>

namespace Scripting {
namespace breakpoints {

const char* const kBadType = "Breakpoint type is not in the valid set of values.";
const char* const kBadMechanism = "Mechanism is not in the valid set of values.";
const char* const kEmptyLocation = "Cannot create a breakpoint with an empty location expression";
const char* const kBadChoice = "Invalid value %d must be one of (0, 1, 2)";
const char* const kInvalidOverlay = "Invalid overlay index";

namespace {

const char* const kSizeRequired =
    "When a watch data expression is defined, a specific access size is required.";
const char* const kBadAccessType = "You must specify a valid access type.";
const char* const kBadAccessSize = "You must specify a valid access size.";
const char* const kIncompatibleAccess = "The specified access type and size are incompatible";
const char* const kBadLocationMask = "The location mask specified is invalid.";

std::int32_t Int(const Any& value) {
    return static_cast<std::int32_t>(value.ToInteger(32));
}

// The argument name is passed along so the script can tell which setting was wrong. A value of 7
// gives "Invalid value 7 must be one of (0, 1, 2)".
void CheckChoice(std::int32_t value, const char* argument) {
    if (value < 0 || value > 2) {
        ThrowInvalidArg(zel::format_text(kBadChoice, value), argument);
    }
}

// Zero is valid here and stands for no specific size. ApplyWatchParameters refuses it separately
// when a data condition is used.
bool ValidAccessSize(std::int32_t size) {
    return size == 0 || size == 1 || size == 2 || size == 4 || size == 8;
}

} // namespace

// Depends on the numeric order of the kinds: kCodeAutomatic must stay the lowest and kCodeHardware
// the highest, or valid kinds would be rejected.
void CheckCreateKind(int createKind) {
    if (createKind < kCodeAutomatic || createKind > kCodeHardware) {
        ThrowInvalidArg(kBadType, "Type");
    }
}

bool IsCodeCreateKind(int createKind) {
    return createKind == kCodeAutomatic || createKind == kCodeSoftware ||
           createKind == kCodeHardware;
}

// The mechanism matters for type 1 alone; types 2, 3, 4 and 6 are watches whatever it says, and 5
// is refused like other unknown types. The inner default relies on ThrowInvalidArg not returning,
// since control would otherwise run on into the watch cases.
int CreateKindOf(std::int32_t type, std::int32_t mechanism) {
    switch (type) {
    case 1:
        switch (mechanism) {
        case 0:
            return kCodeAutomatic;
        case 1:
            return kCodeSoftware;
        case 2:
            return kCodeHardware;
        default:
            ThrowInvalidArg(kBadMechanism, "Mechanism");
        }
    case 2:
    case 3:
    case 4:
    case 6:
        return kWatch;
    default:
        ThrowInvalidArg(kBadType, "Type");
    }
}

std::int32_t MechanismOf(int createKind) {
    return createKind == kCodeSoftware ? 1 : createKind == kCodeHardware ? 2 : 0;
}

// Looks at the last colon. "main.c:12" passes with its colon at index 6. "C:\x" fails because
// index 1 is too early, which keeps a drive letter from counting, and "ns::f" fails because the
// last colon follows another one.
bool LooksLikeSourcePosition(const std::string& text) {
    const std::size_t colon = text.rfind(':');
    return colon != std::string::npos && colon >= 2 && text[colon - 1] != ':';
}

std::string AddressExpressionText(const TargetAddress& address) {
    return address.kind == TargetAddress::kind_64
               ? zel::format_text("0x%016llX", static_cast<unsigned long long>(address.value))
               : zel::format_text("0x%08llX", static_cast<unsigned long long>(address.value));
}

// Lower-case digits without a prefix, for messages that already contain 0x. The 32-bit address
// 0x1000 becomes "00001000".
std::string AddressDigits(const TargetAddress& address) {
    return address.kind == TargetAddress::kind_64
               ? zel::format_text("%016llx", static_cast<unsigned long long>(address.value))
               : zel::format_text("%08llx", static_cast<unsigned long long>(address.value));
}

// By printf rules the # flag adds 0X to nonzero values only: a mask of 0 gives "0" and 0xfff gives
// "0XFFF".
std::string MaskText(std::uint64_t mask) {
    return zel::format_text("%#llX", static_cast<unsigned long long>(mask));
}

// 1 sets single_shot with single_shot_second false, and 2 sets both. 0 clears single_shot and
// leaves the second flag as it was, so that flag has meaning only while the first is set.
void ApplyOneShot(CBreakpointRequest& request, std::int32_t value) {
    CheckChoice(value, "OneShot");
    request.single_shot = value != 0;
    if (value != 0) {
        request.single_shot_second = value == 2;
    }
}

// The second flag works the other way round from ApplyOneShot: 1 sets log and log_second, and 2
// sets log with log_second false.
void ApplyLogWhen(CBreakpointRequest& request, std::int32_t value) {
    CheckChoice(value, "LogWhen");
    request.log = value != 0;
    if (value != 0) {
        request.log_second = value == 1;
    }
}

std::int32_t ConditionCode(bool hasExpression, std::uint32_t trigger, bool flag,
                           std::int32_t fourth) {
    return CBreakpoint::ConditionCode(hasExpression, trigger != 0, flag, fourth != 0);
}

// Indexes 0 and 1 differ in their select value but share the text for 0. From index 2 on, the text
// shows the select value itself, so index 3 gives 0xfff in both.
LocationMaskChoice LocationMaskChoiceOf(std::int32_t index) {
    static const std::uint32_t selects[] = {1, 0, 0x3ff, 0xfff, 0xffff, 0xfffff, 0xffffffffu};
    if (index < 0 || index > 6) {
        ThrowInvalidArg(kBadLocationMask, "MaskSelect");
    }
    LocationMaskChoice choice;
    choice.select = selects[index];
    choice.text = FormatHex64(index < 2 ? 0 : selects[index]);
    return choice;
}

void ApplyWatchParameters(CBreakpointRequest& request, bool includeDataCondition,
                          const std::string& dataExpression, std::int32_t accessSize,
                          std::int32_t accessType,
                          const std::function<WatchAccessSupport(std::int32_t kind)>& supportOf) {
    if (includeDataCondition) {
        // A data condition needs a definite width, so the size 0 that is accepted for a plain
        // access watch is refused here.
        if (accessSize != 1 && accessSize != 2 && accessSize != 4 && accessSize != 8) {
            throw BreakpointError(kSizeRequired);
        }
        request.type = breakpoint_types::kWatchData;
        request.data_expression = dataExpression;
        request.data_expression_kind = 0;
    } else {
        request.type = breakpoint_types::kWatchAccess;
    }
    if (accessType < 1 || accessType > 3) {
        throw BreakpointError(kBadAccessType);
    }
    request.access_type = static_cast<std::uint32_t>(accessType);
    // Asked after the type is settled, because the support depends on whether this is an access or
    // a data watch.
    const WatchAccessSupport support = supportOf(request.type);
    const bool typeSupported =
        std::find(support.types.begin(), support.types.end(),
                  static_cast<std::uint32_t>(accessType)) != support.types.end();
    const bool sizeValid = ValidAccessSize(accessSize);
    // The supported sizes form a bit mask whose bits are the sizes themselves. With sizes 7 (1, 2
    // and 4), a request for 4 gives 7 & 4 = 4 and is kept, while 8 gives 0 and is refused. Size 0
    // matches no bit and is handled by the next branch. A target with unknown support fails both
    // tests and ends in the exception.
    if (support.known && sizeValid && (support.sizes & static_cast<std::uint32_t>(accessSize)) &&
        typeSupported) {
        request.access_size = static_cast<std::uint32_t>(accessSize);
    } else if (support.known && (support.sizes == 0 || accessSize == 0)) {
        request.access_size = 0;
    } else {
        throw BreakpointError(typeSupported ? kBadAccessSize : kIncompatibleAccess);
    }
}

bool ParseTriggerPair(const std::string& text, std::int32_t& triggerClass, std::int32_t& index) {
    int first = 0;
    int second = 0;
    int used = 0;
    // The %n isn't counted in sscanf's result, so 2 means both numbers were read, and the length
    // check rejects anything after them. "1,2" uses 3 of 3 characters and passes; "1,2x" uses 3 of
    // 4 and fails. The outputs are untouched on failure.
    if (std::sscanf(text.c_str(), "%d,%d%n", &first, &second, &used) != 2 ||
        static_cast<std::size_t>(used) != text.size()) {
        return false;
    }
    triggerClass = first;
    index = second;
    return true;
}

bool SplitSymbolChoice(const std::string& text, std::string& name, std::string& type) {
    // Splits at the first " { ". For "count { int }" the name is "count" and the type is "{ int
    // }", braces included, since the type starts one character after the split. The outputs are
    // written only when the text has this form.
    const std::size_t split = text.find(" { ");
    if (text.empty() || text.back() != '}' || split == std::string::npos) {
        return false;
    }
    const char* const blanks = " \r\n\t\v";
    // Each part trimmed in place: a name is looked up for every choice of every call.
    const auto trimmed = [&](std::size_t from, std::size_t to, std::string& part) {
        const std::size_t first = text.find_first_not_of(blanks, from);
        // A part with nothing but blanks becomes empty. Returning here also covers a part of
        // length zero, where to - 1 below would wrap around.
        if (first == std::string::npos || first >= to) {
            part.clear();
            return;
        }
        part.assign(text, first, text.find_last_not_of(blanks, to - 1) - first + 1);
    };
    trimmed(0, split, name);
    trimmed(split + 1, text.size(), type);
    return true;
}

// Leaves location_expression alone, so the request still says where it belongs. The zero address
// is a placeholder, and code that compares addresses must look at the invalid flag first.
void MarkPending(CBreakpointRequest& request, std::uint32_t addressKind) {
    request.address = TargetAddress(0, addressKind, 0, 0);
    request.invalid = true;
}

int ReadCreateKind(const DescriptionSource& source) {
    const std::int32_t type = Int(source.Attribute("type"));
    const std::int32_t mechanism = Int(source.Attribute("mechanism"));
    return CreateKindOf(type, mechanism);
}

int ReadDescription(CBreakpointRequest& request, DescriptionSource& source,
                    const STPID& creationTarget) {
    // The kind is worked out again from the description, so a bad type or mechanism throws before
    // the request is changed. Location and enabled state aren't read here; the callers deal with
    // them.
    const int createKind = ReadCreateKind(source);
    request.asid = Int(source.Attribute("asid"));
    request.tc = Int(source.Attribute("tc"));
    request.guest = Int(source.Attribute("guest"));
    request.vpe = Int(source.Attribute("vpe"));

    if (createKind == kWatch) {
        const std::int32_t accessType = Int(source.Attribute("access_type"));
        const std::int32_t accessSize = Int(source.Attribute("access_size"));
        Int(source.Attribute("expression_type"));
        const std::string dataExpression = source.Attribute("data_expression").to_string();
        const bool include = source.Attribute("include_data_condition").to_bool();
        ApplyWatchParameters(request, include, dataExpression, accessSize, accessType,
                             [&](std::int32_t kind) { return source.WatchSupport(kind); });
        request.data_mask = FormatHex64(source.ToUInt64(source.Attribute("data_mask")));
    }

    // Has to come before the range end, which tests is_range, and before MaskText, which formats
    // location_mask_value. Types 2 and 3 are both ranges and differ in range_flag; another value
    // leaves the request's range settings as they were.
    switch (Int(source.Attribute("range_type"))) {
    case 0:
        request.is_range = false;
        request.location_mask_value = 0;
        break;
    case 1:
        request.is_range = false;
        request.location_mask_value = source.ToUInt64(source.Attribute("location_mask"));
        break;
    case 2:
        request.is_range = true;
        request.range_flag = false;
        break;
    case 3:
        request.is_range = true;
        request.range_flag = true;
        break;
    default:
        break;
    }

    const Any rangeEnd = source.Attribute("range_end_address");
    if (rangeEnd.kind() == kind_string) {
        request.range_end_address = rangeEnd.to_string();
        // The text is kept even when the request isn't a range, but it has to be non-empty and is
        // converted only for one.
        if (request.is_range) {
            if (request.range_end_address.empty()) {
                throw BreakpointError(kEmptyLocation);
            }
            // An unresolved end makes the request pending whatever the switch says. With kEnabled
            // this isn't yet a success, because CreateAndConfirm still demands an active
            // breakpoint.
            try {
                request.range_end = source.ToAddress(rangeEnd);
            } catch (const InvalidArgError&) {
                request.range_end = TargetAddress(0, source.AddressKind());
                request.invalid = true;
            }
        }
    } else {
        request.range_end = source.ToAddress(rangeEnd);
        if (request.is_range) {
            request.range_end_address = AddressExpressionText(request.range_end);
        }
    }

    request.reserved_word = 1;
    request.location_mask = MaskText(request.location_mask_value);

    request.condition_expression = source.Attribute("condition_expression").to_string();
    request.condition_expression_kind = 0;
    request.trigger = Int(source.Attribute("trigger"));
    request.count = Int(source.Attribute("count"));
    request.breakpoint_condition = Int(source.Attribute("breakpoint_condition"));

    request.halt_execution = source.Attribute("halt_execution").to_bool();
    request.trigger_action = Int(source.Attribute("trigger_action"));
    request.trigger_type = Int(source.Attribute("trigger_type"));
    request.message_box = source.Attribute("message_box").to_bool();
    request.run_script = source.Attribute("run_script").to_bool();
    request.script_file = source.Attribute("script_file").to_string();
    request.script_arguments = source.Attribute("script_arguments").to_string();
    request.prompt_for_script_arguments = source.Attribute("prompt_for_script_arguments").to_bool();
    request.log_expression = source.Attribute("log_expression").to_string();

    ApplyLogWhen(request, Int(source.Attribute("log")));
    ApplyOneShot(request, Int(source.Attribute("single_shot")));

    const std::string tupleId = source.Attribute("tuple_id").to_string();
    request.complex_type = Int(source.Attribute("complex_type"));
    // An empty text means no partner: number 0, with the creation target as owner. Otherwise the
    // identifier supplies both the number and the target the partner belongs to.
    if (tupleId.empty()) {
        request.tuple_id = 0;
        request.qualifier_owner = creationTarget;
    } else {
        const BreakpointIdentifier partner = ParseBreakID(tupleId);
        request.qualifier_owner = partner.id;
        request.tuple_id = static_cast<std::uint32_t>(partner.number);
    }

    request.trigger_type = Int(source.Attribute("trigger_type"));
    request.create_idx = Int(source.Attribute("create_idx"));
    // Follows the watch handling above, so it sees the final type: 1 for code, 2 for either sort
    // of watch. PartnerPosition passes this value on when it asks for the possible partners.
    request.complex_kind = request.type == breakpoint_types::kCode ? 1 : 2;
    return createKind;
}

} // namespace breakpoints
} // namespace Scripting
