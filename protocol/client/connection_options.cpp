#include "protocol/client/connection_options.h"

#include "foundation/settings/user_config.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <vector>

namespace Nail {

namespace {

using zel::persistence::iosection;
using zel::persistence::isection;

// The settings topic of the library in the per-user configuration.
const char* const settings_topic = "Nail";

const char* const true_text = "true";
const char* const false_text = "false";

const char* const max_retries_key = "MaxRetries";
const char* const retry_time_key = "RetryTime";
constexpr std::uint32_t default_retry_count = 30;
constexpr std::uint64_t default_retry_time = 100000;

constexpr std::uint64_t microseconds_per_millisecond = 1000;
// The largest time a time option reads back, in whole milliseconds.
constexpr std::uint64_t largest_time_milliseconds = std::numeric_limits<std::uint32_t>::max();

// Help texts: default value, value type and help, each ended by a line feed.
const struct {
    const char* name;
    const char* text;
} help_texts[] = {
    {"command-timeout",
     "3000\ntime-spec\nUnder very poor network conditions it is possible that the built in timeout "
     "\nof 3000ms is not long enough.  Note that this timeout is automatically scaled \nup if the "
     "targets TCK rate is low or if the probe's Timeout Scale config \nsetting has been "
     "configured, so it is not normally necessary to change this \noption.  It may be more "
     "effective to change the probes Timeout Scale option.\n"},
    {"config-file", "\npath\nPath to a config file passed to some simulators.\n"},
    {"cwd", "\ndirectory\nSpecify the startup directory or cwd of the simulator process "
            "when\nusing shared memory simulators. If not present or empty, the path of\nthe "
            "simulator executable is used.\n"},
    {"default-target-type",
     "none\n\"none\"|\"mips32\"|\"mips32r6\"|\"mips64\"|\"mips64r6\"|\"micromips\"|\"micromipsr6\"|"
     "\"micromips64\"|\"micromips64r6\"|\"mips16\"|\"korva\"\nEnter the default CPU architecture "
     "which Marlstone will use if it cannot be \nauto-detected.\n"},
    {"endian", "big\n\"big\"|\"little\"\nSelect the endianness of the target. This must be "
               "specified as it cannot be \nauto-detected.\n"},
    {"env", "\nenv-list\nSpecify extra environment variables for the simulator process.\n"},
    {"filter-cores",
     "\nregex\nIf non-empty, this is a perl compatible regular expression that must match\nat the "
     "start of the core name for the core to be enumerated. For example, if\nthe target has cores "
     "Tavin_cpu0_vpe0, Tavin_cpu0_vpe1, Tavin_cpu1_vpe0, and Tavos:\nfilter-cores=\"Tavin\", "
     "results in Tavin_cpu0_vpe0, Tavin_cpu0_vpe1, Tavin_cpu1_vpe0\nfilter-cores=\".*vpe0\", "
     "results in Tavin_cpu0_vpe0, Tavin_cpu1_vpe0\nNote that the matching is case-insensitive.\n"},
    {"force-disconnect", "0\nboolean\nUse this option to disconnect the probe when it is connected "
                         "to another user. \n'Force Disconnect' will immediately disconnect the "
                         "other user.\n\nUse with consideration for the other user.\n"},
    {"ftdi-layout",
     "auto\nstring\nConfigure the FTDI gpio initial values, direction and signal mappings.\n\nIf "
     "\"auto\" the layout will be selected based on the device name, which will \nwork fine for "
     "the MIPS BusBlaster v3c, and the Digilent WiFIRE (Rev D).\nFor other layouts the format is "
     "::\n\n  ftdi-layout=init=VALUES DIRECTIONS[, SIGNALNAME='!'?MASK ['!'? "
     "OUTPUTENABLE]?]+\n\nVALUES is the initial values of the gpio pins, and DIRECTIONS is the "
     "input/\noutput state of the gpio pins.  GPIOL1-4 are in bits 4-7. GPIOH1-4 are in \nbits "
     "8-11. GPIOL1-4 are in bits 4-7.  GPIOH5-8 are in bits 12-15. For \nDIRECTIONS, a set bit "
     "indicates an output pin.  \n\nSIGNALNAME is one of nTRST, nSRST, and DINT. MASK is the bits "
     "that should be\nset when the signal is to be driven high, or cleared for low. A leading '!' "
     "\nindicates that the signal is inverted. OUTPUTENABLE is a set of bits that \nare set both "
     "when driving high, and driving low. Unless a leading '!' is set\nin which case the mask will "
     "be used to clear those bits.  If any signal is \nnot specified then it is assumed that it is "
     "not connected.\n\nIn all cases (VALUES, DIRECTIONS, MASK, and OUTPUTENABLE ) bits 0-3 are "
     "\nignored and always configured as TCK/TDI/TMS output, TDO input. TMS is \ndriven high and "
     "the others low, (unless clocking data).\n\nFor example, the layout for the MIPS BusBlaster "
     "v3c is ::\n\n  ftdi-layout=init=0x0f08 0x0ffb, ntrst=0x0100 !0x0400, nsrst=0x0200 !0x0800, "
     "dint=!0x0040\n"},
    {"ziz", "\npath\nPath to the xml file used to configure Marlstone.\n"},
    {"imperas-home", "\ndirectory\nPath to the imperas root directory.\n"},
    {"imperas-platform", "\nstring\nImperas platform type e.g. \"Windows32\", \"Linux64\".\n"},
    {"jtag-clock",
     "0\ninteger\nIf not zero, and the underlying comms type supports setting the JTAG clock, "
     "the\ncomms will be configured to use the given clock speed in Hz.\n\nFor BusBlaster or FTDI "
     "based comms, if jtag-clock is zero, then the default TCK rate of\n15MHz is used. Note that "
     "FTDI devices use a clock divider from 30MHz, so only certain \nfrequencies are available.\n"},
    {"korva-async-triggers", "1\nboolean\nKORVA: Process asynchronous events without an explicit "
                             "access\nto the TR unit.\n"},
    {"korva-map-mcm-memory", "1\nboolean\nKORVA: Specify whether the XQ-sim should access mcm "
                             "memory addresses\nthrough the MCM port.\n"},
    {"korva-tick-rate",
     "100\ninteger\nKORVA: Specify the timer tick rate in approximate clock cycles.\nWith a value "
     "of 100 the timer will behave approximately like\na 1MHz clock with a 100MHz core.\n"},
    {"korva-unwind-ruv", "1\nboolean\nKORVA: Specify whether the XQ-sim should hide the RUV "
                         "callstack from\nthe host debugger.\n"},
    {"korva-wait-for-mcm-idle",
     "1\nboolean\nKORVA: Specify whether the XQ-sim should poll for MCMSTATUS_IDLE before "
     "reading\nor writing the data to MCM port.  Disabling the poll can double the speed of\ncore "
     "memory but can result in incorrect reads or writes.\n"},
    {"korva2-cache-policy",
     "invalidate-all-using-lines\n\"invalidate-all-using-flush\"|\"invalidate-all-using-"
     "lines\"\nKORVA 2: Specify the policy used for flushing the "
     "cache.\ninvalidate-all-using-flush : use SYSC_xCACHE_FLUSH (this is only valid on newer "
     "cores)\ninvalidate-all-using-lines : use LINSYSCFLUSH_xCACHE_LINE.\n"},
    {"poll-interval", "10\ntime-spec\nSets the interval between automatic polls of the simulator "
                      "for\nbreakpoint and LogF events.  If infinite, polls will only occur\nwhen "
                      "requested by the host (by an INQUIRY).\n"},
    {"require-minimum-firmware",
     "1\nboolean\nWhen True Marlstone will not allow connections to probes whose firmware\nversion "
     "is lower than the mininum. Setting this to False is not recommmended,\nshould only be used "
     "when non-workaround firmware bugs occur, and may cause\nMarlstone to perform poorly.\n"},
    {"search-location", "\nstring\nIf Marlstone is unable to locate the probe using normal "
                        "discovery mecahanisms \n(DNS, UDP Broadcast) then the IP address or "
                        "hostname of the probe can be \nspecified here.\n"},
    {"search-path",
     "\nsearch path\nSpecify paths in which to search for dependent shared libraries. On "
     "windows\nthis is semi-colon separated, on posix platforms this is colon separated.\n"},
    {"sim", "\nstring\nFormat: comms_type:host_or_ip:port|[ENV=VAL[ ENV2=VAL2[ ...]] ]exe[ arg1 "
            "[arg2[ ...] ] ]\nSpecify environment, cmdline and arguments to execute/connect "
            "to\nsimulator. See documentation for more details.\n\n.. note :: When specifying this "
            "setting in an .ini file backslashes must be\n           double escaped because the "
            ".ini file performs normal C style\n           backslash expansion. Usually it is "
            "better to use forward slashes\n           which will work on all platforms.\n"},
    {"sim-additional-argv",
     "\nstring\nSpecify additional arguments to be provided when starting the simulator. "
     "This\noption is only relevant for Tulk and Local Simulators.\n\nWhen specifying this setting "
     "in an .ini file it is recommended to surround \nthe whole option in quotes.  If individual "
     "options also need quoting then \nquote those too.  e.g. sim-additional-argv=\"-p --outfile "
     "\"log with space.log\"\"\n"},
    {"soc-layout",
     "auto\nstring\nBy default (or when this option is 'auto') the list of cores detected in the "
     "\nsimulator is grouped into SoCs such that \n\n * multiple core clusters are grouped "
     "together (on MIPS this based on GCRConfig register),\n * adjacent non-MIPS cores are grouped "
     "into SoCs.\n * all other cores are in separate SoCs. \n\nSpecifying a soc-layout overrides "
     "this layout and cores are instead assigned \ncore ids (SoC # and Core #) in order.  A core "
     "id can also be 'ignore' to mean \ndo not include this core at all in the board layout (and "
     "so it will not be \ndebugged). Core IDs can also be specified out of order.  Missing SoCs "
     "and \ncores will be marked as ignore.  Examples for a three core simulator::\n\n  "
     "soc-layout=s0c0,s1c0,s2c0    # put all three cores in separate SoCs\n  "
     "soc-layout=s0c0,ignore,s0c1  # ignore c2, group c0 and c1 together\n  "
     "soc-layout=s0c2,s0c1,s0c0    # reverse order of cores\n"},
    {"use-mdi-park-to-simulate-multi-threading",
     "0\nboolean\nIn simulator builds use the MDI park feature to disable / enable threads. This "
     "allows\nthe simulator to mimic the effects of multi-threading. Simulator response is "
     "slower,\ndue to the need to stop / start the running threads to access data.\n"},
    {"use-mdi-to-simulate-sdbbp",
     "0\nboolean\nIn simulator builds software breakpoints will be modelled using MDI "
     "software\nbreakpoints. This allows breakpoints to be handled on simulators that do not\nhalt "
     "correctly when vectoring to the debug vector.\n"},
    {"use-read-write-registers", "1\nboolean\nUse the direct register access method if the "
                                 "underlying target comms\nsupports it.\n"},
    {"write-through-breakpoint-op-codes",
     "1\nboolean\nIn simulator builds software breakpoints can be modelled using MDI "
     "software\nbreakpoints by enabling the option 'use-mdi-to-simulate-sdbbp'. The default\nis to "
     "write though the breakpoint op-codes. This option disables the write\nthrough from inside "
     "the simulator comms.\n"},
};

const char* const hardware_probe_options[] = {"command-timeout", "force-disconnect",
                                              "require-minimum-firmware", "search-location"};
const char* const darodod_oro_options[] = {"command-timeout"};
const char* const simulator_options[] = {"config-file",
                                         "cwd",
                                         "env",
                                         "filter-cores",
                                         "ziz",
                                         "imperas-home",
                                         "imperas-platform",
                                         "jtag-clock",
                                         "korva-async-triggers",
                                         "korva-map-mcm-memory",
                                         "korva-tick-rate",
                                         "korva-unwind-ruv",
                                         "korva-wait-for-mcm-idle",
                                         "korva2-cache-policy",
                                         "poll-interval",
                                         "search-path",
                                         "sim",
                                         "sim-additional-argv",
                                         "soc-layout",
                                         "use-mdi-park-to-simulate-multi-threading",
                                         "use-mdi-to-simulate-sdbbp",
                                         "use-read-write-registers",
                                         "write-through-breakpoint-op-codes"};
const char* const gdbserver_options[] = {"default-target-type", "endian"};
const char* const galnor_options[] = {"filter-cores",
                                      "jtag-clock",
                                      "korva-map-mcm-memory",
                                      "korva-unwind-ruv",
                                      "korva-wait-for-mcm-idle",
                                      "korva2-cache-policy",
                                      "poll-interval",
                                      "search-path",
                                      "use-read-write-registers"};
const char* const remote_simulator_options[] = {
    "korva-map-mcm-memory", "korva-unwind-ruv", "korva-wait-for-mcm-idle",
    "korva2-cache-policy",  "poll-interval",    "use-read-write-registers"};
const char* const remote_imperas_options[] = {"filter-cores",
                                              "imperas-home",
                                              "imperas-platform",
                                              "soc-layout",
                                              "use-mdi-park-to-simulate-multi-threading",
                                              "use-mdi-to-simulate-sdbbp",
                                              "write-through-breakpoint-op-codes"};
const char* const bus_blaster_options[] = {"ftdi-layout", "jtag-clock"};

struct help_row {
    const char* const* names;
    std::size_t count;
};

template <std::size_t N>
constexpr help_row row_of(const char* const (&names)[N]) {
    return {names, N};
}

// The names of the help table of a kind; an empty row for kinds without options.
help_row help_names(std::int32_t kind) {
    switch (kind) {
    case VrellSerialNum::Vrell:
    case VrellSerialNum::RaDod:
    case VrellSerialNum::ZaZez:
    case VrellSerialNum::ZaRedad:
    case VrellSerialNum::Quillbox:
        return row_of(hardware_probe_options);
    case VrellSerialNum::DarododOro:
        return row_of(darodod_oro_options);
    case VrellSerialNum::Simulator:
        return row_of(simulator_options);
    case VrellSerialNum::GdbServer:
        return row_of(gdbserver_options);
    case VrellSerialNum::Galnor:
        return row_of(galnor_options);
    case VrellSerialNum::RemoteSimulator:
        return row_of(remote_simulator_options);
    case VrellSerialNum::RemoteImperas:
        return row_of(remote_imperas_options);
    case VrellSerialNum::BusBlaster:
        return row_of(bus_blaster_options);
    default:
        return {nullptr, 0};
    }
}

const char* help_text(const char* name) {
    for (const auto& entry : help_texts) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.text;
        }
    }
    return "";
}

