#pragma once

// How this client introduces itself on a new Tamsel connection: the identity and the flags of
// the connect request, taken from the connection's owner text, its options and this process.

#include "protocol/client/connection_options.h"
#include "protocol/messages/tsl_connect.h"

#include <cstdint>
#include <string>

namespace Nail {

// The owner text given to the connection when it is not empty; else OwnerName: the option
// "fake-ownership" when given, else the user name, '@' and the host name, in lower case.
std::string ConnectHostIdentifier(const std::string& owner, const OptionMap& options,
                                  const std::string& host_name);

// Bit 0 from the option "force-disconnect", bit 1 from "live-logging" (both off by default).
std::uint32_t ConnectFlags(const OptionMap& options);

// Fills a connect request for sending: the host identifier above, this process's identifier,
// an empty process description and the flags of the options.
void FillConnectRequest(Command<tsl::connect>& command, const std::string& owner,
                        const OptionMap& options, const std::string& host_name);
// The same with this machine's host name.
void FillConnectRequest(Command<tsl::connect>& command, const std::string& owner,
                        const OptionMap& options);

} // namespace Nail
