// XQ-sim on a stand-in QB34 probe: XQ-sim's own main, with the board and the probe's scan
// engine in the same process (qb34_rig.h), for tests that drive the probe's trace capture end to
// end.
//
//   xq_sim_qb34 [--tap DESCRIPTION] [--cm MANAGER] [--frame BYTES] --control FIFO
//               -- XQ-SIM ARGUMENTS...
//
// DESCRIPTION is the board core's "mips32,..." description (default "mips32,halted,tcb"),
// MANAGER the "cm,..." description of a coherence manager's TAP after the core on the chain
// (default: none), BYTES the trace port's frame size (default 256). The rig reads control lines
// from the named pipe FIFO and prints each reply as a line "rig: <reply>" on standard output,
// beside XQ-sim's own output. Everything after "--" is XQ-sim's command line; a session of sim
// "qb34" reaches the board through the rig.

#include "probe_server/session/tap_building.h"
#include "testing/xq_sim_qb34/qb34_rig.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// XQ-sim's main, built into this program under this name.
int xq_sim_main(int argc, char** argv);

namespace {

const char* const reply_prefix = "rig: ";

struct rig_arguments {
    xq_testing::qb34_rig::options rig;
    std::string control;
    // XQ-sim's command line, its program name first.
    std::vector<char*> server;
};

rig_arguments parse(int argc, char** argv) {
    rig_arguments a;
    a.server.push_back(argv[0]);
    int i = 1;
    for (; i < argc && std::string(argv[i]) != "--"; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            throw std::invalid_argument("missing value or unknown option: " + option);
        }
        const std::string value = argv[i + 1];
        if (option == "--tap") {
            a.rig.core = value;
        } else if (option == "--cm") {
            a.rig.manager = value;
        } else if (option == "--frame") {
            a.rig.frame_bytes = std::stoul(value);
        } else if (option == "--control") {
            a.control = value;
        } else {
            throw std::invalid_argument("unknown option: " + option);
        }
    }
    if (a.control.empty()) {
        throw std::invalid_argument("--control FIFO is required");
    }
    for (++i; i < argc; ++i) {
        a.server.push_back(argv[i]);
    }
    a.server.push_back(nullptr);
    return a;
}

void reply(const std::string& text) {
    std::fputs((reply_prefix + text + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Serves the control lines for the life of the process; a writer that closes the pipe may open
// it again.
void serve_control(xq_testing::qb34_rig& rig, const std::string& fifo) {
    for (;;) {
        std::ifstream lines(fifo);
        if (!lines) {
            reply("error cannot open " + fifo);
            return;
        }
        for (std::string line; std::getline(lines, line);) {
            reply(rig.command(line));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    rig_arguments arguments;
    xq_testing::qb34_rig* rig = nullptr;
    try {
        arguments = parse(argc, argv);
        // The rig lives as long as the process: XQ-sim's sessions and the control thread use it
        // until the very end.
        rig = new xq_testing::qb34_rig(arguments.rig);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "xq_sim_qb34: %s\n", e.what());
        return 2;
    }
    set_qb34_nodes_provider([rig] { return rig->nodes(); });
    std::thread(serve_control, std::ref(*rig), arguments.control).detach();
    return xq_sim_main(static_cast<int>(arguments.server.size()) - 1, arguments.server.data());
}