// An optional sign and one or more digits, nothing else, fitting 32 bits; '-' counts modulo
// 2^32.
std::optional<std::uint32_t> parse_decimal(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
    }
    const auto magnitude = static_cast<std::uint32_t>(value);
    return negative ? static_cast<std::uint32_t>(0u - magnitude) : magnitude;
}

bool is_true_word(const std::string& text) {
    if (text.size() != std::strlen(true_text)) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != true_text[i]) {
            return false;
        }
    }
    return true;
}

// Bytes that would split or end a section name in the settings store, and the escape byte.
bool needs_escape_in_section_name(unsigned char c) {
    return c < 0x20 || c == 0x7f || c == '/' || c == '%';
}

} // namespace

const std::array<const char*, 20> KnownOptionNames = {
    Options::CommandTimeout.name,
    Options::DnsEnabled.name,
    Options::ForceDisconnect.name,
    Options::LiveLogging.name,
    Options::RequireMinimumFirmware.name,
    Options::SearchLocation.name,
    Options::TcpCommandTimeout.name,
    Options::TcpConnectTimeout.name,
    Options::TcpPort.name,
    Options::UdpBroadcastRetries.name,
    Options::UdpBroadcastTimeout.name,
    Options::UdpIdentifyRetries.name,
    Options::UdpIdentifyTimeout.name,
    Options::UdpMaxPacketSize.name,
    Options::UdpNoFragmentPayloadSize.name,
    Options::UdpPermitFragmentedRecvPackets.name,
    Options::UdpPermitFragmentedSendPackets.name,
    Options::UdpRetryTime.name,
    Options::VerboseTransactions.name,
    Options::XqSimLocation.name,
};

