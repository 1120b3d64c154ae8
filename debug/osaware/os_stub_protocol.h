#pragma once

// The request/reply protocol of the OS stub, the debug agent that runs on a Linux target (or an
// OS debugged the same way) and answers questions about its processes, threads, registers,
// memory and files. Every packet starts with a 20-byte header of big-endian fields:
//   0 command code (the reply repeats it), 1-3 zero, 4-5 sequence number (the reply repeats it),
//   6-7 status (zero in a request; 0, 0x0100 and 0x0200 mean success in a reply),
//   8-11 TC number, 12-15 software thread number, 16-19 payload length;
// the payload follows: the request's parameters, then its data.
//
// A transport carries one request and brings back one reply; the exchange below frames the
// request, skips stale replies and checks the one that answers it. One builder per command fills
// the request and decodes the reply; every builder reports failure by its result, none throws.

#include "debug/targets/stpid.h"
#include "foundation/numbers/target_address.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace xq::debug {
namespace OSStubComms {

constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kMaxParameters = 255;
// Replies with more stale sequence numbers in a row than this end the exchange.
constexpr int kMaxStaleReplies = 99;
constexpr std::size_t kMemoryChunk = 8192;
constexpr std::size_t kThreadRecordSize = 84;
constexpr std::size_t kThreadNameSize = 64;
constexpr std::size_t kMaxThreadRecords = 118;
constexpr std::size_t kStartProgramData = 520;
constexpr std::uint32_t kNoFileHandle = 0xFFFFFFFF;
constexpr std::uint32_t kUnfilledThread = 0xFFFFFFFF;

enum Command : std::uint8_t {
    STUB_STOP = 6,
    STUB_READ_MEMORY = 20,
    STUB_WRITE_MEMORY = 21,
    STUB_READ_REGISTERS = 22,
    STUB_WRITE_REGISTERS = 23,
    STUB_RESUME = 28,
    STUB_GET_OS_INFO = 100,
    STUB_END_THREAD = 102,
    STUB_CLOSE_FILE = 106,
    STUB_WRITE_FILE = 107,
    STUB_GET_INFO = 109,
    STUB_START_PROGRAM = 110,
    STUB_OPEN_FILE = 111,
    STUB_ATTACH_THREADS = 112,
    STUB_DETACH_THREADS = 113,
    STUB_GET_VERSION = 114,
    STUB_GET_THREADS = 115,
    STUB_GET_WORD = 116,
    STUB_READ_OS_OBJECT = 117,
    STUB_RESYNC = 118,
    STUB_SET_WORD = 119,
};

// The packets the stub sends without being asked.
enum UnsolicitedCode : std::uint8_t {
    kThreadAppearedFlagged = 249,
    kThreadStateChanged = 250,
    kThreadEnded = 251,
    kThreadAppeared = 253,
};

// The 20-byte header, decoded.
struct PacketHeader {
    std::uint8_t command = 0;
    std::uint16_t sequence = 0;
    std::uint16_t status = 0;
    std::uint32_t tc = 0;
    std::uint32_t softwareThread = 0;
    std::uint32_t payloadLength = 0;

    // At least kHeaderSize bytes.
    static PacketHeader Decode(const std::uint8_t* bytes);
    void Encode(std::uint8_t* bytes) const;
};

// Reply status words that mean success.
bool IsSuccessStatus(std::uint16_t status);
// Whether a packet of at least kHeaderSize bytes is one the stub sent on its own.
bool IsUnsolicitedPacket(const std::uint8_t* bytes, std::size_t length);

class OSPacketHandler;

// How a transport reaches the stub: UDP or a probe channel.
class Transport {
public:
    Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;
    virtual ~Transport();

    // Sends one request packet and places one reply in the buffer, at most the capacity;
    // received is the number of reply bytes placed there. False when nothing usable arrived.
    // The identifier lets a channel transport address the right core.
    virtual bool Transact(const STPID& thread, const std::uint8_t* request, std::size_t length,
                          std::uint8_t* reply, std::size_t capacity, std::size_t& received) = 0;
    virtual void ResetTimeout(const STPIDCore& core) = 0;
    virtual bool HasTimedOut(const STPIDCore& core) = 0;
    // Hands the packets the stub sent on its own since the last call to the handler, in the
    // order they came, with the identifier given; a transport that keeps none hands nothing.
    virtual void DeliverOwnPackets(const STPID& thread, OSPacketHandler& handler);
    // Whether DeliverOwnPackets may have something to hand over; cheap, and safe to ask without
    // the locks that the transport's other operations are called under.
    virtual bool MayHaveOwnPackets();
};

// Receives a packet the stub sent on its own.
class OSPacketHandler {
public:
    virtual ~OSPacketHandler();
    virtual void HandlePacket(const STPID& thread, const PacketHeader& header,
                              const std::vector<std::uint8_t>& payload) = 0;
};

enum class DataDirection { None, Send, Receive };

// One request before it is framed.
struct StubRequest {
    std::uint8_t command = 0;
    std::vector<std::uint8_t> parameters;
    DataDirection direction = DataDirection::None;
    // Sent after the parameters, or filled from the reply.
    std::uint8_t* data = nullptr;
    std::size_t dataLength = 0;
    // The reply's fixed parameter bytes, copied here.
    std::uint8_t* replyParameters = nullptr;
    std::size_t replyParameterLength = 0;
};

// The process-wide sequence number the next request takes; tests and fuzzers set it.
std::uint16_t NextSequence();
void SetNextSequence(std::uint16_t sequence);

// Sends the request for the thread and checks its reply (see the header comment); the last
// reply's header goes to lastHeader when one is given. A reply whose header announces more
// payload than arrived fails, as does a parameter block over 255 bytes.
bool StubTransact(Transport& transport, const StubRequest& request, const STPID& thread,
                  PacketHeader* lastHeader = nullptr);

// One record of a thread-list reply.
struct ThreadRecord {
    std::uint32_t thread = 0;
    std::uint32_t parent = 0;
    std::uint32_t tc = 0;
    std::uint32_t flags = 0;
    std::uint8_t state = 0;
    std::uint8_t stopDetailByte = 0;
    // Converted from network order.
    std::uint16_t stopDetailWord = 0;
    // Up to the first NUL within the record's 64 name bytes.
    std::string name;

