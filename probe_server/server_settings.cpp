#include "probe_server/server_settings.h"

#include "probe_server/configuration_file.h"

#include <sstream>
#include <stdexcept>

namespace config {

const char* const need_configured_target_text = "Need at least one configured target";

namespace {

const char* const no_text = "no";
const char* const false_text = "false";
const char* const debug_removed_message = "Please use the verbose option instead.";
const char* const listen_on_removed_message =
    "This option is no longer supported as the XQ-sim uses zeroconf to advertise it's services";

} // namespace

cmdline_settings::~cmdline_settings() = default;

cmdline_settings_impl::cmdline_settings_impl(const std::string& default_ini)
    : ini_(registry_, key::ini, default_ini), help_(registry_, key::help, no_text),
      discover_(registry_, key::discover, no_text), version_(registry_, key::version, no_text) {}

server_settings::~server_settings() = default;

server_settings_impl::server_settings_impl(const std::string& config_path)
    : single_connect_(registry_, key::single_connect, no_text),
      verbose_(registry_, key::verbose, no_text),
      name_(registry_, key::name, [this](const std::string& text) { defaults_.set_name(text); }),
      debug_(registry_, key::debug, debug_removed_message),
      listen_on_(registry_, key::listen_on, listen_on_removed_message),
      defaults_(config_path, false_text, false_text) {}

void server_settings_impl::load(const zel::persistence::isection& section) {
    defaults_.apply(section);
    for (const auto& simulator : simulators_) {
        simulator->apply(section);
    }
    registry_.apply(section);
    // A simulator starts from the defaults as they are after this section's top level.
    for (const auto& name : section.section_names()) {
        auto simulator = std::make_shared<target_settings_impl>(defaults_);
        simulator->set_name(name);
        simulator->apply(section / name);
        simulators_.push_back(std::move(simulator));
    }
}

const target_settings& server_settings_impl::target() const {
    const std::string wanted = defaults_.name();
    if (!wanted.empty()) {
        for (const auto& simulator : simulators_) {
            if (simulator->name() == wanted) {
                return *simulator;
            }
        }
        return defaults_;
    }
    if (simulators_.empty()) {
        throw std::runtime_error(need_configured_target_text);
    }
    return *simulators_.front();
}

std::shared_ptr<cmdline_settings> make_cmdline_settings(const zel::persistence::isection& cmdline,
                                                        const std::string& default_ini) {
    auto settings = std::make_shared<cmdline_settings_impl>(default_ini);
    settings->apply(cmdline);
    return settings;
}

std::shared_ptr<server_settings> load_server_settings(const zel::persistence::isection& cmdline,
                                                      const zel::persistence::isection& file,
                                                      const std::string& config_path) {
    auto settings = std::make_shared<server_settings_impl>(config_path);
    settings->load(file);
    settings->load(cmdline);
    return settings;
}

std::shared_ptr<server_settings>
default_server_settings(const zel::persistence::isection& cmdline) {
    std::istringstream no_file;
    return load_server_settings(cmdline, read_configuration(no_file), std::string());
}

} // namespace config
