#pragma once

// The fixed-shape records that XQtiny methods hand back to scripts as lists, the code table of
// the flash device commands and three small collection helpers. Neither a list nor its elements
// carry a name.

#include "foundation/numbers/integer_variant.h"
#include "scripting/values/any.h"
#include "scripting/xqtiny/name_tables.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Scripting {

// The text as a script value.
Any MakeTextValue(const std::string& text);

// [status word, entries]
Any MakeTcStatusList(std::uint32_t status, const std::vector<Any>& entries);
// [five words, flag, status name]
Any MakeTcEntryList(std::uint32_t word0, std::uint32_t word1, std::uint32_t word2,
                    std::uint32_t word3, std::uint32_t word4, bool flag,
                    const std::string& statusName);
// [name, start, size]
Any MakeNamedRangeList(const std::string& name, std::uint64_t first, std::uint64_t second);

// One disassembled instruction: its address (given as two halves), its length, its text pieces,
// its bytes (most significant first) and the further values the disassembler gives.
struct DisassemblyLine {
    std::uint32_t addressLow = 0;
    std::uint32_t addressHigh = 0;
    std::uint32_t length = 0;
    std::vector<Any> pieces;
    Any bytes;
    Any further1;
    Any further2;
    std::uint32_t furtherWord = 0;
    Any further3;
};
// [address u64, length u32, pieces, bytes, value, value, u32, value]
Any MakeDisassemblyList(const DisassemblyLine& line);

// One breakpoint as GetBreakpoint reports it.
struct BreakpointListFields {
    std::uint64_t address = 0;
    bool enabled = false;
    bool active = false;
    std::int32_t type = 0;
    std::string isaName;
    std::int32_t triggerIndex = -1;
    Any savedBytes;
    std::uint64_t addressMask = 0;
    std::string accessType;
    std::uint32_t accessSize = 0;
    std::uint64_t watchValue = 0;
    std::uint64_t watchValueMask = 0;
    std::string actionName;
    std::uint32_t guestId = 0;
};
// [u64, bool, bool, i32, text, i32, value, u64, text, u32, u64, u64, text, u32]
Any MakeBreakpointList(const BreakpointListFields& fields);

// The code of a flash device command text ("erase" 0 ... "bankswap" 5, compared exactly), else
// what the handler gives for the option "flash_cmd".
std::int32_t FlashCommandCode(const std::string& text, const UnknownValueHandler& unknown);

// function(context, name) for each name, in order.
template <class Function, class Context>
std::vector<std::uint32_t> MapNamesToIndices(const std::vector<std::string>& names,
                                             Function function, Context& context) {
    std::vector<std::uint32_t> indices;
    indices.reserve(names.size());
    for (const std::string& name : names) {
        indices.push_back(function(context, name));
    }
    return indices;
}

// function(value) for each value, in order.
std::vector<Any> MapValuesToAny(const std::vector<integer_variant>& values,
                                const std::function<Any(const integer_variant&)>& function);

// The first record in [first, last) whose handle equals the key, or last.
template <class Iterator>
Iterator FindBreakpointByHandle(Iterator first, Iterator last, std::uint64_t handle) {
    for (; first != last; ++first) {
        if (first->handle == handle) {
            return first;
        }
    }
    return last;
}

} // namespace Scripting