const std::array<LegacyOptionKey, 6> LegacyOptionKeys = {{
    {Options::UdpMaxPacketSize.name, "MaxUDPPacketSize"},
    {Options::UdpNoFragmentPayloadSize.name, "NoFragmentUDPPayloadSize"},
    {Options::UdpPermitFragmentedRecvPackets.name, "PermitFragmentedRecvPackets"},
    {Options::UdpPermitFragmentedSendPackets.name, "PermitFragmentedSendPackets"},
    {Options::UdpRetryTime.name, retry_time_key},
    {Options::VerboseTransactions.name, "VerboseTransactions"},
}};

const char* const SettingsSectionName = settings_topic;
const char* const UserOptionsSectionName = "User Options";
const char* const ProbeSettingsSectionName = "XQ Settings";

bool IsKnownOption(const std::string& name) {
    return std::any_of(KnownOptionNames.begin(), KnownOptionNames.end(),
                       [&name](const char* known) { return name == known; });
}

std::string GetOptionText(const OptionMap& map, const std::string& name) {
    const auto found = map.find(name);
    return found == map.end() ? std::string() : found->second;
}

std::string ReadStringOption(const OptionMap& map, const std::string& name,
                             const std::string& default_value) {
    const std::string text = GetOptionText(map, name);
    return text.empty() ? default_value : text;
}

