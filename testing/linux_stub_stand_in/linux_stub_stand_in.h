#pragma once

// An OS debug stub of a Linux target: the engine answers request packets of the stub protocol
// (20-byte big-endian header: command, sequence, status, TC, software thread, payload length)
// from its state, and the stand-in serves the engine on loopback UDP: a handshake port of the
// system's choice hands out the session port, where the requests are answered.
//
// State: processes and threads (names, parents, flags, states), a 1024-byte register block per
// thread and register set, memory loaded from a MIPS Linux ELF program, files written into a
// scratch directory, the programs started, what was stopped, resumed, attached and detached, the
// list of objects the target's dynamic loader has mapped (its state word non-zero while a change
// is under way). Faults on request: requests left unanswered, stale replies before the real
// one, replies cut short (their header still announcing the whole payload), refusals, a payload
// length of the test's choice, a list of the test's own bytes.

#include "foundation/net/udp.h"
#include "foundation/net/wait.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace xq_test {

class linux_stub_engine {
public:
    using Bytes = std::vector<std::uint8_t>;
    static constexpr std::size_t kHeader = 20;
    static constexpr std::size_t kRegisterBlock = 1024;

    struct Thread {
        std::uint32_t number = 0;
        std::uint32_t parent = 0;
        std::uint32_t tc = 0;
        std::uint32_t flags = 0;
        std::uint8_t state = 1;
        std::uint8_t detailByte = 0;
        std::uint16_t detailWord = 0;
        std::string name;
    };
    struct Start {
        std::uint32_t mode = 0;
        std::string path;
        std::string arguments;
    };

    linux_stub_engine();
    virtual ~linux_stub_engine() = default;
    linux_stub_engine(const linux_stub_engine&) = delete;
    linux_stub_engine& operator=(const linux_stub_engine&) = delete;

    // The replies to one request, in the order they go out: none when it is left unanswered.
    std::vector<Bytes> Answer(const Bytes& request);
    // Told every request as it arrives and every reply as it goes; set before the first.
    std::function<void(const Bytes&)> onRequest;
    std::function<void(const Bytes&)> onReply;

    // What the stub tells about itself.
    std::atomic<std::uint32_t> osKind{1};
    std::atomic<std::uint32_t> stubVersion{0x3002};
    std::array<std::uint8_t, 4> version{1, 2, 3, 4};
    // The OS information: the value (the break instruction's bytes), the word (its size), the
    // address entries and their width.
    std::uint64_t osValue = 0x0000000d00000000ull;
    std::uint32_t osWord = 4;
    std::uint32_t addressWidth = 4;
    std::vector<std::uint64_t> addresses{0x80001000, 0x80002000};
    // Announced instead of the addresses' true count when set.
    std::optional<std::uint32_t> announcedAddressCount;
    std::atomic<std::uint32_t> word{0x2000};

    // --- Threads. ---
    void AddThread(const Thread& thread);
    std::vector<Thread> Threads() const;
    std::optional<Thread> FindThread(std::uint32_t number) const;
    // Raw records sent after the real ones in the thread list.
    void AppendRawRecords(const Bytes& records);
    // The register block of a thread and set (created filled with a pattern of the thread).
    Bytes Registers(std::uint32_t thread, std::uint16_t set);
    void SetRegisters(std::uint32_t thread, std::uint16_t set, const Bytes& block);

    // --- Memory. ---
    // The loadable segments of a 32-bit ELF program (either byte order), at their addresses.
    void LoadElf(const std::string& path);
    void MapMemory(std::uint32_t address, const Bytes& bytes);
    // The bytes at the address; bytes outside memory read as absent (the read ends there).
    Bytes Memory(std::uint32_t address, std::size_t length) const;

    // --- Files: a path on the target is written below the scratch directory. ---
    void SetScratchDirectory(const std::string& directory);
    std::string ScratchPath(const std::string& targetPath) const;

    // --- What it was sent. ---
    std::vector<Bytes> Requests() const;
    std::vector<Start> Starts() const;
    std::vector<std::uint32_t> WordsSet() const;
    std::set<std::uint32_t> Attached() const;
    int Resyncs() const;

    // --- The loader's list (key of the OS object request: the loader data address). ---
    void MapObject(const std::string& name, std::uint32_t base);
    void UnmapObject(const std::string& name);
    void BeginChange();
    void EndChange();
    // The list as the stub sends it: state word, then per object its record length, base and
    // NUL-terminated name, each record padded to a multiple of four bytes; big-endian.
    Bytes LoadedObjectList() const;
    // Sent instead of the list, its header announcing the count given (the bytes' size when
    // none is).
    void ReplaceList(Bytes bytes, std::optional<std::uint32_t> count = std::nullopt);
    std::vector<std::uint32_t> ListRequests() const;

