// The handler's data-request operations: arguments converted for the target and handed to the
// handler's table of requests.

#include "foundation/text/strings.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/channels/channel_state.h"
#include "scripting/operations/channels/dtm_request.h"
#include "scripting/values/any.h"

#include <cstdlib>

namespace Scripting {

namespace {

const char* const address_argument = "Address";
const char* const expecting_string_message = "Failed DTMAddDataRequest : Expecting a String";
const char* const empty_string_message = "Failed DTMAddDataRequest : Unexpected Empty String";
const char* const line_end_message = "Failed DTMAddDataRequest : Unexpected Line End";

constexpr std::uint8_t register_kind = 1;
constexpr std::uint16_t register_by_name_form = 1;
// The number a thread answers for a register name it does not know.
constexpr std::uint32_t no_register_number = 0xFFFF;

} // namespace

Any Handler::DTMRequestSetup(const std::string& target, const Any& id, const Any& first,
                             const Any& second, int flag, const Any& byteValue,
                             const Any& options) {
    BeginCall();
    const STPID thread = ResolveTarget(target, true);
    const CVORN::ScopedConnection connection(*registry_, thread);
    const std::uint32_t requestId = ToUInt32(id, thread);
    const std::uint32_t period = ToUInt32(first, thread);
    const std::uint32_t repeat = ToUInt32(second, thread);
    const std::uint8_t header = ToUInt8(byteValue, thread);
    const std::uint8_t optionBits = ToUInt8(options, thread);
    channelsState().requests.Setup(thread, requestId, period, repeat,
                                   static_cast<std::uint8_t>(flag & 0xFF), header,
                                   (optionBits & 1u) != 0, (optionBits & 2u) != 0);
    return Any(true);
}

Any Handler::DTMAddDataRequest(const std::string& target, const Any& id, const Any& option,
                               const Any& kind, const Any& addressForm, const Any& address,
                               const Any& count) {
    BeginCall();
    const STPID thread = ResolveTarget(target, true);
    const CVORN::ScopedConnection connection(*registry_, thread);
    const std::uint8_t itemKind = ToUInt8(kind, thread);
    const std::uint16_t form = ToUInt16(addressForm, thread);
    std::string text;
    std::uint32_t value = 0;
    if (itemKind == register_kind && form == register_by_name_form) {
        if (address.kind() != kind_string) {
            throw InvalidArgError(expecting_string_message, address_argument);
        }
        text = address.to_string();
        if (text.empty()) {
            throw InvalidArgError(empty_string_message, address_argument);
        }
        // The text goes into the request's command list as it is: past a line end it would
        // be commands of its own.
        if (HoldsLineEnd(text)) {
            throw InvalidArgError(line_end_message, address_argument);
        }
        // The item keeps the register's number on the thread named after "@" (the target
        // itself without one); the command list collects the register by its name.
        const auto parts = SplitAtSign(text);
        const STPID asked =
            parts.second.empty()
                ? thread.CoreId()
                : STPID::ForThread(thread.corePart,
                                   static_cast<std::uint16_t>(std::atoi(parts.second.c_str())));
        const std::uint32_t number =
            registry_->threadView.DTMAddDataRequest(asked, parts.first).number;
        value = number == no_register_number ? 0 : number;
    } else {
        value = ToUInt32(address, thread);
        text = zel::format_text("0x%08x", value);
    }
    const std::uint32_t requestId = ToUInt32(id, thread);
    const std::uint8_t sized = ToUInt8(option, thread);
    const std::uint32_t size = ToUInt32(count, thread);
    channelsState().requests.AddDataRequest(thread, requestId, sized, itemKind, form, text, value,
                                            size);
    return Any(true);
}

Any Handler::DTMDeleteRequest(const std::string& target, const Any& id) {
    BeginCall();
    const STPID thread = ResolveTarget(target, true);
    const std::uint32_t requestId = ToUInt32(id, thread);
    channelsState().requests.Delete(thread, requestId);
    return Any(true);
}

Any Handler::DTMDeleteAllRequests(const std::string& target) {
    BeginCall();
    channelsState().requests.DeleteAll(ResolveTarget(target, true));
    return Any(true);
}

Any Handler::DTMStartAllRequests(const std::string& target) {
    BeginCall();
    channelsState().requests.StartAll(ResolveTarget(target, true));
    return Any(true);
}

Any Handler::DTMStopAllRequests(const std::string& target) {
    BeginCall();
    channelsState().requests.StopAll(ResolveTarget(target, true));
    return Any(true);
}

} // namespace Scripting
