#include "protocol/client/client_interface.h"

#include "foundation/text/regex.h"
#include "protocol/client/external_transport.h"
#include "protocol/client/transaction_log.h"
#include "protocol/client/udp_transport.h"
#include "protocol/errors/error.h"

#include <stdexcept>
#include <utility>

namespace Nail {

namespace {

const char* const thread_id_pattern = "s(\\d+)c(\\d+)[tv](\\d+)(?:tc(\\d+))?$";
const char* const bad_thread_id_text = "Badly formatted thread id: ";
const char* const number_too_large_text = "Thread id number out of range: ";
const char* const no_transport_text = "No transport was found which supports ";
const char* const transactions_size_key = "TransactionsSize";
constexpr std::uint32_t no_transport_number = 0x70003;

zel::persistence::iosection OpenUserOptions() {
    zel::persistence::iosection section = OpenSettingsSection();
    section /= UserOptionsSectionName;
    return section;
}

std::shared_ptr<SharedRingBuffer> OpenRing(const zel::persistence::isection& user_options) {
    return CreateDiagnosticsRing(
        TransactionRingLock(),
        user_options.get_uint32(transactions_size_key, DefaultTransactionsSize));
}

// The kinds asked for when discovering probes of a kind: "any" asks the two kinds that can be
// listed, and Quillbox probes answer the ZA-zez discovery.
std::vector<std::uint32_t> KindsToAsk(std::uint32_t kind) {
    if (kind == static_cast<std::uint32_t>(VrellSerialNum::Invalid)) {
        return {VrellSerialNum::BusBlaster, VrellSerialNum::ZaZez};
    }
    if (kind == static_cast<std::uint32_t>(VrellSerialNum::Quillbox)) {
        return {VrellSerialNum::ZaZez};
    }
    return {kind};
}

std::uint16_t Number16(const std::string& digits) {
    // The digits are checked by the pattern; only their size can be wrong.
    unsigned long value = 0;
    for (const char digit : digits) {
        value = value * 10 + static_cast<unsigned long>(digit - '0');
        if (value > 0xFFFF) {
            throw std::out_of_range(number_too_large_text + digits);
        }
    }
    return static_cast<std::uint16_t>(value);
}

} // namespace

TargetSelector ParseThreadId(const std::string& text) {
    static const zel::regex pattern(thread_id_pattern);
    zel::smatch match;
    if (!zel::regex_match(text, match, pattern)) {
        throw std::runtime_error(bad_thread_id_text + text);
    }
    TargetSelector selector(Number16(match[1].str()), Number16(match[2].str()),
                            Number16(match[3].str()));
    if (match[4].matched) {
        selector.tc = static_cast<std::int16_t>(Number16(match[4].str()));
    }
    return selector;
}

std::vector<TargetSelector> ParseThreadIdList(const std::string& text) {
    std::vector<TargetSelector> selectors;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        selectors.push_back(
            ParseThreadId(text.substr(start, comma == std::string::npos ? comma : comma - start)));
        if (comma == std::string::npos) {
            return selectors;
        }
        start = comma + 1;
    }
}

std::vector<TargetSelector> SelectorsForThreadMask(std::uint32_t soc, std::uint32_t core,
                                                   std::uint8_t mask) {
    std::vector<TargetSelector> selectors;
    for (std::uint16_t thread = 0; thread < 8; ++thread) {
        if ((mask >> thread) & 1u) {
            selectors.emplace_back(soc, core, thread);
        }
    }
    return selectors;
}

Interface::~Interface() = default;

NailImplementation::NailImplementation()
    : user_options_(OpenUserOptions()), stored_options_(ReadLegacyOptionSettings(user_options_)),
      interfaces_(zel::sockets::local_interfaces()), ring_(OpenRing(user_options_)) {
    if (ring_) {
        logger_tee_.add(*ring_);
    }
    std::shared_ptr<Transport> udp = CreateUDPTransport(interfaces_);
    transports_.push_back(udp);
    transports_.push_back(CreateTCPTransport(udp, &pool_));
    transports_.push_back(External::CreateExternalTransport(interfaces_, &pool_));
}

NailImplementation::~NailImplementation() = default;

Transport& NailImplementation::FindTransport(std::uint32_t kind, const std::string& name) {
    for (const std::shared_ptr<Transport>& transport : transports_) {
        if (transport->SupportsKind(static_cast<VrellSerialNum::VrellType>(kind))) {
            return *transport;
        }
    }
    Error::Raise(no_transport_number, no_transport_text + name);
}

Transport& NailImplementation::FindTransportFor(const VrellSerialNum& identifier) {
    return FindTransport(static_cast<std::uint32_t>(identifier.type), identifier.Print());
}

OptionMap NailImplementation::MergedOptions(const OptionMap& options) const {
    OptionMap merged = options;
    MergeLegacyOptions(stored_options_, merged);
    return merged;
}

std::vector<FoundProbe> NailImplementation::DiscoverProbes(std::uint32_t kind,
                                                           const OptionMap& options) {
    std::vector<FoundProbe> found;
    for (const std::uint32_t asked : KindsToAsk(kind)) {
        Transport& transport =
            FindTransport(asked, VrellSerialNum::TypeName(static_cast<std::int32_t>(asked)));
        std::vector<FoundProbe> more =
            transport.Discover(static_cast<VrellSerialNum::VrellType>(asked), options, logger_tee_);
        found.insert(found.end(), std::make_move_iterator(more.begin()),
                     std::make_move_iterator(more.end()));
    }
    return found;
}

std::unique_ptr<IDevice> NailImplementation::OpenDevice(const VrellSerialNum& identifier,
                                                        const OptionMap& options) {
    const OptionMap merged = MergedOptions(options);
    return FindTransportFor(identifier).ConnectDevice(identifier, logger_tee_, merged);
}

std::unique_ptr<IDevice> NailImplementation::ConnectDevice(const std::shared_ptr<IDevice>& previous,
                                                           const VrellSerialNum& identifier,
                                                           const OptionMap& options) {
    std::unique_ptr<IDevice> device = OpenDevice(identifier, MergedOptions(options));
    if (device && previous) {
        device->CopyOptionsFrom(previous);
    }
    return device;
}

std::string NailImplementation::GetConnectionInfo(const VrellSerialNum& identifier) {
    try {
        return FindTransportFor(identifier).GetConnectionInfo(identifier);
    } catch (const Error::any&) {
        return std::string();
    }
}

OptionMap NailImplementation::GetDefaultOptions(const std::string& identifier_text) {
    const VrellSerialNum::VrellType kind = VrellSerialNum::TypeOfText(identifier_text);
    return FindTransport(static_cast<std::uint32_t>(kind), identifier_text)
        .DefaultOptions(identifier_text);
}

void NailImplementation::AddLogger(zel::logger& logger) {
    logger_tee_.add(logger);
}

void NailImplementation::RemoveLogger(zel::logger& logger) {
    logger_tee_.remove(logger);
}

Interface* CreateInterface() {
    return new NailImplementation();
}

std::recursive_mutex& TransactionRingLock() {
    static std::recursive_mutex lock;
    return lock;
}

std::string DiagnosticLogText(const std::string& ring_text) {
    const std::size_t line_feed = ring_text.find('\n');
    if (line_feed == std::string::npos) {
        return ring_text;
    }
    return ring_text.substr(line_feed + 1);
}

std::string ReadDiagnosticLog() {
    const std::shared_ptr<SharedRingBuffer> ring = OpenRing(OpenUserOptions());
    if (!ring) {
        return std::string();
    }
    return DiagnosticLogText(ring->ReadAll());
}

} // namespace Nail
