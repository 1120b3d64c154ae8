#include "foundation/ipc/shared_memory_segment.h"

#include "foundation/ipc/named_mutex.h"
#include "foundation/text/strings.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zel {

namespace {

const char* const mapping_failure = "Unable to create file mapping (";
const char* const empty_segment_reason = "the segment is empty";

// Bounds the create-or-open race with a process that keeps removing the segment.
constexpr int segment_open_attempts = 100;

shared_memory_error segment_failure(std::string reason) {
    trim_left_whitespace(reason);
    trim_right_whitespace(reason);
    return shared_memory_error(mapping_failure + reason + ")");
}

shared_memory_error system_failure(int error) {
    return segment_failure(std::strerror(error));
}

// The open segment; closed after the region is unmapped.
struct segment_object {
    explicit segment_object(int fd) : descriptor(fd) {}
    ~segment_object() { ::close(descriptor); }
    segment_object(const segment_object&) = delete;
    segment_object& operator=(const segment_object&) = delete;
    int descriptor;
};

struct mapped_region {
    mapped_region(void* a, std::size_t s) : address(a), size(s) {}
    ~mapped_region() { ::munmap(address, size); }
    mapped_region(const mapped_region&) = delete;
    mapped_region& operator=(const mapped_region&) = delete;
    void* address;
    std::size_t size;
};

// Creates the segment exclusively and gives it its mode on the descriptor, so that the
// process's file-creation mask is never touched; opens it when it exists after all.
const char* const segment_not_private_reason =
    "the segment is shared with other users but was asked for as private";

int create_or_open(const std::string& posix_name, mode_t mode) {
    int error = 0;
    for (int attempt = 0; attempt < segment_open_attempts; ++attempt) {
        int fd = ::shm_open(posix_name.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            if (::fchmod(fd, mode) != 0) {
                error = errno;
                ::close(fd);
                throw system_failure(error);
            }
            return fd;
        }
        if (errno != EEXIST) {
            throw system_failure(errno);
        }
        fd = ::shm_open(posix_name.c_str(), O_RDWR, 0);
        if (fd >= 0) {
            return fd;
        }
        error = errno;
        if (error != ENOENT) {
            break;
        }
    }
    throw system_failure(error);
}

// The deleter of a mapping: unmaps the region, then closes the segment. The segment's name
// stays.
class shared_memory_owner {
public:
    shared_memory_owner(std::shared_ptr<segment_object> object,
                        std::shared_ptr<mapped_region> region)
        : object_(std::move(object)), region_(std::move(region)) {}

    void operator()(void*) noexcept {
        region_.reset();
        object_.reset();
    }

    std::size_t size() const noexcept { return region_ ? region_->size : 0; }

private:
    std::shared_ptr<segment_object> object_;
    std::shared_ptr<mapped_region> region_;
};

} // namespace

boost::shared_ptr<void> shared_memory(const std::string& name, std::size_t size, bool& created,
                                      unsigned mode) {
    created = false;
    const std::string qualified = ipc::qualified_name(name);
    const std::string posix_name = qualified.front() == '/' ? qualified : "/" + qualified;
    if (!ipc::is_safe_name(posix_name.substr(1))) {
        throw segment_failure(ipc::unsafe_name_reason);
    }

    // glibc opens shared-memory objects close-on-exec and without following links.
    int fd = ::shm_open(posix_name.c_str(), O_RDWR, 0);
    if (fd < 0) {
        fd = create_or_open(posix_name, static_cast<mode_t>(mode));
        created = true;
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            const int error = errno;
            ::close(fd);
            throw system_failure(error);
        }
    }
    auto object = std::make_shared<segment_object>(fd);

    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        throw system_failure(errno);
    }
    if (st.st_size <= 0) {
        throw segment_failure(empty_segment_reason);
    }
    if ((mode & 077) == 0 && (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)) {
        throw segment_failure(segment_not_private_reason);
    }
    const auto mapped_size = static_cast<std::size_t>(st.st_size);
    void* address = ::mmap(nullptr, mapped_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        throw system_failure(errno);
    }
    auto region = std::make_shared<mapped_region>(address, mapped_size);
    return boost::shared_ptr<void>(address, shared_memory_owner(object, region));
}

std::size_t shared_memory_size(const boost::shared_ptr<void>& mapping) {
    const auto* owner = boost::get_deleter<shared_memory_owner>(mapping);
    return owner ? owner->size() : 0;
}

} // namespace zel
