#include "protocol/client/probe_identifier.h"

#include "foundation/text/strings.h"
#include "protocol/errors/error.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

namespace {

using probe_serials::DecimalValue;
using probe_serials::FindSerialRange;
using probe_serials::MacForSerial;
using probe_serials::NormaliseTypeName;
using probe_serials::NumberAfterPrefix;
using probe_serials::PadSerial;
using probe_serials::SerialInRange;

constexpr std::int32_t type_count = 16;

const char* const type_names[type_count] = {
    "Vrell",         "RA-dod",    "ZA-zez",     "ZA-redad",   "XQ-sim", "XQ-ext",
    "Simulator",     "gdbserver", "Linux",      "demo",       "Galnor", "RemoteSimulator",
    "RemoteImperas", "Quillbox",  "DarododOro", "BusBlaster",
};
const char* const unknown_type_name = "XQ-Unknown";
const char* const invalid_text = "Invalid";
const char* const simulated_type_name = "XQ-sim";

// Further words accepted for a type, in their normalised form. "xqnet" is the older product
// name of the ZA-zez; it does not arise from normalising "ZA-zez" (which gives "zazez"), so it
// is listed here to keep texts such as "XQNET 42" naming that probe.
const struct {
    const char* word;
    VrellSerialNum::VrellType type;
} type_aliases[] = {
    {"qb", VrellSerialNum::Quillbox},
    {"xqeth", VrellSerialNum::ZaZez},
    {"xqnet", VrellSerialNum::ZaZez},
};

// What the text form splits at: the type word ends at the first blank or digit.
const char* const type_word_end = " 0123456789";

const char* const invalid_index_format = "Invalid index for type %s: %s";
const char* const no_mac_format = "Device type does not have a Mac Address : %s";
constexpr std::uint32_t mac_error_number = (18u << 16) | Nail::ERRCAT_NAIL;

// The serials of 57000 to 57999 take their MAC addresses from a block of their own.
constexpr std::int64_t own_block_first = 57000;
constexpr std::int64_t own_block_last = 57999;

char lower_char(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool is_digits(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// Compares two texts of decimal digits by value, whatever their length.
int compare_digit_values(const std::string& a, const std::string& b) {
    const auto a_start = std::min(a.find_first_not_of('0'), a.size());
    const auto b_start = std::min(b.find_first_not_of('0'), b.size());
    const auto a_length = a.size() - a_start;
    const auto b_length = b.size() - b_start;
    if (a_length != b_length) {
        return a_length < b_length ? -1 : 1;
    }
    return a.compare(a_start, a_length, b, b_start, b_length);
}

std::uint32_t big_endian_word(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

bool keeps_host_name(std::int32_t type) {
    return type == VrellSerialNum::ZaZez || type == VrellSerialNum::Quillbox;
}

const ProbeSerialRange& row_or_default(std::int32_t type, std::int64_t n) {
    const ProbeSerialRange* row = FindSerialRange(type, n);
    return row ? *row : DefaultProbeSerialRange;
}

} // namespace

// The product codes and MAC blocks of the maker's probes. Rows that share a prefix, model code
// or MAC block belong to one product line.
constexpr VrellSerialNum::MacBytes mac_a = {0x02, 0x5a, 0x4b, 0x01, 0x00, 0x00};
constexpr VrellSerialNum::MacBytes mac_b = {0x02, 0x5a, 0x4b, 0x02, 0x00, 0x00};
constexpr VrellSerialNum::MacBytes mac_c = {0x02, 0x5a, 0x4b, 0x03, 0x00, 0x00};
constexpr VrellSerialNum::MacBytes mac_d = {0x02, 0x5a, 0x4b, 0x04, 0x00, 0x00};
constexpr VrellSerialNum::MacBytes mac_e = {0x02, 0x5a, 0x4b, 0x05, 0x00, 0x00};
constexpr VrellSerialNum::MacBytes mac_ones = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr VrellSerialNum::MacBytes mac_zeros = {0, 0, 0, 0, 0, 0};

const std::array<ProbeSerialRange, 14> ProbeSerialRanges = {{
    {VrellSerialNum::Vrell, mac_a, "VRPT", "", "vrell-vrpt", 0, 2},
    {VrellSerialNum::Vrell, mac_a, "VRLB", "", "vrell-vrlb", 2, 200},
    {VrellSerialNum::Vrell, mac_a, "VRLC", "", "vrell-vrlc", 200, 4096},
    {VrellSerialNum::Vrell, mac_a, "xq", "", "", 0, 4096},
    {VrellSerialNum::ZaZez, mac_b, "ZAZ-", "ETH1-", "zelxq-eth", 0, 8192},
    {VrellSerialNum::ZaZez, mac_ones, "ZAZ-", "ETH1-", "zelxq-eth", 8192, 100000},
    {VrellSerialNum::ZaRedad, mac_c, "ZAR-", "RED1-", "zelza-redad", 0, 8192},
    {VrellSerialNum::ZaRedad, mac_ones, "ZAR-", "RED1-", "zelza-redad", 8192, 100000},
    {VrellSerialNum::Quillbox, mac_d, "QBX-", "ETH1-", "zel-qb", 0, 8192},
    {VrellSerialNum::Quillbox, mac_zeros, "", "", "zel-qb", 8192, 57000},
    {VrellSerialNum::Quillbox, mac_e, "QBE-", "ETH2-", "zel-qb", 57000, 58000},
    {VrellSerialNum::Quillbox, mac_zeros, "", "", "zel-qb", 58000, 59000},
    {VrellSerialNum::Quillbox, mac_zeros, "", "", "zel-qb", 59000, 100000},
    {VrellSerialNum::RaDod, mac_ones, "RAD-", "DOD1-", "zelra-dod", 0, 100000},
}};

const ProbeSerialRange DefaultProbeSerialRange = {
    VrellSerialNum::Invalid, mac_zeros, "Unknown", "", "", 0, 0};

namespace probe_serials {

std::string PadSerial(std::int64_t n) {
    // The magnitude of the most negative 64-bit number does not fit a signed number.
    const std::uint64_t magnitude =
        n < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    std::string digits = std::to_string(magnitude);
    if (digits.size() < 5) {
        digits.insert(0, 5 - digits.size(), '0');
    }
    return n < 0 ? "-" + digits : digits;
}

std::int32_t DecimalValue(const std::string& text) {
    if (!is_digits(text)) {
        return -1;
    }
    std::int64_t value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<std::int32_t>::max()) {
            return -1;
        }
    }
    return static_cast<std::int32_t>(value);
}

std::string NormaliseTypeName(const std::string& word) {
    std::string result;
    result.reserve(word.size());
    for (char c : word) {
        if (c != '-') {
            result += lower_char(c);
        }
    }
    return result;
}

const ProbeSerialRange* FindSerialRange(std::int32_t type, std::int64_t n) {
    for (const auto& row : ProbeSerialRanges) {
        if (row.type == type && row.first <= n && n < row.end) {
            return &row;
        }
    }
    return nullptr;
}

bool SerialInRange(std::int32_t type, std::int64_t n) {
    return !VrellSerialNum::SerialIsFreeForm(type) && FindSerialRange(type, n) != nullptr;
}

std::int32_t NumberAfterPrefix(const std::string& prefix, std::size_t skip,
                               const std::string& text) {
    const std::size_t k = prefix.size() + skip;
    if (k == 0 || text.size() <= k) {
        return -1;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower_char(text[i]) != lower_char(prefix[i])) {
            return -1;
        }
    }
    return DecimalValue(text.substr(k));
}

VrellSerialNum::MacBytes MacForSerial(const ProbeSerialRange& row, std::int64_t n) {
    const std::int64_t s = own_block_first <= n && n <= own_block_last ? n % 1000 : n;
    const auto bits = static_cast<std::uint64_t>(s);
    VrellSerialNum::MacBytes mac = row.base_mac;
    // Each byte wraps on its own: no carry into its neighbour.
    mac[4] = static_cast<std::uint8_t>(mac[4] + ((bits >> 8) & 0xff));
    mac[5] = static_cast<std::uint8_t>(mac[5] + (bits & 0xff));
    return mac;
}

} // namespace probe_serials

