#pragma once

// A file with a chosen name in a directory of its own, made fresh under a parent directory, and
// written as an output stream. The plain form keeps the file; the auto form removes the file and
// its directory when it goes.

#include "debug/threads/shader/ostream_buffer.h"
#include "foundation/os/file_system.h"

#include <ostream>
#include <string>

namespace file_ops {

class temp_creation_error : public system_error {
public:
    explicit temp_creation_error(const std::string& message) : system_error(message) {}
};

namespace details {

struct temp_base_named {
    std::string path;
    int fd = -1;
    std::string directory;
};

} // namespace details

template <class CharT>
class basic_temp_named;

template <>
class basic_temp_named<char> : public zel::basic_ostreambuf<char>,
                               public details::temp_base_named,
                               public std::basic_ostream<char> {
public:
    static constexpr std::size_t kBufferSize = 1024;

    // The fourth argument is accepted for callers that pass one; it changes nothing.
    basic_temp_named(const std::string& parent, const std::string& name, const std::string& prefix,
                     int unused = 0);
    basic_temp_named(const basic_temp_named&) = delete;
    basic_temp_named& operator=(const basic_temp_named&) = delete;
    virtual ~basic_temp_named();

    void close();
    const std::string& file_path() const { return path; }
    const std::string& directory_path() const { return directory; }

private:
    std::size_t WriteOut(const char* data, std::size_t length);
};

template <class CharT>
class basic_auto_temp_named;

template <>
class basic_auto_temp_named<char> : public basic_temp_named<char> {
public:
    using basic_temp_named<char>::basic_temp_named;
    ~basic_auto_temp_named() override;
};

} // namespace file_ops
