/*
 * Turns target descriptions and probe records into the positional lists that scripts receive, and
 * turns two-item script lists back into pairs. The builders pick and convert fields, then leave
 * the list itself to MakeTuple or to the fixed-shape makers of result_lists. Input from scripts
 * goes through RequirePair before its elements are touched.
 */
#include "scripting/xqtiny/result_conversions.h"

#include "foundation/text/strings.h"
#include "protocol/messages/text_form.h"
#include "scripting/values/result_builders.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/result_lists.h"
#include "targets/register_naming.h"

#include <boost/variant/get.hpp>

namespace Scripting {

namespace {

const char* const pair_length_format = "Conversion to pair : Invalid length (expecting 2 got %d)";

// The variant's alternatives, in order.
enum PropertyKind { property_flag = 0, property_number = 1, property_text = 2 };

// Must run before get_element(0) and get_element(1), so that a wrong length is reported with the
// length found and the name of the value.
void RequirePair(const Any& value) {
    const std::uint32_t length = value.size();
    if (length != 2) {
        throw InvalidConversion(zel::format_text(pair_length_format, static_cast<int>(length)),
                                value.name());
    }
}

} // namespace

Any AbiNames(const std::vector<targets::abi::type>& abis) {
    std::vector<Any> names;
    names.reserve(abis.size());
    for (const targets::abi::type abi : abis) {
        names.push_back(MakeTextValue(targets::abi::name(abi)));
    }
    return Any::MakeList(names);
}

Any RegisterInfoEntry(targets::abi::type abi, std::uint32_t id) {
    const std::vector<std::string> names = targets::register_names(abi, id);
    // The empty case is kept apart because begin() + 1 is invalid on an empty vector. Names "a",
    // "b", "c" give "a" as the preferred name and "b", "c" as the others; a register without names
    // gives an empty text and an empty list.
    const std::vector<std::string> others =
        names.empty() ? std::vector<std::string>()
                      : std::vector<std::string>(names.begin() + 1, names.end());
    return MakeTuple(names.empty() ? std::string() : names.front(), id,
                     static_cast<std::uint32_t>(targets::register_size(abi, id)),
                     targets::is_floating_point_register(abi, id), others);
}

Any CpuInfoEntry(const targets::property& property) {
    Any value;
    // which() is the position of the held alternative, so PropertyKind must follow the variant's
    // order. If the two drift apart, boost::get throws for the mismatched type.
    switch (property.second.which()) {
    case property_flag:
        value = Any::FromBool(boost::get<bool>(property.second));
        break;
    case property_number:
        // The signed number is reinterpreted as unsigned, so -1 reaches the script as 4294967295.
        value =
            Any::FromUInt32(static_cast<std::uint32_t>(boost::get<std::int32_t>(property.second)));
        break;
    case property_text:
        value = MakeTextValue(boost::get<std::string>(property.second));
        break;
    // An unexpected alternative leaves the value empty, and the entry still has two items.
    default:
        break;
    }
    return MakeTuple(property.first, value);
}

// Any nonzero is_last_halted becomes true, and the numeric status is replaced by its name.
Any TcStatusEntry(const tsl::tc_status_entry& entry) {
    return MakeTcEntryList(entry.tcbind, entry.tcstatus, entry.tchalt, entry.vpeconf0, entry.pc,
                           entry.is_last_halted != 0,
                           Nail::TargetStatusName(static_cast<std::uint32_t>(entry.status)));
}

Any FlashDeviceEntry(const tsl::flash_device_record& record) {
    return MakeNamedRangeList(record.name, record.address, record.size);
}

Any DisassemblyResult(const std::string& text, const std::vector<std::string>& pieces) {
    return MakeTuple(text, pieces);
}

Any SettingEntry(const std::string& name, const integer_variant& value) {
    return MakeTuple(name, value);
}

Any OptionItem(const Any& item) {
    RequirePair(item);
    return MakeTuple(item.get_element(0).to_string(), item.get_element(1));
}

// Both items are converted to text, whereas OptionItem converts the key and passes the value on as
// it is.
std::pair<std::string, std::string> PairFromAny(const Any& value) {
    RequirePair(value);
    return {value.get_element(0).to_string(), value.get_element(1).to_string()};
}

} // namespace Scripting
