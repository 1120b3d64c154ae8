// The data requests of the GDB remote protocol client: target memory ("m", "M"), registers
// ("g", "G", "p", "P") through a cache per thread, breakpoints ("Z", "z" and the old "B"), and the
// host-to-target file transfer and program start of an extended-mode server ("vFile", "vRun").

#include "debug/gdb/gdb_client.h"

#include "debug/interfaces/download_progress.h"
#include "library/message_catalogue.h"
#include "objfile/strip/debug_stripper.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>

namespace {

// Chunk sizes of one request each.
constexpr std::uint32_t kMemoryReadChunk = 4096;
constexpr std::uint32_t kMemoryWriteChunk = 1024;
constexpr std::uint32_t kDownloadPiece = 2048;
// The register number under which the whole "g" block is cached.
constexpr std::uint32_t kRegisterBlockNumber = 0xffffffffu;
// Write-only, create, truncate (the protocol's file-I/O flags) and mode 0755: a program the
// server can run, writable by its owner only.
const char* const kOpenForWriting = ",601,1ed";
// What a "vFile:pwrite" header costs beyond the escaped data: the frame, the descriptor and
// the offset.
constexpr std::size_t kPWriteOverhead = 64;

// The address as packets write it: 8 or 16 lower-case digits, zero-filled, without "0x".
std::string PacketAddress(const TargetAddress& address) {
    return address.ToString().substr(2);
}

TargetAddress AddressAfter(const TargetAddress& address, std::uint64_t by) {
    TargetAddress next = address;
    next += integer_variant(by);
    return next;
}

// The name a host path gives the file on the server: after the last "/" or "\", else after the
// first ":", else the whole path.
std::string ServerFileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos)
        return path.substr(slash + 1);
    const std::size_t colon = path.find(':');
    return colon != std::string::npos ? path.substr(colon + 1) : path;
}

// "}", "#" and "$" of binary data go as "}" and the byte XOR 0x20.
std::string EscapeBinary(const std::uint8_t* data, std::size_t length) {
    std::string escaped;
    escaped.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '}' || c == '#' || c == '$') {
            escaped += '}';
            escaped += static_cast<char>(data[i] ^ 0x20);
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::size_t EscapedLength(std::uint8_t byte) {
    return byte == '}' || byte == '#' || byte == '$' ? 2 : 1;
}

} // namespace

