#include "objfile/raw_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "foundation/os/file_system.h"
#include "objfile/obj_file_mux.h"

bool CRawFile::Permits(int option) {
    return option == raw_option_check_machine || option == raw_option_section_headers ||
           option > raw_option_linked_image;
}

std::uint64_t CRawFile::ReadFrom(const std::uint8_t* data, std::uint64_t available,
                                 std::uint64_t offset, void* destination, std::uint64_t length) {
    // offset + length > available, written so that it cannot wrap.
    if (data == nullptr || offset > available || length > available - offset)
        return read_failed;
    if (length != 0)
        std::memcpy(destination, data + offset, static_cast<std::size_t>(length));
    return length;
}

// ---- a file on disk ----

CRawFileOnDisk::CRawFileOnDisk(std::string path, std::uint64_t size, std::int32_t time)
    : path_(std::move(path)), size_(size), time_(time) {}

namespace {

// Reads until `length` bytes have arrived; false at an early end of the file or an error.
bool read_fully(int fd, std::uint8_t* into, std::uint64_t length) {
    while (length != 0) {
        const std::size_t chunk = static_cast<std::size_t>(
            std::min<std::uint64_t>(length, std::numeric_limits<ssize_t>::max()));
        const ssize_t got = ::read(fd, into, chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        length -= static_cast<std::uint64_t>(got);
    }
    return true;
}

// The recorded size of the open file, read whole; null when the file cannot deliver it.
std::shared_ptr<RawFileBytes> read_recorded_size(int fd, std::uint64_t size) {
    // A regular file shorter than the recorded size cannot deliver it: refuse before allocating.
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uint64_t>(status.st_size) < size)
        return nullptr;
    if (size == 0)
        return nullptr;
    if (size > std::numeric_limits<std::size_t>::max())
        throw std::bad_alloc();
    std::shared_ptr<RawFileBytes> data;
    try {
        data = std::make_shared<RawFileBytes>(static_cast<std::size_t>(size));
    } catch (const std::length_error&) {
        throw std::bad_alloc();
    }
    return read_fully(fd, data->data(), size) ? data : nullptr;
}

std::string working_directory() {
    try {
        return file_ops::real_filesystem().current_directory();
    } catch (const file_ops::system_error&) {
        return "";
    }
}

} // namespace

bool CRawFileOnDisk::Open() {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::shared_ptr<RawFileBytes> data;
    try {
        data = read_recorded_size(fd, size_);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    if (!data)
        return false;
    data_ = std::move(data);
    name_ = CObjFileMux::ConvertPathSeparators(path_, '/');
    directory_ = CObjFileMux::ConvertPathSeparators(working_directory(), '/');
    return true;
}

bool CRawFileOnDisk::Close() {
    data_.reset();
    return true;
}

std::uint64_t CRawFileOnDisk::Read(std::uint64_t offset, void* destination, std::uint64_t length) {
    return data_ ? ReadFrom(data_->data(), size_, offset, destination, length) : read_failed;
}

std::ostream& CRawFileOnDisk::Print(std::ostream& out) {
    return out << name_ << std::endl;
}

// ---- an image in memory ----

CRawFileFromImageArray::CRawFileFromImageArray(std::shared_ptr<const RawFileBytes> data)
    : data_(std::move(data)), size_(data_ ? data_->size() : 0) {}

CRawFileFromImageArray::CRawFileFromImageArray(std::shared_ptr<const RawFileBytes> data,
                                               std::uint64_t size)
    : data_(std::move(data)), size_(data_ ? std::min<std::uint64_t>(size, data_->size()) : 0) {}

std::uint64_t CRawFileFromImageArray::Read(std::uint64_t offset, void* destination,
                                           std::uint64_t length) {
    return data_ ? ReadFrom(data_->data(), size_, offset, destination, length) : read_failed;
}