    static ThreadRecord Decode(const std::uint8_t* bytes);
};

// The status code of GetTargetStatus for the stub's state index.
std::uint32_t StatusOfStateIndex(std::uint8_t state);

// The longest paths and texts the packets hold.
constexpr std::size_t kMaxOpenFilePath = kMaxParameters - 4 - 1;
constexpr std::size_t kMaxStartProgramText = kStartProgramData - 4 - 2;

// --- The commands. The identifier's TC and software thread numbers reach the wire. ---

// Stop: no data, the byte 1 when further threads are named, or the thread list form.
bool StubStop(Transport& t, const STPID& id, bool othersNamed);
bool StubStopThreads(Transport& t, const STPID& id, const std::vector<STPID>& threads);
bool StubResume(Transport& t, const STPID& id, std::uint8_t flag);
bool StubResumeThreads(Transport& t, const STPID& id, const std::vector<STPID>& threads);
bool StubAttachThreads(Transport& t, const STPID& id, const std::vector<STPID>& threads);
bool StubDetachThreads(Transport& t, const STPID& id, const std::vector<STPID>& threads);

// n units of the access size (1, 2 or 4) at the address; unitsDone counts only what the stub
// returned, never more than asked. A 32-bit address wraps at 2^32 between chunks.
bool StubReadMemory(Transport& t, const STPID& id, const TargetAddress& address,
                    std::uint8_t accessSize, std::uint32_t units, std::uint8_t* destination,
                    std::uint32_t& unitsDone);
bool StubWriteMemory(Transport& t, const STPID& id, const TargetAddress& address,
                     std::uint8_t accessSize, std::uint32_t units, const std::uint8_t* source,
                     std::uint32_t& unitsDone);
bool StubReadRegisters(Transport& t, const STPID& id, std::uint16_t set, std::uint8_t* buffer,
                       std::uint16_t size);
bool StubWriteRegisters(Transport& t, const STPID& id, std::uint16_t set,
                        const std::uint8_t* buffer, std::uint16_t size);

// The 64-bit value, the word, and the stub's address list when the reply holds it whole.
bool StubGetOSInfo(Transport& t, const STPID& id, std::uint64_t& value, std::uint32_t& word,
                   std::set<TargetAddress>& addresses);
// Always true.
bool StubEndThread(Transport& t, const STPID& id);
bool StubCloseFile(Transport& t, const STPID& id, std::uint32_t handle);
bool StubWriteFile(Transport& t, const STPID& id, std::uint32_t handle, const std::uint8_t* data,
                   std::uint32_t length);
// Word A and word B (1 when the reply holds only A).
bool StubGetInfo(Transport& t, const STPID& id, std::uint32_t& a, std::uint32_t& b);
// Paths and arguments longer than the packet holds are refused without sending.
bool StubStartProgram(Transport& t, const STPID& id, std::uint8_t mode, const std::string& path,
                      const std::string& arguments);
// The stub's file handle, kNoFileHandle on failure.
std::uint32_t StubOpenFile(Transport& t, const STPID& id, std::uint8_t mode,
                           const std::string& path);
// "a.b.c.d"; empty when the exchange fails.
std::string StubGetVersion(Transport& t, const STPID& id);
bool StubGetThreads(Transport& t, const STPID& id, std::vector<ThreadRecord>& records);
// Asked for the identifier without TC and software thread; 0 when the exchange fails.
std::uint32_t StubGetWord(Transport& t, const STPID& id);
// Up to length bytes of the object with the key; received is the reply's payload length, never
// more than length.
bool StubReadOSObject(Transport& t, const STPID& id, std::uint32_t key, std::uint8_t* buffer,
                      std::uint32_t length, std::uint32_t& received);
bool StubResync(Transport& t, const STPID& id);
bool StubSetWord(Transport& t, const STPID& id, std::uint32_t value);

} // namespace OSStubComms
} // namespace xq::debug
