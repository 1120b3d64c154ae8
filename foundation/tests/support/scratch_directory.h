#pragma once

// A fresh directory for one test, removed with everything in it when the test ends.

#include <string>

namespace test_support {

class scratch_directory {
public:
    scratch_directory();
    ~scratch_directory();
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;

    // The directory's path, ending with "/".
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Every byte of the file; empty when it cannot be read.
std::string file_contents(const std::string& path);

// A text unique to this process and call, usable in host-wide names.
std::string unique_token();

} // namespace test_support
