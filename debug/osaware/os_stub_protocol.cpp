#include "debug/osaware/os_stub_protocol.h"

#include <algorithm>
#include <cstring>

namespace xq::debug {
namespace OSStubComms {

namespace {

std::uint16_t sequenceCounter = 0;

std::uint32_t Big(const std::uint8_t* at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = value << 8 | at[i];
    }
    return value;
}

void PutBig(std::uint8_t* at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
    }
}

void PutLittle32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// The data of the four commands that name threads: each thread's software thread number,
// zero-extended, little-endian.
std::vector<std::uint8_t> ThreadListData(const std::vector<STPID>& threads) {
    std::vector<std::uint8_t> data;
    for (const STPID& thread : threads) {
        PutLittle32(data, thread.softwareThread);
    }
    return data;
}

bool Simple(Transport& t, const STPID& id, std::uint8_t command,
            std::vector<std::uint8_t> data = {}, std::vector<std::uint8_t> parameters = {}) {
    StubRequest request;
    request.command = command;
    request.parameters = std::move(parameters);
    if (!data.empty()) {
        request.direction = DataDirection::Send;
        request.data = data.data();
        request.dataLength = data.size();
    }
    return StubTransact(t, request, id);
}

// A request that receives data into the buffer; the reply's payload length goes to received.
bool Receive(Transport& t, const STPID& id, std::uint8_t command, std::uint8_t* buffer,
             std::size_t length, std::uint32_t& received,
             std::vector<std::uint8_t> parameters = {}) {
    StubRequest request;
    request.command = command;
    request.parameters = std::move(parameters);
    request.direction = DataDirection::Receive;
    request.data = buffer;
    request.dataLength = length;
    PacketHeader header;
    const bool ok = StubTransact(t, request, id, &header);
    // Never more than the buffer took.
    received =
        ok ? static_cast<std::uint32_t>(std::min<std::uint64_t>(header.payloadLength, length)) : 0;
    return ok;
}

std::vector<std::uint8_t> MemoryParameters(std::uint8_t accessSize, std::uint64_t address,
                                           std::uint32_t units) {
    std::vector<std::uint8_t> parameters(12, 0);
    parameters[1] = accessSize;
    PutBig(&parameters[4], address & 0xFFFFFFFFu, 4);
    PutBig(&parameters[8], units, 4);
    return parameters;
}

void Advance(TargetAddress& address, std::uint64_t bytes) {
    address += integer_variant(bytes);
}

} // namespace

PacketHeader PacketHeader::Decode(const std::uint8_t* bytes) {
    PacketHeader header;
    header.command = bytes[0];
    header.sequence = static_cast<std::uint16_t>(Big(bytes + 4, 2));
    header.status = static_cast<std::uint16_t>(Big(bytes + 6, 2));
    header.tc = Big(bytes + 8, 4);
    header.softwareThread = Big(bytes + 12, 4);
    header.payloadLength = Big(bytes + 16, 4);
    return header;
}

void PacketHeader::Encode(std::uint8_t* bytes) const {
    std::memset(bytes, 0, kHeaderSize);
    bytes[0] = command;
    PutBig(bytes + 4, sequence, 2);
    PutBig(bytes + 6, status, 2);
    PutBig(bytes + 8, tc, 4);
    PutBig(bytes + 12, softwareThread, 4);
    PutBig(bytes + 16, payloadLength, 4);
}

bool IsSuccessStatus(std::uint16_t status) {
    return status == 0 || status == 0x0100 || status == 0x0200;
}

Transport::~Transport() = default;
OSPacketHandler::~OSPacketHandler() = default;

void Transport::DeliverOwnPackets(const STPID&, OSPacketHandler&) {}

bool Transport::MayHaveOwnPackets() {
    return false;
}

