/*
 * Turns layout text into a connection profile, and a profile back into text. select_profile either
 * hands a given layout to parse_profile or picks a built-in by product name through find_profile.
 * The built-ins are themselves kept as layout text, so the same parser reads them and they share
 * one syntax with user settings. parse_profile and find_profile therefore call each other: a
 * "name" item looks up the table, and the table is filled by parsing. Malformed input leaves as an
 * exception, so a caller gets no half-read profile.
 */
#include "jtag/ftdi/connection_profile.h"

#include "foundation/numbers/bitstream.h"
#include "foundation/text/string_utils.h"
#include "foundation/text/strings.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ftdi {

namespace {

const char* const signal_names[signal_count] = {"ntrst", "nsrst", "dint"};
const char* const bad_signal_name = "Bad signal name ";
const char* const bad_key = "Bad connection profile key ";
const char* const unknown_profile = "No connection profile found with name ";
const char* const trailing_characters = "Invalid characters following input";
const char* const out_of_range = "Integer out of range";

const char* const name_key = "name";
const char* const init_key = "init";
const char* const item_separator = ",";
const char* const text_separator = ", ";
const char* const auto_layout = "auto";
const char* const wifire_product_prefix = "Digilent WiFIRE";
const char* const wifire_profile = "wifired";
const char* const busblaster_profile = "mips_busblaster_v3c";

// An entry here must not contain a "name=" item: parse_profile would call find_profile, which
// would enter built_in_profiles again while its static table is still being initialised. In the
// first entry the direction 0x0ffb leaves bits 2 and 12 to 15 as inputs and makes the others
// outputs.
const std::pair<const char*, const char*> built_in_texts[] = {
    {busblaster_profile,
     "init=0x0f08 0x0ffb, ntrst=0x0100 !0x0c00, nsrst=0x0200 !0x0c00, dint=!0x0040"},
    {wifire_profile, "init=0x0108 0x018b, nSRST=0x0100"},
};

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower has undefined behaviour for negative
    // values, which a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Reads the value text from left to right.
class value_reader {
public:
    // Holds pointers into the caller's string, so that string must outlive the reader and stay
    // unchanged.
    explicit value_reader(const std::string& text)
        : position_(text.data()), end_(text.data() + text.size()) {}

    std::uint16_t number() {
        const std::uint32_t value = zel::parse_uint32(position_, end_, std::string());
        // Checked before narrowing, as the cast would silently turn 0x10000 into 0.
        if (value > 0xFFFF) {
            throw std::overflow_error(out_of_range);
        }
        return static_cast<std::uint16_t>(value);
    }
    bool take(char c) {
        if (position_ != end_ && *position_ == c) {
            ++position_;
            return true;
        }
        return false;
    }
    void skip_blanks() {
        while (position_ != end_ && (*position_ == ' ' || *position_ == '\t')) {
            ++position_;
        }
    }
    bool at_end() const { return position_ == end_; }
    // Callers finish with this so that leftover text, such as a third number, is an error and not
    // ignored.
    void expect_end() const {
        if (!at_end()) {
            throw std::runtime_error(trailing_characters);
        }
    }

private:
    const char* position_;
    const char* end_;
};

// Reads a mask and an optional enable mask, each with its own "!". For "0x0100 !0x0c00" the result
// is mask 0x0100, not inverted, and enable mask 0x0c00, inverted; "!0x0040" gives an inverted mask
// and leaves the enable fields zero.
signal_spec parse_signal_spec(const std::string& value) {
    value_reader reader(value);
    signal_spec spec;
    spec.inverted = reader.take('!');
    spec.mask = reader.number();
    reader.skip_blanks();
    if (!reader.at_end()) {
        spec.enable_inverted = reader.take('!');
        spec.enable_mask = reader.number();
    }
    reader.expect_end();
    return spec;
}

// Signal keys match in any letter case, so "nSRST" gives 1. The error quotes the key as it was
// written.
int signal_index(const std::string& key) {
    const std::string name = lower(key);
    for (int i = 0; i < signal_count; ++i) {
        if (name == signal_names[i]) {
            return i;
        }
    }
    throw std::runtime_error(bad_key + key);
}

const std::vector<std::pair<std::string, connection_profile>>& built_in_profiles() {
    // Parsed on first use and then kept; C++ makes the initialisation of a local static
    // thread-safe. If a text failed to parse, the exception would reach the first caller and the
    // next call would try again.
    static const std::vector<std::pair<std::string, connection_profile>> profiles = [] {
        std::vector<std::pair<std::string, connection_profile>> table;
        for (const auto& entry : built_in_texts) {
            table.emplace_back(entry.first, parse_profile(entry.second));
        }
        return table;
    }();
    return profiles;
}

} // namespace

