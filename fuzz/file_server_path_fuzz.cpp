// Target paths as the file server resolves them: a base directory and a path, each as the target
// or a script gives it, below a fixed root. Under refusal every path either throws the refusal
// or lands below the root, with no component that climbs or names a drive or device; without
// refusal every path resolves. The seeds are the paths of the resolution's tests (base, NUL,
// path).

#include "fuzz/fuzz_input.h"

#include "debug/semihosting/file_server_path.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const std::string kRoot = "/srv/fs";

// The components of a path, '/' and '\' both separating, "." and empty ones dropped; written
// apart from the path library, ".." kept as it stands.
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> out;
    std::string current;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!current.empty() && current != ".") {
                out.push_back(current);
            }
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty() && current != ".") {
        out.push_back(current);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> parts = fuzz::split_at_zero(data, size);
    const std::string base = parts[0];
    const std::string path = parts.size() > 1 ? parts[1] : std::string();

    try {
        const FileServerPaths paths = ResolveFileServerPath(kRoot, base, path, true, '/');
        const std::vector<std::string> host = Components(paths.first);
        fuzz::check(host.size() >= 2 && host[0] == "srv" && host[1] == "fs",
                    "a served path is not below the root");
        for (std::size_t i = 2; i < host.size(); ++i) {
            fuzz::check(host[i] != "..", "a served path climbs out of the root");
            fuzz::check(host[i].find(':') == std::string::npos,
                        "a served path names a drive or device");
        }
        fuzz::check(!paths.second.empty() && paths.second[0] == '/',
                    "a root-relative path does not start at the root");
        fuzz::check(Components(paths.second).size() + 2 == host.size(),
                    "the host path holds more than the root and the root-relative path");
    } catch (const FileServerError& error) {
        fuzz::check(error.number() == 2 && error.result() == -1, "a refusal is not ENOENT");
    }
    // Without refusal nothing is refused.
    ResolveFileServerPath(kRoot, base, path, false, '/');
    return 0;
}
