#pragma once

// The structured results of XQtiny methods, built from records of the probe protocol client and
// of the target description as lists of script values.

#include "foundation/numbers/integer_variant.h"
#include "protocol/messages/tsl_cache_dcl_commands.h"
#include "protocol/messages/tsl_flash_trace_commands.h"
#include "scripting/values/any.h"
#include "targets/abi.h"
#include "targets/cpu_info.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Scripting {

// The ABI names, one per code, in order.
Any AbiNames(const std::vector<targets::abi::type>& abis);
// [preferred name, id, size in bytes, floating-point flag, the other names]
Any RegisterInfoEntry(targets::abi::type abi, std::uint32_t id);
// [name, value]: a flag as bool, a number as unsigned 32-bit, a text as text.
Any CpuInfoEntry(const targets::property& property);
// [five words in reply order, flag, run-state name]
Any TcStatusEntry(const tsl::tc_status_entry& entry);
// [name, address, size]
Any FlashDeviceEntry(const tsl::flash_device_record& record);
// [text, list of texts]
Any DisassemblyResult(const std::string& text, const std::vector<std::string>& pieces);
// [name, value as a script integer of the variant's width and signedness]
Any SettingEntry(const std::string& name, const integer_variant& value);
// [key as text, value unchanged]; the item must be a two-item list.
Any OptionItem(const Any& item);

// A two-item list as two texts. Any other length raises InvalidConversion "Conversion to pair :
// Invalid length (expecting 2 got <n>)" naming the value.
std::pair<std::string, std::string> PairFromAny(const Any& value);

} // namespace Scripting
