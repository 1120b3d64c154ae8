#pragma once

// Who holds a probe. A probe remembers its holder as an owner text, "user@host"; this client
// tells a probe who it is when it connects, and when a probe reports that it is held, checks
// whether the holder is this very client (the same user on one of this host's names or
// addresses), which may then take the probe over.

#include "foundation/net/network_interface.h"
#include "protocol/client/connection_options.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Nail {

// The name of the account this process runs as; the USER, else LOGNAME, variable only when the
// system has no entry for the account; else the empty text.
std::string CurrentUserName();

// The option "fake-ownership" when it is given, unchanged; else the current user name, '@' and
// the host name, in lower case.
std::string OwnerName(const OptionMap& options, const std::string& host_name);

// This process's id, sign-extended.
std::int64_t ProcessIdentifier();

// Whether an owner text that a probe reported names this client: the same user (without regard
// to case) on a host that is one of the records' addresses or names.
bool IsOwnedByMe(const std::string& owner,
                 const std::vector<zel::sockets::network_interface>& records);

// Whether two lower-case host names name the same host: the first labels decide when either
// name has no domain (a domain "local" counts as none), the whole names otherwise.
bool SameHostName(const std::string& a, const std::string& b);

} // namespace Nail