std::string signal_name(int index) {
    if (index < 0 || index >= signal_count) {
        throw std::runtime_error(bad_signal_name + std::to_string(index));
    }
    return signal_names[index];
}

signal_spec& connection_profile::spec(int index) {
    // Called for its range check alone: it throws before the index reaches the array, and the name
    // is discarded.
    signal_name(index);
    return signals[static_cast<std::size_t>(index)];
}

const signal_spec& connection_profile::spec(int index) const {
    signal_name(index);
    return signals[static_cast<std::size_t>(index)];
}

connection_profile parse_profile(const std::string& text) {
    connection_profile profile;
    for (std::string item : zel::tokenize(text, item_separator)) {
        zel::trim_left_whitespace(item);
        zel::trim_right_whitespace(item);
        const std::size_t equals = item.find('=');
        // Without an equals sign, find returns npos and substr takes the whole item as the key,
        // with an empty value.
        const std::string key = item.substr(0, equals);
        const std::string value =
            equals == std::string::npos ? std::string() : item.substr(equals + 1);
        if (key == name_key) {
            // Replaces the whole profile, including what earlier items set, so "name" belongs
            // first when other items are to adjust a built-in.
            profile = find_profile(value);
        } else if (key == init_key) {
            value_reader reader(value);
            const std::uint16_t init_value = reader.number();
            reader.skip_blanks();
            const std::uint16_t init_direction = reader.number();
            reader.expect_end();
            profile.init_value = init_value;
            profile.init_direction = init_direction;
        } else {
            const int index = signal_index(key);
            // The spec is replaced as a unit: a later item without an enable mask clears the one
            // set earlier.
            profile.signals[static_cast<std::size_t>(index)] = parse_signal_spec(value);
        }
    }
    return profile;
}

connection_profile find_profile(const std::string& name) {
    const std::string wanted = lower(name);
    for (const auto& entry : built_in_profiles()) {
        if (entry.first == wanted) {
            return entry.second;
        }
    }
    throw std::runtime_error(unknown_profile + wanted);
}

connection_profile select_profile(const std::string& layout, const std::string& device_name) {
    // This comparison is case-sensitive, unlike the lookup of profile names.
    if (!layout.empty() && layout != auto_layout) {
        return parse_profile(layout);
    }
    if (zel::istarts_with(device_name, wifire_product_prefix)) {
        return find_profile(wifire_profile);
    }
    return find_profile(busblaster_profile);
}

std::string signal_spec_text(const signal_spec& spec) {
    std::string text = zel::format_text("%s0x%04x", spec.inverted ? "!" : "", spec.mask);
    // A zero enable mask is left out, matching the optional second number in parse_signal_spec.
    if (spec.enable_mask != 0) {
        text += zel::format_text(" %s0x%04x", spec.enable_inverted ? "!" : "", spec.enable_mask);
    }
    return text;
}

std::string profile_text(const connection_profile& profile) {
    std::string text =
        zel::format_text("init=0x%04x 0x%04x", profile.init_value, profile.init_direction);
    for (int i = 0; i < signal_count; ++i) {
        const signal_spec& spec = profile.signals[static_cast<std::size_t>(i)];
        // Unconnected signals are skipped; when read back they keep the zero defaults of a new
        // profile.
        if (spec.connected()) {
            text += text_separator;
            text += signal_names[i];
            text += '=';
            text += signal_spec_text(spec);
        }
    }
    return text;
}

std::ostream& operator<<(std::ostream& os, const connection_profile& profile) {
    return os << profile_text(profile);
}

std::ostream& operator<<(std::ostream& os, const signal_spec& spec) {
    return os << signal_spec_text(spec);
}

} // namespace ftdi
