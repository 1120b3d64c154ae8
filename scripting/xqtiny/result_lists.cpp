#include "scripting/xqtiny/result_lists.h"

namespace Scripting {

namespace {

const char* const flash_command_option = "flash_cmd";
const char* const flash_command_choices = "erase, chiperase, reset, protect, unprotect, bankswap";

struct FlashCommand {
    const char* text;
    std::int32_t code;
};
const FlashCommand flash_commands[] = {
    {"erase", 0}, {"chiperase", 1}, {"reset", 2}, {"protect", 3}, {"unprotect", 4}, {"bankswap", 5},
};

// A copy of a value the caller holds, without its name.
Any Unnamed(Any value) {
    value.set_name(std::string());
    return value;
}

Any U32(std::uint32_t value) {
    return Any::FromUInt32(value);
}

Any U64(std::uint64_t value) {
    return Any::FromUInt64(value);
}

} // namespace

Any MakeTextValue(const std::string& text) {
    return Any(text);
}

Any MakeTcStatusList(std::uint32_t status, const std::vector<Any>& entries) {
    return Any(std::vector<Any>{U32(status), Any(entries)});
}

Any MakeTcEntryList(std::uint32_t word0, std::uint32_t word1, std::uint32_t word2,
                    std::uint32_t word3, std::uint32_t word4, bool flag,
                    const std::string& statusName) {
    return Any(std::vector<Any>{U32(word0), U32(word1), U32(word2), U32(word3), U32(word4),
                                Any::FromBool(flag), MakeTextValue(statusName)});
}

Any MakeNamedRangeList(const std::string& name, std::uint64_t first, std::uint64_t second) {
    return Any(std::vector<Any>{MakeTextValue(name), U64(first), U64(second)});
}

Any MakeDisassemblyList(const DisassemblyLine& line) {
    const std::uint64_t address =
        (static_cast<std::uint64_t>(line.addressHigh) << 32) | line.addressLow;
    return Any(std::vector<Any>{U64(address), U32(line.length), Any(line.pieces),
                                Unnamed(line.bytes), Unnamed(line.further1), Unnamed(line.further2),
                                U32(line.furtherWord), Unnamed(line.further3)});
}

Any MakeBreakpointList(const BreakpointListFields& fields) {
    return Any(std::vector<Any>{
        U64(fields.address), Any::FromBool(fields.enabled), Any::FromBool(fields.active),
        Any::FromInt32(fields.type), MakeTextValue(fields.isaName),
        Any::FromInt32(fields.triggerIndex), Unnamed(fields.savedBytes), U64(fields.addressMask),
        MakeTextValue(fields.accessType), U32(fields.accessSize), U64(fields.watchValue),
        U64(fields.watchValueMask), MakeTextValue(fields.actionName), U32(fields.guestId)});
}

std::int32_t FlashCommandCode(const std::string& text, const UnknownValueHandler& unknown) {
    for (const FlashCommand& command : flash_commands) {
        if (text == command.text) {
            return command.code;
        }
    }
    return unknown(text, flash_command_option, flash_command_choices);
}

std::vector<Any> MapValuesToAny(const std::vector<integer_variant>& values,
                                const std::function<Any(const integer_variant&)>& function) {
    std::vector<Any> results;
    results.reserve(values.size());
    for (const integer_variant& value : values) {
        results.push_back(function(value));
    }
    return results;
}

} // namespace Scripting
