#pragma once

// A client of the GDB remote serial protocol, for threads that run under a gdbserver (GNU/Linux
// gdbserver, qemu's stub, a shader debug server). At the bottom a byte transport; above it the
// packet layer: "$body#checksum" frames, "+"/"-" acknowledgements or none after the server
// agreed to drop them, run-length ("*" and a count plus 29) and escape ("}" and the byte XOR
// 0x20) decoding of replies, one query outstanding at a time. On top of that the client reads
// qXfer objects and the target description (features, registers, their place in the "g" block).
//
// Everything a server sends is bounded here: a packet's body and its decoded text, the bytes
// skipped while waiting for a packet, the retransmissions of a packet, an object's size, the
// files a description includes, register sizes and numbers. Past a bound the request fails with
// ClientError, the one exception the client throws.

#include "foundation/net/tcp.h"

#include "foundation/numbers/target_address.h"

#include <boost/circular_buffer.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace xml {
class Document;
class Node;
} // namespace xml

class CObjFileManager;
class CObjFileMux;
class CProgressEx;
namespace symbols {
class CLoSymbolTable;
} // namespace symbols

// A byte stream to a GDB remote protocol server.
class CGdbTransport {
public:
    virtual ~CGdbTransport();
    virtual void SendString(const std::string& text) = 0;
    virtual void SendBytes(const void* data, std::size_t length) = 0;
    // One read of at most capacity bytes; 0 when nothing came in time or the connection failed.
    virtual std::size_t Receive(void* buffer, std::size_t capacity) = 0;
    // Whether a byte can be read at once (a transport waits a millisecond at most).
    virtual bool HasData() = 0;
    virtual bool IsConnected() = 0;
};

// The transport over TCP ("host:port") or a serial device (a path under "/dev"), as the socket
// layer's connect-by-text opens it. Each send and receive has three seconds, and connects again
// first when the connection was lost; send errors are swallowed, so a lost connection shows as
// a receive of nothing.
class TCPHandler : public CGdbTransport {
public:
    static constexpr std::uint64_t kDeadline = 3'000'000;

    // Connects within the deadline; the socket layer's error passes on when it cannot.
    explicit TCPHandler(std::string address);
    // Over a stream that is already connected (a socket pair to a server's standard input and
    // output): nothing to connect again to once it is lost.
    explicit TCPHandler(zel::sockets::tcp::socket connected);

    void SendString(const std::string& text) override;
    void SendBytes(const void* data, std::size_t length) override;
    std::size_t Receive(void* buffer, std::size_t capacity) override;
    bool HasData() override;
    bool IsConnected() override;

private:
    // Connects when unconnected, within the time left before the deadline (a steady-clock
    // count of microseconds); on failure the socket is left unconnected and the error passes on.
    void Connect(std::uint64_t deadline);
    // Sends small writes at once.
    void NoDelay();

    std::string address_;
    zel::sockets::tcp::socket socket_;
};

// A register of the target description: number, size in bits, byte offset in the "g" block.
struct GdbRegister {
    std::uint32_t number = 0;
    std::uint32_t size = 32;
    std::uint32_t offset = 0;
    std::string type = "int";
};

struct GdbFeature {
    std::string name;
    std::map<std::string, GdbRegister> registers;
};

namespace gdb_remote {
// The payload that sets ("Z") or clears ("z") a breakpoint or watchpoint of the kind (0 software,
// 1 hardware, 2 write, 3 read, 4 access watchpoint) at the address, covering length bytes:
// "Z<kind>,<address in hexadecimal>,<length in hexadecimal>".
std::string BreakpointPayload(bool set, std::uint32_t kind, std::uint64_t address,
                              std::uint32_t length);
} // namespace gdb_remote

// The packet layer, and the object reads that need nothing but packets. CGDBClient is built on
// it; code that only exchanges packets with a server (a test's agent) uses it alone.
class CGdbPacketLayer {
public:
    class ClientError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // The receive ring's first capacity, and the most it grows to for a server's packet size.
    static constexpr std::size_t kReceiveRing = 1024;
    static constexpr std::size_t kMaxReceiveRing = 1 << 20;
    // The longest packet body taken, before and after decoding.
    static constexpr std::size_t kMaxPacket = 1 << 20;
    // Retransmissions of a packet the server does not take, and damaged packets answered with
    // "-", before the request fails.
    static constexpr int kMaxResends = 8;
    // Bytes skipped outside packets while waiting for one, before the request fails.
    static constexpr std::size_t kMaxStrayBytes = 1 << 16;
    // The largest object ReadObject puts together.
    static constexpr std::size_t kMaxObject = 1 << 22;

