#include "library/large_file.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <boost/make_shared.hpp>

namespace {

static_assert(sizeof(off_t) == 8, "large files need a 64-bit off_t");

// A relative pattern: temporary files go into the current directory.
const char kTemporaryPattern[] = "LargeFile_XXXXXX";

class StdLargeFile : public CLargeFile {
public:
    StdLargeFile(const std::string& path, bool create) {
        if (path.empty()) {
            temporary_path_ = kTemporaryPattern;
            fd_ = ::mkstemp(&temporary_path_[0]);
            if (fd_ == -1) {
                temporary_path_.clear();
            }
        } else if (create) {
            fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0664);
            if (fd_ != -1) {
                ::lseek(fd_, 0, SEEK_END);
            }
        } else {
            fd_ = ::open(path.c_str(), O_RDWR);
        }
    }

    ~StdLargeFile() override {
        if (fd_ != -1) {
            ::close(fd_);
        }
        if (!temporary_path_.empty()) {
            ::unlink(temporary_path_.c_str());
        }
    }

    StdLargeFile(const StdLargeFile&) = delete;
    StdLargeFile& operator=(const StdLargeFile&) = delete;

    bool is_open() const override { return fd_ != -1; }

    bool seek(std::int64_t offset, int origin) override {
        const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
        return ::lseek(fd_, static_cast<off_t>(offset), whence) != -1;
    }

    std::int64_t tell() override { return ::lseek(fd_, 0, SEEK_CUR); }

    std::int64_t write(const void* buffer, std::size_t count) override {
        return ::write(fd_, buffer, count);
    }

    std::int64_t read(void* buffer, std::size_t count) override {
        return ::read(fd_, buffer, count);
    }

    std::int64_t size() override {
        const off_t position = ::lseek(fd_, 0, SEEK_CUR);
        if (position == -1) {
            return -1;
        }
        const off_t length = ::lseek(fd_, 0, SEEK_END);
        ::lseek(fd_, position, SEEK_SET);
        return length;
    }

    bool truncate(std::int64_t length) override {
        return ::ftruncate(fd_, static_cast<off_t>(length)) == 0;
    }

private:
    int fd_ = -1;
    std::string temporary_path_;
};

} // namespace

CLargeFile::~CLargeFile() = default;

boost::shared_ptr<CLargeFile> OpenLargeFile(const std::string& path) {
    return boost::make_shared<StdLargeFile>(path, false);
}

boost::shared_ptr<CLargeFile> CreateLargeFile(const std::string& path) {
    return boost::make_shared<StdLargeFile>(path, true);
}
