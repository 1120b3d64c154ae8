#pragma once

// Where the tools are installed and what a simulator child process needs to find its
// configuration: the installation directory from the user's "ZIZ" settings, the simulators'
// directory below it, and the environment of a started simulator.

#include "foundation/os/environment.h"
#include "probe_server/target_settings.h"

#include <string>

// The value of key (the simulator code asks for "Path") in the "Root" sub-section of the user's
// "ZIZ" settings, else in "ZIZ" itself, with forward slashes and no trailing separator; empty
// when neither holds it.
std::string install_path(const std::string& key);

// "<installation>/Hardware Support/Simulators".
std::string simulators_directory(const std::string& installation);

// The running program's environment, with INI_DIR set to the configuration file's directory
// and ZEL_ZIZ to the directory two levels above that; unchanged without a configuration file.
ipc::environment simulator_environment(const config::target_settings& settings);