std::string CGDBClient::HexNumber(std::uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

std::uint32_t CGDBClient::MemoryChunk(std::uint32_t most) const {
    if (!packetSize_)
        return most;
    // Two digits a byte, beside the packet's letter, address, count and frame.
    const std::size_t fits = *packetSize_ > 64 ? (*packetSize_ - 64) / 2 : 1;
    return static_cast<std::uint32_t>(std::min<std::size_t>(most, fits));
}

bool CGDBClient::ReadMemory(const TargetAddress& address, std::uint32_t count, void* buffer,
                            std::uint32_t& read) {
    read = 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    TargetAddress at = address;
    try {
        while (read < count) {
            const std::uint32_t chunk = std::min(count - read, MemoryChunk(kMemoryReadChunk));
            std::string bytes =
                HexDecode(SendCommand("m" + PacketAddress(at) + "," + HexNumber(chunk)));
            if (bytes.empty())
                break;
            // A server that sends more than was asked for must not write past the buffer.
            if (bytes.size() > chunk)
                bytes.resize(chunk);
            std::copy(bytes.begin(), bytes.end(), out + read);
            const auto got = static_cast<std::uint32_t>(bytes.size());
            at = AddressAfter(at, got);
            read += got;
        }
    } catch (const ClientError& e) {
        std::cout << e.what() << " " << read << " of " << count << " read." << std::endl;
    }
    return true;
}

bool CGDBClient::WriteMemory(const TargetAddress& address, std::uint32_t count, const void* data,
                             std::uint32_t& written) {
    written = 0;
    const auto* in = static_cast<const std::uint8_t*>(data);
    TargetAddress at = address;
    try {
        while (written < count) {
            const std::uint32_t chunk = std::min(count - written, MemoryChunk(kMemoryWriteChunk));
            const std::string reply = SendCommand(
                "M" + PacketAddress(at) + "," + HexNumber(chunk) + ":" +
                HexEncode(std::string(reinterpret_cast<const char*>(in + written), chunk)));
            if (reply != "OK")
                return false;
            at = AddressAfter(at, chunk);
            written += chunk;
        }
    } catch (const ClientError& e) {
        std::cout << e.what() << std::endl;
        return false;
    }
    return true;
}

std::string CGDBClient::ReadAllRegisters() {
    std::string text = GetCachedRegister(currentThread_, kRegisterBlockNumber);
    if (text.empty()) {
        text = SendCommand("g");
        CacheRegister(currentThread_, kRegisterBlockNumber, text);
    }
    return HexDecode(text);
}

bool CGDBClient::WriteAllRegisters(const std::string& bytes) {
    const std::string text = HexEncode(bytes);
    // Whatever the outcome, what was cached may no longer hold.
    registerCache_.clear();
    if (SendCommand("G" + text) != "OK")
        return false;
    CacheRegister(currentThread_, kRegisterBlockNumber, text);
    return true;
}

std::string CGDBClient::ReadRegister(std::uint32_t number) {
    std::string text = GetCachedRegister(currentThread_, number);
    if (text.empty()) {
        char packet[16];
        std::snprintf(packet, sizeof packet, "p%02x", number);
        text = SendCommand(packet);
        CacheRegister(currentThread_, number, text);
    }
    return HexDecode(text);
}

bool CGDBClient::WriteRegister(std::uint32_t number, const std::string& bytes) {
    const std::string text = HexEncode(bytes);
    registerCache_.clear();
    char packet[16];
    std::snprintf(packet, sizeof packet, "P%02x=", number);
    if (SendCommand(packet + text) != "OK")
        return false;
    CacheRegister(currentThread_, number, text);
    return true;
}

bool CGDBClient::IsRegisterCached(const std::string& thread, std::uint32_t number) const {
    const auto registers = registerCache_.find(thread);
    return registers != registerCache_.end() && registers->second.count(number) != 0;
}

std::string CGDBClient::GetCachedRegister(const std::string& thread, std::uint32_t number) const {
    const auto registers = registerCache_.find(thread);
    if (registers == registerCache_.end())
        return {};
    const auto value = registers->second.find(number);
    return value != registers->second.end() ? value->second : std::string();
}

void CGDBClient::CacheRegister(const std::string& thread, std::uint32_t number,
                               const std::string& text) {
    registerCache_[thread][number] = text;
}

void CGDBClient::ClearRegisterCache() {
    registerCache_.clear();
}

namespace {

// "Z0,ADDRESS,KIND", and in the shader form the six zero fields with kind 0.
std::string BreakpointPacket(char letter, int type, const TargetAddress& address,
                             std::uint32_t kind, bool shader) {
    std::string packet = letter + std::to_string(type) + "," + PacketAddress(address) + "," +
                         CGDBClient::HexNumber(shader ? 0 : kind);
    if (shader)
        packet += ",0,0,0,0,0,0";
    return packet;
}

} // namespace

bool CGDBClient::InsertBreakpoint(int type, const TargetAddress& address, std::uint32_t kind,
                                  bool shader) {
    try {
        return SendCommand(BreakpointPacket('Z', type, address, kind, shader)) == "OK";
    } catch (const ClientError& e) {
        std::cout << e.what() << std::endl;
        return false;
    }
}

bool CGDBClient::RemoveBreakpoint(int type, const TargetAddress& address, std::uint32_t kind,
                                  bool shader) {
    try {
        std::string reply = SendCommand(BreakpointPacket('z', type, address, kind, shader));
        // A server without "z" may know the old clear packet.
        if (reply.empty())
            reply = SendCommand("B" + address.ToString() + ",C");
        return reply == "OK";
    } catch (const ClientError& e) {
        std::cout << e.what() << std::endl;
        return false;
    }
}

std::string CGDBClient::FileOpen(const std::string& hostPath) {
    try {
        const std::string reply =
            SendCommand("vFile:open:" + HexEncode(ServerFileName(hostPath)) + kOpenForWriting);
        // "F-1,errno" is the server's refusal, not a descriptor.
        if (reply.size() < 2 || reply[0] != 'F' || reply[1] == '-')
            return {};
        return reply.substr(1);
    } catch (const ClientError&) {
        return {};
    }
}

bool CGDBClient::FilePWrite(const std::string& descriptor, std::uint64_t offset, const void* data,
                            std::size_t length) {
    try {
        const std::string reply =
            SendCommand("vFile:pwrite:" + descriptor + "," + HexNumber(offset) + "," +
                        EscapeBinary(static_cast<const std::uint8_t*>(data), length));
        // The server answers the number of bytes it wrote; fewer is a failed write.
        return reply == "F" + HexNumber(length);
    } catch (const ClientError&) {
        return false;
    }
}

bool CGDBClient::FileClose(const std::string& descriptor) {
    try {
        const std::string reply = SendCommand("vFile:close:" + descriptor);
        return !reply.empty() && reply[0] == 'F' && reply.compare(0, 2, "F-") != 0;
    } catch (const ClientError&) {
        return false;
    }
}

std::size_t CGDBClient::FilePieceLength(const std::uint8_t* data, std::size_t length) const {
    const std::size_t size = PacketSize();
    const std::size_t room = size > kPWriteOverhead ? size - kPWriteOverhead : 1;
    std::size_t escaped = 0;
    std::size_t taken = 0;
    while (taken < length && escaped + EscapedLength(data[taken]) <= room)
        escaped += EscapedLength(data[taken++]);
    return std::max<std::size_t>(taken, std::min<std::size_t>(length, 1));
}

bool CGDBClient::UploadFile(const std::string& hostPath, const void* data, std::size_t length) {
    const std::string descriptor = FileOpen(hostPath);
    if (descriptor.empty())
        return false;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bool written = true;
    for (std::size_t offset = 0; written && offset < length;) {
        const std::size_t piece = FilePieceLength(bytes + offset, length - offset);
        written = FilePWrite(descriptor, offset, bytes + offset, piece);
        offset += piece;
    }
    const bool closed = FileClose(descriptor);
    return closed && written;
}

namespace {

// The sink's notification, then the percentage; its answer says whether to go on.
bool ReportDownloadProgress(CProgressEx& progress, std::uint64_t done, std::uint64_t total) {
    progress.Refresh();
    const double percent =
        total != 0 ? static_cast<double>(done) * 100.0 / static_cast<double>(total) : 100.0;
    return progress.SetSubPosition(static_cast<std::int32_t>(percent));
}

} // namespace

bool CGDBClient::DownloadProgram(const std::string& hostPath, CProgressEx& progress) {
    bool written = false;
    try {
        DebugStripper stripper(hostPath);
        const std::uint64_t total = stripper.Size();
        const std::string descriptor = FileOpen(hostPath);
        if (descriptor.empty())
            return false;
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::uint8_t> piece(kDownloadPiece);
        std::uint64_t offset = 0;
        bool going = true;
        while (going) {
            const bool more = stripper.Read(piece.data(), kDownloadPiece);
            const std::uint32_t got = stripper.LastReadCount();
            if (!more) {
                written = got == 0 || FilePWrite(descriptor, offset, piece.data(), got);
                offset += got;
                break;
            }
            written = FilePWrite(descriptor, offset, piece.data(), got);
            // The next piece starts after the bytes this one brought, however many that was.
            offset += got;
            going = written && ReportDownloadProgress(progress, offset, total);
            if (!going)
                written = false;
        }
        const bool closed = FileClose(descriptor);
        if (!closed || !written || !ReportDownloadProgress(progress, total, total))
            return false;
        const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count();
        const std::uint64_t milliseconds = static_cast<std::uint64_t>(microseconds) / 1000;
        const double seconds = static_cast<double>(milliseconds) / 1000.0;
        // A download quicker than a millisecond takes its rate from the microseconds.
        const double elapsed =
            milliseconds != 0 ? seconds
                              : static_cast<double>(std::max<std::int64_t>(microseconds, 1)) / 1e6;
        const double rate = static_cast<double>(offset) / (elapsed * 1024.0);
        progress.Message((MessageFormat(Messages[msg::kTransferCompletedIn]) %
                          "Application download" % seconds % rate)
                             .str());
        progress.Refresh();
        return true;
    } catch (const DebugStripperFail&) {
        return written;
    } catch (const ClientError&) {
        return false;
    }
}

bool CGDBClient::StartProgram(const std::string& programPath, const std::string& arguments) {
    std::string packet = "vRun;" + HexEncode(ServerFileName(programPath)) + ";";
    const char* const blanks = "\t\n\r\v ";
    bool first = true;
    for (std::size_t start = arguments.find_first_not_of(blanks); start != std::string::npos;
         first = false) {
        const std::size_t end = arguments.find_first_of(blanks, start);
        packet += (first ? "" : ";") + HexEncode(arguments.substr(start, end - start));
        start = end == std::string::npos ? end : arguments.find_first_not_of(blanks, end);
    }
    try {
        SendCommand(packet);
        return true;
    } catch (const ClientError&) {
        return false;
    }
}
