#pragma once

// A fresh directory for one test, removed with everything in it when the test ends.

#include <string>
#include <vector>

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

// Makes the directory the current directory for the life of the object, for code that puts
// its files there; the previous one is current again afterwards.
class working_directory {
public:
    explicit working_directory(const std::string& path);
    ~working_directory();
    working_directory(const working_directory&) = delete;
    working_directory& operator=(const working_directory&) = delete;

private:
    std::string previous_;
};

// The names in the directory, without "." and "..", in the order the system lists them.
std::vector<std::string> directory_entries(const std::string& path);

// Every byte of the file; empty when it cannot be read.
std::string file_contents(const std::string& path);

// Whether anything exists at the path.
bool path_exists(const std::string& path);

// Sets the file's modification time the seconds past the later of its modification and
// status-change times, so that a time stamp taken from either moves; false when the file cannot
// be read or changed.
bool advance_modification_time(const std::string& path, long seconds);

// A text unique to this process and call, usable in host-wide names.
std::string unique_token();

} // namespace test_support
