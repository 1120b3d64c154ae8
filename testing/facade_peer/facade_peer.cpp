// A second debugger process for the facade's two-process tests: it connects the XQ-sim the test
// started through a facade of its own and takes or holds the probe lock when told to. Commands
// come one a line on standard input, answers go one a line to standard output:
//   connect   connects and registers the probe: "connected <targets>" or "failed <text>"
//   hold [n]  connects hardware thread 0 of target n (the first when not given), which keeps
//             the registry locked: "holding <result>"
//   release [n]
//             notes "<tag> release" in the order file, then disconnects that thread: "released"
//   lock      "locking", then takes the registry lock, notes "<tag> locked" in the order file and
//             lets it go: "locked"
//   remove    removes the probe from the registry: "removed"
//   stop      stops hardware thread 0 of the first target and waits until it is halted: "stopped"
//   run       sets that thread running: "ran"
//   status    the thread's run status as a connection finds it: "status <number>" (9 running)
//   exit      ends the program
// Arguments: --port <XQ-sim's port> --owner <user@host> --lock-dir <folder/> --order <file>
//            --tag <name> [--exclusive]

#include "testing/facade_peer/facade_board_session.h"
#include "testing/xq_sim/xq_sim_programs.h"

#include "debug/threads/generic_thread.h"
#include "debug/threads/run_requests.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

struct settings {
    std::string port;
    std::string owner;
    std::string lockDirectory;
    std::string orderFile;
    std::string tag;
    bool exclusive = false;
};

void say(const std::string& line) {
    std::cout << line << std::endl;
}

// Appends one line to the order file, which both processes write, so that the test can see which
// of their steps came first.
void note(const settings& given, const std::string& what) {
    std::ofstream(given.orderFile, std::ios::app) << given.tag << " " << what << std::endl;
}

constexpr std::uint32_t kRunning = 9;

// Connects the thread, stores the request on it and releases it, which carries the request out.
void carry(CVORN& facade, const STPID& thread, std::int32_t kind) {
    bool newlyConnected = false;
    if (!facade.threadView.ConnectThread(thread, newlyConnected)) {
        throw std::runtime_error("the thread did not connect");
    }
    {
        auto target = facade.targetView.LockTarget(thread.corePart).Acquire();
        run_requests::SetStopState(*target, thread, kind, TargetAddress(), "", false);
    }
    facade.threadView.DisconnectThread(thread);
}

// The thread's run status as one connection finds it.
std::uint32_t status_of(CVORN& facade, const STPID& thread) {
    CVORN::ScopedConnection connection(facade, thread);
    std::uint32_t status = 1;
    auto held = facade.threadView.LockThread(thread).Acquire();
    held->QueryStatus(status);
    return status;
}

int serve(const settings& given) {
    facade_board::mips_models models;
    CVORN facade;
    facade.registry().SetLockDirectory(given.lockDirectory);
    if (given.exclusive) {
        facade.AcquireTargetsExclusively();
    }
    const VrellSerialNum probe(VrellSerialNum::Quillbox, "127.0.0.1");
    // XQ-sim's probe is hardware: all its memory is enabled before its targets are added.
    facade.EnableAllMemory(probe);
    const Nail::OptionMap options =
        xq_sim_programs::loopback_client_options(given.port, given.owner);
    std::vector<STPIDCore> targets;
    say("ready");
    for (std::string line; std::getline(std::cin, line);) {
        // A command and the index of the target it is for.
        std::istringstream words(line);
        std::string command;
        std::size_t index = 0;
        words >> command >> index;
        try {
            if (command == "connect") {
                facade_board::scan_answers ui;
                targets = facade_board::connect_probe(facade, probe, options, ui);
                say("connected " + std::to_string(targets.size()));
            } else if (command == "hold") {
                bool newlyConnected = false;
                const bool connected = facade.threadView.ConnectThread(
                    facade_board::first_thread(targets.at(index)), newlyConnected);
                say(std::string("holding ") + (connected ? "true" : "false"));
            } else if (command == "release") {
                note(given, "release");
                facade.threadView.DisconnectThread(facade_board::first_thread(targets.at(index)));
                say("released");
            } else if (command == "lock") {
                say("locking");
                {
                    VornLockHolder lock = facade.LockRegistry();
                    note(given, "locked");
                }
                say("locked");
            } else if (command == "stop" || command == "run") {
                const STPID thread = facade_board::first_thread(targets.at(0));
                const bool stop = command == "stop";
                carry(facade, thread, stop ? run_requests::kStop : run_requests::kRun);
                int rounds = 0;
                while (stop && status_of(facade, thread) == kRunning && ++rounds < 1000) {
                    carry(facade, thread, run_requests::kStop);
                }
                say(rounds < 1000 ? (stop ? "stopped" : "ran") : "failed to stop");
            } else if (command == "status") {
                say("status " +
                    std::to_string(status_of(facade, facade_board::first_thread(targets.at(0)))));
            } else if (command == "remove") {
                facade.RemoveProbe(probe);
                say("removed");
            } else if (command == "exit") {
                return 0;
            } else {
                say("unknown " + command);
            }
        } catch (const std::exception& e) {
            say(std::string("failed ") + e.what());
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    settings given;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--exclusive") {
            given.exclusive = true;
            continue;
        }
        if (option == "--port") {
            given.port = value;
        } else if (option == "--owner") {
            given.owner = value;
        } else if (option == "--lock-dir") {
            given.lockDirectory = value;
        } else if (option == "--order") {
            given.orderFile = value;
        } else if (option == "--tag") {
            given.tag = value;
        } else {
            std::fprintf(stderr, "facade_peer: unknown option %s\n", option.c_str());
            return 2;
        }
        ++i;
    }
    try {
        return serve(given);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "facade_peer: %s\n", e.what());
        return 1;
    }
}
