#include "library/current_directory.h"

#include "foundation/os/file_system.h"

std::string CurrentDirectory() {
    return file_ops::real_filesystem().current_directory();
}
