#pragma once

// The byte source of an object file: a file read from disk, or an image held in memory.

#include <cstdint>

class CRawFile {
public:
    virtual ~CRawFile() = default;
    virtual bool Open() = 0;
    virtual bool Close() = 0;
    // The number of bytes copied, or all bits set when the range lies outside the data.
    virtual std::uint64_t Read(std::uint64_t offset, void* destination, std::uint64_t length) = 0;
    virtual std::uint32_t Time() = 0;
    virtual std::uint64_t Size() = 0;
    virtual void Release() = 0;
    virtual const char* Name() = 0;
};