    // Empties whatever the server sent before.
    explicit CGdbPacketLayer(std::shared_ptr<CGdbTransport> transport);
    virtual ~CGdbPacketLayer();
    CGdbPacketLayer(const CGdbPacketLayer&) = delete;
    CGdbPacketLayer& operator=(const CGdbPacketLayer&) = delete;

    // Two lower-case hexadecimal digits per byte.
    static std::string HexEncode(const void* data, std::size_t length);
    static std::string HexEncode(const std::string& bytes);
    // A byte per pair of characters, upper-cased first; a character other than a hexadecimal
    // digit counts as 0, an odd last character is dropped.
    static std::string HexDecode(const std::string& text);
    // The sum of the text's bytes modulo 256 as two lower-case hexadecimal digits.
    static std::string Checksum(const std::string& text);
    // "$" + payload + "#" + Checksum(payload); the payload is sent as given.
    static std::string Frame(const std::string& payload);
    // Run-length and escape decoding of a received body.
    static std::string DecodeRunLength(const std::string& body);
    static std::string Unescape(const std::string& body);

    // Reads and drops whatever is waiting, and empties the receive ring.
    void Drain();
    // The next byte; "Server is not responding." when nothing arrives in time.
    unsigned char GetChar();
    // Whether the connection still seems alive: false after a read that brought nothing, and
    // when a waiting byte cannot be read.
    bool PollByte();
    bool HasInput();
    // Sends the interrupt byte 0x03.
    void Interrupt();

    void SendPacket(const std::string& payload);
    std::string ReceivePacket();
    // The reply to the pending query: "no query pending a reply" without one, "error result
    // for QUERY: REPLY" for an "E" reply (the query no longer pending).
    std::string GetReply();
    // Sends the packet as the pending query and returns its reply; with noReply the query stays
    // pending and the empty text is returned. Refused while another query's reply is unread.
    std::string SendCommand(const std::string& packet, bool noReply = false);

    // The bytes of the qXfer object (whole when length is 0) from the offset on.
    std::string ReadObject(const std::string& object, const std::string& annex,
                           std::uint64_t length = 0, std::uint64_t offset = 0);

    bool NoAcknowledgement() const { return noAck_; }
    void SetNoAcknowledgement(bool on) { noAck_ = on; }
    std::size_t ReceiveRingCapacity() const { return ring_.capacity(); }
    // Grows the ring to the size (at most kMaxReceiveRing), keeping what it holds; a smaller
    // size changes nothing.
    void GrowReceiveRing(std::size_t size);
    CGdbTransport& Transport() { return *transport_; }

private:
    std::shared_ptr<CGdbTransport> transport_;
    boost::circular_buffer<unsigned char> ring_;
    bool noAck_ = false;
    bool alive_ = true;
    std::string pending_;
};

class CGDBClient : public CGdbPacketLayer {
public:
    // Drains the server's input and reads its target description (a server without one gives
    // a client with no features and an unknown address kind).
    explicit CGDBClient(std::shared_ptr<CGdbTransport> transport);
    ~CGDBClient() override;

    // ---- Target description ----
    // Limits on what a description may hold.
    static constexpr std::uint32_t kMaxBitSize = 4096;
    static constexpr std::uint32_t kMaxRegisterNumber = 0xffff;
    static constexpr std::size_t kMaxDescription = 1 << 22;

    // The "features" object of the annex, from its first feature element on.
    std::string ReadFeatureDocument(const std::string& annex);
    // Reads "target.xml" with its includes once; whether a document is held.
    bool LoadTargetDescription();
    // Rebuilds the architecture, OS ABI, features and register offsets from the document.
    bool ReadTargetDescription();
    bool ParseFeature(const xml::Node& feature, std::uint32_t& number);
    void ParseRegister(GdbFeature& feature, const xml::Node& reg, std::uint32_t& number,
                       std::uint32_t& coreSize, bool core);
    void RefreshObjFileMux();

