// The yardstick for xq_sim_startup_bench: the least a loopback TCP server can do. It binds
// 127.0.0.1 at a port the system picks, listens, writes "Listening on port <n>" to its standard
// output, then answers each connection's first 540 bytes with 536 bytes and closes it. It runs
// until it is killed. Only the C library, so its start-up is the floor a server can reach.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t request_size = 540;
constexpr std::size_t reply_size = 536;

bool read_exact(int fd, unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, data + done, size - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int main() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("minimal_loopback_server");
        return 1;
    }
    std::printf("Listening on port %d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    unsigned char request[request_size];
    unsigned char reply[reply_size];
    std::memset(reply, 0, sizeof reply);
    for (;;) {
        const int connection = accept(listener, nullptr, nullptr);
        if (connection < 0) {
            continue;
        }
        const int on = 1;
        setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (read_exact(connection, request, sizeof request)) {
            // The reply starts with its length and echoes the request's command and tag.
            std::memcpy(reply + 2, request + 2, 6);
            reply[0] = static_cast<unsigned char>(reply_size >> 8);
            reply[1] = static_cast<unsigned char>(reply_size & 0xff);
            write_all(connection, reply, sizeof reply);
        }
        close(connection);
    }
}
