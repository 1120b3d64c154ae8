#include "scripting/handler/trace/trace_memory_reader.h"

#include "foundation/net/connection.h"
#include "foundation/net/ip_address.h"
#include "scripting/values/script_error.h"

#include <sys/socket.h>

#include <chrono>
#include <iostream>
#include <thread>
#include <utility>

namespace {

const char* const invalid_packet_type = "Invalid packet type";
const char* const thread_cancelled = "Memory source thread cancelled";
const char* const requests_not_served = "Memory requests are not served yet";
const char* const already_running = "The trace memory source thread is already running";
const char* const invalid_port = "The port number must be between 1 and 65535";

// The only packet a decoder sends: a request for memory.
constexpr std::uint32_t memory_packet = 1;

std::uint16_t CheckedPort(std::int32_t port) {
    if (port < 1 || port > 65535) {
        throw Scripting::InvalidArgError(invalid_port);
    }
    return static_cast<std::uint16_t>(port);
}

// The signaller was raised: what ended the wait on the connection and the signaller.
bool WokenBy(const zel::sockets::tcp::socket& connection,
             const zel::sockets::signaller& signaller) {
    zel::sockets::wait_set set;
    set.add(connection);
    set.add(signaller);
    return zel::sockets::wait(set, zel::sockets::no_timeout).descriptor == signaller.descriptor();
}

} // namespace

TraceMemoryReader::TraceMemoryReader(CVORN& registry, const STPID& target, std::int32_t port,
                                     bool capture, std::string directory)
    : registry_(&registry), target_(target), socket_(ConnectTraceSocket(CheckedPort(port))),
      worker_(std::make_unique<zel::background_thread>()), capture_(capture),
      directory_(std::move(directory)) {}

TraceMemoryReader::~TraceMemoryReader() {
    EndWorker();
}

void TraceMemoryReader::Start() {
    if (worker_->joinable()) {
        // A worker that ended by itself is joined here; one still running keeps the connection.
        if (worker_->finished().get() != 1) {
            throw Scripting::Error(already_running);
        }
        worker_->join();
    }
    // The signals of an earlier Stop would end the new worker at once.
    wake_.clear();
    result_ = 0;
    worker_ = std::make_unique<zel::background_thread>();
    worker_->start([this] { result_ = Run(); });
}

std::int32_t TraceMemoryReader::Stop() {
    wake_.signal();
    worker_->join_and_get();
    return result_;
}

zel::sockets::tcp::socket TraceMemoryReader::ConnectTraceSocket(std::uint16_t port) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(connect_deadline_microseconds);
    const zel::sockets::ip_address_with_port peer(zel::ip_address::loopback(),
                                                  zel::sockets::port_number(port));
    for (;;) {
        try {
            return zel::sockets::tcp::connect(peer, zel::sockets::no_timeout);
        } catch (const std::runtime_error&) {
            if (std::chrono::steady_clock::now() >= deadline) {
                throw;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::int32_t TraceMemoryReader::Run() {
    try {
        while (!WokenBy(socket_, wake_)) {
            if (ReadWord() != memory_packet) {
                throw error(invalid_packet_type);
            }
            // Serving a request needs the target's memory reads and the trace memory files.
            throw error(requests_not_served);
        }
    } catch (const std::exception& failure) {
        std::cout << failure.what() << std::endl;
    }
    return 0;
}

void TraceMemoryReader::ReceiveExact(std::uint8_t* buffer, std::size_t count) {
    std::size_t received = 0;
    while (received < count) {
        if (WokenBy(socket_, wake_)) {
            throw error(thread_cancelled);
        }
        received += socket_.receive(buffer + received, count - received);
    }
}

std::uint32_t TraceMemoryReader::ReadWord() {
    std::uint8_t bytes[4];
    ReceiveExact(bytes, sizeof(bytes));
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | bytes[3];
}

void TraceMemoryReader::EndWorker() {
    if (!worker_->joinable() || worker_->on_worker()) {
        return;
    }
    try {
        wake_.signal();
    } catch (const std::exception&) {
        // Without the signaller, a connection shut down both ways wakes the worker's wait: the
        // worker reads the end of the stream and leaves its loop.
        ::shutdown(socket_.descriptor(), SHUT_RDWR);
    }
    worker_->join();
}
