#pragma once

// A file written under a temporary name beside the file it replaces, and renamed over it only
// once the writing succeeded: a failed write leaves the old file as it was.

#include <string>

namespace Scripting {

class ReplacingFile {
public:
    // Creates the empty temporary file in the directory of the path (the file a symbolic link
    // names, for a link), with the mode of the file it replaces when there is one. Raises Error
    // "Failed to open binary file '<path>'." when it cannot be created.
    explicit ReplacingFile(const std::string& path);
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~ReplacingFile();

    const std::string& temporaryPath() const { return temporary_; }
    // Renames the temporary file over the path; Error "Error writing data to file" on failure.
    void Commit();

private:
    std::string target_;
    std::string temporary_;
    bool committed_ = false;
};

} // namespace Scripting
