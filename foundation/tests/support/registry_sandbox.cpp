/*
 * Gives a test its own registry by deriving lock and segment names from one unique prefix and
 * keeping the lock files in a scratch directory. The destructor body unlinks the shared memory
 * segments, after which the scratch directory member removes the lock files. Options and paths
 * handed out therefore serve only while the sandbox lives.
 */
#include "foundation/tests/support/registry_sandbox.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <sys/mman.h>

namespace test_support {

registry_sandbox::registry_sandbox() : prefix_("com.zelkin.test-" + unique_token()) {}

registry_sandbox::~registry_sandbox() {
    // The closing dot keeps a prefix ending in -1 from also matching one ending in -12.
    const std::string start = "." + prefix_ + ".";
    // Names are gathered first, so nothing is removed while the directory is still being listed.
    std::vector<std::string> segments;
    std::error_code ignored;
    for (const auto& file : std::filesystem::directory_iterator("/dev/shm", ignored)) {
        const std::string name = file.path().filename().string();
        if (name.compare(0, start.size(), start) == 0) {
            segments.push_back("/" + name);
        }
    }
    for (const std::string& segment : segments) {
        ::shm_unlink(segment.c_str());
    }
}

sd::registry_options registry_sandbox::options(std::uint64_t lock_limit) const {
    sd::registry_options options;
    options.prefix = prefix_;
    options.lock_directory = locks_.path();
    options.lock_limit = lock_limit;
    return options;
}

std::string registry_sandbox::segment_file(const std::string& type) const {
    return "/dev/shm/" + sd::registry_object_name(type, "shm", prefix_);
}

std::string registry_sandbox::lock_file(const std::string& type, const std::string& suffix) const {
    return locks_.path() + sd::registry_object_name(type, suffix, prefix_);
}

std::unique_ptr<forked_child> registry_sandbox::hold_registry_lock(const std::string& type) const {
    const std::string name = sd::registry_object_name(type, "mutex", prefix_);
    const std::string directory = locks_.path();
    // The lambda captures name and directory by value, so it does not depend on this function's
    // locals.
    auto holder = std::make_unique<forked_child>([=](child_side& side) {
        zel::named_mutex m(name, directory);
        m.lock();
        side.send("locked");
        side.wait_for_release();
    });
    // The message is sent after lock() returns, so receiving it proves that the lock is held.
    if (holder->receive() != "locked") {
        throw std::runtime_error("the registry lock was not taken");
    }
    return holder;
}

} // namespace test_support
