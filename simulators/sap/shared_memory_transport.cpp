/*
 * Runs a simulator as a child process and exchanges packets with it through one shared-memory
 * segment, with a pair of events to mark request and reply. describe_launch() works out the
 * arguments, environment and directory; the transport's constructor then starts the child, passes
 * it the segment and event descriptors, and waits for the handshake. A second thread reads what
 * the child prints and shares output_state with the transport. Once that thread runs it has to be
 * joined through end_child() before the transport goes, and end_child() needs the child to be gone
 * first.
 */
#include "simulators/sap/shared_memory_transport.h"

#include "foundation/log/logger.h"
#include "foundation/os/command_line.h"
#include "foundation/os/elapsed_timer.h"
#include "foundation/os/event.h"
#include "foundation/os/ipc_exception.h"
#include "foundation/os/pipe.h"
#include "foundation/os/process.h"
#include "foundation/os/shared_memory.h"
#include "foundation/text/strings.h"
#include "probe_server/install_path.h"
#include "probe_server/server_exception.h"
#include "probe_server/target_settings.h"
#include "simulators/sap/sap_packet.h"
#include "simulators/sap/sap_text.h"

#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace simulator {
namespace sap {

namespace {

const char* const could_not_start_prefix = "Could not start simulator : ";
const char* const waiting_text = "Waiting for simulator process to handshake...";
const char* const received_text = "Received handshake.";
const char* const still_waiting_format = "Still waiting for handshake %ss...";
const char* const closed_format = "Process closed (%d - 0x%08x) after %ss of waiting for handshake";
const char* const no_handshake_format = "Process did not handshake after %ss, process terminated.";
const char* const failure_details_format = "    argv = %s\n    cwd = %s\n    stdout =\n%s";
const char* const starting_format = "Starting executable : argv=%s\n                      cwd=%s";
const char* const statistics_prefix = "Packets transferred ";
const char* const stopped_text = "Simulator stopped with no warning";
const char* const pipe_closed_format = "Stub message pipe closed unexpectedly: %s";
const char* const data_remains_prefix = "Data remains in the pipe: ";
const char* const korva_name_variable = "KORVACNAME";
const char* const korva_config_variable = "KORVACCONFIG";
const char* const korva_config_suffix = ".korvaconfig";
const char* const trigger_variable = "KORVACSIM_TRIGASYNC";
const char* const tick_rate_variable = "KORVACSIM_TICKRATE";

constexpr std::int64_t handshake_poll_us = 100000;
// Ten polls of 100000 us put about one second between two "Still waiting" messages.
constexpr unsigned polls_per_report = 10;
constexpr std::int64_t reply_poll_us = 200000;
constexpr std::int64_t output_poll_us = 200000;
constexpr std::uint64_t shutdown_limit_us = 3000000;
constexpr auto exit_poll = std::chrono::milliseconds(20);
constexpr std::size_t output_chunk = 2048;
constexpr std::size_t longest_partial_line = 1024;

double seconds_since(std::uint64_t start_us) {
    return static_cast<double>(elapsed_timer::now_us() - start_us) / microseconds_per_second;
}

// Accepts whatever exists and is not a directory, following symbolic links; it does not look at
// the execute permission.
bool is_file(const std::string& path) {
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0 && !S_ISDIR(s.st_mode);
}

// "bin/sim" gives "bin", "/sim" gives "/" and a bare "sim" gives ".".
std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string running_program_directory() {
    std::array<char, 4096> path{};
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    // readlink() writes no terminator, so the string is built from the returned length. A failed
    // call gives ".".
    return n <= 0 ? std::string(".") : directory_of(std::string(path.data(), std::size_t(n)));
}

std::string forward_slashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Sets a default when the name is not defined yet.
void set_default(launch_description& d, const std::string& name, const std::string& value) {
    // A value already in the child's environment wins, and the default is then left out of
    // added_entries too.
    if (!d.environment.get(name)) {
        const std::string entry = name + "=" + value;
        d.environment.set(entry);
        d.added_entries.push_back(entry);
    }
}

// What the reader thread and the transport share.
struct output_state {
    // Guards echo and captured. child_gone is atomic instead, because the reader polls it without
    // the lock.
    std::mutex mutex;
    // Set while the handshake is pending: lines then also go to this logger and into captured, for
    // the failure message. Null afterwards, which stops captured from growing for the rest of the
    // run.
    zel::logger* echo = nullptr;
    std::string captured;
    std::atomic<bool> child_gone{false};
};

struct prefixes {
    std::string trace;
    std::string warning;
    std::string error;
    bool strip;
};

bool starts_with(const std::string& text, const std::string& prefix) {
    // An empty prefix would match every line at position 0, so it counts as not set.
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

// Picks the level from the first prefix that matches, tried in the order trace, warning, error.
// Trace lines and lines without a prefix both go out as info.
void log_line(std::string line, const prefixes& p, zel::logger& output, output_state& state) {
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    if (line.empty()) {
        return;
    }
    int level = zel::log_level::info;
    const std::string* matched = nullptr;
    if (starts_with(line, p.trace)) {
        matched = &p.trace;
    } else if (starts_with(line, p.warning)) {
        matched = &p.warning;
        level = zel::log_level::warning;
    } else if (starts_with(line, p.error)) {
        matched = &p.error;
        level = zel::log_level::error;
    }
    if (matched != nullptr && p.strip) {
        line.erase(0, matched->size());
    }
    output.log(level, std::string(), line);
    // Held while echo is used, so handshake() cannot clear the pointer between the test and the
    // calls.
    const std::lock_guard<std::mutex> guard(state.mutex);
    if (state.echo != nullptr) {
        state.echo->info(line);
        state.captured += line + "\n";
    }
}

// Body of the reader thread. It cuts the byte stream into lines for log_line() and runs until
// end_child() sets child_gone and the pipe is empty, or until the pipe fails.
void read_output(ipc::read_pipe pipe, prefixes p, zel::logger& output, output_state& state) {
    std::string buffer;
    std::array<char, output_chunk> chunk;
    pipe.set_timeout(output_poll_us);
    try {
        for (;;) {
            const std::size_t n = pipe.read_some(chunk.data(), chunk.size());
            if (n == 0) {
                // child_gone alone is not enough to stop: output written just before the exit may
                // still sit in the pipe. The timed read brings the loop back here even when the
                // child prints nothing.
                if (state.child_gone && pipe.available() == 0) {
                    break;
                }
                continue;
            }
            buffer.append(chunk.data(), n);
            std::size_t begin = 0;
            // A chunk may hold several lines or end inside one. From "a\nbc" this logs "a" and
            // keeps "bc" in the buffer until its newline arrives.
            for (std::size_t end; (end = buffer.find('\n', begin)) != std::string::npos;
                 begin = end + 1) {
                log_line(buffer.substr(begin, end - begin), p, output, state);
            }
            buffer.erase(0, begin);
            // Bounds the memory that output without newlines can take: at most 1024 bytes are
            // kept, so with a 2048-byte chunk the buffer reaches 3072 at most. The piece is logged
            // with empty prefixes, hence as plain info with nothing stripped, and what follows
            // starts a new line.
            if (buffer.size() > longest_partial_line) {
                log_line(buffer, {}, output, state);
                buffer.clear();
            }
        }
    } catch (const ipc::exception& e) {
        // The exception has to end here, since one that leaves a thread's function terminates the
        // whole program.
        output.warning(zel::format_text(pipe_closed_format, e.what()));
        if (!buffer.empty()) {
            output.warning(data_remains_prefix + buffer);
        }
    }
}

class shared_memory_transport : public target_transport {
public:
    shared_memory_transport(const std::string& command, const config::target_settings& settings,
                            zel::logger& logger, zel::logger& output_logger)
        : command_(command), settings_(settings), logger_(logger), output_logger_(output_logger),
          segment_(max_packet_size),
          launch_(describe_launch(command, settings, simulator_environment(settings))) {
        logger_.info(zel::format_text(starting_format,
                                      file_ops::join_arguments(launch_.arguments).c_str(),
                                      launch_.working_directory.c_str()));
        for (const auto& entry : launch_.added_entries) {
            logger_.info(entry);
        }
        // The two handles listed last are the ones whose numbers handshake() sends, so they have
        // to be open in the child under the same numbers.
        child_.emplace(ipc::process::start(launch_.arguments, launch_.working_directory,
                                           launch_.environment, &input_, &output_, &output_, true,
                                           {request_.read_handle(), reply_.write_handle()}));
        input_.close_other();
        output_.close_other();
        // Set before the thread starts, so no lock is needed and the child's first lines are
        // captured.
        state_.echo = &logger_;
        // The thread works on references to output_logger_ and state_, so both have to outlive it.
        reader_ = std::thread(read_output, ipc::read_pipe(output_),
                              prefixes{settings.prefix_trace(), settings.prefix_warning(),
                                       settings.prefix_error(), settings.prefix_strip()},
                              std::ref(output_logger_), std::ref(state_));
        try {
            handshake();
        } catch (...) {
            // The destructor does not run for an object whose constructor throws. Without this
            // join, reader_ would be destroyed while joinable, which calls std::terminate.
            end_child();
            throw;
        }
    }

    // Asks the child to shut down, gives it until shutdown_limit_us to go, kills it after that and
    // then joins the reader. Exceptions from the process and event calls are swallowed, because
    // one that left a destructor would terminate the program.
    ~shared_memory_transport() override {
        // No fill pattern: the request is the shut-down code alone.
        std::uint8_t* area = request_buffer();
        set_word(area, command_offset, ioctl_command);
        set_word(area, target_offset, 0);
        // The body is one 4-byte word, the shut-down code written below.
        set_word(area, length_offset, 4);
        set_word(area, parameter_offset, ioctl_shut_down);
        const std::uint64_t start = elapsed_timer::now_us();
        // The whole exchange, reply and exit, is bounded: a hung child is killed.
        try {
            request_.set();
            // Exit is tested first, so a child that has already gone costs no wait. A reply ends
            // this loop early, but the child may still be running then; the next loop waits for
            // its exit.
            while (!child_->has_exited() && !reply_.wait(reply_poll_us) &&
                   elapsed_timer::now_us() - start < shutdown_limit_us) {
            }
        } catch (const std::exception&) {
        }
        try {
            while (!child_->has_exited()) {
                // Measured from the same start as the loop above, so the reply and the exit share
                // one 3 s allowance instead of getting 3 s each.
                if (elapsed_timer::now_us() - start > shutdown_limit_us) {
                    child_->kill();
                    break;
                }
                std::this_thread::sleep_for(exit_poll);
            }
        } catch (const std::exception&) {
        }
        end_child();
    }

    std::uint8_t* request_buffer() override {
        return static_cast<std::uint8_t*>(segment_.address());
    }
    // Request and reply share the segment: a reply replaces the request, and the next request
    // replaces the reply. Read what is needed from a reply before filling in a new request.
    std::uint8_t* reply_buffer() override { return request_buffer(); }

    // Signals the request and waits for the reply in slices of 200 ms. The slices let the death of
    // the child show within about one slice, even when there is no time limit.
    void transact() override {
        ++packets_;
        // Read anew for each request, so a change of the variable in this process's environment
        // takes effect at the next one.
        const std::optional<std::uint64_t> limit = reply_timeout_us();
        const std::uint64_t start = elapsed_timer::now_us();
        try {
            request_.set();
            while (!reply_.wait(reply_poll_us)) {
                // Tested before the limit, so a child that has died is reported as stopped and not
                // as slow.
                if (child_->has_exited()) {
                    throw exceptions::gpf(stopped_text);
                }
                const std::uint64_t waited = elapsed_timer::now_us() - start;
                // Checked once a slice has run out, so the time-out can come up to about 200 ms
                // after the limit.
                if (limit && waited >= *limit) {
                    // Its late reply would be taken for the next request's: a simulator that
                    // does not answer in time goes, and the link reports it stopped from now on.
                    child_->kill();
                    throw exceptions::transport_error(comms_exception_prefix +
                                                      no_reply_text(waited));
                }
            }
        } catch (const ipc::exception& e) {
            throw exceptions::transport_error(comms_exception_prefix + std::string(e.what()));
        }
    }

    std::string statistics() override { return statistics_prefix + std::to_string(packets_); }

    recreate_function recreator() override {
        const std::string command = command_;
        const config::target_settings& settings = settings_;
        zel::logger& logger = logger_;
        zel::logger& output_logger = output_logger_;
        // Captures a copy of the command and references to the settings and loggers, but not this
        // transport, so it can be called after the transport is destroyed. The settings and
        // loggers have to live as long as the function does.
        return [command, &settings, &logger, &output_logger] {
            return make_shared_memory_transport(command, settings, logger, output_logger);
        };
    }

    zel::logger& utilities() override { return logger_; }

private:
    // Tells the child where to find the segment and events, then polls for its answer. Success
    // ends the capture of output; failure collects the output so far into the exception.
    void handshake() {
        // The child reads these as three 32-bit words in this order: segment id, the descriptor it
        // reads requests from, the descriptor it writes replies to.
        const std::array<std::uint32_t, 3> words = {
            static_cast<std::uint32_t>(segment_.id()),
            static_cast<std::uint32_t>(request_.read_handle()),
            static_cast<std::uint32_t>(reply_.write_handle())};
        try {
            for (const std::uint32_t w : words) {
                input_.write(&w, sizeof w, 1);
            }
        } catch (const ipc::exception&) {
            // A child that has gone already is reported by the wait below.
        }
        logger_.info(waiting_text);
        const std::uint64_t start = elapsed_timer::now_us();
        const zel::time limit = settings_.handshake_timeout();
        bool ended = false;
        for (unsigned polls = 1;; ++polls) {
            if (reply_.wait(handshake_poll_us)) {
                {
                    // The reader may be inside log_line() with this pointer, so it is cleared
                    // under the lock.
                    const std::lock_guard<std::mutex> guard(state_.mutex);
                    state_.echo = nullptr;
                }
                logger_.info(received_text);
                // The child has attached: the segment can go as soon as both sides let go,
                // even when this process ends without closing the transport.
                ::shmctl(segment_.id(), IPC_RMID, nullptr);
                return;
            }
            // Looked at after the wait has come back empty, so a handshake that has already
            // arrived is taken first.
            if (child_->has_exited()) {
                ended = true;
                break;
            }
            // An infinite limit keeps the loop going until the child answers or ends.
            if (!limit.is_infinite() && elapsed_timer::now_us() - start >= limit.count()) {
                break;
            }
            if (polls % polls_per_report == 0) {
                logger_.info(zel::format_text(still_waiting_format,
                                              format_seconds(seconds_since(start), 2).c_str()));
            }
        }
        // Taken before the kill and the join below, so the message shows the handshake wait alone.
        const std::string waited = format_seconds(seconds_since(start), 2);
        std::string text;
        if (ended) {
            // The message gives the code twice, in decimal and as 32-bit hex: -1 reads "-1 -
            // 0xffffffff".
            const int code = child_->wait();
            text =
                zel::format_text(closed_format, code, static_cast<unsigned>(code), waited.c_str());
        } else {
            text = zel::format_text(no_handshake_format, waited.c_str());
            child_->kill();
        }
        logger_.error(text);
        // Joining the reader first makes captured complete and lets it be read below without the
        // lock. The constructor's handler calls end_child() again, which then finds nothing to
        // join.
        end_child();
        throw exceptions::handshake_failed(
            text + zel::format_text(failure_details_format,
                                    file_ops::join_arguments(launch_.arguments).c_str(),
                                    launch_.working_directory.c_str(), state_.captured.c_str()));
    }

    // The child has ended or been killed: the reader drains the pipe and stops.
    void end_child() {
        // Has to come before the join: the reader leaves its loop on this flag, so joining first
        // could wait for ever.
        state_.child_gone = true;
        if (reader_.joinable()) {
            reader_.join();
        }
    }

    std::string command_;
    const config::target_settings& settings_;
    zel::logger& logger_;
    zel::logger& output_logger_;
    ipc::write_pipe input_;
    ipc::read_pipe output_;
    ipc::event request_;
    ipc::event reply_;
    ipc::shared segment_;
    launch_description launch_;
    // Optional because the child is started in the constructor's body, after the launch has been
    // logged.
    std::optional<ipc::process> child_;
    output_state state_;
    // Declared after state_, so it is destroyed before the data that the thread uses.
    std::thread reader_;
    std::uint64_t packets_ = 0;
};

} // namespace

// Works in a fixed order: the command is expanded and split, the Korva defaults are filled in, the
// "env" lines are applied over them, and the directory comes last so that it can use the variables
// just set.
launch_description describe_launch(const std::string& command,
                                   const config::target_settings& settings,
                                   ipc::environment environment) {
    launch_description d;
    d.environment = std::move(environment);
    // Expanding before the split lets one variable supply several words, such as a program with
    // its options.
    std::vector<std::string> words = file_ops::split_arguments(d.environment.expand(command));
    for (auto& w : words) {
        w = d.environment.expand(w);
    }
    std::string executable;
    std::size_t used = 0;
    std::string joined;
    // Finds a program path that contains spaces by joining words until they name a file. "/opt/my
    // sim/run -x" splits into "/opt/my", "sim/run" and "-x"; if the first two joined are the first
    // file found, used is 2 and "-x" remains as an argument. Relative paths are looked up from
    // this process's directory, not the child's.
    for (std::size_t i = 0; i < words.size(); ++i) {
        joined += (i == 0 ? "" : " ") + words[i];
        if (is_file(joined)) {
            executable = joined;
            used = i + 1;
            break;
        }
    }
    // No joined text names a file: the first word is taken as the program as it stands, and the
    // rest are its arguments.
    if (used == 0 && !words.empty()) {
        executable = words[0];
        used = 1;
    }
    executable = forward_slashes(executable);
    // Pushed even when the command is empty, so arguments has at least one element.
    d.arguments.push_back(executable);
    d.arguments.insert(d.arguments.end(), words.begin() + static_cast<std::ptrdiff_t>(used),
                       words.end());
    for (const auto& extra : file_ops::split_arguments(settings.sim_additional_argv())) {
        d.arguments.push_back(extra);
    }

    // The default file name, such as "bin/sim.korvaconfig" for "bin/sim", is used when neither
    // variable is present; a name given alone also suppresses it.
    if (!d.environment.get(korva_name_variable) && !d.environment.get(korva_config_variable)) {
        set_default(d, korva_config_variable, forward_slashes(executable + korva_config_suffix));
    }
    set_default(d, trigger_variable, settings.korva_async_triggers() ? "1" : "0");
    set_default(d, tick_rate_variable, std::to_string(settings.korva_tick_rate()));

    const ipc::environment server;
    const std::string lines = settings.env();
    std::size_t begin = 0;
    // The "<=" admits one last round at the end of the text. It sees an empty line when the text
    // is empty or ends in a newline, and the '=' test drops that.
    while (begin <= lines.size()) {
        auto end = lines.find('\n', begin);
        if (end == std::string::npos) {
            end = lines.size();
        }
        // d.environment already holds the lines before this one, so a later line can refer to a
        // variable that an earlier one set.
        const std::string line =
            d.environment.expand(server.expand(lines.substr(begin, end - begin)));
        if (line.find('=') != std::string::npos) {
            d.environment.set(line);
            const std::string name = line.substr(0, line.find('='));
            // Drops an older entry for the same name, so the log shows the value in force and not
            // a replaced default. Comparing with the '=' included keeps "AB=1" when the name is
            // "A".
            d.added_entries.erase(std::remove_if(d.added_entries.begin(), d.added_entries.end(),
                                                 [&name](const std::string& e) {
                                                     return e.compare(0, name.size() + 1,
                                                                      name + "=") == 0;
                                                 }),
                                  d.added_entries.end());
            d.added_entries.push_back(line);
        }
        begin = end + 1;
    }

    d.working_directory = d.environment.expand(settings.cwd());
    if (d.working_directory.empty()) {
        // Falls back to the program's own directory; a program named without a slash gives ".".
        d.working_directory =
            executable.empty() ? running_program_directory() : directory_of(executable);
    }
    return d;
}

std::unique_ptr<target_transport>
make_shared_memory_transport(const std::string& command, const config::target_settings& settings,
                             zel::logger& logger, zel::logger& output_logger) {
    try {
        return std::make_unique<shared_memory_transport>(command, settings, logger, output_logger);
    } catch (const ipc::exception& e) {
        // Reached from any step of the construction that raises ipc::exception, not just from
        // starting the process.
        throw exceptions::process_not_found(could_not_start_prefix + std::string(e.what()));
    }
}

} // namespace sap
} // namespace simulator