    const std::string& Architecture() const { return architecture_; }
    const std::string& OsAbi() const { return osAbi_; }
    std::map<std::string, GdbFeature> GetTargetFeatures() const { return features_; }
    // The largest register of the feature "org.gnu.gdb.mips.cpu" in bits; 0 without it.
    std::uint32_t CoreRegisterSize() const { return coreRegisterSize_; }
    // 1 for 32-bit addresses, 2 for 64-bit, 0 while unknown.
    int AddressKind() const;
    CObjFileMux& ObjFileMux() { return *objMux_; }

    // ---- Threads, processes, features, symbols, memory, registers, breakpoints, files ----
    // The longest text ReadCString gives.
    static constexpr std::size_t kMaxCString = 4096;
    // The symbol whose address is given to threads a "create" stop announces, and the one
    // only resolved and kept.
    static constexpr const char* kShaderNotificationSymbol = "sNewShaderInfo";
    static constexpr const char* kShaderDeathSymbol = "QGXDB_deathEvent";

    // Lower-case hexadecimal without leading zeros, as packets write counts and offsets.
    static std::string HexNumber(std::uint64_t value);

    // Feature negotiation: "qSupported" with what this client offers; the server's packet size
    // grows the receive ring (to its bound), its no-acknowledgement mode, non-stop off and the
    // passed signals are taken up, and extended mode ("!") is asked for.
    void NegotiateFeatures();
    // The server's largest packet as it said ("PacketSize", at most kMaxReceiveRing), or the
    // first ring capacity when it said nothing.
    std::size_t PacketSize() const { return packetSize_.value_or(kReceiveRing); }

    // Selects the thread for the register requests and run control ("Hc", "Hg").
    void SetThread(const std::string& id);
    const std::string& CurrentThread() const { return currentThread_; }
    // The server's threads ("0" when it lists none). The first listing of a process also
    // selects its first thread and reads its description, auxiliary vector and dynamic linker.
    std::vector<std::string> UpdateThreadList();
    // "vKill" of the process, then the new thread list; none when the kill failed.
    std::optional<std::vector<std::string>> KillProcess(const std::string& id);
    void KillAll();
    std::vector<std::string> Threads() const;

    // The qSymbol exchange: the server's requests for symbol values, answered from the table.
    void ServeSymbolLookups(symbols::CLoSymbolTable* table);
    bool LookupSymbol(symbols::CLoSymbolTable* table, const std::string& name, std::uint64_t& value,
                      bool underscoreRetry);
    // The value of the first name found (also with a leading "_"), 0 when none is.
    std::uint64_t LookupFirstSymbol(symbols::CLoSymbolTable* table,
                                    const std::vector<std::string>& names);
    // The dynamic linker's breakpoint function and debug structure, from its image in target
    // memory at the auxiliary vector's interpreter base.
    bool FindDynamicLinker(TargetAddress& breakpoint, TargetAddress& debug);
    TargetAddress LinkerBreakpoint() const { return linkerBreakpoint_; }
    TargetAddress LinkerDebugStructure() const { return linkerDebug_; }
    // For a process whose linker addresses are known otherwise.
    void SetLinkerAddresses(const TargetAddress& breakpoint, const TargetAddress& debug) {
        linkerBreakpoint_ = breakpoint;
        linkerDebug_ = debug;
    }

    // The target's byte order for the words of its memory and objects (the auxiliary vector,
    // the link map); without a setting, little-endian for i386 and the host's otherwise.
    void SetTargetBigEndian(bool bigEndian) { bigEndian_ = bigEndian; }
    bool TargetIsBigEndian() const;
    // 8 bytes for 64-bit addresses, else 4.
    std::size_t TargetWordSize() const;

