#pragma once

// The source of a target's memory for a trace decoder that runs as another process on this
// host: the reader connects to the decoder over TCP on the loopback address when it is made, and
// its worker thread serves the decoder until Stop. The memory it keeps is held as blocks by
// address, loaded from or saved to the trace memory files of a directory.

#include "debug/targets/stpid.h"
#include "foundation/base/background_thread.h"
#include "foundation/net/tcp.h"
#include "foundation/net/wait.h"
#include "scripting/handler/trace/trace_thread.h"

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class CVORN;

class TraceMemoryReader : public Scripting::TraceThread {
public:
    // A failure on the worker thread; it ends the worker's loop.
    class error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // How long the connection is tried for.
    static constexpr std::uint64_t connect_deadline_microseconds = 10000000;

    // Connects to the decoder at 127.0.0.1 and the port, retrying every millisecond for ten
    // seconds; the last connection error is raised after that. A port outside 1 to 65535 raises
    // Scripting::InvalidArgError before any attempt.
    TraceMemoryReader(CVORN& registry, const STPID& target, std::int32_t port, bool capture,
                      std::string directory);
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

private:
    static zel::sockets::tcp::socket ConnectTraceSocket(std::uint16_t port);
    // The worker's loop: waits on the connection and the wake-up signaller until Stop raises
    // the signaller. Its failures are written to standard output; it returns 0.
    std::int32_t Run();
    // Receives exactly the bytes asked for, waiting on the connection and the signaller; error
    // "Memory source thread cancelled" when the signaller is raised first.
    void ReceiveExact(std::uint8_t* buffer, std::size_t count);
    std::uint32_t ReadWord();
    // Wakes a running worker and joins it.
    void EndWorker();

    [[maybe_unused]] CVORN* registry_;
    STPID target_;
    zel::sockets::tcp::socket socket_;
    zel::sockets::signaller wake_;
    // The latest worker (one that never started before the first Start) and its loop's
    // result, written by the worker before it ends.
    std::unique_ptr<zel::background_thread> worker_;
    std::int32_t result_ = 0;
    std::map<std::uint64_t, std::vector<std::uint8_t>> blocks_;
    bool capture_;
    std::string directory_;
};
