#pragma once

// Named configuration files, one per topic, in the user's configuration directory
// ($ZELKIN_USER_CONFIG, else $HOME/.com.zelkin) with a fallback for the whole machine in
// /etc/zelkin. Readers always get a section (an empty one when no file can be read); only saving
// reports failures.

#include "foundation/settings/section.h"

#include <functional>
#include <string>

namespace zel {
namespace persistence {

// $HOME; raises std::runtime_error when it is not set.
std::string home_directory();
// $ZELKIN_USER_HOME, else the home directory joined with "zelkin".
std::string user_home_directory();
std::string user_home_path(const std::string& name);
// $ZELKIN_USER_CONFIG, else the home directory joined with ".com.zelkin".
std::string user_config_root();
// Creates the configuration directory when it is missing, readable by its owner alone; raises
// std::runtime_error when it is not a directory afterwards.
std::string make_user_config_directory();
// The configuration directory when it exists; raises std::runtime_error otherwise.
std::string user_config_directory();
// /etc/zelkin when it exists; raises std::runtime_error otherwise.
std::string system_config_directory();

// The topic's file in the directory: "XQ-tools" gives "xq-tools_config".
std::string config_file_path(const std::string& directory, const std::string& topic);

void save_user_config(const std::string& topic, const isection& section);

// Reads the topic's file afresh, lets the change edit it and writes it back, holding an
// exclusive lock on "<file>.lock" beside it meanwhile. Processes and threads that update one
// topic at once then each build on the others' changes; a plain read, edit and save would write
// back what it read before them and lose theirs. Failures raise error.
void update_user_config(const std::string& topic,
                        const std::function<void(iosection& section)>& change);

// The topic's file in the user's, or the system's, directory, or an empty in-memory section.
iosection user_config_section(const std::string& topic);
iosection system_config_section(const std::string& topic);
// The user's file when it can be read, else system_config_section.
iosection config_section(const std::string& topic);

} // namespace persistence
} // namespace zel
