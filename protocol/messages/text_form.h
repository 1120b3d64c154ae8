// The pieces every command printer is made of: fields as name=value joined by ", ", numbers in
// fixed-width lower-case hexadecimal, quoted byte strings, data blocks with a hex dump,
// enumerations, flag words, byte-order words and Tamsel target lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "protocol/messages/message_view.h"
#include "protocol/messages/print_options.h"
#include "protocol/messages/target_selector.h"

namespace Nail {

std::string hex1(uint64_t value);
std::string hex2(uint64_t value);
std::string hex4(uint64_t value);
std::string hex8(uint64_t value);
std::string hex16(uint64_t value);

// "1" when the bit of the word is set, else "0".
const char* BitText(uint64_t word, unsigned bit);

// How many of `count` bytes a printer's byte limit lets it show (none for a negative limit).
std::size_t ShownCount(std::size_t count, int limit);

// Collects "name=value" items and joins them with ", ".
class FieldText {
public:
    FieldText& add(const std::string& name, const std::string& value);
    // An item that is already whole (a data block, a flag word without a name).
    FieldText& raw(const std::string& item);
    std::string str() const;

private:
    std::vector<std::string> items_;
};

// A fixed-size text field of a message: its bytes up to the first zero byte or max_size,
// escaped, since the text comes from the peer and must not break the log line.
std::string TextField(const MessageView& message, std::size_t offset, std::size_t max_size);

// "[" n "]" and the first min(limit, n) bytes escaped, between double quotes.
std::string QuotedData(const uint8_t* data, std::size_t count, int limit);

// "data=[" n "]", a line feed and the dump of the first min(limit, n) bytes.
std::string DataBlock(const uint8_t* data, std::size_t count, int limit, unsigned indent = 13,
                      unsigned group_size = 1, int byte_order = 1);

// Strips trailing blanks, tabs, carriage returns, line feeds and vertical tabs.
std::string StripTrailing(std::string text);

// "<unknown value for " name " : " value ">".
std::string UnknownValue(const char* enumeration, const std::string& value_text);

// Looks a value up in a table of names; unknown values print with the given hex form.
struct EnumName {
    uint64_t value;
    const char* name;
};
std::string EnumText(const char* enumeration, uint64_t value, const EnumName* table,
                     std::size_t table_size, std::string (*hex_form)(uint64_t));
template <std::size_t N>
std::string EnumText(const char* enumeration, uint64_t value, const EnumName (&table)[N],
                     std::string (*hex_form)(uint64_t)) {
    return EnumText(enumeration, value, table, N, hex_form);
}

// Named single-bit flags: "name:0|1" separated by blanks, then " unused_bits:" and the word
// with the named bits cleared, in the given hex form.
struct FlagName {
    unsigned bit;
    const char* name;
};
std::string FlagWordText(uint64_t word, const FlagName* flags, std::size_t count,
                         std::string (*hex_form)(uint64_t) = hex8);
template <std::size_t N>
std::string FlagWordText(uint64_t word, const FlagName (&flags)[N],
                         std::string (*hex_form)(uint64_t) = hex8) {
    return FlagWordText(word, flags, N, hex_form);
}

// "big" for 1, "little" for anything else.
std::string ByteOrderText(uint32_t order);

// The 12-byte Tamsel target records of a payload: soc, core and a thread word (bits 0-14 the
// thread, bit 15 a thread context follows, bits 16-31 that context), in the variable-parameter
// byte order of the options. A remainder shorter than a record is ignored.
std::vector<TargetSelector> TargetRecords(const PrintOptions& options, const MessageView& bytes);
std::string JoinTargetTexts(const std::vector<TargetSelector>& targets,
                            const std::string& separator);
std::string TargetListText(const PrintOptions& options, const MessageView& bytes);

// The name tables that the printers and the script argument parsers share.
extern const EnumName kResetTypeNames[10];
extern const EnumName kScopeNames[3];
extern const EnumName kTraceCommandNames[6];
extern const EnumName kTraceTypeNames[3];

// Names of the probe's status values.
std::string TargetStatusName(uint32_t status);
std::string XQModeName(uint32_t mode);
std::string TraceStatusName(int32_t status);

} // namespace Nail
