#include "foundation/tests/support/descriptors.h"

#include "foundation/tests/support/program_output.h"

#include <fcntl.h>

namespace test_support {

bool is_open(int descriptor) {
    return ::fcntl(descriptor, F_GETFD) != -1;
}

bool is_close_on_exec(int descriptor) {
    const int flags = ::fcntl(descriptor, F_GETFD);
    return flags != -1 && (flags & FD_CLOEXEC) != 0;
}

int open_descriptor_count() {
    int count = 0;
    for (int descriptor = 0; descriptor < 4096; ++descriptor) {
        count += is_open(descriptor) ? 1 : 0;
    }
    return count;
}

std::string descriptors_in_child() {
    return shell_output("ls -l /proc/self/fd/");
}

bool open_in_child(int descriptor) {
    return shell_output("if [ -e /proc/self/fd/" + std::to_string(descriptor) +
                        " ]; then echo open; else echo closed; fi") == "open\n";
}

} // namespace test_support
