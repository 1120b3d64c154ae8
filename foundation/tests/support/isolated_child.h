#pragma once

// Runs a piece of a test in a forked child inside new kernel namespaces (network, mount, host
// name), so that a test can build its own interfaces, hosts file and host name without touching
// the machine's. The child's result comes back as text.

#include <functional>
#include <string>

namespace xq_test {

struct isolated_result {
    // False when the system did not let the child make its namespaces; reason says why.
    bool permitted = false;
    std::string reason;
    // True when the body returned; false when it threw (output then holds the message).
    bool completed = false;
    std::string output;
};

// flags are those of unshare(2), for example CLONE_NEWNET | CLONE_NEWNS.
isolated_result run_isolated(int flags, const std::function<std::string()>& body);

// Inside the child: runs a shell script and throws when it fails.
void run_shell(const std::string& script);

// Inside a child with its own mount namespace: puts a file with this content over the path.
void replace_file(const std::string& path, const std::string& content);

} // namespace xq_test
