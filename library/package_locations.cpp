/*
 * Finds the directories of the support package and the files in them, and keeps each probe's
 * choice of package files. A search list starts with the user's directory and goes on to the
 * package's, which comes from the configuration or else from ZizBaseDirectory; directories that do
 * not exist are dropped. The find and list functions take such a list and let earlier directories
 * win. The settings functions at the end work on the configuration section of one probe and treat
 * an invalid identifier as having no stored choice.
 */
#include "library/package_locations.h"

#include "foundation/os/path_name.h"
#include "foundation/settings/user_config.h"
#include "protocol/client/connection_options.h"

#include <algorithm>
#include <set>

namespace {

using zel::persistence::isection;

const char* const ziz_topic = "ZIZ";
const char* const path_key = "Path";
// The value in this section names the definition directory itself, while the one in "Root" names
// an install directory that still needs the simulator path added.
const char* const core_defs_section = "CoreDefs";
const char* const root_section = "Root";

const char* const machine_root = "/opt";
const char* const install_leaf = "zelkin";
const char* const user_local_leaf = ".local";
const char* const hardware_definition_leaf = "HardwareDefinition";
const char* const hardware_support_leaf = "Hardware Support";
const char* const simulators_leaf = "Simulators";
const char* const user_hwdefs_leaf = "hwdefs";
const char* const user_simulators_leaf = "simulators";

std::string join(const std::string& directory, const std::string& name) {
    return file_ops::join_path(directory, name, '/');
}

// The value under key in the named sub-section; nothing when either is missing.
boost::optional<std::string> subsection_value(const isection& section, const std::string& name,
                                              const std::string& key) {
    try {
        return (section / name).find(key);
    } catch (const zel::persistence::section_not_found&) {
        return boost::none;
    }
}

std::string simulators_below(const std::string& directory) {
    return join(join(directory, hardware_support_leaf), simulators_leaf);
}

// Keeps the order of the candidates, since that order is the search priority. Empty names are
// skipped before the file system is asked.
std::vector<std::string> existing_directories(const std::vector<std::string>& candidates,
                                              file_ops::filesystem& fs) {
    std::vector<std::string> found;
    for (const std::string& directory : candidates) {
        if (!directory.empty() && fs.is_directory(directory)) {
            found.push_back(directory);
        }
    }
    return found;
}

// The two directories of a search list: the user's own, then the package's.
template <typename PackageDirectory>
std::vector<std::string> search_list(const char* user_leaf, PackageDirectory package_directory) {
    file_ops::real_filesystem fs;
    const std::string user = zel::persistence::user_home_directory();
    const isection ziz = zel::persistence::config_section(ziz_topic);
    // The package lookup may return a directory that is not there, so the existence test is made
    // here, on both candidates.
    return existing_directories(
        {join(user, user_leaf), package_directory(ziz, path_key, fs, PlatformKind::Linux)}, fs);
}

bool is_invalid(const VrellSerialNum& probe) {
    return probe.type == VrellSerialNum::Invalid;
}

} // namespace

std::string ZizBaseDirectory(file_ops::filesystem& fs, PlatformKind) {
    const std::string machine_wide = join(machine_root, install_leaf);
    // Dropping the leading slash makes the machine-wide path relative, so it lands below the home
    // directory as .local/opt/zelkin.
    const std::string user_local =
        join(join(fs.home_directory(), user_local_leaf), machine_wide.substr(1));
    // Either of the two subdirectories is enough to count as a package. The bare install directory
    // is not, so an empty user-local one does not hide the machine-wide package.
    if (fs.is_directory(join(user_local, hardware_definition_leaf)) ||
        fs.is_directory(simulators_below(user_local))) {
        return user_local;
    }
    // Returned without a check that it exists; this is the fallback when the user-local test
    // fails.
    return machine_wide;
}

std::string ZizHardwareDefinitionDirectory(const isection& ziz, const std::string& key,
                                           file_ops::filesystem& fs, PlatformKind platform) {
    // A configured value is returned unchanged and the install directories are not looked at. An
    // empty one is also returned, and existing_directories drops it later.
    if (const auto configured = subsection_value(ziz, core_defs_section, key)) {
        return *configured;
    }
    return join(ZizBaseDirectory(fs, platform), hardware_definition_leaf);
}