bool ReadBoolOption(const OptionMap& map, const std::string& name, bool default_value) {
    const std::string text = GetOptionText(map, name);
    if (text.empty()) {
        return default_value;
    }
    if (is_true_word(text)) {
        return true;
    }
    const auto number = parse_decimal(text);
    return number && *number != 0;
}

std::uint32_t ReadUnsignedOption(const OptionMap& map, const std::string& name,
                                 std::uint32_t default_value) {
    return ParseUnsignedOr(GetOptionText(map, name), default_value);
}

std::uint64_t ReadTimeOption(const OptionMap& map, const std::string& name,
                             std::uint64_t default_microseconds) {
    const std::string text = GetOptionText(map, name);
    if (text.empty()) {
        return default_microseconds;
    }
    const auto fallback_ms = default_microseconds / microseconds_per_millisecond;
    const auto milliseconds = parse_decimal(text);
    return (milliseconds ? *milliseconds : fallback_ms) * microseconds_per_millisecond;
}

std::uint32_t ParseUnsignedOr(const std::string& text, std::uint32_t fallback) {
    const auto number = parse_decimal(text);
    return number ? *number : fallback;
}

bool ReadOption(const OptionMap& map, const BoolOption& option) {
    return ReadBoolOption(map, option.name, option.default_value);
}

