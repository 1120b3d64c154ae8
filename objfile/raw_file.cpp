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

// The recorded size of a file that cannot be read by position, read whole; null when the file
// cannot deliver it.
std::shared_ptr<RawFileBytes> read_recorded_size(int fd, std::uint64_t size) {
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

// Reads `length` bytes at the offset, going on after short answers; false when the file ends
// before them (it was cut short) or cannot be read.
bool read_at(int fd, std::uint64_t offset, std::uint8_t* into, std::uint64_t length) {
    while (length != 0) {
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            return false;
        const std::size_t chunk = static_cast<std::size_t>(
            std::min<std::uint64_t>(length, std::numeric_limits<ssize_t>::max()));
        const ssize_t got = ::pread(fd, into, chunk, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::uint64_t>(got);
    }
    return true;
}

std::string working_directory() {
    try {
        return file_ops::real_filesystem().current_directory();
    } catch (const file_ops::system_error&) {
        return "";
    }
}

} // namespace

CRawFileOnDisk::~CRawFileOnDisk() {
    Close();
}

bool CRawFileOnDisk::Open() {
    Close();
    if (size_ == 0)
        return false;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return false;
    }
    if (S_ISREG(status.st_mode)) {
        // A regular file shorter than the recorded size cannot deliver it.
        if (static_cast<std::uint64_t>(status.st_size) < size_) {
            ::close(fd);
            return false;
        }
        fd_ = fd;
        opened_size_ = static_cast<std::int64_t>(status.st_size);
        opened_seconds_ = static_cast<std::int64_t>(status.st_mtim.tv_sec);
        opened_nanoseconds_ = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    } else {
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
    }
    name_ = CObjFileMux::ConvertPathSeparators(path_, '/');
    directory_ = CObjFileMux::ConvertPathSeparators(working_directory(), '/');
    return true;
}

bool CRawFileOnDisk::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    data_.reset();
    return true;
}

std::uint64_t CRawFileOnDisk::Read(std::uint64_t offset, void* destination, std::uint64_t length) {
    if (data_)
        return ReadFrom(data_->data(), size_, offset, destination, length);
    // offset + length > size, written so that it cannot wrap.
    if (fd_ < 0 || offset > size_ || length > size_ - offset)
        return read_failed;
    if (length > std::numeric_limits<std::size_t>::max() || !unchanged())
        return read_failed;
    if (length != 0 && !read_at(fd_, offset, static_cast<std::uint8_t*>(destination), length))
        return read_failed;
    // Written to while this read ran: what arrived may be of either version.
    return unchanged() ? length : read_failed;
}

bool CRawFileOnDisk::unchanged() const {
    struct stat status {};
    return ::fstat(fd_, &status) == 0 &&
           static_cast<std::int64_t>(status.st_size) == opened_size_ &&
           static_cast<std::int64_t>(status.st_mtim.tv_sec) == opened_seconds_ &&
           static_cast<std::int64_t>(status.st_mtim.tv_nsec) == opened_nanoseconds_;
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
