#pragma once

// Sets or clears one variable of the program's environment for the life of the object and puts
// the old value (or its absence) back afterwards.

#include <optional>
#include <string>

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

} // namespace test_support