bool IsUnsolicitedPacket(const std::uint8_t* bytes, std::size_t length) {
    if (length < kHeaderSize) {
        return false;
    }
    switch (bytes[0]) {
    case kThreadAppearedFlagged:
    case kThreadStateChanged:
    case kThreadEnded:
    case kThreadAppeared:
        return true;
    default:
        return false;
    }
}

std::uint16_t NextSequence() {
    return sequenceCounter;
}

void SetNextSequence(std::uint16_t sequence) {
    sequenceCounter = sequence;
}

bool StubTransact(Transport& transport, const StubRequest& request, const STPID& thread,
                  PacketHeader* lastHeader) {
    if (request.parameters.size() > kMaxParameters ||
        request.replyParameterLength > kMaxParameters) {
        return false;
    }
    const bool sending = request.direction == DataDirection::Send;
    const bool receiving = request.direction == DataDirection::Receive;
    const std::size_t sent = request.parameters.size() + (sending ? request.dataLength : 0);
    std::vector<std::uint8_t> packet(kHeaderSize + sent, 0);
    const std::size_t replyDataLength = receiving ? request.dataLength : 0;
    std::vector<std::uint8_t> reply(kHeaderSize + request.replyParameterLength + replyDataLength,
                                    0);

    PacketHeader header;
    header.command = request.command;
    header.sequence = sequenceCounter++;
    header.tc = thread.tc;
    header.softwareThread = thread.softwareThread;
    header.payloadLength = static_cast<std::uint32_t>(sent);
    header.Encode(packet.data());
    std::copy(request.parameters.begin(), request.parameters.end(), packet.begin() + kHeaderSize);
    if (sending && request.dataLength > 0) {
        std::copy_n(request.data, request.dataLength,
                    packet.begin() + static_cast<long>(kHeaderSize + request.parameters.size()));
    }

    if (request.replyParameters) {
        std::fill_n(request.replyParameters, request.replyParameterLength, 0);
    }
    if (receiving && request.data) {
        std::fill_n(request.data, request.dataLength, 0);
    }

    for (int attempt = 0; attempt < kMaxStaleReplies; ++attempt) {
        std::size_t received = 0;
        std::fill(reply.begin(), reply.end(), 0);
        if (!transport.Transact(thread, packet.data(), packet.size(), reply.data(), reply.size(),
                                received)) {
            return false;
        }
        received = std::min(received, reply.size());
        // A reply too short for its header has no sequence to match: it is not an answer.
        if (received < kHeaderSize) {
            return false;
        }
        const PacketHeader answer = PacketHeader::Decode(reply.data());
        if (lastHeader) {
            *lastHeader = answer;
        }
        if (answer.sequence != header.sequence) {
            continue;
        }
        if (answer.command != header.command || !IsSuccessStatus(answer.status)) {
            return false;
        }
        // What the header announces must have arrived: the fixed parameters, and the data it
        // says it carries as far as the buffer holds it.
        const std::size_t arrived = received - kHeaderSize;
        const std::size_t expected =
            std::min<std::size_t>(answer.payloadLength, reply.size() - kHeaderSize);
        if (arrived < expected || answer.payloadLength < request.replyParameterLength) {
            if (receiving && request.data) {
                std::fill_n(request.data, request.dataLength, 0);
            }
            return false;
        }
        if (request.replyParameters) {
            std::copy_n(reply.begin() + kHeaderSize, request.replyParameterLength,
                        request.replyParameters);
        }
        if (receiving && request.data) {
            const std::size_t count = std::min<std::size_t>(
                request.dataLength, answer.payloadLength - request.replyParameterLength);
            std::copy_n(reply.begin() +
                            static_cast<long>(kHeaderSize + request.replyParameterLength),
                        count, request.data);
        }
        return true;
    }
    return false;
}

