#pragma once

// The requests of a target program that are no file operations: formatted log lines, its
// command line and memory, its exit, exceptions, boot failures and asserts, and its standard
// input. They work through the thread's FileServer only, whatever processor decoded them.

#include "debug/threads/file_server.h"

#include <cstdint>
#include <string>
#include <vector>

class CGenericTarget;
class CGenericThread;

namespace file_server {

// How a request's operation left the thread.
struct FileServerOutcome {
    // 0, 1 after a host file transfer or find, 2 while waiting on the script.
    int status = 0;
    bool stop = false;
    // False for the operations that end without an answer to the target.
    bool complete = true;
};

// The longest log format text read from the target; no conversion may be wider or more precise.
constexpr std::uint32_t kLogTextLimit = 4096;

// The bounds of the memory a program may use, as 32-bit addresses.
constexpr std::uint32_t kMemoryRangeLow = 0x80000000;
constexpr std::uint32_t kMemoryRangeHigh = 0x9FFFFFFF;

// Runs operation 20, 23 to 26 or 28 to 34 of the request; false for any other operation.
bool RunEnvironmentOperation(CGenericTarget& target, CGenericThread& thread,
                             FileServerRequest& request, FileServerOutcome& outcome);

// The log line of a format with at most one integer conversion of value. Fails with
// FileServerError (EINVAL) on other conversions, on more than one, and on a width or precision
// above kLogTextLimit.
std::string FormatLogText(const std::string& format, std::uint64_t value);

// A read of standard input: the script's text, zero-filled, into buffer (at least the request's
// length bytes), or the request kept to wait for the script (status 2), or the thread stopped
// when nothing can give input.
void ReadStandardInput(CGenericThread& thread, FileServerRequest& request,
                       std::vector<std::uint8_t>& buffer, FileServerOutcome& outcome);

} // namespace file_server