VrellSerialNum::VrellSerialNum() : type(Invalid) {}

VrellSerialNum::VrellSerialNum(const std::string& text) : type(Invalid) {
    std::string type_word;
    const auto p = text.find_first_of(type_word_end);
    if (p == std::string::npos) {
        serial = text;
    } else {
        type_word = text.substr(0, p);
        serial = text.substr(p);
        zel::trim_left_whitespace(serial);
        zel::trim_right_whitespace(serial);
    }
    type = type_word.empty() ? Vrell : TypeFromName(type_word);

    const std::int32_t n = DecimalValue(serial);
    if (n != -1) {
        // A numbered XQ-sim is the simulated form of a Vrell probe.
        if (type == XqSim) {
            type = Vrell;
        }
        serial = PadSerial(n);
    }
    if (!SerialIsFreeForm(type) && !SerialInRange(type, n) && !keeps_host_name(type)) {
        type = Invalid;
        serial.clear();
    }
}

VrellSerialNum::VrellSerialNum(VrellType type, const std::string& serial,
                               const std::string& address)
    : type(type), serial(serial), address(address) {}

VrellSerialNum::VrellSerialNum(VrellType type, const std::string& serial)
    : type(type), serial(serial) {}

VrellSerialNum::VrellSerialNum(std::int32_t number, VrellType type, const std::string& address)
    : type(Invalid) {
    if (SerialInRange(type, number)) {
        this->type = type;
        serial = PadSerial(number);
        this->address = address;
    }
}

