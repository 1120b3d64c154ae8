#include "probe_server/option.h"

#include "foundation/text/strings.h"
#include "probe_server/remote_patterns.h"

#include <boost/lexical_cast.hpp>

#include <iostream>
#include <limits>

namespace config {

namespace {

const char* const configuration_error_text = " configuration error : ";
const char* const with_value_text = "\n With value '";
const char* const underscore_text = " contains an underscore, use hyphens for consistency";
const char* const removed_prefix = "The option ";
const char* const removed_suffix = " has been removed.\n";

const char* const infinite_text = "infinite";
const char* const never_text = "never";
const char* const always_text = "always";
const char* const allow_all_text = "all";
const char* const search_path_separator = ":";

// The trial matcher of the allow converter is built for this user and this one host name: only
// whether the patterns compile matters.
const char* const trial_user = "notimportant";
const char* const trial_host = "somehost";

const char* const bad_boolean_reason =
    "expected yes, no, true, false, on, off, enable, enabled, disable, disabled or a decimal "
    "integer";
const char* const bad_unsigned_reason = "expected an unsigned 32-bit decimal number";
const char* const bad_port_reason = "expected a port number from 0 to 65535";
const char* const time_too_large_reason = "the time does not fit in 64 bits of microseconds";
const char* const size_too_large_reason = "the size does not fit in 32 bits of bytes";

const char* const true_words[] = {"yes", "enable", "enabled", "true", "on", ""};
const char* const false_words[] = {"no", "disable", "disabled", "false", "off"};

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// A decimal number: an optional sign, then one or more digits and nothing else. False when the
// form is wrong or the magnitude is above limit.
struct decimal {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

bool parse_decimal(const std::string& text, std::uint64_t limit, decimal& out) {
    std::string::size_type at = 0;
    out = decimal();
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        out.negative = text[at] == '-';
        ++at;
    }
    if (at == text.size()) {
        return false;
    }
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c < '0' || c > '9') {
            return false;
        }
        out.magnitude = out.magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        if (out.magnitude > limit) {
            return false;
        }
    }
    return true;
}

// The leading decimal digits of a time or size text, and the unit after them; the
// units parser has already accepted the text when these are asked for.
struct number_with_unit {
    std::uint64_t scalar = 0;
    std::string unit;
};

number_with_unit split_number(const std::string& text) {
    std::string::size_type end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    number_with_unit parts;
    parts.scalar = boost::lexical_cast<std::uint64_t>(text.substr(0, end));
    parts.unit = text.substr(end);
    return parts;
}

// The units parser wraps a product that does not fit; such a text is refused instead.
void check_product(const units::unit_table& units, const std::string& text, std::uint64_t limit,
                   const char* reason) {
    const number_with_unit parts = split_number(text);
    const auto found = units.find(parts.unit);
    if (found != units.end() && found->second != 0 && parts.scalar > limit / found->second) {
        throw error(reason);
    }
}

} // namespace

bad_value::bad_value(const std::string& reason) : error(reason) {}

bad_value::bad_value(const std::string& name, const std::string& reason, const std::string& value)
    : error(name + configuration_error_text + reason + with_value_text + value + "'") {}

bool default_converter<bool>::convert(const std::string& text) {
    const std::string lowered = ascii_lower(text);
    for (const char* word : true_words) {
        if (lowered == word) {
            return true;
        }
    }
    for (const char* word : false_words) {
        if (lowered == word) {
            return false;
        }
    }
    decimal number;
    const std::uint64_t int32_limit = std::uint64_t{1} << 31;
    if (!parse_decimal(text, int32_limit, number) ||
        (!number.negative && number.magnitude == int32_limit)) {
        throw error(bad_boolean_reason);
    }
    return number.magnitude != 0;
}

unsigned int default_converter<unsigned int>::convert(const std::string& text) {
    decimal number;
    if (!parse_decimal(text, std::numeric_limits<unsigned int>::max(), number)) {
        throw error(bad_unsigned_reason);
    }
    const auto magnitude = static_cast<unsigned int>(number.magnitude);
    return number.negative ? 0u - magnitude : magnitude;
}

