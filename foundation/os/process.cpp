#include "foundation/os/process.h"

#include "foundation/os/command_line.h"
#include "foundation/os/file_system.h"
#include "foundation/os/path_name.h"
#include "foundation/text/strings.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace ipc {

namespace {

const char* const cwd_missing = "Specified cwd '%s' does not exist";
const char* const empty_command = "An empty cmdline was specified as the executable";
const char* const report_pipe_failed = "Unable to allocate pipe resource";
const char* const fork_failed = "fork error";
const char* const process_duplicate_failed = "Could not duplicate pipe";
const char* const wait_failed = "waitpid error";
const char* const ended_abnormally = "waitpid error - process ended abnormally";
const char* const non_zero_exit = "Command : '%s' returned non-zero exit status %d";
const char* const null_device = "/dev/null";
const char* const root_directory = "/";

std::string exec_failed(const std::string& program) {
    return "Unable to exec '" + program + "'";
}

// What the child writes into the report pipe when it cannot become the program.
enum class failed_step : int { exec = 0, duplicate = 1, chdir = 2, setup = 3 };

struct exec_report {
    int step;
    int error;
};

// Everything the child needs, made before fork: between fork and exec the child of a threaded
// process may only make system calls.
struct launch_plan {
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::string directory;
    int report_read = -1;
    int report_write = -1;
    long descriptor_limit = 2;
    // The descriptor that becomes the child's standard input, output and error, or -1.
    int streams[3] = {-1, -1, -1};
    bool new_group = false;
    std::vector<int> handed_over;
};

std::vector<char*> null_terminated(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const std::string& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

void check_request(const process::argument_list& arguments, const std::string& directory) {
    if (!directory.empty()) {
        errno = 0;
        if (!file_ops::is_directory(directory)) {
            const int error = errno != 0 ? errno : ENOTDIR;
            throw process_exception(
                zel::format_text(cwd_missing, file_ops::normalise_path(directory, '/').c_str()),
                error);
        }
    }
    if (arguments.empty()) {
        throw process_exception(empty_command);
    }
}

launch_plan make_plan(const process::argument_list& arguments, const std::string& directory,
                      const environment& env) {
    check_request(arguments, directory);
    launch_plan plan;
    plan.argv = null_terminated(arguments);
    plan.envp = null_terminated(env.entries());
    plan.directory = directory;
    const long limit = ::sysconf(_SC_OPEN_MAX);
    plan.descriptor_limit = limit > 0 ? limit : 2;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw process_exception(report_pipe_failed, errno);
    }
    plan.report_read = fds[0];
    plan.report_write = fds[1];
    return plan;
}

[[noreturn]] void fail_in_child(const launch_plan& plan, failed_step step, int error) {
    const exec_report report = {static_cast<int>(step), error};
    const bool told = ::write(plan.report_write, &report, sizeof report) == sizeof report;
    ::_exit(told ? 1 : 2);
}

bool is_handed_over(const launch_plan& plan, int fd) {
    return std::find(plan.handed_over.begin(), plan.handed_over.end(), fd) !=
           plan.handed_over.end();
}

// Keeps only the standard streams, the report pipe and the handed-over descriptors across exec.
void seal_descriptors(const launch_plan& plan) {
    if (::close_range(3, UINT_MAX, CLOSE_RANGE_CLOEXEC) != 0) {
        for (long fd = 3; fd <= plan.descriptor_limit; ++fd) {
            if (fd != plan.report_write && !is_handed_over(plan, static_cast<int>(fd))) {
                ::close(static_cast<int>(fd));
            }
        }
    }
    for (const int fd : plan.handed_over) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0) {
            ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
        }
    }
}

// The report pipe must not sit on a standard stream's number, where it would be replaced.
void lift_report(launch_plan& plan) {
    if (plan.report_write < 3) {
        const int moved = ::fcntl(plan.report_write, F_DUPFD_CLOEXEC, 3);
        if (moved < 0) {
            ::_exit(2);
        }
        plan.report_write = moved;
    }
}

[[noreturn]] void become_child(launch_plan& plan) {
    lift_report(plan);
    // Sources among 0..2 move out of the way first, so that placing one stream cannot overwrite
    // the source of another.
    for (int n = 0; n < 3; ++n) {
        const int source = plan.streams[n];
        if (source >= 0 && source < 3) {
            const int moved = ::fcntl(source, F_DUPFD_CLOEXEC, 3);
            if (moved < 0) {
                fail_in_child(plan, failed_step::duplicate, errno);
            }
            for (int m = n; m < 3; ++m) {
                if (plan.streams[m] == source) {
                    plan.streams[m] = moved;
                }
            }
        }
    }
    for (int n = 0; n < 3; ++n) {
        if (plan.streams[n] >= 0 && ::dup2(plan.streams[n], n) < 0) {
            fail_in_child(plan, failed_step::duplicate, errno);
        }
    }
    if (plan.new_group) {
        ::setpgid(0, 0);
    }
    if (!plan.directory.empty() && ::chdir(plan.directory.c_str()) != 0) {
        fail_in_child(plan, failed_step::chdir, errno);
    }
    seal_descriptors(plan);
    ::execve(plan.argv[0], plan.argv.data(), plan.envp.data());
    fail_in_child(plan, failed_step::exec, errno);
}

