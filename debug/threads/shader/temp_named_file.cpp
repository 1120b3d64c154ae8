/*
 * Makes a fresh directory with one new file in it and sends stream output through a buffer to that
 * file's descriptor. Buffered text reaches the file through WriteOut, and close flushes what is
 * left before it gives up the descriptor. An fd of -1 means closed, which makes a repeated close
 * harmless.
 */
#include "debug/threads/shader/temp_named_file.h"

#include "symbols/path_components.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace file_ops {

namespace {

std::string MakeDirectory(const std::string& parent, const std::string& prefix) {
    const std::string pattern = symbols::JoinPath(parent, prefix + "XXXXXX", '/');
    std::vector<char> text(pattern.begin(), pattern.end());
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    text.push_back('\0');
    if (::mkdtemp(text.data()) == nullptr)
        throw temp_creation_error(std::string("Unable to create temp dir : ") +
                                  std::strerror(errno));
    return text.data();
}

int OpenFile(const std::string& path) {
    // O_EXCL fails the open when the name already exists.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0700);
    if (fd < 0)
        throw temp_creation_error(std::string("Unable to create temp file : ") +
                                  std::strerror(errno));
    return fd;
}

} // namespace

basic_temp_named<char>::basic_temp_named(const std::string& parent, const std::string& name,
                                         const std::string& prefix, int /*unused*/)
    : zel::basic_ostreambuf<char>(
          [this](const char* data, std::size_t length) { return WriteOut(data, length); },
          kBufferSize),
      details::temp_base_named(), std::basic_ostream<char>(
                                      static_cast<zel::basic_ostreambuf<char>*>(this)) {
    directory = MakeDirectory(parent, prefix);
    path = directory + "/" + name;
    fd = OpenFile(path);
}

basic_temp_named<char>::~basic_temp_named() {
    close();
}

// A short write resumes at done and an interrupted one is retried; any other failure ends the
// loop, so the result may be less than length.
std::size_t basic_temp_named<char>::WriteOut(const char* data, std::size_t length) {
    std::size_t done = 0;
    while (fd >= 0 && done < length) {
        const ssize_t n = ::write(fd, data + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void basic_temp_named<char>::close() {
    if (fd < 0)
        return;
    // Flush while fd is still valid: WriteOut writes nothing once it is negative.
    flush();
    ::close(fd);
    fd = -1;
}

basic_auto_temp_named<char>::~basic_auto_temp_named() {
    // The file must go before rmdir, which removes only an empty directory.
    close();
    ::unlink(path.c_str());
    ::rmdir(directory.c_str());
}

} // namespace file_ops
