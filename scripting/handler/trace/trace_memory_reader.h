#pragma once

// The source of a target's memory for a trace decoder that runs as another process on this
// host: the reader connects to the decoder over TCP on the loopback address when it is made, and
// its worker thread serves the decoder's requests until Stop or until the decoder goes. Requests
// are answered live from the target, or, with a directory and no capture, from the snapshot
// files "trace*.mem" loaded from it at creation; with capture and a directory, the blocks served
// live are saved there as numbered snapshot files when the worker ends.
//
// A request: type word 1, a word that is ignored, the 64-bit address and the 32-bit length; the
// reply: word 1, the length and the bytes (zero where the reader has none), all big-endian. A
// snapshot file: the low 32 bits of the block's address, big-endian, then its bytes.

#include "debug/targets/stpid.h"
#include "foundation/base/background_thread.h"
#include "foundation/net/tcp.h"
#include "foundation/net/wait.h"
#include "scripting/handler/trace/trace_thread.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class CVORN;
struct TargetAddress;

class TraceMemoryReader : public Scripting::TraceThread {
public:
    // A failure on the worker thread; it ends the worker's loop.
    class error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Reads length bytes of the target at the address into the buffer; true when every byte
    // was read. Runs on the worker thread; an exception counts as a failed read.
    using MemoryRead = std::function<bool(const TargetAddress& address, std::uint32_t length,
                                          std::uint8_t* buffer)>;
    using Blocks = std::map<std::uint64_t, std::vector<std::uint8_t>>;

    // How long the connection is tried for.
    static constexpr std::uint64_t connect_deadline_microseconds = 10000000;
    // The longest request served: a longer one ends the worker rather than have it make a
    // buffer of up to 4 GiB for one reply.
    static constexpr std::uint32_t max_request_bytes = 0x1000000;

    // Connects to the decoder at 127.0.0.1 and the port, retrying every millisecond for ten
    // seconds; the last connection error is raised after that. A port outside 1 to 65535 raises
    // Scripting::InvalidArgError before any attempt. Without capture, a directory's snapshot
    // files are loaded once connected.
    TraceMemoryReader(CVORN& registry, const STPID& target, std::int32_t port, bool capture,
                      std::string directory, MemoryRead read);
    // Stops a worker still running (as Stop does, keeping quiet about its outcome) before the
    // members go: the worker uses them.
    ~TraceMemoryReader() override;

    // Starts the worker, also after a Stop. Scripting::Error while an earlier worker still runs.
    void Start() override;
    // Wakes the worker, joins it and returns its result, or raises what it failed with; a
    // second Stop gives the same outcome again. zel::future_uninitialized without a Start; a
    // join from the worker itself raises "boost thread: trying joining itself".
    std::int32_t Stop() override;

    const STPID& target() const { return target_; }
    bool capture() const { return capture_; }
    const std::string& directory() const { return directory_; }

    // The snapshot files "trace*.mem" of the directory in the order listed, each under its
    // address (a later file replaces an earlier one of the same address); files shorter than the
    // address word, or that cannot be read, are skipped.
    static Blocks LoadBlocks(const std::string& directory);
    // Writes the blocks, those that touch merged into one run, as trace0.mem, trace1.mem, ... in
    // address order, each file created only when no file of its name exists; the address and
    // length of each run and then the count are written to the stream, in hexadecimal and
    // decimal. Returns the number of runs.
    static std::size_t SaveBlocks(const Blocks& blocks, const std::string& directory,
                                  std::ostream& report);
    // The reply's bytes for a request from snapshot blocks: the block with the greatest start
    // not above the address supplies what it holds from there on, the rest is zero.
    static void ReplayInto(const Blocks& blocks, std::uint64_t address, std::uint8_t* buffer,
                           std::uint32_t length);

private:
    static zel::sockets::tcp::socket ConnectTraceSocket(std::uint16_t port);
    // The worker's loop: serves requests until Stop raises the signaller or a failure ends it.
    // Its failures are written to standard output; it saves the blocks when capturing and
    // returns 0.
    std::int32_t Run();
    // Answers one request after its type word.
    void ServeRequest();
    void WriteWord(std::uint32_t value);
    // Receives exactly the bytes asked for, waiting on the connection and the signaller; error
    // "Memory source thread cancelled" when the signaller is raised first.
    void ReceiveExact(std::uint8_t* buffer, std::size_t count);
    std::uint32_t ReadWord();
    // Wakes a running worker and joins it.
    void EndWorker();

    CVORN* registry_;
    STPID target_;
    zel::sockets::tcp::socket socket_;
    zel::sockets::signaller wake_;
    // The latest worker (one that never started before the first Start) and its loop's
    // result, written by the worker before it ends.
    std::unique_ptr<zel::background_thread> worker_;
    std::int32_t result_ = 0;
    Blocks blocks_;
    bool capture_;
    std::string directory_;
    MemoryRead read_;
};