VrellSerialNum VrellSerialNum::FromNumber(VrellType type, std::int32_t number) {
    return VrellSerialNum(number, type, std::string());
}

VrellSerialNum VrellSerialNum::FromLabel(const std::string& text) {
    for (const auto& row : ProbeSerialRanges) {
        const std::int32_t n =
            NumberAfterPrefix(row.label_prefix, std::strlen(row.model_code), text);
        if (row.first <= n && n < row.end) {
            return VrellSerialNum(n, row.type, std::string());
        }
    }
    return VrellSerialNum(text);
}

VrellSerialNum VrellSerialNum::FromHostName(const std::string& text) {
    const auto dot = text.find('.');
    const std::string label = text.substr(0, dot);
    const bool has_domain = dot != std::string::npos && dot + 1 < text.size();
    for (const auto& row : ProbeSerialRanges) {
        const std::int32_t n = NumberAfterPrefix(row.host_name_stem, 0, label);
        if (row.first <= n && n < row.end) {
            // These probes are reached by their full host name, so it stays the serial.
            if (has_domain && keeps_host_name(row.type)) {
                return VrellSerialNum(row.type, text, std::string());
            }
            return VrellSerialNum(n, row.type, std::string());
        }
    }
    return VrellSerialNum(text);
}

VrellSerialNum VrellSerialNum::FromAnyText(const std::string& text) {
    VrellSerialNum result(text);
    if (result.type == Invalid) {
        result = FromHostName(text);
    }
    if (result.type == Invalid) {
        result = FromLabel(text);
    }
    return result;
}

VrellSerialNum VrellSerialNum::FromMacAddress(const MacBytes& mac) {
    for (const auto& row : ProbeSerialRanges) {
        const MacBytes lo = MacForSerial(row, row.first);
        const MacBytes hi = MacForSerial(row, row.end);
        if (lo <= mac && mac < hi) {
            const std::int64_t n = std::int64_t(big_endian_word(mac.data() + 2)) -
                                   std::int64_t(big_endian_word(lo.data() + 2)) + row.first;
            if (n < 0 || n > std::numeric_limits<std::int32_t>::max()) {
                return VrellSerialNum();
            }
            return VrellSerialNum(static_cast<std::int32_t>(n), row.type, std::string());
        }
    }
    return VrellSerialNum();
}

VrellSerialNum VrellSerialNum::FromReportedSerial(const std::string& text) {
    const VrellSerialNum label = FromLabel(text);
    if (label.type == Invalid) {
        return VrellSerialNum();
    }
    return VrellSerialNum(label.SerialNumber(), static_cast<VrellType>(label.type), text);
}

