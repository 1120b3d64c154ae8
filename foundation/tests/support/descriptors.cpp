/*
 * Answers questions about descriptors in two ways: by probing numbers of this process with system
 * calls, and by starting a shell that looks into its own /proc/self/fd. The second way shows what
 * survives an exec, so a close-on-exec descriptor can be open by the first and closed by the
 * second.
 */
#include "foundation/tests/support/descriptors.h"

#include "foundation/tests/support/program_output.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace test_support {

bool is_open(int descriptor) {
    return ::fcntl(descriptor, F_GETFD) != -1;
}

bool is_close_on_exec(int descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFD);
    // The check for -1 is needed: -1 has every bit set, so the mask alone would call a closed
    // descriptor close-on-exec.
    return flags != -1 && (flags & FD_CLOEXEC) != 0;
}

int open_descriptor_count() {
    int count = 0;
    for (int descriptor = 0; descriptor < 4096; ++descriptor) {
        count += is_open(descriptor) ? 1 : 0;
    }
    return count;
}

std::vector<bool> tcp_no_delay_by_port(std::uint16_t port, bool remote) {
    std::vector<bool> found;
    for (int descriptor = 0; descriptor < 4096; ++descriptor) {
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t local_size = sizeof local;
        socklen_t peer_size = sizeof peer;
        int type = 0;
        socklen_t type_size = sizeof type;
        // A listener has no peer; other kinds of descriptor fail the first call.
        if (::getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &type_size) != 0 ||
            type != SOCK_STREAM ||
            ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
            local.sin_family != AF_INET ||
            ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
            continue;
        }
        // Socket addresses hold ports in network byte order; unconverted, 8080 would read as 36895
        // on a little-endian machine.
        if (ntohs(remote ? peer.sin_port : local.sin_port) != port) {
            continue;
        }
        int on = 0;
        socklen_t on_size = sizeof on;
        // A failed query counts as false, so each matching socket keeps its entry, in descriptor
        // order.
        found.push_back(::getsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, &on_size) == 0 &&
                        on != 0);
    }
    return found;
}

std::string descriptors_in_child() {
    return shell_output("ls -l /proc/self/fd/");
}

bool open_in_child(int descriptor) {
    return shell_output("if [ -e /proc/self/fd/" + std::to_string(descriptor) +
                        " ]; then echo open; else echo closed; fi") == "open\n";
}

} // namespace test_support
