#include "scripting/operations/loading/replacing_file.h"

#include "library/message_catalogue.h"
#include "scripting/values/script_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace Scripting {

namespace {

// The file the path leads to: a link is followed, so the link itself stays.
std::string ResolvedTarget(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) {
        return resolved;
    }
    return path;
}

std::string DirectoryPart(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string LeafPart(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::atomic<unsigned> temporary_counter{0};

} // namespace

ReplacingFile::ReplacingFile(const std::string& path) : target_(ResolvedTarget(path)) {
    struct stat existing {};
    const bool replaces = ::stat(target_.c_str(), &existing) == 0;
    const std::string stem = DirectoryPart(target_) + "." + LeafPart(target_) + ".part" +
                             std::to_string(::getpid()) + "_";
    // The mode a newly created file gets (0666 under the umask), unless an old one is replaced.
    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        temporary_ = stem + std::to_string(temporary_counter.fetch_add(1));
        descriptor = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST) {
            break;
        }
    }
    if (descriptor < 0) {
        temporary_.clear();
        throw Error((MessageFormat(Messages[msg::kOpenBinaryFileFailed]) % path).str());
    }
    if (replaces) {
        ::fchmod(descriptor, existing.st_mode & 07777);
    }
    ::close(descriptor);
}

ReplacingFile::~ReplacingFile() {
    if (!committed_ && !temporary_.empty()) {
        ::unlink(temporary_.c_str());
    }
}

void ReplacingFile::Commit() {
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        throw Error(Messages[msg::kWriteDataFileFailed].str());
    }
    committed_ = true;
}

} // namespace Scripting
