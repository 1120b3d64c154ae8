#pragma once

// Where the hardware support package is installed, and the per-probe choice of package files.
// The package holds the board, SoC and core description files and the simulator
// configurations; they are looked for in ordered lists of directories (the user's own
// directories first, then the package's). Every call reads the file system and the
// configuration afresh: nothing is cached.

#include "foundation/os/file_system.h"
#include "foundation/settings/section.h"
#include "protocol/client/probe_identifier.h"
#include "protocol/client/ziz_settings_list.h"

#include <string>
#include <vector>

// The package files chosen for one probe: most recent first, at most its maximum size
// (default 10), with an active flag (default false).
using ZIZSettings = Nail::ZizSettingsList;

// The host kinds whose install locations differ; this library serves Linux.
enum class PlatformKind {
    Linux,
};

// The existing hardware-definition directories in search order: the user's "hwdefs", then the
// package's. Raises std::runtime_error when no home directory is set.
std::vector<std::string> HardwareDefinitionDirectories();
// The same for simulator configurations: the user's "simulators", then the package's.
std::vector<std::string> SimulatorDirectories();

// The package's install directory: the user-local one below the home directory when it holds
// a package, else the machine-wide one.
std::string ZizBaseDirectory(file_ops::filesystem& fs, PlatformKind platform);
// The package's hardware-definition directory: the configuration's "CoreDefs" value under key,
// else the one below ZizBaseDirectory.
std::string ZizHardwareDefinitionDirectory(const zel::persistence::isection& ziz,
                                           const std::string& key, file_ops::filesystem& fs,
                                           PlatformKind platform);
// The package's simulator directory, below the configuration's "Root" value under key, else
// below ZizBaseDirectory.
std::string ZizSimulatorDirectory(const zel::persistence::isection& ziz, const std::string& key,
                                  file_ops::filesystem& fs, PlatformKind platform);

// The first directory of the list holding the relative name, joined with it; the name itself
// when none does, or when it is empty or not relative.
std::string FindInDirectories(const std::string& name, const std::vector<std::string>& directories,
                              file_ops::filesystem& fs);
// The same, looking first beside the referencing file.
std::string FindBesideOrInDirectories(const std::string& referencing_file, const std::string& name,
                                      const std::vector<std::string>& directories,
                                      file_ops::filesystem& fs);
// The full paths of the files matching the wildcard pattern, directory by directory, each
// directory's sorted, and only the first of equal file names.
std::vector<std::string> ListFilesInDirectories(const std::string& pattern,
                                                const std::vector<std::string>& directories,
                                                file_ops::filesystem& fs);
// The paths whose file name (compared exactly) has not appeared earlier in the list.
std::vector<std::string> UniqueByFileName(const std::vector<std::string>& paths);

// The probe's stored choice; the defaults when nothing is stored, the stored list is empty or
// the identifier is invalid.
ZIZSettings LoadZIZSettings(const VrellSerialNum& probe);
// Replaces the probe's stored choice in the user's configuration; nothing for an invalid
// identifier. Raises zel::persistence::error or std::runtime_error when it cannot be saved.
void StoreZIZSettings(const VrellSerialNum& probe, const ZIZSettings& settings);
// The package file a probe uses: the first of its choice when that is active, else empty.
std::string CurrentZIZFile(const VrellSerialNum& probe);
