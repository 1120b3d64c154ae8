#include "protocol/client/tsl_connect.h"

#include "foundation/net/ip_address.h"
#include "protocol/client/probe_ownership.h"

namespace Nail {

std::string ConnectHostIdentifier(const std::string& owner, const OptionMap& options,
                                  const std::string& host_name) {
    return owner.empty() ? OwnerName(options, host_name) : owner;
}

std::uint32_t ConnectFlags(const OptionMap& options) {
    std::uint32_t flags = 0;
    if (GetForceDisconnect(options)) {
        flags |= tsl::kConnectForceDisconnect;
    }
    if (GetLiveLogging(options)) {
        flags |= tsl::kConnectLiveLogging;
    }
    return flags;
}

void FillConnectRequest(Command<tsl::connect>& command, const std::string& owner,
                        const OptionMap& options, const std::string& host_name) {
    command.SetHostIdentifier(ConnectHostIdentifier(owner, options, host_name));
    command.SetProcessIdentifier(static_cast<std::uint64_t>(ProcessIdentifier()));
    command.SetProcessDescription(std::string());
    command.SetFlags(ConnectFlags(options));
}

void FillConnectRequest(Command<tsl::connect>& command, const std::string& owner,
                        const OptionMap& options) {
    FillConnectRequest(command, owner, options, zel::local_host_name());
}

} // namespace Nail
