#include "scripting/operations/loading/program_file_information.h"

#include "scripting/values/script_error.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

namespace Scripting {

namespace {

const char* const no_object_file_reader = "No object-file reader can read ";

} // namespace

ProgramFileInformation ReadProgramFileInformation(const std::string& path) {
    // The readers of object files register here once they exist.
    throw ProgramFileError(no_object_file_reader + path);
}

std::int64_t ProgramFileTimeStamp(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return static_cast<std::int64_t>(std::time(nullptr));
    }
    return static_cast<std::int64_t>(std::max(status.st_mtime, status.st_ctime));
}

} // namespace Scripting