ThreadRecord ThreadRecord::Decode(const std::uint8_t* bytes) {
    ThreadRecord record;
    record.thread = Big(bytes, 4);
    record.parent = Big(bytes + 4, 4);
    record.tc = Big(bytes + 8, 4);
    record.flags = Big(bytes + 12, 4);
    record.state = bytes[16];
    record.stopDetailByte = bytes[17];
    record.stopDetailWord = static_cast<std::uint16_t>(Big(bytes + 18, 2));
    const std::uint8_t* name = bytes + 20;
    const std::uint8_t* end = std::find(name, name + kThreadNameSize, 0);
    record.name.assign(name, end);
    return record;
}

std::uint32_t StatusOfStateIndex(std::uint8_t state) {
    static constexpr std::array<std::uint32_t, 8> kStatus = {9, 6, 2, 4, 5, 1, 3, 1};
    return state < kStatus.size() ? kStatus[state] : 1;
}

bool StubStop(Transport& t, const STPID& id, bool othersNamed) {
    return othersNamed ? Simple(t, id, STUB_STOP, {1}) : Simple(t, id, STUB_STOP);
}

bool StubStopThreads(Transport& t, const STPID& id, const std::vector<STPID>& threads) {
    return Simple(t, id, STUB_STOP, ThreadListData(threads));
}

bool StubResume(Transport& t, const STPID& id, std::uint8_t flag) {
    return flag != 0 ? Simple(t, id, STUB_RESUME, {flag}) : Simple(t, id, STUB_RESUME);
}

bool StubResumeThreads(Transport& t, const STPID& id, const std::vector<STPID>& threads) {
    return Simple(t, id, STUB_RESUME, ThreadListData(threads));
}

bool StubAttachThreads(Transport& t, const STPID& id, const std::vector<STPID>& threads) {
    return Simple(t, id, STUB_ATTACH_THREADS, ThreadListData(threads));
}

bool StubDetachThreads(Transport& t, const STPID& id, const std::vector<STPID>& threads) {
    return Simple(t, id, STUB_DETACH_THREADS, ThreadListData(threads));
}

bool StubReadMemory(Transport& t, const STPID& id, const TargetAddress& address,
                    std::uint8_t accessSize, std::uint32_t units, std::uint8_t* destination,
                    std::uint32_t& unitsDone) {
    unitsDone = 0;
    if (accessSize == 0) {
        return false;
    }
    std::uint64_t remaining = std::uint64_t{accessSize} * units;
    std::fill_n(destination, remaining, 0);
    TargetAddress at = address;
    bool ok = true;
    while (remaining > 0 && ok) {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kMemoryChunk));
        std::uint32_t received = 0;
        ok = Receive(
            t, id, STUB_READ_MEMORY, destination, chunk, received,
            MemoryParameters(accessSize, at.value, static_cast<std::uint32_t>(chunk / accessSize)));
        if (!ok) {
            break;
        }
        // Only the bytes copied count, never more than were asked for.
        unitsDone +=
            static_cast<std::uint32_t>(std::min<std::size_t>(received, chunk) / accessSize);
        destination += chunk;
        Advance(at, chunk);
        remaining -= chunk;
        if (received != chunk) {
            break;
        }
    }
    return ok;
}

bool StubWriteMemory(Transport& t, const STPID& id, const TargetAddress& address,
                     std::uint8_t accessSize, std::uint32_t units, const std::uint8_t* source,
                     std::uint32_t& unitsDone) {
    unitsDone = 0;
    if (accessSize == 0) {
        return false;
    }
    std::uint64_t remaining = std::uint64_t{accessSize} * units;
    TargetAddress at = address;
    while (remaining > 0) {
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kMemoryChunk));
        StubRequest request;
        request.command = STUB_WRITE_MEMORY;
        request.parameters =
            MemoryParameters(accessSize, at.value, static_cast<std::uint32_t>(chunk / accessSize));
        request.direction = DataDirection::Send;
        request.data = const_cast<std::uint8_t*>(source);
        request.dataLength = chunk;
        if (!StubTransact(t, request, id)) {
            return false;
        }
        unitsDone += static_cast<std::uint32_t>(chunk / accessSize);
        source += chunk;
        Advance(at, chunk);
        remaining -= chunk;
    }
    return true;
}

