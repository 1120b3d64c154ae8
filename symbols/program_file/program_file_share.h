#pragma once

// What every view of a program file holds: a share of the multiplexed object file, so that the
// file and its tables live as long as the view, and whether the file is shared with the rest of
// the program (a target's), whose operations are then serialised with each other.

#include <cstdint>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>

#include "foundation/numbers/target_address.h"

class CObjFileMux;

namespace symbols {
class CHiSymbolTable;
class CLoSymbolTable;
class CFileTable;
} // namespace symbols

namespace program_file {

using FileLock = std::unique_lock<std::recursive_mutex>;

// Held for the whole of an operation that reads a table of a shared file; nothing for a file
// that is the script's alone, whose own multiplexer holds its manager's lock.
FileLock MakeFileLock(bool shared);

class FileShare {
public:
    FileShare(std::shared_ptr<CObjFileMux> file, bool shared)
        : file_(std::move(file)), shared_(shared) {}

    CObjFileMux& File() const { return *file_; }
    const std::shared_ptr<CObjFileMux>& Owned() const { return file_; }
    bool Shared() const { return shared_; }
    FileLock Lock() const { return MakeFileLock(shared_); }
    // An address of the file's address kind: a 32-bit file drops the high half.
    TargetAddress Address(std::uint64_t value) const;
    // The file's text of an address: 8 digits in a 32-bit file, 16 in a 64-bit one.
    std::string AddressText(std::uint64_t value) const;

private:
    std::shared_ptr<CObjFileMux> file_;
    bool shared_;
};

// Raises Scripting::ProgramFileError with the text.
[[noreturn]] void ThrowProgramFileError(const std::string& text);

// The 24-digit text of a handle.
template <class H>
std::string HandleText(const H& handle) {
    std::ostringstream text;
    text << handle;
    return text.str();
}

} // namespace program_file