    // --- A packet the stub sends on its own: header (command, status, TC, software thread)
    // and payload. ---
    static Bytes Unsolicited(std::uint8_t code, std::uint32_t tc, std::uint32_t softwareThread,
                             std::uint16_t status, const Bytes& payload);
    // A reply header of the given command, sequence, status and payload length.
    static Bytes Header(std::uint8_t command, std::uint16_t sequence, std::uint16_t status,
                        std::uint32_t tc, std::uint32_t softwareThread, std::uint32_t length);

    // The data of the next reply, whatever was asked, its header announcing the count given
    // (the data's size when none is).
    void ReplyNext(Bytes data, std::optional<std::uint32_t> announced = std::nullopt);

    // Every later request of the command is refused.
    void RefuseCommand(std::uint8_t command);

    // How the stub reports a program it was asked to start, once it has answered the request:
    // a packet of its own (code 249) naming the new process's thread (TC 0), carrying its parent
    // (the process itself), flags 1 and the program's name; a packet of that code naming the
    // thread the request named, with the failure status 0x0300 and no payload, when the program
    // did not start; or nothing at all.
    enum StartReport : int { kReportStarted, kReportNotStarted, kReportNothing };
    std::atomic<int> startReport{kReportStarted};

    // Faults.
    std::atomic<int> unanswered{0};
    // The next requests whose real reply is preceded by one with the previous sequence number.
    std::atomic<int> staleReplies{0};
    // Bytes dropped from the end of the next replies, their headers unchanged.
    std::atomic<int> shortBy{0};
    std::atomic<bool> refuse{false};
    std::atomic<bool> wrongCommand{false};
    // The status word of successful replies (0, 0x0100 or 0x0200).
    std::atomic<std::uint16_t> successStatus{0};

private:
    Bytes Reply(const Bytes& request);
    Bytes Data(std::uint8_t command, std::uint32_t tc, std::uint32_t softwareThread,
               const Bytes& payload, std::uint16_t& status);
    void SetStates(const Bytes& data, std::uint32_t headerThread, std::uint8_t state);
    Thread* Find(std::uint32_t number);
    // The loader's list, under the lock.
    Bytes ObjectList() const;

    mutable std::mutex mutex_;
    std::vector<Thread> threads_;
    Bytes rawRecords_;
    std::map<std::pair<std::uint32_t, std::uint16_t>, Bytes> registers_;
    std::map<std::uint32_t, std::uint8_t> memory_;
    std::string scratch_;
    std::map<std::uint32_t, std::pair<std::string, std::uint64_t>> files_;
    std::uint32_t nextHandle_ = 0x51;
    std::uint32_t nextProcess_ = 300;
    std::vector<Bytes> requests_;
    std::vector<Start> starts_;
    std::vector<std::uint32_t> words_;
    std::set<std::uint32_t> attached_;
    int resyncs_ = 0;
    std::vector<std::pair<std::string, std::uint32_t>> objects_;
    std::uint32_t listState_ = 0;
    std::optional<Bytes> replacement_;
    std::optional<std::uint32_t> replacementCount_;
    std::vector<std::uint32_t> listRequests_;
    std::optional<Bytes> nextData_;
    std::set<std::uint8_t> refused_;
    std::optional<std::uint32_t> nextAnnounced_;
    // The report of the program the last request started, sent after its reply.
    std::optional<Bytes> startReport_;
};

// The engine on loopback UDP.
class linux_stub_stand_in : public linux_stub_engine {
public:
    linux_stub_stand_in();
    ~linux_stub_stand_in() override;

    // Ends the server once it has taken every request already sent.
    void Stop();
    // The handshake port's address, as "127.0.0.1:<port>".
    std::string AddressText() const;
    std::uint16_t HandshakePort() const { return handshake_.port.get(); }
    std::uint16_t SessionPort() const { return session_.port.get(); }
    // Sends a datagram from the session port to the last peer that asked there.
    void SendToPeer(const Bytes& datagram);
    // Handshake requests received, each its 12 bytes.
    std::vector<Bytes> Handshakes() const;
    // Handshakes left unanswered.
    std::atomic<int> silentHandshakes{0};
    // The type field of its handshake replies (2 for a stub).
    std::atomic<std::uint8_t> handshakeType{2};

private:
    void Serve();

    zel::sockets::udp::bound_socket handshake_;
    zel::sockets::udp::bound_socket session_;
    zel::sockets::signaller stop_;
    mutable std::mutex peerMutex_;
    std::optional<zel::sockets::ip_address_with_port> peer_;
    std::vector<Bytes> handshakes_;
    std::thread server_;
};

} // namespace xq_test
