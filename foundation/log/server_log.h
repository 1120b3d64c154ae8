#pragma once

// The probe server's own log. Every component logs through log_message with a SoC number, a
// core number, a server log level and the name of its source; lines that pass the process-wide
// level are formatted, the important ones printed on standard output, and every one is kept in
// in-memory diagnostic logs that the host reads by name. The module also holds the process-wide
// logger tee to which the server attaches its standard-output logger.

#include "foundation/log/logger_tee.h"

#include <cstdint>
#include <stdexcept>

namespace dbg {

// The diagnostic store ran out of entries; handled inside the store.
class no_space_for_logs_exception : public std::runtime_error {
public:
    no_space_for_logs_exception();
};

} // namespace dbg

// Server log levels. Below 5 lines are also printed on standard output; 7 and 8 pass whatever
// the process-wide level is, and are only stored.
namespace server_log_level {
constexpr int off = 0;
constexpr int exception = 1;
constexpr int error = 2;
constexpr int warning = 3;
constexpr int info = 4;
constexpr int debug = 5;
constexpr int clam = 6;
constexpr int jtag = 7;
constexpr int memory = 8;
} // namespace server_log_level

// Logs one printf-style message (at most 899 characters; callers end it with "\n"). The source
// shown is the part of source after its last ':'. SoC 255 means no SoC and core 255 no core.
// Safe to call from several threads at once.
void log_message(int soc, int core, int level, const char* source, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

void set_log_level(int level);
int global_log_level();
// The zel::logger threshold that matches the process-wide level.
int logger_threshold_for_log_level();

// The process-wide tee; it exists from start-up to exit. Not locked: attach and detach loggers
// while no other thread logs through it.
zel::logger_tee& global_logger();
void add_global_logger(zel::logger& l);
void remove_global_logger(zel::logger& l);

// Copies at most maximum bytes of the named diagnostic log, starting offset bytes into it, to
// buffer; total receives the size of the whole log. Returns the number of bytes copied. The
// readable logs are "XQ Info Log", "XQ Error Log", "XQ Verbose Log", "XQ JTAG Log" and
// "XQ Mem Log"; any other name throws exceptions::command_error (code 3).
unsigned read_diagnostic_log(const char* name, char* buffer, unsigned maximum, unsigned offset,
                             unsigned& total);

// For tests: the process-wide state is shared by every test of a program.
namespace server_log_detail {

// Empties the diagnostic store, stops the log clock and sets the level back to 4.
void reset_for_tests();

struct store_counts {
    unsigned unused_entries;  // entries that no ring names
    unsigned free_stack;      // indexes waiting on the free stack
    unsigned ring_records[6]; // Error, Info, Verbose, JTAG, Mem, level 6
    std::uint64_t sequence;   // pieces stored so far
};
store_counts inspect_for_tests();

} // namespace server_log_detail
