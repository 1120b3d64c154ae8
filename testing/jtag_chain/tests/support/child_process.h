#pragma once

// A program started for a test, its standard input and output on pipes: closing the input ends
// the chain's server programs, which watch it. The output pipe also takes standard error when
// asked (otherwise the child shares the test's).

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace xq_testing {

class child_process {
public:
    // argv[0] is the program's path. Throws std::runtime_error when it cannot make the pipes.
    explicit child_process(std::vector<std::string> argv, bool with_errors = true);
    // Closes the input; a child still running is sent SIGTERM and waited for.
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    // The next line of output (without its end); nullopt at the end of the output.
    std::optional<std::string> line();
    // Reads lines until one holds before and after with text between them; that text. Empty
    // when the output ends first.
    std::string wait_for(const std::string& before, const std::string& after);
    // Everything not read yet, to the end of the output.
    std::string rest();
    // The lines line() has given so far.
    const std::string& seen() const noexcept { return seen_; }

    void close_input();
    // The exit status (128 + signal when killed).
    int wait();

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::string seen_;
};

} // namespace xq_testing