[[noreturn]] void become_detached_child(launch_plan& plan) {
    const char* directory = plan.directory.empty() ? root_directory : plan.directory.c_str();
    if (::chdir(directory) != 0) {
        fail_in_child(plan, failed_step::chdir, errno);
    }
    if (::setsid() < 0) {
        fail_in_child(plan, failed_step::setup, errno);
    }
    lift_report(plan);
    const int report = plan.report_write;
    for (int fd = 0; fd < 3; ++fd) {
        ::close(fd);
    }
    const bool ranges_closed =
        (report == 3 || ::close_range(3, static_cast<unsigned>(report) - 1, 0) == 0) &&
        ::close_range(static_cast<unsigned>(report) + 1, UINT_MAX, 0) == 0;
    if (!ranges_closed) {
        for (long fd = 3; fd <= plan.descriptor_limit; ++fd) {
            if (fd != report) {
                ::close(static_cast<int>(fd));
            }
        }
    }
    const int null = ::open(null_device, O_RDWR);
    if (null != 0) {
        fail_in_child(plan, failed_step::setup, null < 0 ? errno : EBADF);
    }
    if (::dup2(0, 1) < 0 || ::dup2(0, 2) < 0) {
        fail_in_child(plan, failed_step::setup, errno);
    }
    ::execve(plan.argv[0], plan.argv.data(), plan.envp.data());
    fail_in_child(plan, failed_step::exec, errno);
}

