#include "probe_server/install_path.h"

#include "foundation/os/path_name.h"
#include "foundation/settings/user_config.h"
#include "foundation/text/strings.h"
#include "probe_server/split_path.h"

namespace {

const char* const ziz_topic = "ZIZ";
const char* const root_section = "Root";
const char* const hardware_support = "Hardware Support";
const char* const simulators = "Simulators";
const char* const ini_dir_variable = "INI_DIR=";
const char* const zel_ziz_variable = "ZEL_ZIZ=";
const char* const trailing_separators = "/\\";

std::string read_install_key(const std::string& key) {
    const zel::persistence::isection ziz = zel::persistence::config_section(ziz_topic);
    try {
        return (ziz / root_section).get(key);
    } catch (const zel::persistence::error&) {
        return ziz.get(key);
    }
}

} // namespace

std::string install_path(const std::string& key) {
    std::string path;
    try {
        path = read_install_key(key);
    } catch (const zel::persistence::error&) {
        return std::string();
    }
    zel::trim_right(path, trailing_separators);
    zel::replace_all(path, "\\", "/");
    return path;
}

std::string simulators_directory(const std::string& installation) {
    return file_ops::join_path(file_ops::join_path(installation, hardware_support, '/'), simulators,
                               '/');
}

ipc::environment simulator_environment(const config::target_settings& settings) {
    ipc::environment environment;
    std::string directory = settings.config_dir();
    if (directory.empty()) {
        return environment;
    }
    environment.set(ini_dir_variable + directory);
    split_path(directory);
    split_path(directory);
    environment.set(zel_ziz_variable + directory);
    return environment;
}
