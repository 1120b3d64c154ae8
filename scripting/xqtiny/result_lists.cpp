/*
 * Packs values into lists whose meaning lies in the position of their items, and translates flash
 * command names into codes. The makers hold no state and hand their fields to MakeTuple in a fixed
 * order. Scripts read the items by index, so reordering or inserting a field changes what they
 * get.
 */
#include "scripting/xqtiny/result_lists.h"

#include "scripting/values/result_builders.h"
namespace Scripting {

namespace {

const char* const flash_command_option = "flash_cmd";
const char* const flash_command_choices = "erase, chiperase, reset, protect, unprotect, bankswap";

struct FlashCommand {
    const char* text;
    std::int32_t code;
};
// A command added here also belongs in flash_command_choices, the text handed to the handler for
// an unknown name.
const FlashCommand flash_commands[] = {
    {"erase", 0}, {"chiperase", 1}, {"reset", 2}, {"protect", 3}, {"unprotect", 4}, {"bankswap", 5},
};

} // namespace

Any MakeTextValue(const std::string& text) {
    return Any::FromString(text);
}

Any MakeTcStatusList(std::uint32_t status, const std::vector<Any>& entries) {
    return MakeTuple(status, entries);
}

Any MakeTcEntryList(std::uint32_t word0, std::uint32_t word1, std::uint32_t word2,
                    std::uint32_t word3, std::uint32_t word4, bool flag,
                    const std::string& statusName) {
    return MakeTuple(word0, word1, word2, word3, word4, flag, statusName);
}

Any MakeNamedRangeList(const std::string& name, std::uint64_t first, std::uint64_t second) {
    return MakeTuple(name, first, second);
}

Any MakeDisassemblyList(const DisassemblyLine& line) {
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 1 and low 0x80000000 give 0x180000000.
    const std::uint64_t address =
        (static_cast<std::uint64_t>(line.addressHigh) << 32) | line.addressLow;
    return MakeTuple(address, line.length, line.pieces, line.bytes, line.further1, line.further2,
                     line.furtherWord, line.further3);
}

Any MakeBreakpointList(const BreakpointListFields& fields) {
    return MakeTuple(fields.address, fields.enabled, fields.active, fields.type, fields.isaName,
                     fields.triggerIndex, fields.savedBytes, fields.addressMask, fields.accessType,
                     fields.accessSize, fields.watchValue, fields.watchValueMask, fields.actionName,
                     fields.guestId);
}

// The comparison is case-sensitive, so "Erase" goes to the handler. Whatever the handler returns
// is passed on as the code without a further check.
std::int32_t FlashCommandCode(const std::string& text, const UnknownValueHandler& unknown) {
    for (const FlashCommand& command : flash_commands) {
        if (text == command.text) {
            return command.code;
        }
    }
    return unknown(text, flash_command_option, flash_command_choices);
}

// Calls the function once per value; if it throws, the results gathered so far are dropped.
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