int reap(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Forks, runs the child's part, and waits until the child runs the program or reports why it
// cannot. Returns the child's id.
template <typename ChildPart>
int launch(launch_plan& plan, ChildPart child_part) {
    const int pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(plan.report_read);
        ::close(plan.report_write);
        throw process_exception(fork_failed, error);
    }
    if (pid == 0) {
        ::close(plan.report_read);
        child_part(plan);
    }
    ::close(plan.report_write);
    exec_report report = {0, 0};
    std::size_t received = 0;
    for (;;) {
        const ssize_t count = ::read(plan.report_read, reinterpret_cast<char*>(&report) + received,
                                     sizeof report - received);
        if (count > 0) {
            received += static_cast<std::size_t>(count);
            if (received == sizeof report) {
                break;
            }
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(plan.report_read);
    if (received == 0) {
        return pid;
    }
    reap(pid);
    switch (static_cast<failed_step>(report.step)) {
    case failed_step::duplicate:
        throw process_exception(process_duplicate_failed, report.error);
    case failed_step::chdir:
        throw process_exception(
            zel::format_text(cwd_missing, file_ops::normalise_path(plan.directory, '/').c_str()),
            report.error);
    default:
        throw process_exception(exec_failed(plan.argv[0]), report.error);
    }
}

void replace_crlf(std::string& text) {
    std::string::size_type out = 0;
    for (std::string::size_type in = 0; in < text.size(); ++in) {
        if (text[in] == '\r' && in + 1 < text.size() && text[in + 1] == '\n') {
            continue;
        }
        text[out++] = text[in];
    }
    text.resize(out);
}

// Closes a descriptor when it goes out of scope.
struct scoped_descriptor {
    int fd;
    scoped_descriptor(const scoped_descriptor&) = delete;
    scoped_descriptor& operator=(const scoped_descriptor&) = delete;
    ~scoped_descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

std::vector<std::string> collect(process& child, const std::vector<read_pipe*>& pipes) {
    for (read_pipe* p : pipes) {
        p->set_timeout(1000);
    }
    std::vector<std::string> texts(pipes.size());
    auto take_available = [&] {
        bool delivered = false;
        for (std::size_t i = 0; i < pipes.size(); ++i) {
            const unsigned count = pipes[i]->available();
            if (count > 0) {
                std::string chunk(count, '\0');
                if (pipes[i]->read(&chunk[0], 1, count)) {
                    texts[i] += chunk;
                    delivered = true;
                }
            }
        }
        return delivered;
    };
    // Between passes, sleep until a pipe has data or the child ends. A descriptor that follows
    // the child's end lets the wait block without a limit; without it, look again every
    // millisecond.
    const scoped_descriptor exit_watch{
        child.pid() > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0)) : -1};
    std::vector<bool> at_end(pipes.size(), false);
    auto idle = [&] {
        std::vector<struct pollfd> watch;
        std::vector<std::size_t> index;
        for (std::size_t i = 0; i < pipes.size(); ++i) {
            if (!at_end[i]) {
                watch.push_back({pipes[i]->handle(), POLLIN, 0});
                index.push_back(i);
            }
        }
        if (exit_watch.fd >= 0) {
            watch.push_back({exit_watch.fd, POLLIN, 0});
        }
        const int ready = ::poll(watch.data(), watch.size(), exit_watch.fd >= 0 ? -1 : 1);
        if (ready < 0 && errno != EINTR) {
            throw pipe_exception(pipe_io_failed, errno);
        }
        for (std::size_t k = 0; k < index.size(); ++k) {
            // A pipe whose writers have all gone only reports that; stop watching it.
            if ((watch[k].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 &&
                (watch[k].revents & POLLIN) == 0) {
                at_end[index[k]] = true;
            }
        }
    };
    while (!child.has_exited()) {
        if (!take_available()) {
            idle();
        }
    }
    take_available();
    for (std::string& text : texts) {
        replace_crlf(text);
    }
    return texts;
}

} // namespace

struct process::record {
    int pid = 0;
    int status = 0;
    bool kill_group = false;
    bool kill_on_destroy = false;

    record(int p, bool group, bool kill) : pid(p), kill_group(group), kill_on_destroy(kill) {}
    record(const record&) = delete;
    record& operator=(const record&) = delete;

    ~record() {
        try {
            if (kill_on_destroy) {
                kill();
            } else {
                step(WNOHANG);
            }
        } catch (const process_exception&) {
        }
    }

    // One waitpid; the child is reaped when it has ended.
    void step(int flags) {
        if (pid == 0) {
            return;
        }
        int result = 0;
        int reaped_status = 0;
        while ((result = ::waitpid(pid, &reaped_status, flags)) < 0 && errno == EINTR) {
        }
        if (result < 0) {
            throw process_exception(wait_failed, errno);
        }
        if (result != 0) {
            status = reaped_status;
            pid = 0;
        }
    }

    void kill() {
        if (pid == 0) {
            return;
        }
        ::kill(kill_group ? -pid : pid, SIGKILL);
        step(0);
    }
};

process process::start(const argument_list& arguments, const std::string& working_directory,
                       const environment& env, write_pipe* standard_input,
                       read_pipe* standard_output, read_pipe* standard_error, bool new_group,
                       const std::vector<int>& handed_over) {
    launch_plan plan = make_plan(arguments, working_directory, env);
    plan.streams[0] = standard_input != nullptr ? standard_input->other_handle() : -1;
    plan.streams[1] = standard_output != nullptr ? standard_output->other_handle() : -1;
    plan.streams[2] = standard_error != nullptr ? standard_error->other_handle() : -1;
    plan.new_group = new_group;
    plan.handed_over = handed_over;
    const int pid = launch(plan, become_child);
    return process(std::make_shared<record>(pid, new_group, true));
}

process process::start_detached(const argument_list& arguments,
                                const std::string& working_directory, const environment& env) {
    launch_plan plan = make_plan(arguments, working_directory, env);
    const int pid = launch(plan, become_detached_child);
    return process(std::make_shared<record>(pid, false, false));
}

int process::pid() const noexcept {
    return record_->pid;
}

bool process::has_exited() {
    record_->step(WNOHANG);
    return record_->pid == 0;
}

int process::wait() {
    record_->step(0);
    if ((record_->status & 0x7F) != 0) {
        throw process_exception(ended_abnormally);
    }
    return (record_->status >> 8) & 0xFF;
}

void process::kill() {
    record_->kill();
}

std::string collect_output(process& child, read_pipe& output) {
    return collect(child, {&output})[0];
}

std::pair<std::string, std::string> collect_output(process& child, read_pipe& output,
                                                   read_pipe& error) {
    auto texts = collect(child, {&output, &error});
    return {std::move(texts[0]), std::move(texts[1])};
}

std::string check_output(const process::argument_list& arguments) {
    read_pipe output(pipe::default_size);
    process child =
        process::start(arguments, std::string(), environment(), nullptr, &output, &output, true);
    // Only the child writes; without the parent's copy the pipe ends when the child's does.
    output.close_other();
    std::string text = collect_output(child, output);
    const int code = child.wait();
    if (code != 0) {
        throw called_process_error(
            zel::format_text(non_zero_exit, file_ops::join_arguments(arguments).c_str(), code),
            code, text);
    }
    return text;
}

std::pair<std::string, std::string>
check_output_and_error(const process::argument_list& arguments) {
    read_pipe output(pipe::default_size);
    read_pipe error(pipe::default_size);
    process child =
        process::start(arguments, std::string(), environment(), nullptr, &output, &error, true);
    output.close_other();
    error.close_other();
    auto texts = collect_output(child, output, error);
    const int code = child.wait();
    if (code != 0) {
        throw called_process_error(
            zel::format_text(non_zero_exit, file_ops::join_arguments(arguments).c_str(), code),
            code, "stdout=" + texts.first + "\nstderr=" + texts.second);
    }
    return texts;
}

} // namespace ipc
