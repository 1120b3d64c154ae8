#pragma once

// Splitting names and reading a file's size, time and first bytes, as the object-file layer and
// the file testers need them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <utility>

#include <boost/shared_array.hpp>

// (text before the last ".", text from the last "." on); (text, "") without a dot. The last dot
// anywhere counts, also one in a directory part.
std::pair<std::string, std::string> SplitExtension(const std::string& text);

// (text before position, text after it): the character at the position belongs to neither. No
// position (npos, or -1 as callers pass it) and a position past the text give (text, "").
std::pair<std::string, std::string> SplitStringAt(const std::string& text,
                                                  std::string::size_type position);

// What decides whether a file read earlier is still the same: its full size and its time of last
// modification, in seconds and in nanoseconds since the epoch.
struct FileStamp {
    std::uint64_t size = 0;
    std::uint32_t time = 0;
    std::int64_t time_ns = 0;

    bool operator==(const FileStamp& other) const {
        return size == other.size && time == other.time && time_ns == other.time_ns;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of the file; all zero when it cannot be opened for reading or examined, and when it
// is no regular file (a directory, a pipe, a device): such a path holds no program file.
FileStamp FileSizeAndTime(const std::string& path);

// Opens the file with the flags and mode, stores a new buffer of size bytes into buffer and
// reads the file's first bytes into it (up to size, fewer when the file is shorter). True when
// at least one byte was read. A file that does not open leaves buffer as it was; when the buffer
// cannot be allocated the file is closed and std::bad_alloc passes on.
bool ReadFileHead(const std::string& path, boost::shared_array<std::uint8_t>& buffer,
                  std::size_t size, int flags, mode_t mode);