std::uint32_t ReadOption(const OptionMap& map, const UnsignedOption& option) {
    return ReadUnsignedOption(map, option.name, option.default_value);
}

std::uint64_t ReadOption(const OptionMap& map, const TimeOption& option) {
    return ReadTimeOption(map, option.name, option.default_value);
}

std::string ReadOption(const OptionMap& map, const TextOption& option) {
    return GetOptionText(map, option.name);
}

bool HasOption(const OptionMap& map, const std::string& name) {
    return map.count(name) != 0;
}

bool HasOption(const OptionMap& map, const BoolOption& option) {
    return HasOption(map, std::string(option.name));
}

bool HasOption(const OptionMap& map, const UnsignedOption& option) {
    return HasOption(map, std::string(option.name));
}

bool HasOption(const OptionMap& map, const TimeOption& option) {
    return HasOption(map, std::string(option.name));
}

bool HasOption(const OptionMap& map, const TextOption& option) {
    return HasOption(map, std::string(option.name));
}

bool DefaultOptionValue(const BoolOption& option) {
    return option.default_value;
}

std::uint32_t DefaultOptionValue(const UnsignedOption& option) {
    return option.default_value;
}

std::uint64_t DefaultOptionValue(const TimeOption& option) {
    return option.default_value;
}

std::string DefaultOptionValue(const TextOption&) {
    return std::string();
}

