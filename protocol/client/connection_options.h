#pragma once

// The options of one connection to a probe or probe server: named texts that the transports,
// the device base and the probe finder read through typed readers with fixed defaults. Also
// here: the library's per-user settings section, the merging of its older option keys into an
// option map, the per-kind help table of options for user interfaces, and the retry budget of
// UDP connections.

#include "foundation/settings/section.h"
#include "protocol/client/probe_identifier.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace Nail {

// Option name to option text. An absent name and an empty text both mean "the default".
using OptionMap = std::map<std::string, std::string>;

// One option of each kind: its name and its default. Times are microseconds; their text is
// whole milliseconds.
struct BoolOption {
    const char* name;
    bool default_value;
};
struct UnsignedOption {
    const char* name;
    std::uint32_t default_value;
};
struct TimeOption {
    const char* name;
    std::uint64_t default_value;
};
struct TextOption {
    const char* name;
};

namespace Options {

inline constexpr TimeOption CommandTimeout{"command-timeout", 3000000};
inline constexpr BoolOption DnsEnabled{"dns-enabled", true};
inline constexpr BoolOption ForceDisconnect{"force-disconnect", false};
inline constexpr BoolOption LiveLogging{"live-logging", false};
inline constexpr BoolOption RequireMinimumFirmware{"require-minimum-firmware", true};
inline constexpr TextOption SearchLocation{"search-location"};
inline constexpr TimeOption TcpCommandTimeout{"tcp-command-timeout", 3000000};
inline constexpr TimeOption TcpConnectTimeout{"tcp-connect-timeout", 6000000};
inline constexpr UnsignedOption TcpPort{"tcp-port", 9999};
inline constexpr UnsignedOption UdpBroadcastRetries{"udp-broadcast-retries", 5};
inline constexpr TimeOption UdpBroadcastTimeout{"udp-broadcast-timeout", 300000};
inline constexpr UnsignedOption UdpIdentifyRetries{"udp-identify-retries", 5};
inline constexpr TimeOption UdpIdentifyTimeout{"udp-identify-timeout", 1000000};
inline constexpr UnsignedOption UdpMaxPacketSize{"udp-max-packet-size", 8192};
inline constexpr UnsignedOption UdpNoFragmentPayloadSize{"udp-no-fragment-payload-size", 1024};
inline constexpr BoolOption UdpPermitFragmentedRecvPackets{"udp-permit-fragmented-recv-packets",
                                                           true};
inline constexpr BoolOption UdpPermitFragmentedSendPackets{"udp-permit-fragmented-send-packets",
                                                           true};
inline constexpr TimeOption UdpRetryTime{"udp-retry-time", 100000};
inline constexpr BoolOption VerboseTransactions{"verbose-transactions", false};
inline constexpr TextOption XqSimLocation{"xq-sim-location"};

// Read by the transports but not known names: a started probe server gets them too.
inline constexpr BoolOption KeepAlive{"keep-alive", false};
inline constexpr TextOption FakeOwnership{"fake-ownership"};
inline constexpr TextOption ReceivePacketSize{"receive-packet-size"};
inline constexpr TextOption TransmitPacketSize{"transmit-packet-size"};

} // namespace Options

// The names the library itself understands, in alphabetical order; any other name is handed
// on to a probe server that the library starts.
extern const std::array<const char*, 20> KnownOptionNames;
bool IsKnownOption(const std::string& name);

// Readers. None fails: absent, empty or unreadable text gives the documented result.
std::string GetOptionText(const OptionMap& map, const std::string& name);
std::string ReadStringOption(const OptionMap& map, const std::string& name,
                             const std::string& default_value);
// "true" in any case, or a number other than 0; any other non-empty text is false.
bool ReadBoolOption(const OptionMap& map, const std::string& name, bool default_value);
std::uint32_t ReadUnsignedOption(const OptionMap& map, const std::string& name,
                                 std::uint32_t default_value);
// Microseconds from text in milliseconds; unreadable text gives the default in whole
// milliseconds.
std::uint64_t ReadTimeOption(const OptionMap& map, const std::string& name,
                             std::uint64_t default_microseconds);
// A decimal number: an optional sign and digits only, fitting 32 bits; '-' counts modulo 2^32.
std::uint32_t ParseUnsignedOr(const std::string& text, std::uint32_t fallback);

bool ReadOption(const OptionMap& map, const BoolOption& option);
std::uint32_t ReadOption(const OptionMap& map, const UnsignedOption& option);
std::uint64_t ReadOption(const OptionMap& map, const TimeOption& option);
std::string ReadOption(const OptionMap& map, const TextOption& option);

// Whether the name is in the map at all, even with an empty text.
bool HasOption(const OptionMap& map, const std::string& name);
bool HasOption(const OptionMap& map, const BoolOption& option);
bool HasOption(const OptionMap& map, const UnsignedOption& option);
bool HasOption(const OptionMap& map, const TimeOption& option);
bool HasOption(const OptionMap& map, const TextOption& option);

