#pragma once

// Where a path that a target (or a script) gives the file server lies on the host. Every target
// path is placed below one host directory, the file-server root; a path that would leave the
// root (a ".." that cannot be folded away, or a component naming a drive or device) is refused
// when the caller asks for it. The semihosting file system and the scripting handler both
// resolve through here, so a script sees exactly the host file the target would reach.

#include "debug/threads/file_server_paths.h"

#include <string>
#include <utility>
#include <vector>

// (host path, root-relative path).
using FileServerPaths = std::pair<std::string, std::string>;

// The path taken against base (when relative), then placed below root. With refuseEscape a path
// that leaves the root throws FileServerError (ENOENT); without it such a path is resolved as
// written, and a rooted path stays where it is (both results the same normalised text).
// The root-relative path starts with '/' under refusal and is relative otherwise.
FileServerPaths ResolveFileServerPath(const std::string& root, const std::string& base,
                                      const std::string& path, bool refuseEscape, char separator);

// A component that adds nothing to where a path leads: a lone separator or ".".
bool IsSkippedComponent(const std::string& component);
// A component that leads out of the root: "..", or one holding ':' (a drive or device).
bool IsEscapingComponent(const std::string& component);
// The number of leading positions at which second's entry contains first's entry, up to the
// shorter list's length; counting stops at the first position that does not.
int CountLeadingMatches(const std::vector<std::string>& first,
                        const std::vector<std::string>& second);
