#pragma once

// The QB34 hardware probe as XQ-sim sees it on the probe itself, in one process: the scan
// engine stand-in clocks a chain that holds one board core (and, on request, a coherence
// manager's TAP after it), and the board's trace port fills the engine's capture memory. XQ-sim's
// "qb34" TAP opens the rig's device nodes instead of the system's (set_qb34_nodes_provider).
//
// Time is the test's, as for the capture memory itself: trace flows from the running program
// only when the test feeds it, and the host side drains a stream only when the test says so.
// The test speaks to the rig by control lines (command()); each gets one reply line:
//   feed N       the port gives up to N bytes to the capture     -> "fed <bytes taken>"
//   drain N      the host side takes up to N bytes of a stream    -> "drained <bytes>"
//   dma BITS     a DMA error or overflow shows in the DMA status  -> "dma <status>"
//   pll 0|1      the trace clock loses (0) or regains (1) lock    -> "pll <0|1>"
//   state        "state mode=M port=0|1 fill=F size=BYTES emitted=BYTES sent=BYTES"
//                (M: 0 idle, 1 single, 2 circular, 3 streaming)
//   emitted PATH everything the port emitted goes to PATH          -> "emitted <bytes>"
//   tcb core|manager   the board's values of that trace control block (the manager's only
//                where the chain has one)    -> "tcb a=A b=B c=C d=D e=E config=CONFIG"
//                (control registers A to E and TCBCONFIG, in decimal)
//   save         what the probe sent to the host (a read-out, or a drained stream) goes to the
//                file the probe's trace driver was last told to write  -> "saved <bytes> <path>"
// A line the rig does not understand, or that fails, gets "error <reason>".
//
// Every access to the engine, from XQ-sim or from the control lines, holds the rig's lock.

#include "probe_server/probe/probe_locations.h"
#include "testing/mips_board/coherence_manager_tap.h"
#include "testing/mips_board/mips_core.h"
#include "testing/mips_board/trace_port.h"
#include "testing/qb34_engine/qb34_engine.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace xq_testing {

class qb34_rig {
public:
    struct options {
        // A "mips32,..." description of the board core (testing/mips_board/mips_core.h).
        std::string core = "mips32,halted,tcb";
        // A "cm,..." description of a coherence manager's TAP after the core
        // (testing/mips_board/coherence_manager_tap.h); empty: the core is alone on the chain.
        std::string manager;
        // Bytes of one trace frame of the port (a positive multiple of 8).
        std::size_t frame_bytes = 256;
        // Where the probe's trace driver is told the file to write.
        probe_locations places = probe_locations::from_environment();
    };

    // Throws std::invalid_argument for a bad description or frame size.
    explicit qb34_rig(const options& given);
    ~qb34_rig();
    qb34_rig(const qb34_rig&) = delete;
    qb34_rig& operator=(const qb34_rig&) = delete;

    // Device nodes onto the engine, for a TAP; the rig must outlive them.
    std::unique_ptr<qb34::device_nodes> nodes();

    // One control line, without its new-line; the reply line, without one.
    std::string command(const std::string& line);

private:
    std::string run(const std::string& verb, const std::string& argument);

    options options_;
    std::mutex lock_;
    std::shared_ptr<ejtag_tap> device_;
    // Null without a coherence manager.
    std::shared_ptr<coherence_manager_tap> manager_;
    std::shared_ptr<chain_model> chain_;
    qb34_engine engine_;
    std::unique_ptr<board_trace_port> port_;
    std::shared_ptr<trace_capture_buffer> capture_;
};

} // namespace xq_testing
