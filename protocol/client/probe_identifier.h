#pragma once

// The name of one probe or target connection: a probe type and a serial text. Its text form
// ("ZA-zez 00042") is how scripts, connection requests, discovery results, log lines and locks
// name probes, so the grammar, the normalisation and the order below are part of the system's
// interface. An identifier can also be derived from a probe's label, its network host name and
// its MAC address, and it can produce each of them again. Pure value code: nothing is shared.

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

struct VrellSerialNum {
    enum VrellType : std::int32_t {
        Vrell = 0,
        RaDod = 1,
        ZaZez = 2,
        ZaRedad = 3,
        XqSim = 4,
        XqExt = 5,
        Simulator = 6,
        GdbServer = 7,
        Linux = 8,
        Demo = 9,
        Galnor = 10,
        RemoteSimulator = 11,
        RemoteImperas = 12,
        Quillbox = 13,
        DarododOro = 14,
        BusBlaster = 15,
        // Marks an identifier that names nothing; values above it are unknown types.
        Invalid = 16,
    };

    using MacBytes = std::array<std::uint8_t, 6>;

    // The invalid identifier.
    VrellSerialNum();
    // Parses the text form; a text that matches no form gives the invalid identifier.
    explicit VrellSerialNum(const std::string& text);
    // Taken as given, without checks.
    VrellSerialNum(VrellType type, const std::string& serial, const std::string& address);
    VrellSerialNum(VrellType type, const std::string& serial);
    // The type with the padded number when the number lies in one of the type's serial ranges;
    // the invalid identifier otherwise.
    VrellSerialNum(std::int32_t number, VrellType type, const std::string& address);

    static VrellSerialNum FromNumber(VrellType type, std::int32_t number);
    // From the label printed on a probe ("ZAZ-ETH1-00042"); else as the text form.
    static VrellSerialNum FromLabel(const std::string& text);
    // From a probe's network host name ("zelxq-eth00042"); else as the text form.
    static VrellSerialNum FromHostName(const std::string& text);
    // The text form, else the host name, else the label.
    static VrellSerialNum FromAnyText(const std::string& text);
    static VrellSerialNum FromMacAddress(const MacBytes& mac);
    // From the serial text a probe reports about itself, which is kept as the address.
    static VrellSerialNum FromReportedSerial(const std::string& text);

    static std::string TypeName(std::int32_t type);
    // Type names match without regard to case or '-'; Invalid when nothing matches.
    static VrellType TypeFromName(const std::string& word);
    static bool IsTypeName(const std::string& word);
    // The type of FromAnyText, or of a bare type word.
    static VrellType TypeOfText(const std::string& text);
    // Types whose serial is free text (host names, simulator names) rather than a number.
    static bool SerialIsFreeForm(std::int32_t type);
    // "tcp" for kind 1, "udp" for any other kind.
    static std::string TransportName(std::int32_t kind);

    // "Invalid" for the invalid identifier, else the type name, a blank and the serial.
    std::string ToString() const;
    std::string Print() const { return ToString(); }
    // As ToString, but a Vrell identifier of a simulated probe reads as an XQ-sim one.
    std::string ToDisplayString(bool simulated) const;
    // The value of a serial made only of decimal digits, else -1.
    std::int32_t SerialNumber() const;
    bool HasFreeSerial() const { return SerialIsFreeForm(type); }
    std::string LabelText() const;
    std::string HostName() const;
    // Six zero bytes for the invalid identifier. Raises the protocol error NAIL code 18 when the
    // type has no MAC addresses, or the serial lies outside the type's ranges.
    MacBytes MacAddress() const;

    // Same type and serial; the address takes no part.
    friend bool operator==(const VrellSerialNum& a, const VrellSerialNum& b) {
        return a.type == b.type && a.serial == b.serial;
    }
    friend bool operator!=(const VrellSerialNum& a, const VrellSerialNum& b) { return !(a == b); }
    // By type, then by serial, where numbers that follow a common leading part compare by value
    // ("host9" before "host10").
    friend bool operator<(const VrellSerialNum& a, const VrellSerialNum& b);

    std::int32_t type;
    std::string serial;
    // Kept beside the serial; takes no part in comparison or printing.
    std::string address;
};

std::ostream& operator<<(std::ostream& out, const VrellSerialNum& identifier);
std::ostream& operator<<(std::ostream& out, VrellSerialNum::VrellType type);

// One block of the maker's probe serial numbers: the probes of a type whose serials lie in
// [first, end), with what is printed on their labels, the stem of their host names and the
// MAC address of the block's first serial.
struct ProbeSerialRange {
    VrellSerialNum::VrellType type;
    VrellSerialNum::MacBytes base_mac;
    const char* label_prefix;
    const char* model_code;
    const char* host_name_stem;
    std::int32_t first;
    std::int32_t end;
};

// Searched in order; the first matching row wins.
extern const std::array<ProbeSerialRange, 14> ProbeSerialRanges;
// Stands in when no row matches: type Invalid and an empty range.
extern const ProbeSerialRange DefaultProbeSerialRange;

// The building blocks of the conversions above.
namespace probe_serials {

// Decimal digits of the magnitude, at least five, '-' in front of a negative number.
std::string PadSerial(std::int64_t n);
// The value of a non-empty text of decimal digits, else -1. A value too large for a 32-bit
// signed number is not taken for a number either.
std::int32_t DecimalValue(const std::string& text);
// Lower case, without '-'.
std::string NormaliseTypeName(const std::string& word);
// The first row of the type whose range holds n, or null.
const ProbeSerialRange* FindSerialRange(std::int32_t type, std::int64_t n);
bool SerialInRange(std::int32_t type, std::int64_t n);
// The number after the prefix (matched without regard to case) and skip further characters,
// or -1.
std::int32_t NumberAfterPrefix(const std::string& prefix, std::size_t skip,
                               const std::string& text);
VrellSerialNum::MacBytes MacForSerial(const ProbeSerialRange& row, std::int64_t n);

} // namespace probe_serials
