#pragma once

// How a script's breakpoint settings become a breakpoint request: the create kinds, the rules
// shared by creation and the single-setting operations, and the reading of a description object
// (an object whose attributes carry every setting of one breakpoint). The reading reaches the
// object, the target's conversions and the target's watch support through DescriptionSource, so
// the rules do not depend on how a handler reaches its targets.

#include "debug/breakpoints/breakpoint_request.h"
#include "debug/targets/stpid.h"
#include "foundation/numbers/target_address.h"
#include "scripting/values/any.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Scripting {
namespace breakpoints {

// The create kinds: what a script asks to create, before it becomes a request's type and
// mechanism.
constexpr int kCodeAutomatic = 0;
constexpr int kWatch = 1;
constexpr int kSimulator = 2;
constexpr int kProfilerStart = 3;
constexpr int kProfilerStop = 4;
constexpr int kCodeSoftware = 5;
constexpr int kCodeHardware = 6;

extern const char* const kBadType;
extern const char* const kBadMechanism;
extern const char* const kEmptyLocation;
extern const char* const kBadChoice;
extern const char* const kInvalidOverlay;

// Raises the type error for a create kind outside 0..6.
void CheckCreateKind(int createKind);
bool IsCodeCreateKind(int createKind);
// The create kind of a description's type and mechanism.
int CreateKindOf(std::int32_t type, std::int32_t mechanism);
// The request's mechanism word of a code create kind.
std::int32_t MechanismOf(int createKind);

// Whether a location text names a source position ("main.c:12"): its last ':' stands at index
// 2 or later and does not end a "::".
bool LooksLikeSourcePosition(const std::string& text);
// "0x" and the address in upper-case digits, 8 of them for a 32-bit address, 16 otherwise.
std::string AddressExpressionText(const TargetAddress& address);
// The lower-case digits of the address, 8 or 16 of them.
std::string AddressDigits(const TargetAddress& address);
// A location mask as the request shows it: "0X" and upper-case digits, a lone 0 for 0.
std::string MaskText(std::uint64_t mask);

// 0 none, 1 one shot, 2 one shot of the second mode.
void ApplyOneShot(CBreakpointRequest& request, std::int32_t value);
// 0 no log, 1 log only when stopping, 2 log every hit.
void ApplyLogWhen(CBreakpointRequest& request, std::int32_t value);

// The condition code of an expression, trigger count, flag and fourth value.
std::int32_t ConditionCode(bool hasExpression, std::uint32_t trigger, bool flag,
                           std::int32_t fourth);

// A location mask chosen by index 0..6: the request's mask selector and its text.
struct LocationMaskChoice {
    std::uint32_t select = 0;
    std::string text;
};
LocationMaskChoice LocationMaskChoiceOf(std::int32_t index);

// What a target can watch: a mask of access sizes (bit value = size in bytes) and the access
// types; known is false when the target could not say.
struct WatchAccessSupport {
    bool known = false;
    std::uint32_t sizes = 0;
    std::vector<std::uint32_t> types;
};

// How the description reader reaches the object and the target.
class DescriptionSource {
public:
    virtual ~DescriptionSource() = default;
    // The attribute; a missing one raises the script language's lookup error.
    virtual Any Attribute(const std::string& name) const = 0;
    virtual std::uint64_t ToUInt64(const Any& value) = 0;
    // An address; InvalidArgError when it does not resolve.
    virtual TargetAddress ToAddress(const Any& value) = 0;
    // The address kind of the target (for a pending address).
    virtual std::uint32_t AddressKind() = 0;
    virtual WatchAccessSupport WatchSupport(std::int32_t kind) = 0;
};

// Sets the request's watch type, data expression, access type and size.
void ApplyWatchParameters(CBreakpointRequest& request, bool includeDataCondition,
                          const std::string& dataExpression, std::int32_t accessSize,
                          std::int32_t accessType,
                          const std::function<WatchAccessSupport(std::int32_t kind)>& support);

// A hardware trigger as the targets list their choices: "<class>,<index>". False for a text of
// another form.
bool ParseTriggerPair(const std::string& text, std::int32_t& triggerClass, std::int32_t& index);

// A symbol's display text "<name>    { <type> }" as the pair of its name and "{ <type> }", both
// trimmed; false for a text that does not end in "}" or holds no " { ".
bool SplitSymbolChoice(const std::string& text, std::string& name, std::string& type);

// Marks the request pending at address 0 of the target's address kind.
void MarkPending(CBreakpointRequest& request, std::uint32_t addressKind);

// Reads the description's type and mechanism into a create kind.
int ReadCreateKind(const DescriptionSource& source);
// Reads every setting of the description that needs neither other breakpoints nor the symbol
// table, in the description's order; the create kind. An empty partner names the creation
// target.
int ReadDescription(CBreakpointRequest& request, DescriptionSource& source,
                    const STPID& creationTarget);

} // namespace breakpoints
} // namespace Scripting