zel::sockets::port_number
default_converter<zel::sockets::port_number>::convert(const std::string& text) {
    decimal number;
    // A negative port is no port at all, whatever it would wrap to.
    if (!parse_decimal(text, std::numeric_limits<unsigned short>::max(), number) ||
        (number.negative && number.magnitude != 0)) {
        throw error(bad_port_reason);
    }
    return zel::sockets::port_number(static_cast<unsigned short>(number.magnitude));
}

zel::time default_converter<zel::time>::convert(const std::string& text) {
    if (text == infinite_text) {
        return zel::time::infinite();
    }
    try {
        const zel::time value = zel::parse_time(text);
        check_product(units::time_units(), text, std::numeric_limits<std::uint64_t>::max(),
                      time_too_large_reason);
        return value;
    } catch (const units::conversion_error& e) {
        throw bad_value(e.what());
    } catch (const boost::bad_lexical_cast&) {
        throw error(time_too_large_reason);
    }
}

write_size default_converter<write_size>::convert(const std::string& text) {
    const std::string lowered = ascii_lower(text);
    if (lowered == never_text) {
        return write_size(never_write_size);
    }
    if (lowered == always_text) {
        return write_size(always_write_size);
    }
    try {
        const std::uint32_t value = zel::parse_size(text);
        check_product(units::size_units(), text, std::numeric_limits<std::uint32_t>::max(),
                      size_too_large_reason);
        return write_size(value);
    } catch (const units::conversion_error& e) {
        throw bad_value(e.what());
    } catch (const boost::bad_lexical_cast&) {
        throw error(size_too_large_reason);
    }
}

std::string allow_converter::convert(const std::string& text) {
    return text.empty() ? std::string(allow_all_text) : text;
}

void allow_converter::check(const std::string& text) {
    const remote_pattern_matcher trial(convert(text), trial_user, {trial_host});
    static_cast<void>(trial);
}

string_list search_path_converter::convert(const std::string& text) {
    return zel::tokenize(text, search_path_separator);
}

any_option::any_option(std::string name, std::string alias)
    : name_(std::move(name)), alias_(std::move(alias)) {}

any_option::~any_option() = default;

void any_option::checked(void (*check)(const std::string&), const std::string& text) const {
    try {
        check(text);
    } catch (const error& e) {
        throw bad_value(name_, e.what(), text);
    }
}

callback_option::callback_option(option_registry& registry, const std::string& name,
                                 callback on_set)
    : any_option(name, std::string()), on_set_(std::move(on_set)) {
    registry.add(*this);
}

void callback_option::set(const std::string& text) {
    on_set_(text);
}

void callback_option::check(const std::string&) const {}

std::string callback_option::text() const {
    return std::string();
}

removed_option::removed_option(option_registry& registry, const std::string& name,
                               const std::string& message)
    : callback_option(registry, name, [name, message](const std::string&) {
          std::cerr << removed_prefix << name << removed_suffix << message << "\n";
      }) {}

void option_registry::add(any_option& option) {
    if (option.name().find('_') != std::string::npos) {
        throw std::runtime_error(option.name() + underscore_text);
    }
    names_.emplace(option.name(), &option);
    if (!option.alias().empty()) {
        aliases_.emplace(option.alias(), &option);
    }
}

void option_registry::apply(const zel::persistence::isection& section) const {
    const zel::persistence::string_list keys = section.value_names();
    for (const auto* map : {&aliases_, &names_}) {
        for (const auto& key : keys) {
            const auto found = map->find(key);
            if (found == map->end()) {
                continue;
            }
            for (const auto& value : section.get_all(key)) {
                found->second->set(value);
            }
        }
    }
}

any_option* option_registry::find(const std::string& name) const {
    const auto found = names_.find(name);
    return found == names_.end() ? nullptr : found->second;
}

std::string format_size(std::uint32_t bytes) {
    return zel::size_text(bytes);
}

} // namespace config
