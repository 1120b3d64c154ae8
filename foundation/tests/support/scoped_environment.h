#pragma once

// Sets or clears one variable of the program's environment for the life of the object and puts
// the old value (or its absence) back afterwards.

#include "foundation/os/environment.h"

#include <optional>
#include <string>
#include <vector>

namespace test_support {

class scoped_environment {
public:
    // A null value clears the variable.
    scoped_environment(const std::string& name, const char* value);
    ~scoped_environment();
    scoped_environment(const scoped_environment&) = delete;
    scoped_environment& operator=(const scoped_environment&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// An environment made from exactly these NAME=VALUE entries, as from a program's own block.
ipc::environment environment_from(const std::vector<std::string>& entries);

} // namespace test_support
