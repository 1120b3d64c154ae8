#pragma once

// Child processes: start a program with an argument list, a working directory and an
// environment, optionally on pipes for its standard streams; poll it, wait for its exit code or
// kill it. Two helpers run a command to completion and return what it printed.

#include "foundation/os/environment.h"
#include "foundation/os/ipc_exception.h"
#include "foundation/os/pipe.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ipc {

class process {
public:
    using argument_list = std::vector<std::string>;

    // Starts arguments[0] (no search of PATH; a relative path is taken from the child's working
    // directory) in working_directory, or in the caller's directory when that is empty, with
    // exactly the entries of env. The pipes that are given become the child's standard input,
    // output and error; the parent keeps its own copies of the child's ends until it closes
    // them. The child inherits no descriptor of the caller other than its standard streams and
    // the descriptors listed in handed_over, which keep their numbers. With new_group the child
    // leads a process group of its own and kill ends the whole group. The child is killed when
    // the last handle goes. Returns once the program runs; a program that cannot be started is
    // reported as process_exception.
    static process start(const argument_list& arguments, const std::string& working_directory,
                         const environment& env, write_pipe* standard_input,
                         read_pipe* standard_output, read_pipe* standard_error, bool new_group,
                         const std::vector<int>& handed_over = {});

    // Starts a program in a session of its own, on /dev/null for its standard streams, in
    // working_directory or "/", with no other descriptor. It keeps running when the last handle
    // goes.
    static process start_detached(const argument_list& arguments,
                                  const std::string& working_directory, const environment& env);

    // The child's process id; 0 once it has been reaped.
    int pid() const noexcept;

    // True once the child has ended (it is then reaped); does not block.
    bool has_exited();
    // Blocks until the child ends and returns its exit code; again the same code after that.
    // A child ended by a signal raises process_exception.
    int wait();
    // Kills the child (its group, when it leads one) and reaps it; nothing once it is reaped.
    void kill();

private:
    struct record;
    explicit process(std::shared_ptr<record> r) : record_(std::move(r)) {}

    std::shared_ptr<record> record_;
};

// Reads the pipes until the child has ended and then takes what is left; "\r\n" becomes "\n".
std::string collect_output(process& child, read_pipe& output);
std::pair<std::string, std::string> collect_output(process& child, read_pipe& output,
                                                   read_pipe& error);

// Runs a command to completion in a process group of its own, with the program's environment,
// and returns its standard output and error together; a non-zero exit code raises
// called_process_error with what was printed.
std::string check_output(const process::argument_list& arguments);
// The same with standard output and error apart.
std::pair<std::string, std::string> check_output_and_error(const process::argument_list& arguments);

} // namespace ipc
