#pragma once

// The names by which scripts and log lines see the small enumerations of the probe protocol.
// Number to name: the run state, trace state and XQ mode names are those of the probe message
// printers (Nail::TargetStatusName, Nail::TraceStatusName, Nail::XQModeName); the core family
// names are those of the detection tables. Name to number: script arguments are matched exactly
// against the same tables the printers use.

#include "protocol/messages/text_form.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Scripting {

// What a name that is none of the listed ones becomes: (text, enumeration name, the accepted
// names joined by ", ") -> code. A handler that refuses throws.
using UnknownValueHandler =
    std::function<std::int32_t(const std::string&, const std::string&, const std::string&)>;

// The handler of script arguments: InvalidArgError "Unknown value for <kind> : <text>.  Should be
// one of <list>" naming the argument <kind>.
[[noreturn]] std::int32_t RejectUnknownValue(const std::string& text, const std::string& kind,
                                             const std::string& list);

// The family name of a core record's core_zel_id; empty for a code that names no family.
std::string CoreFamilyName(std::int32_t code);
// The family name, or "<unknown:0x" the code in hexadecimal ">".
std::string CoreFamilyNameOrCode(std::int32_t code);

// The code of the name that equals the text in the table (first match, case-sensitive), else
// what the handler gives for (text, kind, the table's names joined by ", ").
std::int32_t ParseEnumName(const std::string& text, const Nail::EnumName* table, std::size_t size,
                           const std::string& kind, const UnknownValueHandler& unknown);
template <std::size_t N>
std::int32_t ParseEnumName(const std::string& text, const Nail::EnumName (&table)[N],
                           const std::string& kind, const UnknownValueHandler& unknown) {
    return ParseEnumName(text, table, N, kind, unknown);
}

// Script argument names of the reset types ("probe" 0 ... "tap_sync" 9, kind "reset_type"),
// cache operation scopes ("probe", "soc", "core", kind "scope"), trace commands ("stop_trace" 0
// ... "stop_download" 5, kind "trace_cmd") and trace types ("imon_and_trace", "trace_only",
// "imon_only", kind "trace_type").
std::int32_t ParseResetType(const std::string& text, const UnknownValueHandler& unknown);
std::int32_t ParseScope(const std::string& text, const UnknownValueHandler& unknown);
std::int32_t ParseTraceCommand(const std::string& text, const UnknownValueHandler& unknown);
std::int32_t ParseTraceType(const std::string& text, const UnknownValueHandler& unknown);

} // namespace Scripting