std::uint64_t GetCommandTimeout(const OptionMap& map) {
    return ReadOption(map, Options::CommandTimeout);
}

bool GetDnsEnabled(const OptionMap& map) {
    return ReadOption(map, Options::DnsEnabled);
}

bool GetForceDisconnect(const OptionMap& map) {
    return ReadOption(map, Options::ForceDisconnect);
}

bool GetLiveLogging(const OptionMap& map) {
    return ReadOption(map, Options::LiveLogging);
}

bool GetRequireMinimumFirmware(const OptionMap& map) {
    return ReadOption(map, Options::RequireMinimumFirmware);
}

std::string GetSearchLocation(const OptionMap& map) {
    return ReadOption(map, Options::SearchLocation);
}

std::uint64_t GetTcpCommandTimeout(const OptionMap& map) {
    return ReadOption(map, Options::TcpCommandTimeout);
}

std::uint64_t GetTcpConnectTimeout(const OptionMap& map) {
    return ReadOption(map, Options::TcpConnectTimeout);
}

std::uint32_t GetTcpPort(const OptionMap& map) {
    return ReadOption(map, Options::TcpPort);
}

std::uint32_t GetUdpBroadcastRetries(const OptionMap& map) {
    return ReadOption(map, Options::UdpBroadcastRetries);
}

std::uint64_t GetUdpBroadcastTimeout(const OptionMap& map) {
    return ReadOption(map, Options::UdpBroadcastTimeout);
}

std::uint32_t GetUdpIdentifyRetries(const OptionMap& map) {
    return ReadOption(map, Options::UdpIdentifyRetries);
}

std::uint64_t GetUdpIdentifyTimeout(const OptionMap& map) {
    return ReadOption(map, Options::UdpIdentifyTimeout);
}

std::uint32_t GetUdpMaxPacketSize(const OptionMap& map) {
    return ReadOption(map, Options::UdpMaxPacketSize);
}

std::uint32_t GetUdpNoFragmentPayloadSize(const OptionMap& map) {
    return ReadOption(map, Options::UdpNoFragmentPayloadSize);
}

bool GetUdpPermitFragmentedRecvPackets(const OptionMap& map) {
    return ReadOption(map, Options::UdpPermitFragmentedRecvPackets);
}

bool GetUdpPermitFragmentedSendPackets(const OptionMap& map) {
    return ReadOption(map, Options::UdpPermitFragmentedSendPackets);
}

std::uint64_t GetUdpRetryTime(const OptionMap& map) {
    return ReadOption(map, Options::UdpRetryTime);
}

bool GetVerboseTransactions(const OptionMap& map) {
    return ReadOption(map, Options::VerboseTransactions);
}

std::string GetXqSimLocation(const OptionMap& map) {
    return ReadOption(map, Options::XqSimLocation);
}

bool GetKeepAlive(const OptionMap& map) {
    return ReadOption(map, Options::KeepAlive);
}

void WriteTimeOption(OptionMap& map, const std::string& name, std::uint64_t microseconds) {
    // A longer time would not read back at all, and the default would take its place.
    const std::uint64_t milliseconds =
        std::min(microseconds / microseconds_per_millisecond, largest_time_milliseconds);
    map[name] = std::to_string(milliseconds);
}

void SetCommandTimeout(OptionMap& map, std::uint64_t microseconds) {
    WriteTimeOption(map, Options::CommandTimeout.name, microseconds);
}

void SetUdpRetryTime(OptionMap& map, std::uint64_t microseconds) {
    WriteTimeOption(map, Options::UdpRetryTime.name, microseconds);
}

void SetForceDisconnect(OptionMap& map, bool flag) {
    map[Options::ForceDisconnect.name] = flag ? true_text : false_text;
}

void SetSearchLocation(OptionMap& map, const std::string& text) {
    map[Options::SearchLocation.name] = text;
}

void SetXqSimLocation(OptionMap& map, const std::string& text) {
    map[Options::XqSimLocation.name] = text;
}

