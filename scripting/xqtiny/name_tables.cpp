#include "scripting/xqtiny/name_tables.h"

#include "foundation/text/strings.h"
#include "scripting/values/script_error.h"
#include "targets/core_family_names.h"

namespace Scripting {
namespace {

const char* const unknown_value_format = "Unknown value for %s : %s.  Should be one of %s";

} // namespace

std::int32_t RejectUnknownValue(const std::string& text, const std::string& kind,
                                const std::string& list) {
    ThrowInvalidArg(
        zel::format_text(unknown_value_format, kind.c_str(), text.c_str(), list.c_str()), kind);
}

std::string CoreFamilyName(std::int32_t code) {
    const char* name = targets::core_family_name(static_cast<std::uint32_t>(code));
    return name != nullptr ? name : std::string();
}

std::string CoreFamilyNameOrCode(std::int32_t code) {
    std::string name = CoreFamilyName(code);
    if (!name.empty()) {
        return name;
    }
    return zel::format_text("<unknown:0x%x>", static_cast<unsigned>(code));
}

std::int32_t ParseEnumName(const std::string& text, const Nail::EnumName* table, std::size_t size,
                           const std::string& kind, const UnknownValueHandler& unknown) {
    std::string list;
    for (std::size_t i = 0; i < size; ++i) {
        if (text == table[i].name) {
            return static_cast<std::int32_t>(table[i].value);
        }
        list += (i == 0 ? "" : ", ") + std::string(table[i].name);
    }
    return unknown(text, kind, list);
}

std::int32_t ParseResetType(const std::string& text, const UnknownValueHandler& unknown) {
    return ParseEnumName(text, Nail::kResetTypeNames, "reset_type", unknown);
}

std::int32_t ParseScope(const std::string& text, const UnknownValueHandler& unknown) {
    return ParseEnumName(text, Nail::kScopeNames, "scope", unknown);
}

std::int32_t ParseTraceCommand(const std::string& text, const UnknownValueHandler& unknown) {
    return ParseEnumName(text, Nail::kTraceCommandNames, "trace_cmd", unknown);
}

std::int32_t ParseTraceType(const std::string& text, const UnknownValueHandler& unknown) {
    return ParseEnumName(text, Nail::kTraceTypeNames, "trace_type", unknown);
}

} // namespace Scripting
