#pragma once

// The configuration file of XQ-sim and its help text. The file is an INI document: its top
// level holds the global settings and the defaults of every simulator, each section "[...]" one
// configured simulator. Lines "#import <file>" take in further files (a name with "*" takes in
// every matching file of its directory); the shipped file imports "user.ini" this way. The
// program only reads the file, once, at start-up.
//
// How start-up uses the settings, in order:
//
//   zel::persistence::isection cmdline = zel::persistence::parse_command_line(arguments);
//   auto request = config::make_cmdline_settings(cmdline, std::string());
//   if (request->help())     -> config::print_help(std::cout), exit 0
//   if (request->discover()) -> list the targets, exit 0
//   if (request->version())  -> print the version, exit 0
//   auto settings = config::load_configuration(cmdline, request->ini());
//   if (settings->verbose()) -> raise the log level
//   const config::target_settings& served = settings->target();
//
// Every step may raise config::error (a bad value, with the option's name and the value; start-up
// reports its text as it is), zel::persistence::error (a broken import chain) or
// std::runtime_error (need_configured_target_text from target(), or a bad "allow-remotes"
// pattern).

#include "foundation/settings/section.h"
#include "probe_server/server_settings.h"

#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace config {

// The whole stream as an INI document, imports resolved; files of one "*" import are read in
// byte order of their paths.
zel::persistence::isection read_configuration(std::istream& in);

// Opens the file at path. When it opens, logs "Loading <path>" (source "main", information
// level), reads it and loads the server settings from it and then from the command line. When
// it does not open (an empty path never does), the settings come from the command line alone
// and nothing is logged.
std::shared_ptr<server_settings> load_configuration(const zel::persistence::isection& cmdline,
                                                    const std::string& path);

// Writes the help text, a commented configuration file that documents every setting.
void print_help(std::ostream& out);

// The help text as print_help writes it.
const std::string& help_text();

} // namespace config
