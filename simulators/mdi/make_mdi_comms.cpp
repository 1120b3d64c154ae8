/*
 * Turns a target's settings into a working simulator link. The sim setting is split into a kind
 * and an argument, and these pick one of three routes: point the environment at a remote host,
 * start the simulator under its default name, or start the command line that the argument holds.
 * Each route settles the library directories, and the two local ones also yield a process. The
 * later steps depend on that result: the path variables are extended, the library is loaded, and
 * library and process are handed to a new link. The whole sequence runs under one process-wide
 * lock.
 */
#include "simulators/mdi/make_mdi_comms.h"

#include "foundation/log/logger.h"
#include "foundation/os/command_line.h"
#include "foundation/os/dynamic_library.h"
#include "foundation/os/environment.h"
#include "foundation/os/file_system.h"
#include "probe_server/comms_kind.h"
#include "probe_server/server_exception.h"
#include "probe_server/target_settings.h"
#include "simulators/mdi/mdi_comms.h"
#include "simulators/mdi/tulk_process.h"

#include <cstdlib>
#include <mutex>

namespace simulator {

const char* const mdi_library_file = "libMDI_RSPMIPS.so";

namespace {

const char* const default_platform = "Linux32";
const char* const remote_kind = "mdi_remote_tulk";
const char* const default_prefix = "Default/";

// An unset or empty variable gets the new directories alone, because a trailing ":" would leave an
// empty path entry. With "/a:/b" to add and "/usr/bin" in place the result is "/a:/b:/usr/bin", so
// the new directories are searched first.
void prepend_to_variable(const char* name, const std::string& directories) {
    const char* old = std::getenv(name);
    const std::string value = old != nullptr && *old != 0 ? directories + ":" + old : directories;
    ::setenv(name, value.c_str(), 1);
}

// Tries the directories in order and returns the first library that loads. A failed load only adds
// its message to the reasons, so the final error tells why each place was refused. An empty entry
// stands for the system's own search.
zel::dynamic::library load_mdi_library(const std::vector<std::string>& directories,
                                       zel::logger& logger) {
    logger.info(std::string("Trying to load ") + mdi_library_file + " from ");
    for (const auto& d : directories) {
        logger.info("  " + (d.empty() ? std::string("<system default locations>") : d));
    }
    std::string reasons;
    for (const auto& d : directories) {
        // An empty directory must give the bare file name: "/" in front of it would turn the
        // system search into a lookup in the root folder.
        const std::string path = d.empty() ? mdi_library_file : d + "/" + mdi_library_file;
        try {
            zel::dynamic::library library(path);
            logger.info("Found library at " + library.file_name());
            return library;
        } catch (const zel::dynamic::error& e) {
            reasons += (reasons.empty() ? "" : "; ") + std::string(e.what());
        }
    }
    throw zel::dynamic::error(mdi_library_file,
                              reasons.empty() ? "no directory to search" : reasons);
}

} // namespace

std::shared_ptr<simulator_comms> make_mdi_comms(const config::target_settings& settings,
                                                zel::logger& logger, zel::logger& output_logger) {
    // The environment, the port and the library load are shared by every connection thread.
    std::lock_guard<std::recursive_mutex> hold(mdi_process_lock());
    const ipc::environment expansion;
    const std::string sim = settings.sim();
    const std::string kind = comms_kind_of_sim(sim);
    const std::string argument = comms_argument_of_sim(sim);
    const bool remote = kind == remote_kind;

    // With no home configured, the folder of the running executable serves as home. The fallback
    // comes before the expansion, so both kinds of home pass through it.
    std::string home = settings.imperas_home();
    if (home.empty()) {
        home = file_ops::executable_directory();
    }
    home = expansion.expand(home);
    const std::string platform_setting = settings.imperas_platform();
    const std::string platform =
        expansion.expand(platform_setting.empty() ? default_platform : platform_setting);
    const std::vector<std::string> search_path = settings.search_path();
    std::vector<std::string> directories = search_path;
    std::shared_ptr<tulk_process> process;

    if (remote) {
        // "sim1:5000" gives host "sim1" and port "5000"; without a colon the whole argument is the
        // host and the port is empty. Both reach the library through the environment, so they must
        // be set before it is loaded.
        const auto colon = argument.find(':');
        const std::string host = argument.substr(0, colon);
        const std::string port = colon == std::string::npos ? "" : argument.substr(colon + 1);
        ::setenv("IMPERAS_MDI_HOST", host.c_str(), 1);
        ::setenv("IMPERAS_MDI_PORT", port.c_str(), 1);
        // Replaces the configured search path here, whereas the branch for a full command line
        // keeps it when there is one.
        directories = {home + "/bin/" + platform};
        logger.info("Connecting to simulator on " + host + ":" + port);
    } else if (argument.compare(0, 8, default_prefix) == 0) {
        // The 8 skipped characters are the length of "Default/". What follows is split into
        // arguments for the simulator, so "Default/-a -b" passes "-a" and "-b" after the program
        // name.
        const std::vector<std::string> words = file_ops::split_arguments(argument.substr(8));
        const std::vector<std::string> candidates = platform_setting.empty()
                                                        ? std::vector<std::string>{default_platform}
                                                        : std::vector<std::string>{platform};
        for (const auto& candidate : candidates) {
            const std::string bin = home + "/bin/" + candidate;
            // A missing platform folder is passed over without an error here; if no candidate is
            // left, the check for a process further down reports it.
            if (!file_ops::is_directory(bin)) {
                continue;
            }
            std::vector<std::string> arguments{bin + "/mips-tulk"};
            arguments.insert(arguments.end(), words.begin(), words.end());
            process =
                start_tulk(arguments, bin, home, candidate, settings.env(), logger, output_logger);
            directories = {bin};
            break;
        }
    } else if (!argument.empty() && !platform_setting.empty()) {
        std::vector<std::string> arguments = file_ops::split_arguments(expansion.expand(argument));
        const auto extra =
            file_ops::split_arguments(expansion.expand(settings.sim_additional_argv()));
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const std::string bin = home + "/bin/" + platform;
        std::string cwd = expansion.expand(settings.cwd());
        // The working directory defaults to the folder of the program: "/opt/sim/run" gives
        // "/opt/sim". A program name without a slash, or a folder that does not exist, falls back
        // to the platform's bin folder.
        if (cwd.empty() && !arguments.empty()) {
            const auto slash = arguments.front().rfind('/');
            cwd = slash == std::string::npos ? std::string() : arguments.front().substr(0, slash);
        }
        if (cwd.empty() || !file_ops::is_directory(cwd)) {
            cwd = bin;
        }
        if (!arguments.empty()) {
            process =
                start_tulk(arguments, cwd, home, platform, settings.env(), logger, output_logger);
            if (search_path.empty() && file_ops::is_directory(bin)) {
                directories = {bin};
            }
        }
    }
    // A remote link owns no process, but a local one must have got one by now; stopping here keeps
    // the library from being loaded with no simulator behind it.
    if (!remote && !process) {
        throw exceptions::process_not_found("Simulator process could not be found");
    }
    if (!directories.empty()) {
        std::string joined;
        for (const auto& d : directories) {
            joined += (joined.empty() ? "" : ":") + d;
        }
        prepend_to_variable("PATH", joined);
        prepend_to_variable("LD_LIBRARY_PATH", joined);
    }
    // The system locations are a last resort and are tried only when the user named no search
    // path. They are added after the variables are set, so no empty entry gets into PATH.
    if (search_path.empty()) {
        directories.push_back(std::string());
    }
    auto functions = std::make_shared<mdi_lib>(load_mdi_library(directories, logger));
    mdi_link_options options;
    options.filter_cores = settings.filter_cores();
    options.write_through = settings.write_through_breakpoint_op_codes();
    options.sdbbp = settings.use_mdi_to_simulate_sdbbp();
    options.park = settings.use_mdi_park_to_simulate_multi_threading();
    return std::make_shared<mdi_comms>(std::move(functions), logger, std::move(process), options);
}

// The returned function passes the one logger twice, for messages and for the simulator's output,
// and ignores its last argument.
mdi_comms_factory::creator mdi_link_creator() {
    return [](const config::target_settings& settings, zel::logger& logger,
              std::uint32_t) -> std::shared_ptr<basic_simulator_comms> {
        return make_mdi_comms(settings, logger, logger);
    };
}

} // namespace simulator
