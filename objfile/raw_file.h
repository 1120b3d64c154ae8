#pragma once

// The byte source of an object file: a file read from disk, or an image held in memory. The
// readers ask a raw file for its bytes by offset and length and ask it, by option number, how
// they should treat the file.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The options that every raw file answers through Permits.
enum RawFileOption : int {
    // Check the ELF machine number against the supported list.
    raw_option_check_machine = 0,
    // Read the section-header table.
    raw_option_section_headers = 1,
    // Take the dynamic symbols from the dynamic segment, not from the dynamic symbol section.
    raw_option_dynamic_from_segment = 2,
    // Tolerate a null section header with non-zero fields.
    raw_option_tolerate_null_section = 3,
    // Treat the file as a linked image (an ELF file of any type counts as executable).
    raw_option_linked_image = 4,
};

class CRawFile {
public:
    // What Read answers when the range does not lie within the data.
    static constexpr std::uint64_t read_failed = ~std::uint64_t(0);

    virtual ~CRawFile() = default;
    virtual bool Open() = 0;
    virtual bool Close() = 0;
    // Copies length bytes from the offset and answers length, or answers read_failed (copying
    // nothing) when there is no data or the range does not end within the size.
    virtual std::uint64_t Read(std::uint64_t offset, void* destination, std::uint64_t length) = 0;
    virtual std::uint32_t Time() { return 0; }
    virtual std::uint64_t Size() { return 0; }
    virtual void Release() = 0;
    virtual const char* Name() = 0;
    // Options 0 and 1 and every number above 4 are set; 2, 3 and 4 (and negative numbers) clear.
    virtual bool Permits(int option);
    virtual std::ostream& Print(std::ostream& out) = 0;

protected:
    // The Read of a raw file whose data is the first `available` bytes at `data` (null for none).
    static std::uint64_t ReadFrom(const std::uint8_t* data, std::uint64_t available,
                                  std::uint64_t offset, void* destination, std::uint64_t length);
};

using RawFileBytes = std::vector<std::uint8_t>;

// A file on disk. A regular file stays open from Open to Close and each Read fetches its range
// from it, so that asking for the headers of a large program reads the headers and no more; a
// file that is not regular (a pipe) cannot be read by position and is read whole by Open. The
// bytes read are always those of the file as it was opened: once the open file has been
// written to (its size or modification time differ), reads fail rather than mix its old and
// new contents. A file replaced under its name (renamed over) is not changed in this sense.
class CRawFileOnDisk : public CRawFile {
public:
    // The size and the time are the file's as the caller looked them up.
    CRawFileOnDisk(std::string path, std::uint64_t size, std::int32_t time);
    ~CRawFileOnDisk() override;
    CRawFileOnDisk(const CRawFileOnDisk&) = delete;
    CRawFileOnDisk& operator=(const CRawFileOnDisk&) = delete;

    // False when the file cannot be opened or cannot deliver the recorded size (a file that
    // shrank, a pipe whose writer stopped early, an empty file). A pipe's size that cannot be
    // allocated raises std::bad_alloc.
    bool Open() override;
    bool Close() override;
    // Also fails when the file has changed since it was opened; the destination may then hold
    // part of the new contents.
    std::uint64_t Read(std::uint64_t offset, void* destination, std::uint64_t length) override;
    std::uint32_t Time() override { return static_cast<std::uint32_t>(time_); }
    std::uint64_t Size() override { return size_; }
    void Release() override { Close(); }
    // The path with "/" separators once the file has been opened; empty before.
    const char* Name() override { return name_.c_str(); }
    std::ostream& Print(std::ostream& out) override;

    const std::string& Path() const { return path_; }
    // The working directory at the time of opening, with "/" separators.
    const std::string& Directory() const { return directory_; }
    bool HasData() const { return fd_ >= 0 || data_ != nullptr; }

private:
    // The open regular file has the size and modification time it had when opened.
    bool unchanged() const;

    std::string path_;
    std::uint64_t size_;
    std::string name_;
    std::string directory_;
    std::int32_t time_;
    // The open regular file, or -1, with its size and modification time when it was opened.
    int fd_ = -1;
    std::int64_t opened_size_ = 0;
    std::int64_t opened_seconds_ = 0;
    std::int64_t opened_nanoseconds_ = 0;
    // A pipe's bytes, read whole.
    std::shared_ptr<RawFileBytes> data_;
};

// An ELF image already held in memory.
class CRawFileFromImageArray : public CRawFile {
public:
    // The size is that of the image; a size beyond the array's length is cut to the length.
    explicit CRawFileFromImageArray(std::shared_ptr<const RawFileBytes> data);
    CRawFileFromImageArray(std::shared_ptr<const RawFileBytes> data, std::uint64_t size);

    bool Open() override { return true; }
    bool Close() override { return true; }
    std::uint64_t Read(std::uint64_t offset, void* destination, std::uint64_t length) override;
    std::uint64_t Size() override { return size_; }
    void Release() override {}
    const char* Name() override { return "<< ELF loaded from memory image >>"; }
    std::ostream& Print(std::ostream& out) override { return out << "virtual file from image"; }

private:
    std::shared_ptr<const RawFileBytes> data_;
    std::uint64_t size_;
};