bool DefaultOptionValue(const BoolOption& option);
std::uint32_t DefaultOptionValue(const UnsignedOption& option);
std::uint64_t DefaultOptionValue(const TimeOption& option);
std::string DefaultOptionValue(const TextOption& option);

// Time readers return microseconds.
std::uint64_t GetCommandTimeout(const OptionMap& map);
bool GetDnsEnabled(const OptionMap& map);
bool GetForceDisconnect(const OptionMap& map);
bool GetLiveLogging(const OptionMap& map);
bool GetRequireMinimumFirmware(const OptionMap& map);
std::string GetSearchLocation(const OptionMap& map);
std::uint64_t GetTcpCommandTimeout(const OptionMap& map);
std::uint64_t GetTcpConnectTimeout(const OptionMap& map);
std::uint32_t GetTcpPort(const OptionMap& map);
std::uint32_t GetUdpBroadcastRetries(const OptionMap& map);
std::uint64_t GetUdpBroadcastTimeout(const OptionMap& map);
std::uint32_t GetUdpIdentifyRetries(const OptionMap& map);
std::uint64_t GetUdpIdentifyTimeout(const OptionMap& map);
std::uint32_t GetUdpMaxPacketSize(const OptionMap& map);
std::uint32_t GetUdpNoFragmentPayloadSize(const OptionMap& map);
bool GetUdpPermitFragmentedRecvPackets(const OptionMap& map);
bool GetUdpPermitFragmentedSendPackets(const OptionMap& map);
std::uint64_t GetUdpRetryTime(const OptionMap& map);
bool GetVerboseTransactions(const OptionMap& map);
std::string GetXqSimLocation(const OptionMap& map);
bool GetKeepAlive(const OptionMap& map);

// Writers replace the name's text. A time is stored in whole milliseconds, rounded down, and
// no larger than a time option can read back.
void WriteTimeOption(OptionMap& map, const std::string& name, std::uint64_t microseconds);
void SetCommandTimeout(OptionMap& map, std::uint64_t microseconds);
void SetUdpRetryTime(OptionMap& map, std::uint64_t microseconds);
void SetForceDisconnect(OptionMap& map, bool flag);
void SetSearchLocation(OptionMap& map, const std::string& text);
void SetXqSimLocation(OptionMap& map, const std::string& text);

// How many UDP resends fit in the command time-out: both in whole milliseconds, a retry time
// below one millisecond counting as one.
std::uint32_t GetMaxRetries(const OptionMap& map);

// For its lifetime, cuts the command time-out so that at most `limit` UDP resends fit in it.
// On destruction the whole map is put back as it was on construction, undoing every change made
// meanwhile, by anyone.
class ScopedRetryLimit {
public:
    ScopedRetryLimit(OptionMap& map, std::uint32_t limit);
    ~ScopedRetryLimit();
    ScopedRetryLimit(const ScopedRetryLimit&) = delete;
    ScopedRetryLimit& operator=(const ScopedRetryLimit&) = delete;

private:
    OptionMap& map_;
    OptionMap kept_;
};

// The library's settings in the per-user configuration. When that cannot be read, an empty
// section in memory stands in: reads give their defaults and nothing persists.
extern const char* const SettingsSectionName;
extern const char* const UserOptionsSectionName;
extern const char* const ProbeSettingsSectionName;
zel::persistence::iosection OpenSettingsSection();
// Writes the section back as the library's settings; failures raise zel::persistence::error.
void SaveSettingsSection(const zel::persistence::isection& section);
// Reads the settings afresh, lets the change edit them and writes them back under the
// configuration's lock, so concurrent processes never lose each other's changes. Failures
// raise zel::persistence::error.
void UpdateSettingsSection(
    const std::function<void(zel::persistence::iosection& settings)>& change);
// The section of one probe below "XQ Settings" of the library's settings section, made when
// missing. The identifier's text names it as one section whatever it holds: '/', '%' and
// control characters appear as '%' and two hexadecimal digits.
zel::persistence::iosection ProbeSettingsSection(const zel::persistence::iosection& settings,
                                                 const VrellSerialNum& identifier);
std::string ProbeSettingsName(const VrellSerialNum& identifier);

// The library's older settings, kept in "User Options".
struct LegacyOptionSettings {
    std::map<std::string, std::uint32_t> options;
    std::optional<std::uint32_t> max_retries;
    // Milliseconds.
    std::optional<std::uint32_t> retry_time;
};

struct LegacyOptionKey {
    const char* option;
    const char* settings_key;
};
extern const std::array<LegacyOptionKey, 6> LegacyOptionKeys;

LegacyOptionSettings ReadLegacyOptionSettings(const zel::persistence::isection& section);
// Adds the older settings to the map without overriding the caller's options; the retry count
// and time become the command time-out unless the caller gave one.
void MergeLegacyOptions(const LegacyOptionSettings& settings, OptionMap& map);

// For a probe kind: each option a user may give, with "default\nvalue type\nhelp text\n".
OptionMap GetOptionHelpTable(std::int32_t kind);

} // namespace Nail
