/*
 * Turns a stop reply's text into a GdbStopInfo and holds the small calculations the run control
 * bases on a stop. ParseStopReply picks the branch from the first letter, then splits a "T" reply
 * at ";" and each field at ":" with the local helpers. The other functions stand apart from it and
 * work on their arguments alone, except that SoftwareThreadNumbers keeps its counter between
 * calls.
 */
#include "debug/gdb/gdb_stop_reply.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::uint32_t kLargestThreadNumber = 0xffff;

bool IsStopHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The whole text as a hexadecimal number of at most 64 bits.
bool ReadStopHex(const std::string& text, std::uint64_t& value) {
    // Sixteen digits fill 64 bits exactly, so the shift below can never push a digit out.
    if (text.empty() || text.size() > 16) {
        return false;
    }
    value = 0;
    for (const char c : text) {
        if (!IsStopHexDigit(c)) {
            return false;
        }
        // The digit check has already run, so anything above '9' is a letter; setting bit 0x20
        // makes it lower case, as 'B' becomes 'b' and gives 11.
        const std::uint64_t digit = c <= '9' ? static_cast<std::uint64_t>(c - '0')
                                             : static_cast<std::uint64_t>((c | 0x20) - 'a' + 10);
        value = value << 4 | digit;
    }
    return true;
}

bool ReadStopSignal(const std::string& reply, std::uint32_t& signal) {
    std::uint64_t value = 0;
    if (!ReadStopHex(reply.substr(1, 2), value)) {
        return false;
    }
    signal = static_cast<std::uint32_t>(value);
    return true;
}

// Empty pieces are kept: "a;;b" gives "a", "" and "b", and an empty text gives one empty piece.
// The result thus has at least one element, which makes front() valid in ParseStopReply.
std::vector<std::string> SplitStopFields(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    while (true) {
        const std::string::size_type end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

} // namespace

std::string TrimThreadId(const std::string& value) {
    std::string::size_type first = 0;
    while (first + 1 < value.size() && value[first] == '0') {
        ++first;
    }
    // The loop stops on the "." in "00.3" with first at 2; one step back keeps the zero before it.
    if (first > 0 && value[first] == '.') {
        --first;
    }
    return value.substr(first);
}

bool ParseStopReply(const std::string& reply, GdbStopInfo& info,
                    const std::function<TargetAddress()>& notificationAddress) {
    if (reply.size() > 2 && reply[0] == 'T') {
        info.kind = GdbStopInfo::kStopped;
        if (!ReadStopSignal(reply, info.signal)) {
            return false;
        }
        for (const std::string& field :
             SplitStopFields(reply.substr(reply.size() > 3 ? 3 : reply.size()), ';')) {
            // A closing ";" or a bare "T05" yields an empty field, which is no error.
            if (field.empty()) {
                continue;
            }
            const std::vector<std::string> pieces = SplitStopFields(field, ':');
            const std::string& name = pieces.front();
            if (name == "thread" || name == "create") {
                if (pieces.size() != 2) {
                    return false;
                }
                info.threadId = TrimThreadId(pieces[1]);
                info.create = name == "create";
                if (info.create) {
                    info.createAddress =
                        notificationAddress ? notificationAddress() : TargetAddress();
                }
                continue;
            }
            if (name == "core" || name == "death" || name == "hwbreak" || name == "swbreak") {
                continue;
            }
            std::uint64_t number = 0;
            std::uint64_t value = 0;
            // A pair counts as a register only when both sides are hexadecimal, so fields with
            // other names are passed over without failing the reply. "05:f0ff" stores "f0ff" under
            // 5, with the text's byte order left to the reader.
            if (pieces.size() == 2 && ReadStopHex(name, number) && number <= 0xffffffffu &&
                ReadStopHex(pieces[1], value)) {
                info.registers[static_cast<std::uint32_t>(number)] = pieces[1];
            }
        }
        return true;
    }
    if (reply.size() > 2 && reply[0] == 'W') {
        info.kind = GdbStopInfo::kExited;
        return ReadStopSignal(reply, info.signal);
    }
    if (reply.size() == 3 && reply[0] == 'S') {
        // Read into a local first, so that an unreadable "S" reply leaves info as it was.
        std::uint32_t signal = 0;
        if (!ReadStopSignal(reply, signal)) {
            return false;
        }
        info.kind = GdbStopInfo::kStopped;
        info.signal = signal;
        return true;
    }
    return false;
}

std::uint16_t SoftwareThreadNumbers::Next(const std::set<std::uint16_t>& live) {
    // As many tries as there are numbers from 1 to 65535, so each is tried once before giving up.
    // With next_ at 65536 and 1 and 2 live, the count restarts at 1 and returns 3.
    for (std::uint32_t tried = 0; tried < kLargestThreadNumber; ++tried) {
        if (next_ == 0 || next_ > kLargestThreadNumber) {
            next_ = 1;
        }
        const auto number = static_cast<std::uint16_t>(next_++);
        if (live.count(number) == 0) {
            return number;
        }
    }
    throw std::runtime_error("No software-thread number is free for another gdbserver thread");
}

bool MovesPCBackOverBreakpoint(const TrapAtBreakpoint& stop) {
    constexpr std::uint32_t kSigTrap = 5;
    // With a breakpoint at 0x1000 the trap reports 0x1001. A step or an interrupt can stop at
    // 0x1001 without having hit it, and moving back would then run an instruction twice.
    return stop.wasRunning && !stop.stepped && !stop.interruptRequested &&
           stop.signal == kSigTrap &&
           (stop.memoryBreakpointBeforePC || stop.serverBreakpointBeforePC);
}

std::uint32_t RegisterByteCount(std::uint32_t bitSize) {
    return (bitSize + 7) / 8;
}
