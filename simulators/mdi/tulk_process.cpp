#include "simulators/mdi/tulk_process.h"

#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <utility>

namespace simulator {

const char* const tulk_ready_text = "Info (GDBT_WAIT)";

namespace {

constexpr int fallback_port = 7777;
constexpr std::size_t longest_line = 512;
constexpr std::size_t read_size = 2048;
constexpr int ready_waits = 20;
constexpr auto ready_wait = std::chrono::milliseconds(300);

// A port that the system offers now; the simulator binds it a moment later.
int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        return fallback_port;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    int port = fallback_port;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(s);
    return port;
}

std::string command_line_text(const std::vector<std::string>& arguments) {
    std::string text;
    for (const auto& a : arguments) {
        text += (text.empty() ? "" : " ") + a;
    }
    return text;
}

std::string c_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string prepended(const std::string& directory, const std::optional<std::string>& old) {
    return old && !old->empty() ? directory + ":" + *old : directory;
}

} // namespace

struct tulk_process::reader_state {
    std::mutex mutex;
    std::condition_variable ready_changed;
    bool ready = false;
};

std::recursive_mutex& mdi_process_lock() {
    static std::recursive_mutex* lock = new std::recursive_mutex; // lives to the end
    return *lock;
}

namespace {

void log_line(const std::string& line, bool ready, zel::logger& logger, zel::logger& output) {
    output.info(line);
    if (!ready && &logger != &output) {
        logger.info(line);
    }
}

// Reads until the simulator's end of the pipe is closed (it exited or was killed); the process
// handle stays with the thread that started it.
void read_output(ipc::read_pipe pipe, std::shared_ptr<tulk_process::reader_state> state,
                 zel::logger* logger, zel::logger* output) {
    std::string buffer;
    bool ready = false;
    char bytes[read_size];
    for (;;) {
        pollfd readable{pipe.handle(), POLLIN, 0};
        std::size_t got = 0;
        if (::poll(&readable, 1, 1000) > 0) {
            const ssize_t n = ::read(pipe.handle(), bytes, sizeof bytes);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got = static_cast<std::size_t>(n);
        }
        buffer.append(bytes, got);
        if (!ready && buffer.find(tulk_ready_text) != std::string::npos) {
            {
                std::lock_guard<std::mutex> hold(state->mutex);
                state->ready = true;
            }
            state->ready_changed.notify_all();
            ready = true;
        }
        if (got > 0 || buffer.size() > longest_line) {
            for (;;) {
                const auto end = buffer.find('\n');
                if (end != std::string::npos) {
                    log_line(buffer.substr(0, end), ready, *logger, *output);
                    buffer.erase(0, end + 1);
                } else if (buffer.size() > longest_line) {
                    log_line(buffer.substr(0, longest_line), ready, *logger, *output);
                    buffer.erase(0, longest_line);
                } else {
                    break;
                }
            }
        }
    }
    if (!buffer.empty()) {
        log_line(buffer, ready, *logger, *output);
    }
    log_line("Simulator has closed", ready, *logger, *output);
}

} // namespace

tulk_process::tulk_process(ipc::process child, std::thread reader,
                           std::shared_ptr<reader_state> state)
    : child_(std::move(child)), reader_(std::move(reader)), state_(std::move(state)) {}

tulk_process::~tulk_process() {
    shut_down();
}

void tulk_process::shut_down() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    try {
        if (!child_.has_exited()) {
            child_.kill();
        }
    } catch (const std::exception&) {
        // Gone already: nothing left to stop.
    }
    if (reader_.joinable()) {
        reader_.join();
    }
}

std::shared_ptr<tulk_process> start_tulk(const std::vector<std::string>& arguments,
                                         const std::string& working_directory,
                                         const std::string& home, const std::string& platform,
                                         const std::string& env_setting, zel::logger& logger,
                                         zel::logger& output_logger) {
    std::lock_guard<std::recursive_mutex> hold(mdi_process_lock());
    const int port = free_port();
    ::setenv("IMPERAS_MDI_HOST", "localhost", 1);
    ::setenv("IMPERAS_MDI_PORT", std::to_string(port).c_str(), 1);

    ipc::environment child_env;
    child_env.set("IMPERAS_HOME=" + home);
    child_env.set("IMPERAS_VLNV=" + home + "/lib/" + platform + "/ImperasLib");
    child_env.set("IMPERAS_RUNTIME=OVPsimMIPS");
    const std::string bin = home + "/bin/" + platform;
    child_env.set("PATH=" + prepended(bin, child_env.get("PATH")));
    child_env.set("LD_LIBRARY_PATH=" + prepended(bin, child_env.get("LD_LIBRARY_PATH")));
    if (!env_setting.empty()) {
        const ipc::environment before = child_env;
        child_env.apply_assignments(env_setting + " true", before.lookup_function());
    }
    const std::string command_line = command_line_text(arguments);
    logger.info("Starting Tulk process :");
    logger.info(" cmd=" + command_line);
    logger.info(" cwd=" + working_directory);
    logger.info(" path=" + child_env.get("PATH", ""));
    logger.info(" ld_library_path=" + child_env.get("LD_LIBRARY_PATH", ""));

    ipc::read_pipe output;
    ipc::process child = ipc::process::start(arguments, working_directory, child_env, nullptr,
                                             &output, nullptr, true);
    output.close_other();
    auto state = std::make_shared<tulk_process::reader_state>();
    std::thread reader(read_output, output, state, &logger, &output_logger);

    bool ready = false;
    {
        std::unique_lock<std::mutex> wait(state->mutex);
        for (int i = 0; i < ready_waits && !state->ready; ++i) {
            state->ready_changed.wait_for(wait, ready_wait, [&] { return state->ready; });
            if (state->ready) {
                break;
            }
            wait.unlock();
            const bool exited = child.has_exited();
            wait.lock();
            if (exited) {
                break;
            }
        }
        ready = state->ready;
    }
    if (ready) {
        return std::make_shared<tulk_process>(std::move(child), std::move(reader), state);
    }
    std::string reason;
    if (child.has_exited()) {
        int status = 0;
        try {
            status = child.wait();
        } catch (...) {
            reader.join();
            throw;
        }
        reason =
            zel::format_text("Tulk closed with error code=%d before signalling readiness", status);
    } else {
        child.kill();
        reason = "Timed out waiting Tulk to signal readiness, the Tulk process has been terminated";
    }
    reader.join();
    throw exceptions::handshake_failed(
        reason + zel::format_text("\n    cmdline = \"%s\"\n    cwd  = %s\n",
                                  c_escaped(command_line).c_str(), working_directory.c_str()));
}

} // namespace simulator