    // The auxiliary vector, type to value; empty unless the object is whole pairs of words.
    std::map<std::uint32_t, std::uint64_t> ReadAuxv();
    const std::map<std::uint32_t, std::uint64_t>& Auxv() const { return auxv_; }
    // The "libraries-svr4" list as library records from 4 bytes into the buffer (the header
    // word left as it is), each a big-endian size and load offset, the name and a NUL, padded
    // to 8 bytes; false when the server has none or the records do not fit.
    bool ReadLibrariesSvr4(std::uint8_t* buffer, std::size_t length, std::size_t& outLength);
    // The dynamic linker's link map as a library-list block: a big-endian header word (0
    // consistent, 0xffffffff not or unreadable) and a record per named library.
    std::string ReadLinkMap();
    // The NUL-ended text at the address, at most kMaxCString bytes.
    std::string ReadCString(const TargetAddress& address);

    // The shader server's objects.
    TargetAddress GetNotificationAddress() const;
    bool ShaderDisassemble(const TargetAddress& address, std::string& text, std::uint32_t& size,
                           bool littleEndian);
    bool ReadInstancesValid(std::uint32_t& value, bool littleEndian);

    // Memory: reads never fail as a whole (the count read tells); writes succeed only when
    // every "M" is answered "OK".
    bool ReadMemory(const TargetAddress& address, std::uint32_t count, void* buffer,
                    std::uint32_t& read);
    bool WriteMemory(const TargetAddress& address, std::uint32_t count, const void* data,
                     std::uint32_t& written);

    // Registers of the current thread, as the target holds their bytes, through the cache; a
    // write succeeds only on "OK", and only then is the written value cached.
    std::string ReadAllRegisters();
    bool WriteAllRegisters(const std::string& bytes);
    std::string ReadRegister(std::uint32_t number);
    bool WriteRegister(std::uint32_t number, const std::string& bytes);
    bool IsRegisterCached(const std::string& thread, std::uint32_t number) const;
    std::string GetCachedRegister(const std::string& thread, std::uint32_t number) const;
    void CacheRegister(const std::string& thread, std::uint32_t number, const std::string& text);
    void ClearRegisterCache();

    bool InsertBreakpoint(int type, const TargetAddress& address, std::uint32_t kind, bool shader);
    bool RemoveBreakpoint(int type, const TargetAddress& address, std::uint32_t kind, bool shader);

    // Files on the server, named by the last part of the host path, made with mode 0755.
    std::string FileOpen(const std::string& hostPath);
    // Succeeds when the server wrote every byte sent.
    bool FilePWrite(const std::string& descriptor, std::uint64_t offset, const void* data,
                    std::size_t length);
    bool FileClose(const std::string& descriptor);
    // In pieces that fit the server's packet size.
    bool UploadFile(const std::string& hostPath, const void* data, std::size_t length);
    // The program without its debug information, in 2048-byte pieces.
    bool DownloadProgram(const std::string& hostPath, CProgressEx& progress);
    // "vRun" of the program (by its file name) with the blank-separated arguments.
    bool StartProgram(const std::string& programPath, const std::string& arguments);

private:
    std::shared_ptr<CObjFileManager> objManager_;
    std::unique_ptr<CObjFileMux> objMux_;

    std::shared_ptr<xml::Document> document_;
    std::string architecture_;
    std::string osAbi_;
    std::map<std::string, GdbFeature> features_;
    std::uint32_t coreRegisterSize_ = 0;

    // ---- Threads, processes, features, symbols, memory, registers, breakpoints, files ----
    struct WantedSymbol {
        bool found = false;
        std::uint64_t address = 0;
    };
    // The bytes one "m" asks for and one "M" carries: 4096 and 1024, less when their hexadecimal
    // text would not fit the packet size the server gave (qemu's is 4096 characters).
    std::uint32_t MemoryChunk(std::uint32_t most) const;
    // The bytes of data that go into one "vFile:pwrite" within the packet size.
    std::size_t FilePieceLength(const std::uint8_t* data, std::size_t length) const;

    std::optional<std::size_t> packetSize_;
    std::map<std::string, WantedSymbol> wantedSymbols_{{kShaderNotificationSymbol, {}},
                                                       {kShaderDeathSymbol, {}}};
    std::string currentThread_;
    mutable std::recursive_mutex threadsLock_;
    std::vector<std::string> threads_;
    std::map<std::uint32_t, std::uint64_t> auxv_;
    TargetAddress linkerBreakpoint_;
    TargetAddress linkerDebug_;
    std::optional<bool> bigEndian_;
    std::map<std::string, std::map<std::uint32_t, std::string>> registerCache_;
};
