#include "protocol/client/probe_ownership.h"

#include "foundation/net/ip_address.h"

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

namespace Nail {

namespace {

constexpr char owner_separator = '@';
constexpr char domain_separator = '.';
// The multicast-DNS domain of the local link names no domain of its own.
const char* const link_local_domain = "local";

std::string lower_case(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// The account of the effective user, which the environment cannot change.
std::string account_name() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 1024);
    for (;;) {
        passwd entry{};
        passwd* result = nullptr;
        const int status = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result);
        if (status == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0 || result == nullptr || result->pw_name == nullptr) {
            return std::string();
        }
        return result->pw_name;
    }
}

// The host part read as a dotted IPv4 address, when it is one.
bool read_address(const std::string& host, zel::ip_address& address) {
    // A text with a NUL byte would be read only up to it.
    if (host.find('\0') != std::string::npos) {
        return false;
    }
    const zel::ip_address none = zel::ip_address::broadcast();
    address = zel::sockets::parse_ip_address_or(host, none);
    return address != none || host == zel::to_string(none);
}

void split_host_name(const std::string& name, std::string& label, std::string& domain) {
    const auto dot = name.find(domain_separator);
    label = name.substr(0, dot);
    domain = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    if (domain == link_local_domain) {
        domain.clear();
    }
}

} // namespace

std::string CurrentUserName() {
    std::string name = account_name();
    return name.empty() ? zel::user_name() : name;
}

std::string OwnerName(const OptionMap& options, const std::string& host_name) {
    const std::string fake = ReadOption(options, Options::FakeOwnership);
    if (!fake.empty()) {
        return fake;
    }
    return lower_case(CurrentUserName() + owner_separator + host_name);
}

std::int64_t ProcessIdentifier() {
    return static_cast<std::int64_t>(static_cast<std::int32_t>(::getpid()));
}

bool IsOwnedByMe(const std::string& owner,
                 const std::vector<zel::sockets::network_interface>& records) {
    const std::string text = lower_case(owner);
    const auto at = text.find(owner_separator);
    const std::string user = text.substr(0, at);
    const std::string host = at == std::string::npos ? std::string() : text.substr(at + 1);

    const std::string me = lower_case(CurrentUserName());
    // Without a name of our own, no holder can be shown to be us.
    if (me.empty() || user != me) {
        return false;
    }
    zel::ip_address address;
    if (read_address(host, address)) {
        return std::any_of(records.begin(), records.end(),
                           [address](const auto& record) { return record.address == address; });
    }
    return std::any_of(records.begin(), records.end(), [&host](const auto& record) {
        return SameHostName(lower_case(record.host_name), host);
    });
}

bool SameHostName(const std::string& a, const std::string& b) {
    std::string a_label, a_domain, b_label, b_domain;
    split_host_name(a, a_label, a_domain);
    split_host_name(b, b_label, b_domain);
    if (a_domain.empty() || b_domain.empty()) {
        return a_label == b_label;
    }
    return a == b;
}

} // namespace Nail
