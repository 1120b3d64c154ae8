#include "scripting/handler/trace/trace_memory_reader.h"

#include "debug/facade/vorn.h"
#include "foundation/net/connection.h"
#include "foundation/net/ip_address.h"
#include "foundation/numbers/target_address.h"
#include "foundation/os/file_system.h"
#include "foundation/os/path_name.h"
#include "scripting/values/script_error.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <thread>
#include <utility>

namespace {

const char* const invalid_packet_type = "Invalid packet type";
const char* const thread_cancelled = "Memory source thread cancelled";
const char* const request_too_long = "Memory request too long: ";
const char* const read_failed = "Memory read failed at ";
const char* const snapshot_pattern = "trace*.mem";
const char* const already_running = "The trace memory source thread is already running";
const char* const invalid_port = "The port number must be between 1 and 65535";

// The only packet a decoder sends: a request for memory. The reply carries the same type.
constexpr std::uint32_t memory_packet = 1;
// The snapshot file's address word.
constexpr std::size_t address_bytes = 4;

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

std::uint32_t LoadBigEndian32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | bytes[3];
}

void StoreBigEndian32(std::uint32_t value, std::uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// Writes the address in hexadecimal, at least eight characters wide, and leaves the stream's
// number base and fill as they were: what the caller writes next prints as it would have.
void WriteHexAddress(std::ostream& out, std::uint64_t address) {
    const std::ios_base::fmtflags flags = out.flags();
    out << std::hex << std::setw(8) << address;
    out.flags(flags);
}

std::int64_t FileLength(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) {
        return 0;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    return in ? static_cast<std::int64_t>(end) : 0;
}

} // namespace

TraceMemoryReader::TraceMemoryReader(CVORN& registry, const STPID& target, std::int32_t port,
                                     bool capture, std::string directory, MemoryRead read)
    : registry_(&registry), target_(target), socket_(ConnectTraceSocket(CheckedPort(port))),
      worker_(std::make_unique<zel::background_thread>()), capture_(capture),
      directory_(std::move(directory)), read_(std::move(read)) {
    if (!capture_ && !directory_.empty()) {
        blocks_ = LoadBlocks(directory_);
    }
}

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
            ServeRequest();
        }
    } catch (const std::exception& failure) {
        std::cout << failure.what() << std::endl;
    }
    if (capture_ && !directory_.empty()) {
        SaveBlocks(blocks_, directory_, std::cout);
    }
    return 0;
}

void TraceMemoryReader::ServeRequest() {
    ReadWord();
    std::uint8_t addressBytes[8];
    ReceiveExact(addressBytes, sizeof(addressBytes));
    const std::uint64_t address =
        std::uint64_t{LoadBigEndian32(addressBytes)} << 32 | LoadBigEndian32(addressBytes + 4);
    const std::uint32_t length = ReadWord();
    if (length > max_request_bytes) {
        throw error(request_too_long + std::to_string(length) + " bytes");
    }
    std::vector<std::uint8_t> buffer(length, 0);
    if (capture_ || directory_.empty()) {
        // A 32-bit target's address keeps its low half only; the block keeps the full one.
        const TargetAddress at(address, registry_->threadView.GetAddressWidthMode(target_));
        try {
            if (length != 0 && read_(at, length, buffer.data())) {
                blocks_[address] = buffer;
            }
        } catch (const std::exception&) {
            std::cout << read_failed;
            WriteHexAddress(std::cout, address);
            std::cout << std::endl;
        }
    } else {
        ReplayInto(blocks_, address, buffer.data(), length);
    }
    WriteWord(memory_packet);
    WriteWord(length);
    socket_.send_all(buffer.data(), buffer.size());
}

void TraceMemoryReader::ReplayInto(const Blocks& blocks, std::uint64_t address,
                                   std::uint8_t* buffer, std::uint32_t length) {
    auto found = blocks.upper_bound(address);
    if (found == blocks.begin()) {
        return;
    }
    --found;
    const std::vector<std::uint8_t>& block = found->second;
    const std::uint32_t offset =
        static_cast<std::uint32_t>(address) - static_cast<std::uint32_t>(found->first);
    // A zero-length request has no buffer to copy into.
    if (offset < block.size() && length != 0) {
        const std::size_t count = std::min<std::size_t>(length, block.size() - offset);
        std::memcpy(buffer, block.data() + offset, count);
    }
}

TraceMemoryReader::Blocks TraceMemoryReader::LoadBlocks(const std::string& directory) {
    Blocks blocks;
    for (const std::string& name : file_ops::list_directory(directory, snapshot_pattern)) {
        const std::string path = file_ops::join_path(directory, name, '/');
        const std::int64_t length = FileLength(path);
        // A file without the whole address word holds no block.
        if (length < static_cast<std::int64_t>(address_bytes)) {
            continue;
        }
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            continue;
        }
        std::uint8_t addressWord[address_bytes];
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length) - address_bytes);
        const bool read = std::fread(addressWord, 1, address_bytes, file) == address_bytes &&
                          std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
        std::fclose(file);
        if (read) {
            blocks[LoadBigEndian32(addressWord)] = std::move(bytes);
        }
    }
    return blocks;
}

std::size_t TraceMemoryReader::SaveBlocks(const Blocks& blocks, const std::string& directory,
                                          std::ostream& report) {
    Blocks runs;
    std::uint64_t start = 0;
    std::vector<std::uint8_t> run;
    for (const auto& [address, bytes] : blocks) {
        if (address == start + run.size()) {
            run.insert(run.end(), bytes.begin(), bytes.end());
            continue;
        }
        if (start != 0 || !run.empty()) {
            runs[start] = std::move(run);
        }
        start = address;
        run = bytes;
    }
    if (!run.empty()) {
        runs[start] = std::move(run);
    }
    std::size_t n = 0;
    for (const auto& [address, bytes] : runs) {
        WriteHexAddress(report, address);
        report << " : " << bytes.size() << std::endl;
        const std::string path =
            file_ops::join_path(directory, "trace" + std::to_string(n++) + ".mem", '/');
        // Created only when new: a snapshot of an earlier run is never overwritten.
        std::FILE* file = std::fopen(path.c_str(), "wbx");
        if (file == nullptr) {
            continue;
        }
        std::uint8_t addressWord[address_bytes];
        StoreBigEndian32(static_cast<std::uint32_t>(address), addressWord);
        std::fwrite(addressWord, 1, address_bytes, file);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    report << runs.size() << " entries" << std::endl;
    return runs.size();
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
    return LoadBigEndian32(bytes);
}

void TraceMemoryReader::WriteWord(std::uint32_t value) {
    std::uint8_t bytes[4];
    StoreBigEndian32(value, bytes);
    socket_.send_all(bytes, sizeof(bytes));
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