std::uint32_t GetMaxRetries(const OptionMap& map) {
    const std::uint64_t timeout_ms = GetCommandTimeout(map) / microseconds_per_millisecond;
    const std::uint64_t retry_ms =
        std::max<std::uint64_t>(GetUdpRetryTime(map) / microseconds_per_millisecond, 1);
    return static_cast<std::uint32_t>(timeout_ms / retry_ms);
}

ScopedRetryLimit::ScopedRetryLimit(OptionMap& map, std::uint32_t limit) : map_(map), kept_(map) {
    const std::uint32_t retries = GetMaxRetries(map_);
    // A limit below the count also means the count is at least one.
    if (limit < retries) {
        const std::uint64_t timeout_ms = GetCommandTimeout(map_) / microseconds_per_millisecond;
        SetCommandTimeout(map_, timeout_ms / retries * limit * microseconds_per_millisecond);
    }
}

ScopedRetryLimit::~ScopedRetryLimit() {
    map_ = kept_;
}

iosection OpenSettingsSection() {
    // An unreadable configuration gives an empty section in memory.
    return zel::persistence::user_config_section(settings_topic);
}

void SaveSettingsSection(const isection& section) {
    zel::persistence::save_user_config(settings_topic, section);
}

void UpdateSettingsSection(const std::function<void(iosection& settings)>& change) {
    zel::persistence::update_user_config(settings_topic, change);
}

std::string ProbeSettingsName(const VrellSerialNum& identifier) {
    static const char digits[] = "0123456789ABCDEF";
    std::string name;
    for (char c : identifier.ToString()) {
        const auto byte = static_cast<unsigned char>(c);
        if (needs_escape_in_section_name(byte)) {
            name += '%';
            name += digits[byte >> 4];
            name += digits[byte & 0xf];
        } else {
            name += c;
        }
    }
    return name;
}

iosection ProbeSettingsSection(const iosection& settings, const VrellSerialNum& identifier) {
    const iosection probes = settings / ProbeSettingsSectionName;
    // One name, not a path: the name's characters never select some other section.
    return iosection(probes.impl()->subsection(ProbeSettingsName(identifier), true));
}

LegacyOptionSettings ReadLegacyOptionSettings(const isection& section) {
    LegacyOptionSettings settings;
    if (const auto value = section.find_uint32(max_retries_key)) {
        settings.max_retries = *value;
    }
    if (const auto value = section.find_uint32(retry_time_key)) {
        settings.retry_time = *value;
    }
    for (const auto& row : LegacyOptionKeys) {
        if (const auto value = section.find_uint32(row.settings_key)) {
            settings.options[row.option] = *value;
        }
    }
    return settings;
}

void MergeLegacyOptions(const LegacyOptionSettings& settings, OptionMap& map) {
    for (const auto& entry : settings.options) {
        if (!HasOption(map, entry.first)) {
            map[entry.first] = std::to_string(entry.second);
        }
    }
    if (!settings.max_retries && !settings.retry_time) {
        return;
    }
    if (HasOption(map, Options::CommandTimeout)) {
        return;
    }
    const std::uint64_t retry_time =
        settings.retry_time ? std::uint64_t(*settings.retry_time) * microseconds_per_millisecond
                            : default_retry_time;
    const std::uint64_t retry_count =
        settings.max_retries ? *settings.max_retries : default_retry_count;
    // At most 2^32 - 1 retries of at most 2^32 - 1 ms each: the product in milliseconds fits 64
    // bits, in microseconds it might not.
    const std::uint64_t timeout_ms = retry_count * (retry_time / microseconds_per_millisecond);
    WriteTimeOption(map, Options::CommandTimeout.name,
                    std::min(timeout_ms, largest_time_milliseconds) * microseconds_per_millisecond);
    SetUdpRetryTime(map, retry_time);
}

OptionMap GetOptionHelpTable(std::int32_t kind) {
    OptionMap table;
    const help_row row = help_names(kind);
    for (std::size_t i = 0; i < row.count; ++i) {
        table[row.names[i]] = help_text(row.names[i]);
    }
    return table;
}

} // namespace Nail
