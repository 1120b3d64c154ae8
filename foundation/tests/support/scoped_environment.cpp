/*
 * Saves a variable before changing it and restores it on destruction, so objects for the same
 * variable must end in reverse order of creation.
 */
#include "foundation/tests/support/scoped_environment.h"

#include <cstdlib>

namespace test_support {

scoped_environment::scoped_environment(const std::string& name, const char* value) : name_(name) {
    // The old value is copied at once, because setenv may invalidate the pointer from getenv.
    if (const char* old = std::getenv(name.c_str())) {
        old_ = old;
    }
    if (value != nullptr) {
        ::setenv(name.c_str(), value, 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

scoped_environment::~scoped_environment() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ipc::environment environment_from(const std::vector<std::string>& entries) {
    std::vector<const char*> block;
    for (const auto& e : entries) {
        block.push_back(e.c_str());
    }
    // A null pointer ends the block, as in environ.
    block.push_back(nullptr);
    return ipc::environment(block.data());
}

} // namespace test_support
