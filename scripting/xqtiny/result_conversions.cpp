#include "scripting/xqtiny/result_conversions.h"

#include "foundation/text/strings.h"
#include "protocol/messages/text_form.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/result_lists.h"
#include "targets/register_naming.h"

#include <boost/variant/get.hpp>

namespace Scripting {

namespace {

const char* const pair_length_format = "Conversion to pair : Invalid length (expecting 2 got %d)";

// The variant's alternatives, in order.
enum PropertyKind { property_flag = 0, property_number = 1, property_text = 2 };

Any List(const std::vector<Any>& elements) {
    return Any(elements);
}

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
    return List(names);
}

Any RegisterInfoEntry(targets::abi::type abi, std::uint32_t id) {
    const std::vector<std::string> names = targets::register_names(abi, id);
    std::vector<Any> others;
    for (std::size_t i = 1; i < names.size(); ++i) {
        others.push_back(MakeTextValue(names[i]));
    }
    return List({names.empty() ? MakeTextValue(std::string()) : MakeTextValue(names.front()),
                 Any::FromInt32(static_cast<std::int32_t>(id)),
                 Any::FromInt32(static_cast<std::int32_t>(targets::register_size(abi, id))),
                 Any::FromBool(targets::is_floating_point_register(abi, id)), List(others)});
}

Any CpuInfoEntry(const targets::property& property) {
    Any value;
    switch (property.second.which()) {
    case property_flag:
        value = Any::FromBool(boost::get<bool>(property.second));
        break;
    case property_number:
        value =
            Any::FromUInt32(static_cast<std::uint32_t>(boost::get<std::int32_t>(property.second)));
        break;
    case property_text:
        value = MakeTextValue(boost::get<std::string>(property.second));
        break;
    default:
        break;
    }
    return List({MakeTextValue(property.first), value});
}

Any TcStatusEntry(const tsl::tc_status_entry& entry) {
    return MakeTcEntryList(entry.tcbind, entry.tcstatus, entry.tchalt, entry.vpeconf0, entry.pc,
                           entry.is_last_halted != 0,
                           Nail::TargetStatusName(static_cast<std::uint32_t>(entry.status)));
}

Any FlashDeviceEntry(const tsl::flash_device_record& record) {
    return MakeNamedRangeList(record.name, record.address, record.size);
}

Any DisassemblyResult(const std::string& text, const std::vector<std::string>& pieces) {
    std::vector<Any> texts;
    texts.reserve(pieces.size());
    for (const std::string& piece : pieces) {
        texts.push_back(MakeTextValue(piece));
    }
    return List({MakeTextValue(text), List(texts)});
}

Any SettingEntry(const std::string& name, const integer_variant& value) {
    return List({MakeTextValue(name), AnyFromIntegerVariant(value)});
}

Any OptionItem(const Any& item) {
    RequirePair(item);
    Any value = item.get_element(1);
    value.set_name(std::string());
    return List({MakeTextValue(item.get_element(0).to_string()), value});
}

std::pair<std::string, std::string> PairFromAny(const Any& value) {
    RequirePair(value);
    return {value.get_element(0).to_string(), value.get_element(1).to_string()};
}

} // namespace Scripting
