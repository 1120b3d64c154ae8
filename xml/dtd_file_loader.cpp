#include "xml/dtd_file_loader.h"

#include <fstream>
#include <utility>

#include "foundation/os/file_system.h"
#include "foundation/os/path_name.h"
#include "library/current_directory.h"
#include "xml/dom_exception.h"
#include "xml/read_whole_stream.h"

namespace xml {

namespace {

const char* const public_not_supported = "Default FileLoader does not support PUBLIC DOCTYPE's";

// A directory is not a file that a DTD can be read from.
bool file_exists(const std::string& path) {
    return file_ops::exists(path) && !file_ops::is_directory(path);
}

} // namespace

Validator::FileLoader DTDFileLoader(std::vector<std::string> directories) {
    return [directories = std::move(directories)](const std::string& kind, const std::string& path,
                                                  const Location& location) -> std::string {
        if (kind != "SYSTEM") {
            throw exceptions::BadDocument(public_not_supported, location);
        }
        std::string found;
        for (const std::string& directory : directories) {
            std::string joined = directory + "/" + path;
            if (file_exists(joined)) {
                found = joined;
                break;
            }
        }
        // Then the working directory.
        const std::string current = CurrentDirectory();
        if (found.empty() && !current.empty()) {
            std::string joined = file_ops::join_path(current, path, '/');
            if (file_exists(joined)) {
                found = joined;
            }
        }
        // Found nowhere: the empty text, never a guess at the path from the root.
        if (found.empty()) {
            return std::string();
        }
        std::ifstream in(found, std::ios::binary);
        return ReadWholeStream(in);
    };
}

} // namespace xml