std::string ZizSimulatorDirectory(const isection& ziz, const std::string& key,
                                  file_ops::filesystem& fs, PlatformKind platform) {
    const auto configured = subsection_value(ziz, root_section, key);
    // Both sources go through simulators_below, so a configured root of /x gives /x/Hardware
    // Support/Simulators.
    return simulators_below(configured ? *configured : ZizBaseDirectory(fs, platform));
}

std::vector<std::string> HardwareDefinitionDirectories() {
    return search_list(user_hwdefs_leaf, ZizHardwareDefinitionDirectory);
}

std::vector<std::string> SimulatorDirectories() {
    return search_list(user_simulators_leaf, ZizSimulatorDirectory);
}

std::string FindInDirectories(const std::string& name, const std::vector<std::string>& directories,
                              file_ops::filesystem& fs) {
    if (name.empty() || file_ops::path_type_of(name) != file_ops::path_type::relative) {
        return name;
    }
    for (const std::string& directory : directories) {
        const std::string candidate = join(directory, name);
        if (fs.exists(candidate)) {
            return candidate;
        }
    }
    // A name found nowhere comes back just like one that was never searched for, so a caller that
    // needs the file must test for it.
    return name;
}

std::string FindBesideOrInDirectories(const std::string& referencing_file, const std::string& name,
                                      const std::vector<std::string>& directories,
                                      file_ops::filesystem& fs) {
    std::vector<std::string> beside_first;
    beside_first.reserve(directories.size() + 1);
    // The referencing file's own directory goes in front, so a file beside it wins over one of the
    // same name in the list.
    beside_first.push_back(file_ops::split_path(referencing_file).first);
    beside_first.insert(beside_first.end(), directories.begin(), directories.end());
    return FindInDirectories(name, beside_first, fs);
}

std::vector<std::string> ListFilesInDirectories(const std::string& pattern,
                                                const std::vector<std::string>& directories,
                                                file_ops::filesystem& fs) {
    std::vector<std::string> all;
    for (const std::string& directory : directories) {
        std::vector<std::string> found = fs.list_paths(directory, pattern);
        // Sorting each directory by itself keeps the directory order. Sorting the whole list would
        // let the path text decide which of two equal file names UniqueByFileName keeps.
        std::sort(found.begin(), found.end());
        all.insert(all.end(), found.begin(), found.end());
    }
    return UniqueByFileName(all);
}

std::vector<std::string> UniqueByFileName(const std::vector<std::string>& paths) {
    std::vector<std::string> kept;
    std::set<std::string> seen;
    for (const std::string& path : paths) {
        if (seen.insert(file_ops::split_path(path).second).second) {
            kept.push_back(path);
        }
    }
    return kept;
}

ZIZSettings LoadZIZSettings(const VrellSerialNum& probe) {
    if (is_invalid(probe)) {
        return ZIZSettings();
    }
    const ZIZSettings stored =
        ZIZSettings::Load(Nail::ProbeSettingsSection(Nail::OpenSettingsSection(), probe));
    // A stored bound of 0 keeps no file: that counts as no choice at all.
    return stored.Size() != 0 ? stored : ZIZSettings();
}

void StoreZIZSettings(const VrellSerialNum& probe, const ZIZSettings& settings) {
    if (is_invalid(probe)) {
        return;
    }
    Nail::UpdateSettingsSection([&](zel::persistence::iosection& all) {
        zel::persistence::iosection section = Nail::ProbeSettingsSection(all, probe);
        // The old contents go first, so that entries the new settings do not write cannot survive
        // from an earlier, longer list.
        section.clear_values();
        section.clear_sections();
        settings.Save(section);
    });
}

std::string CurrentZIZFile(const VrellSerialNum& probe) {
    // For an invalid probe this asks the default settings, which are inactive, so the result is
    // empty.
    return LoadZIZSettings(probe).First();
}
