#pragma once

// An ELF program file (32 or 64 bit, either byte order) as a read-only byte stream without what
// lies after the loaded image: debug information, symbol and string tables, comments. The
// stream holds the ELF header, the file's bytes up to the first section after the last
// segment's file bytes, the section-name table, a section header table of the headers that stay
// and, when it did not lie wholly before the cut, the whole program header table. The bytes are
// made as the caller reads them; the input file is never changed.

#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

// A file that cannot be presented stripped, or a stripped copy that could not be written; the
// message starts with the input's path and ": ".
class DebugStripperFail : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The stripped view of one file, for one ELF class.
class DebugStripperImpl {
public:
    virtual ~DebugStripperImpl() = default;
    // Delivers up to count bytes from the read position; true when all of them came (always for
    // 0), false when the end of the view or a failed input read came first.
    virtual bool Read(void* buffer, std::uint32_t count) = 0;
    // The bytes the last Read delivered.
    virtual std::uint32_t LastReadCount() const = 0;
    virtual std::uint64_t Size() const = 0;
    virtual void Rewind() = 0;
};

class DebugStripper {
public:
    // Opens and reads the file's headers; throws DebugStripperFail when it cannot be stripped.
    explicit DebugStripper(const std::string& path);
    ~DebugStripper();
    DebugStripper(const DebugStripper&) = delete;
    DebugStripper& operator=(const DebugStripper&) = delete;

    bool Read(void* buffer, std::uint32_t count) { return engine_->Read(buffer, count); }
    std::uint32_t LastReadCount() const { return engine_->LastReadCount(); }
    std::uint64_t Size() const { return engine_->Size(); }
    // Closes the input; later reads of its bytes fail.
    void Close();

    // Writes the whole view to outputPath (empty: the default path below) and answers the path
    // written. The copy is written beside it under a temporary name and renamed into place when
    // complete, so a failure leaves any existing file, the input included, as it was. Throws
    // DebugStripperFail when the copy cannot be made.
    std::string WriteStrippedCopy(const std::string& outputPath);

    // The path with "_stripped" before the last "." of its file name (not of a directory name),
    // or after the name when it has none.
    static std::string DefaultStrippedPath(const std::string& path);

private:
    std::string path_;
    std::ifstream input_;
    std::shared_ptr<DebugStripperImpl> engine_;
};
