#pragma once

// A program a test talks to (a server it connects to, a peer it drives), started on pipes for
// its standard input and output. Its output is read in the background from the start, so that
// a chatty program never blocks on a full pipe, while the test waits for the line that says the
// program is ready ("ready <port>"). The program, with its whole process group, is killed when
// the object goes.

#include "foundation/os/environment.h"
#include "foundation/os/pipe.h"
#include "foundation/os/process.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class peer_program {
public:
    // Microseconds a program may take to print what a test waits for; only a broken program
    // takes that long.
    static constexpr std::int64_t default_patience = 30000000;

    // Starts arguments[0] (a path; no search) with the arguments, in directory (the caller's
    // when empty), with exactly the entries of env. Its standard input stays open until the
    // object goes, since some peers end when it closes; its standard error is the test's.
    // Throws ipc::process_exception when the program cannot be started.
    explicit peer_program(const ipc::process::argument_list& arguments,
                          const std::string& directory = std::string(),
                          const ipc::environment& env = ipc::environment());
    ~peer_program();
    peer_program(const peer_program&) = delete;
    peer_program& operator=(const peer_program&) = delete;

    // Takes the output line by line, from where the last wait stopped, until a line holds the
    // marker, and returns the rest of that line after it. Nothing when the output ends first or
    // patience microseconds (negative: no limit) pass.
    std::optional<std::string> try_wait_for(const std::string& marker,
                                            std::int64_t patience = default_patience);
    // The same, but a marker that does not come fails the test, with the output seen, and
    // gives the empty text.
    std::string wait_for(const std::string& marker, std::int64_t patience = default_patience);

    // Writes the text to the program's standard input (a peer steered by lines reads them there).
    void send(const std::string& text);

    // The lines taken by the waits so far; of a long output, only its end.
    std::string seen() const;

private:
    void read_output();
    // Moves the next whole line (or, once the output has ended, the unfinished rest) from
    // unread_ to line; false when there is none yet.
    bool take_line(std::string& line);

    ipc::write_pipe input_;
    ipc::read_pipe output_;
    std::unique_ptr<ipc::process> process_;

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    // Output read from the pipe; the waits have taken its first taken_ bytes.
    std::string unread_;
    std::size_t taken_ = 0;
    bool ended_ = false;
    std::string seen_;

    // Reads the output into unread_ from the start until the output ends.
    std::thread reader_;
};

// This program's environment, with the given NAME=VALUE entries in place of its own of the same
// names and without the variables named in dropped, as entries for environment_from.
std::vector<std::string> environment_with(const std::vector<std::string>& given,
                                          const std::vector<std::string>& dropped = {});

} // namespace test_support