bool StubReadRegisters(Transport& t, const STPID& id, std::uint16_t set, std::uint8_t* buffer,
                       std::uint16_t size) {
    std::vector<std::uint8_t> parameters(4);
    PutBig(&parameters[0], set, 2);
    PutBig(&parameters[2], size, 2);
    std::uint32_t received = 0;
    return Receive(t, id, STUB_READ_REGISTERS, buffer, size, received, std::move(parameters));
}

bool StubWriteRegisters(Transport& t, const STPID& id, std::uint16_t set,
                        const std::uint8_t* buffer, std::uint16_t size) {
    std::vector<std::uint8_t> parameters(4);
    PutBig(&parameters[0], set, 2);
    PutBig(&parameters[2], size, 2);
    return Simple(t, id, STUB_WRITE_REGISTERS, std::vector<std::uint8_t>(buffer, buffer + size),
                  std::move(parameters));
}

bool StubGetOSInfo(Transport& t, const STPID& id, std::uint64_t& value, std::uint32_t& word,
                   std::set<TargetAddress>& addresses) {
    constexpr std::size_t kOSInfoData = 8128;
    std::vector<std::uint8_t> data(kOSInfoData);
    std::uint32_t received = 0;
    value = 0;
    word = 0;
    if (!Receive(t, id, STUB_GET_OS_INFO, data.data(), data.size(), received)) {
        return false;
    }
    value = static_cast<std::uint64_t>(Big(&data[0], 4)) << 32 | Big(&data[4], 4);
    word = Big(&data[8], 4);
    const std::uint32_t width = Big(&data[12], 4);
    const std::uint32_t count = Big(&data[16], 4);
    // Count and width come from the stub: their product is taken in 64 bits so that no count
    // wraps round to the length that arrived.
    if (received < 20 || (width != 4 && width != 8) ||
        std::uint64_t{received} != 20 + std::uint64_t{count} * width || received > data.size()) {
        return true;
    }
    const std::uint32_t kind = width == 4 ? TargetAddress::kind_32 : TargetAddress::kind_64;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* at = &data[20 + std::size_t{i} * width];
        const std::uint64_t entry =
            width == 4 ? Big(at, 4) : static_cast<std::uint64_t>(Big(at, 4)) << 32 | Big(at + 4, 4);
        addresses.insert(TargetAddress(entry, kind, 0));
    }
    return true;
}

bool StubEndThread(Transport& t, const STPID& id) {
    Simple(t, id, STUB_END_THREAD);
    return true;
}

bool StubCloseFile(Transport& t, const STPID& id, std::uint32_t handle) {
    std::vector<std::uint8_t> data(4);
    std::memcpy(data.data(), &handle, 4);
    return Simple(t, id, STUB_CLOSE_FILE, std::move(data));
}

bool StubWriteFile(Transport& t, const STPID& id, std::uint32_t handle, const std::uint8_t* data,
                   std::uint32_t length) {
    std::vector<std::uint8_t> parameters(8);
    std::memcpy(parameters.data(), &handle, 4);
    PutBig(&parameters[4], length, 4);
    StubRequest request;
    request.command = STUB_WRITE_FILE;
    request.parameters = std::move(parameters);
    request.direction = DataDirection::Send;
    request.data = const_cast<std::uint8_t*>(data);
    request.dataLength = length;
    return StubTransact(t, request, id);
}

bool StubGetInfo(Transport& t, const STPID& id, std::uint32_t& a, std::uint32_t& b) {
    std::array<std::uint8_t, 8> data{};
    std::uint32_t received = 0;
    a = 0;
    b = 0;
    if (!Receive(t, id, STUB_GET_INFO, data.data(), data.size(), received)) {
        return false;
    }
    a = Big(&data[0], 4);
    b = received <= 4 ? 1 : Big(&data[4], 4);
    return true;
}

