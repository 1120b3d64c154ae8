#pragma once

// The exceptions that end the processing of an object file. Problems themselves are reported
// to the owning multiplexer; only these cross the object-file layer, and the multiplexer
// catches the first two.

#include <stdexcept>
#include <string>

class CObjFile;

namespace ObjFile {

// An operation that could not go on; the text names it.
class internal_processing_error : public std::logic_error {
public:
    explicit internal_processing_error(const std::string& text) : std::logic_error(text) {}
};

// Processing gave up after reporting its message.
class processing_aborted : public std::runtime_error {
public:
    processing_aborted(CObjFile* file, std::string detail)
        : std::runtime_error("processing aborted"), file(file), detail(std::move(detail)) {}
    // Thrown by a reader itself, not through a reporter: the message number travels with it.
    processing_aborted(CObjFile* file, int message, std::string detail)
        : std::runtime_error("processing aborted"), file(file), detail(std::move(detail)),
          message(message) {}
    CObjFile* file;
    std::string detail;
    // The number of the message that ended the processing; 0 when the reporter holds it.
    int message = 0;
};

// The user cancelled the load through the progress display.
class processing_cancelled : public std::runtime_error {
public:
    explicit processing_cancelled(CObjFile* file)
        : std::runtime_error("processing cancelled"), file(file) {}
    CObjFile* file;
};

class implementation_error : public std::logic_error {
public:
    explicit implementation_error(const std::string& text) : std::logic_error(text) {}
};

} // namespace ObjFile
