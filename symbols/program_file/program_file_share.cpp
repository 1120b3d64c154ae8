#include "symbols/program_file/program_file_share.h"

#include "objfile/obj_file_mux.h"
#include "scripting/values/script_error.h"

namespace program_file {

namespace {

std::recursive_mutex& SharedProgramFileMutex() {
    static std::recursive_mutex* mutex = new std::recursive_mutex();
    return *mutex;
}

} // namespace

FileLock MakeFileLock(bool shared) {
    return shared ? FileLock(SharedProgramFileMutex()) : FileLock();
}

TargetAddress FileShare::Address(std::uint64_t value) const {
    const auto kind = static_cast<std::uint32_t>(file_->address_kind());
    return TargetAddress(kind == TargetAddress::kind_32 ? value & 0xFFFFFFFFu : value, kind);
}

std::string FileShare::AddressText(std::uint64_t value) const {
    return file_->FormatAddress(value);
}

void ThrowProgramFileError(const std::string& text) {
    throw Scripting::ProgramFileError(text);
}

} // namespace program_file
