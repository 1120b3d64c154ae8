#include "objfile/support/file_utilities.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::pair<std::string, std::string> SplitExtension(const std::string& text) {
    const std::string::size_type dot = text.rfind('.');
    if (dot == std::string::npos) {
        return {text, std::string()};
    }
    return {text.substr(0, dot), text.substr(dot)};
}

std::pair<std::string, std::string> SplitStringAt(const std::string& text,
                                                  std::string::size_type position) {
    if (position >= text.size()) {
        return {text, std::string()};
    }
    return {text.substr(0, position), text.substr(position + 1)};
}

FileStamp FileSizeAndTime(const std::string& path) {
    // Not blocking: opening a pipe without a writer would otherwise wait for one.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return FileStamp();
    }
    FileStamp stamp;
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    stamp.time = static_cast<std::uint32_t>(status.st_mtim.tv_sec);
    stamp.time_ns =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return stamp;
}

bool ReadFileHead(const std::string& path, boost::shared_array<std::uint8_t>& buffer,
                  std::size_t size, int flags, mode_t mode) {
    const Descriptor file(::open(path.c_str(), flags | O_CLOEXEC, mode));
    if (file.get() < 0) {
        return false;
    }
    buffer = boost::shared_array<std::uint8_t>(new std::uint8_t[size]);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(file.get(), buffer.get() + done, size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done > 0;
}
