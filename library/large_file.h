#pragma once

// A host file used as raw backing storage for data too large to keep in memory: a named file,
// or a fresh temporary file in the current directory that goes again with its object.
// Positions and sizes are 64-bit throughout, so files beyond 4 GiB work.

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

class CLargeFile {
public:
    virtual ~CLargeFile();

    virtual bool is_open() const = 0;
    // Origin 1 counts from the current position, 2 from the end, any other value from the
    // start. False when the system refuses the position (then the position is unchanged).
    virtual bool seek(std::int64_t offset, int origin) = 0;
    // The current position, -1 on failure.
    virtual std::int64_t tell() = 0;
    // The bytes written, or -1, as the system's write returns it.
    virtual std::int64_t write(const void* buffer, std::size_t count) = 0;
    // The bytes read (0 at the end), or -1, as the system's read returns it.
    virtual std::int64_t read(void* buffer, std::size_t count) = 0;
    // The file's length, -1 on failure; the position stays where it was.
    virtual std::int64_t size() = 0;
    // Cuts the file to the length, or extends it with zero bytes; the position stays where it
    // was. False when the system refuses.
    virtual bool truncate(std::int64_t length) = 0;
};

// An existing file opened for reading and writing, at position 0; an empty path makes a
// temporary file. A file that cannot be opened gives an object whose is_open() is false.
boost::shared_ptr<CLargeFile> OpenLargeFile(const std::string& path);

// A file that must not exist yet, created for reading and writing with mode 0664; an empty
// path makes a temporary file. An existing file is left untouched and the object is not open.
boost::shared_ptr<CLargeFile> CreateLargeFile(const std::string& path);
