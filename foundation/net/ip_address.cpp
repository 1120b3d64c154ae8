/*
 * Converts between IPv4 addresses, their text and host names, mostly through C library calls, and
 * reads the host name, user name and errno from the system. Text goes through inet_addr first;
 * resolve_host asks the resolver only when that parse throws. In the other direction, host_name_of
 * asks the resolver and falls back to the dotted text that the stream operator writes. Parsing and
 * resolving report failure by throwing, while the host and user name queries return an empty
 * string.
 */
#include "foundation/net/ip_address.h"

#include "foundation/net/socket_error.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace zel {

namespace {

constexpr const char* broadcast_text = "255.255.255.255";
constexpr const char* refused_localhost_name = "LOCALHOST";
constexpr std::size_t host_name_buffer_size = 1024;

// Whether inet_addr's value stands for the text or is its failure marker, which is also the
// value of the broadcast address.
bool parsed(const std::string& text, in_addr_t value) {
    return value != INADDR_NONE || text == broadcast_text;
}

std::string not_an_address_message(const std::string& text) {
    return "Could not convert '" + text + "' to an ip address";
}

std::string unknown_host_message(const std::string& text) {
    return "Couldn't locate hostname: " + text;
}

} // namespace

std::ostream& operator<<(std::ostream& out, ip_address address) {
    // The casts matter: a stream prints an 8-bit unsigned value as a character, so octet 65 would
    // come out as 'A'.
    return out << unsigned(address.octet(0)) << '.' << unsigned(address.octet(1)) << '.'
               << unsigned(address.octet(2)) << '.' << unsigned(address.octet(3));
}

std::string to_string(ip_address address) {
    std::ostringstream out;
    out << address;
    return out.str();
}

std::string local_host_name() {
    char buffer[host_name_buffer_size];
    if (::gethostname(buffer, sizeof buffer) != 0) {
        return std::string();
    }
    // A name cut to fit the buffer may arrive without a terminator, and the string built below
    // needs one.
    buffer[sizeof buffer - 1] = '\0';
    std::string name(buffer);
    for (auto& c : name) {
        // tolower is undefined for negative values other than EOF, which a plain char above 127
        // can be.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return name;
}

std::string user_name() {
    for (const char* variable : {"USER", "LOGNAME"}) {
        // A variable that is set but empty still counts, so LOGNAME is read only when USER is
        // unset.
        if (const char* value = std::getenv(variable)) {
            return value;
        }
    }
    return std::string();
}

int last_error() noexcept {
    return errno;
}

namespace sockets {

std::ostream& operator<<(std::ostream& out, const ip_address_with_port& address) {
    return out << address.address << ':' << address.port;
}

std::string to_string(const ip_address_with_port& address) {
    std::ostringstream out;
    out << address;
    return out.str();
}

zel::ip_address parse_ip_address(const std::string& text) {
    const in_addr_t value = ::inet_addr(text.c_str());
    if (!parsed(text, value)) {
        throw failure(not_an_address_message(text));
    }
    // inet_addr already returns network order, the form ip_address stores, so no byte swap is
    // needed.
    return zel::ip_address(value);
}

zel::ip_address parse_ip_address_or(const std::string& text, zel::ip_address fallback) {
    const in_addr_t value = ::inet_addr(text.c_str());
    return parsed(text, value) ? zel::ip_address(value) : fallback;
}

zel::ip_address resolve_host(const std::string& text) {
    try {
        return parse_ip_address(text);
    } catch (const error&) {
    }

    // The reentrant form of the look-up, so that threads do not share its result.
    std::vector<char> work(1024);
    hostent entry{};
    hostent* result = nullptr;
    int lookup_error = 0;
    // ERANGE means the work buffer was too small, so it doubles (1024, 2048, ...) and the call
    // repeats. The entry's pointers lead into this buffer, which must stay alive and unresized
    // while result is read.
    while (::gethostbyname_r(text.c_str(), &entry, work.data(), work.size(), &result,
                             &lookup_error) == ERANGE) {
        work.resize(work.size() * 2);
    }
    if (result == nullptr || result->h_length != 4 || result->h_addr_list == nullptr) {
        throw failure(unknown_host_message(text));
    }

    bool found = false;
    zel::ip_address best;
    for (char** p = result->h_addr_list; *p != nullptr; ++p) {
        std::uint32_t word;
        // Copied because a char pointer promises no alignment for a 32-bit read; the length check
        // above guarantees the four bytes.
        std::memcpy(&word, *p, sizeof word);
        const zel::ip_address candidate(word);
        if (candidate.octet(0) == 0) {
            continue;
        }
        if (!found || candidate > best) {
            best = candidate;
            found = true;
        }
    }
    // A name that only has addresses of the form 0.x.x.x names nothing that can be reached.
    if (!found) {
        throw failure(unknown_host_message(text));
    }
    return best;
}

std::string host_name_of(zel::ip_address address) {
    const std::uint32_t word = address.value();
    std::vector<char> work(1024);
    hostent entry{};
    hostent* result = nullptr;
    int lookup_error = 0;
    while (::gethostbyaddr_r(&word, sizeof word, AF_INET, &entry, work.data(), work.size(), &result,
                             &lookup_error) == ERANGE) {
        work.resize(work.size() * 2);
    }
    // The comparison is case-sensitive: LOCALHOST yields the dotted form, while localhost is
    // returned as a name.
    if (result != nullptr && result->h_name != nullptr &&
        std::strcmp(result->h_name, refused_localhost_name) != 0) {
        return result->h_name;
    }
    return zel::to_string(address);
}

} // namespace sockets
} // namespace zel
