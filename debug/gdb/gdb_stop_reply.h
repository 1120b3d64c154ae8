#pragma once

// What a gdbserver's stop reply says ("T", "S" and "W" replies), and the pieces of the run
// control that follow from it alone: thread id texts as the comms key them, the software-thread
// numbers given to server threads, whether a trap's PC must be moved back over a breakpoint
// instruction, and how many bytes a register takes in the "g" block.

#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

struct GdbStopInfo {
    static constexpr std::uint32_t kNone = 0;
    static constexpr std::uint32_t kStopped = 1;
    static constexpr std::uint32_t kExited = 2;

    std::uint32_t kind = kNone;
    // The signal of a stop, the exit status of an exit.
    std::uint32_t signal = 0;
    std::string threadId;
    bool create = false;
    TargetAddress createAddress;
    // The registers the reply carried: register number to the hexadecimal text as sent.
    std::map<std::uint32_t, std::string> registers;
};

// Reads a stop reply into the information; false when it is none or cannot be read. The
// thread id, create flag and create address keep their earlier values when the reply does not
// set them. The notification address is asked for a "create" field only.
bool ParseStopReply(const std::string& reply, GdbStopInfo& info,
                    const std::function<TargetAddress()>& notificationAddress);

// A thread id value without its leading zeros: at least one character stays, and a "0" before
// a "." stays ("00.3" gives "0.3", "000" gives "0").
std::string TrimThreadId(const std::string& value);

// The software-thread numbers of a process's server threads. Each new thread takes the number
// after the last one given; past the largest 16-bit number the count starts again at 1, and a
// number still held by a live thread is skipped, so a number is never 0 (which names the
// process itself) nor one a live thread holds. With every number held, Next throws
// std::runtime_error.
class SoftwareThreadNumbers {
public:
    std::uint16_t Next(const std::set<std::uint16_t>& live);
    // The number the next call tries first.
    std::uint32_t Peek() const { return next_; }
    void SetNextForTest(std::uint32_t next) { next_ = next; }

private:
    std::uint32_t next_ = 1;
};

// What the comms know of a stop when they decide whether the server reported a breakpoint trap
// at the address after the breakpoint instruction (as x86 traps do).
struct TrapAtBreakpoint {
    // The stop ended a resume by these comms.
    bool wasRunning = false;
    // That resume was a single step.
    bool stepped = false;
    // A stop had been requested (an interrupt) before the reply came.
    bool interruptRequested = false;
    std::uint32_t signal = 0;
    // The debugger wrote a breakpoint instruction into memory at PC - 1.
    bool memoryBreakpointBeforePC = false;
    // The server holds a breakpoint it was given with "Z0" at PC - 1. A server not told that
    // the client takes "swbreak" stop reasons (gdbserver on x86) reports such a trap after the
    // breakpoint instruction too.
    bool serverBreakpointBeforePC = false;
};

// True only for a SIGTRAP that ended a continue at a breakpoint the debugger set at PC - 1, in
// memory or with "Z0"; never after a step or an interrupt, nor at a breakpoint instruction of the
// program's own.
bool MovesPCBackOverBreakpoint(const TrapAtBreakpoint& stop);

// The bytes a register of the bit size takes in the "g" block: 4, 8 and 16 for the sizes 32,
// 64 and 128, otherwise ceil(size / 8) (an 80-bit float takes 10).
std::uint32_t RegisterByteCount(std::uint32_t bitSize);