std::string VrellSerialNum::TypeName(std::int32_t type) {
    if (type < 0 || type >= type_count) {
        return unknown_type_name;
    }
    return type_names[type];
}

VrellSerialNum::VrellType VrellSerialNum::TypeFromName(const std::string& word) {
    const std::string w = NormaliseTypeName(word);
    for (std::int32_t t = 0; t < type_count; ++t) {
        if (w == NormaliseTypeName(type_names[t])) {
            return static_cast<VrellType>(t);
        }
    }
    for (const auto& alias : type_aliases) {
        if (w == alias.word) {
            return alias.type;
        }
    }
    return Invalid;
}

bool VrellSerialNum::IsTypeName(const std::string& word) {
    return TypeFromName(word) != Invalid;
}

VrellSerialNum::VrellType VrellSerialNum::TypeOfText(const std::string& text) {
    const auto type = static_cast<VrellType>(FromAnyText(text).type);
    return type == Invalid ? TypeFromName(text) : type;
}

bool VrellSerialNum::SerialIsFreeForm(std::int32_t type) {
    return (type >= XqSim && type <= RemoteImperas) || type == DarododOro || type == BusBlaster;
}

std::string VrellSerialNum::TransportName(std::int32_t kind) {
    return kind == 1 ? "tcp" : "udp";
}

std::string VrellSerialNum::ToString() const {
    if (type == Invalid) {
        return invalid_text;
    }
    return TypeName(type) + " " + serial;
}

std::string VrellSerialNum::ToDisplayString(bool simulated) const {
    if (type == Vrell && simulated) {
        return std::string(simulated_type_name) + " " + serial;
    }
    return ToString();
}

std::int32_t VrellSerialNum::SerialNumber() const {
    return DecimalValue(serial);
}

std::string VrellSerialNum::LabelText() const {
    if (!address.empty()) {
        return address;
    }
    const std::int32_t n = SerialNumber();
    if (n == -1) {
        return invalid_text;
    }
    const ProbeSerialRange& row = row_or_default(type, n);
    return std::string(row.label_prefix) + row.model_code + PadSerial(n);
}

std::string VrellSerialNum::HostName() const {
    const std::int32_t n = SerialNumber();
    if (n == -1) {
        return ToString();
    }
    return row_or_default(type, n).host_name_stem + PadSerial(n);
}

VrellSerialNum::MacBytes VrellSerialNum::MacAddress() const {
    if (type == Invalid) {
        return mac_zeros;
    }
    const std::int32_t n = SerialNumber();
    if (const ProbeSerialRange* row = FindSerialRange(type, n)) {
        return MacForSerial(*row, n);
    }
    // The identifier's text may come from a peer: it is shown escaped.
    const std::string shown = zel::escape(ToString());
    for (const auto& row : ProbeSerialRanges) {
        if (row.type == type) {
            Nail::Error::Raise(
                mac_error_number,
                zel::format_text(invalid_index_format, TypeName(type).c_str(), shown.c_str()));
        }
    }
    Nail::Error::Raise(mac_error_number, zel::format_text(no_mac_format, shown.c_str()));
}

bool operator<(const VrellSerialNum& a, const VrellSerialNum& b) {
    if (a.type != b.type) {
        return a.type < b.type;
    }
    const std::string& x = a.serial;
    const std::string& y = b.serial;
    std::size_t common = 0;
    while (common < x.size() && common < y.size() && x[common] == y[common]) {
        ++common;
    }
    const std::string x_tail = x.substr(common);
    const std::string y_tail = y.substr(common);
    if (is_digits(x_tail) && is_digits(y_tail)) {
        return compare_digit_values(x_tail, y_tail) < 0;
    }
    return x_tail < y_tail;
}

std::ostream& operator<<(std::ostream& out, const VrellSerialNum& identifier) {
    return out << identifier.ToString();
}

std::ostream& operator<<(std::ostream& out, VrellSerialNum::VrellType type) {
    return out << VrellSerialNum::TypeName(type);
}
