#pragma once

// The local simulator process of an MDI link: started with the TCP port that it and the MDI
// library loaded into this process meet on, waited for until it reports that it is ready, and
// its standard output copied to the logs by a reader thread for as long as it runs. The last
// holder of the record stops the simulator.

#include "foundation/os/process.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zel {
class logger;
} // namespace zel

namespace simulator {

// The text by which the simulator tells that it accepts connections.
extern const char* const tulk_ready_text;

// Guards what MDI links change or read of the whole process: its environment, the choice of the
// simulator's port and the loading of the MDI library. Connection threads build links at the same
// time, and setenv racing getenv is undefined.
std::recursive_mutex& mdi_process_lock();

class tulk_process {
public:
    struct reader_state;

    tulk_process(ipc::process child, std::thread reader, std::shared_ptr<reader_state> state);
    // Kills the simulator when it still runs and ends the reader.
    ~tulk_process();
    tulk_process(const tulk_process&) = delete;
    tulk_process& operator=(const tulk_process&) = delete;

    void shut_down();

private:
    ipc::process child_;
    std::thread reader_;
    std::shared_ptr<reader_state> state_;
    bool stopped_ = false;
};

// Starts the simulator (arguments[0] the executable) in the working directory with the server's
// environment plus the simulator's home, platform directories and the "env" assignments, and
// returns once it is ready. Sets IMPERAS_MDI_HOST and IMPERAS_MDI_PORT in this process's
// environment. A simulator that exits or stays silent for about 6 seconds is reported by
// exceptions::handshake_failed; none is left running. Call with mdi_process_lock() held.
std::shared_ptr<tulk_process> start_tulk(const std::vector<std::string>& arguments,
                                         const std::string& working_directory,
                                         const std::string& home, const std::string& platform,
                                         const std::string& env_setting, zel::logger& logger,
                                         zel::logger& output_logger);

} // namespace simulator