bool StubStartProgram(Transport& t, const STPID& id, std::uint8_t mode, const std::string& path,
                      const std::string& arguments) {
    // The stub's data block holds the mode, the two texts and their NULs, no more.
    if (path.size() + arguments.size() > kMaxStartProgramText) {
        return false;
    }
    std::vector<std::uint8_t> data;
    PutLittle32(data, mode);
    data.insert(data.end(), path.begin(), path.end());
    data.push_back(0);
    data.insert(data.end(), arguments.begin(), arguments.end());
    data.push_back(0);
    return Simple(t, id, STUB_START_PROGRAM, std::move(data));
}

std::uint32_t StubOpenFile(Transport& t, const STPID& id, std::uint8_t mode,
                           const std::string& path) {
    if (path.size() > kMaxOpenFilePath) {
        return kNoFileHandle;
    }
    std::vector<std::uint8_t> parameters;
    PutLittle32(parameters, mode);
    parameters.insert(parameters.end(), path.begin(), path.end());
    parameters.resize(kMaxParameters, 0);
    std::array<std::uint8_t, 4> handle{};
    std::uint32_t received = 0;
    if (!Receive(t, id, STUB_OPEN_FILE, handle.data(), handle.size(), received,
                 std::move(parameters))) {
        return kNoFileHandle;
    }
    std::uint32_t value = 0;
    std::memcpy(&value, handle.data(), 4);
    return value;
}

std::string StubGetVersion(Transport& t, const STPID& id) {
    std::array<std::uint8_t, 4> data{};
    std::uint32_t received = 0;
    if (!Receive(t, id, STUB_GET_VERSION, data.data(), data.size(), received)) {
        return {};
    }
    return std::to_string(data[0]) + "." + std::to_string(data[1]) + "." + std::to_string(data[2]) +
           "." + std::to_string(data[3]);
}

bool StubGetThreads(Transport& t, const STPID& id, std::vector<ThreadRecord>& records) {
    records.clear();
    std::vector<std::uint8_t> data(kMaxThreadRecords * kThreadRecordSize);
    std::uint32_t received = 0;
    if (!Receive(t, id, STUB_GET_THREADS, data.data(), data.size(), received)) {
        return false;
    }
    const std::size_t count =
        std::min<std::size_t>(kMaxThreadRecords, received / kThreadRecordSize);
    for (std::size_t i = 0; i < count; ++i) {
        records.push_back(ThreadRecord::Decode(&data[i * kThreadRecordSize]));
    }
    return true;
}

std::uint32_t StubGetWord(Transport& t, const STPID& id) {
    STPID core = id;
    core.softwareThread = 0;
    core.tc = 0;
    std::array<std::uint8_t, 4> data{};
    std::uint32_t received = 0;
    if (!Receive(t, core, STUB_GET_WORD, data.data(), data.size(), received)) {
        return 0;
    }
    return Big(data.data(), 4);
}

bool StubReadOSObject(Transport& t, const STPID& id, std::uint32_t key, std::uint8_t* buffer,
                      std::uint32_t length, std::uint32_t& received) {
    std::vector<std::uint8_t> parameters(4);
    PutBig(parameters.data(), key, 4);
    return Receive(t, id, STUB_READ_OS_OBJECT, buffer, length, received, std::move(parameters));
}

bool StubResync(Transport& t, const STPID& id) {
    return Simple(t, id, STUB_RESYNC);
}

bool StubSetWord(Transport& t, const STPID& id, std::uint32_t value) {
    std::vector<std::uint8_t> data;
    PutLittle32(data, value);
    return Simple(t, id, STUB_SET_WORD, std::move(data));
}

} // namespace OSStubComms
} // namespace xq::debug
