#pragma once

// The settings that start-up reads in two steps. The command-line settings say what the run is
// to do (print the help text, list the targets it can find, print the version, or serve) and
// where the configuration file is. The server settings hold the options of the server as a
// whole, the simulator defaults and the configured simulators, and choose the one configuration
// that the run serves.
//
// Precedence: the file's top level is applied first (to the defaults and to the server's own
// options), then each simulator section of the file to a copy of the defaults, then the command
// line to the defaults, to every configured simulator and to the server's own options. So a
// simulator section wins over the file's top level, and the command line wins over both.

#include "foundation/settings/section.h"
#include "probe_server/option.h"
#include "probe_server/target_settings.h"

#include <memory>
#include <string>
#include <vector>

namespace config {

// The option names of the command-line and server settings.
namespace key {
constexpr char ini[] = "ini";
constexpr char help[] = "help";
constexpr char discover[] = "discover";
constexpr char version[] = "version";
constexpr char single_connect[] = "single-connect";
constexpr char verbose[] = "verbose";
constexpr char name[] = "name";
constexpr char debug[] = "debug";
constexpr char listen_on[] = "listen-on";
} // namespace key

// Raised by server_settings::target() when nothing can be served.
extern const char* const need_configured_target_text;

class cmdline_settings {
public:
    virtual ~cmdline_settings();
    virtual bool help() const = 0;
    virtual bool discover() const = 0;
    // The configuration file's path; may be empty.
    virtual std::string ini() const = 0;
    virtual bool version() const = 0;
};

class cmdline_settings_impl final : public cmdline_settings {
public:
    explicit cmdline_settings_impl(const std::string& default_ini);

    // Raises config::bad_value for a value that an option cannot take.
    void apply(const zel::persistence::isection& section) { registry_.apply(section); }

    bool help() const override { return help_.value(); }
    bool discover() const override { return discover_.value(); }
    std::string ini() const override { return ini_.value(); }
    bool version() const override { return version_.value(); }

private:
    option_registry registry_;
    string_option ini_;
    bool_option help_;
    bool_option discover_;
    bool_option version_;
};

class server_settings {
public:
    virtual ~server_settings();
    // The served configuration: the simulator named by "name", else the first configured one;
    // the defaults under that name when "name" names no simulator. Raises std::runtime_error
    // (need_configured_target_text) when there is no simulator and no name. The reference lives
    // as long as the server settings.
    virtual const target_settings& target() const = 0;
    virtual bool single_connect() const = 0;
    virtual bool verbose() const = 0;
};

class server_settings_impl final : public server_settings {
public:
    // The defaults' configuration path: the configuration file's path, or empty.
    explicit server_settings_impl(const std::string& config_path);

    // Loads one top-level section (the file's, then the command line's).
    void load(const zel::persistence::isection& section);

    const target_settings& target() const override;
    bool single_connect() const override { return single_connect_.value(); }
    bool verbose() const override { return verbose_.value(); }

    const target_settings_impl& defaults() const { return defaults_; }
    const std::vector<std::shared_ptr<target_settings_impl>>& simulators() const {
        return simulators_;
    }

private:
    option_registry registry_;
    bool_option single_connect_;
    bool_option verbose_;
    callback_option name_;
    removed_option debug_;
    removed_option listen_on_;
    target_settings_impl defaults_;
    std::vector<std::shared_ptr<target_settings_impl>> simulators_;
};

// The command-line settings, "ini" defaulting to default_ini; only the command line sets them.
std::shared_ptr<cmdline_settings> make_cmdline_settings(const zel::persistence::isection& cmdline,
                                                        const std::string& default_ini);

// The server settings from the configuration file's section and then the command line.
std::shared_ptr<server_settings> load_server_settings(const zel::persistence::isection& cmdline,
                                                      const zel::persistence::isection& file,
                                                      const std::string& config_path);

// The same without a configuration file: the command line and the built-in defaults.
std::shared_ptr<server_settings> default_server_settings(const zel::persistence::isection& cmdline);

} // namespace config
