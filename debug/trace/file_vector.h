#pragma once

// Record lists too long for memory, kept in a file: a vector of fixed-size elements, element i
// at byte HeaderBytes + i * sizeof(T) in host byte order, read back through a cache of
// CachedPages pages of PageElements elements each. Appends collect whole pages in memory and
// go to the file in one seek-free write each time: a page at first, twice as many pages after
// every write that went through, up to 64 KiB, and a page again after a refused one. The
// elements not yet written are read from memory. Offsets are 64-bit: a file may pass 4 GiB.

#include "library/large_file.h"

#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// LargestWriteBytes bounds the appends one write takes (whole pages, at least one): a vector
// that is filled at once, from start to end, gains from larger writes than one that grows by
// little and little.
template <typename T, typename Index, std::size_t HeaderBytes, std::size_t PageElements,
          std::size_t CachedPages, std::size_t LargestWriteBytes = 65536>
class CFileVector {
    static_assert(std::is_trivially_copyable<T>::value, "elements are stored as their bytes");
    static_assert(PageElements > 0 && CachedPages > 0, "a vector reads through at least a page");

public:
    using value_type = T;
    using index_type = Index;
    static constexpr std::size_t kHeaderBytes = HeaderBytes;
    static constexpr std::size_t kPageElements = PageElements;
    static constexpr std::size_t kCachedPages = CachedPages;
    // The most elements a vector holds: the index type's all-ones value names no element (it is
    // the index of an empty record).
    static constexpr std::int64_t
        kMaxElements = static_cast<std::uint64_t>(std::numeric_limits<Index>::max()) - 1 >
                               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                           ? std::numeric_limits<std::int64_t>::max()
                           : static_cast<std::int64_t>(std::numeric_limits<Index>::max()) - 1;

    // The object that writes the header of a file the vector has just made.
    class InitHelper {
    public:
        InitHelper() = default;
        InitHelper(const InitHelper&) = delete;
        InitHelper& operator=(const InitHelper&) = delete;
        virtual ~InitHelper() = default;
        virtual bool Init() { return true; }
    };

    // An empty file name makes a temporary file in the current directory, removed again with
    // the vector. With noCreate set, a vector that was never used leaves no file behind.
    explicit CFileVector(std::string fileName = std::string(), const T& zero = T(),
                         bool noCreate = false)
        : fileName_(std::move(fileName)), zero_(zero), noCreate_(noCreate) {
        ResetStamps();
    }

    // The elements still in memory are written; a vector never opened makes its file (and its
    // header) first unless noCreate is set. A vector that took an existing file has one, so it
    // never creates. A helper must be detached before it goes.
    virtual ~CFileVector() {
        if (!file_ && !noCreate_) {
            EnsureOpen();
        }
        Flush();
    }

    CFileVector(const CFileVector&) = delete;
    CFileVector& operator=(const CFileVector&) = delete;

    void SetInitHelper(InitHelper* helper) { helper_ = helper; }
    const std::string& FileName() const { return fileName_; }
    bool NoCreate() const { return noCreate_; }
    bool IsOpen() const { return file_ && file_->is_open(); }
    // The file was taken as it stood on disk by Reopen rather than made by the vector.
    bool OpenedExisting() const { return openedExisting_; }
    const boost::shared_ptr<CLargeFile>& File() const { return file_; }

    // The elements appended, those still in memory included.
    std::int64_t Count() const { return count_; }
    // The elements that have reached the file.
    std::int64_t Written() const { return written_; }

    // Makes the file when the vector has none yet, then lets the helper write the header.
    // True when the file is open with its header. A file that cannot be made is not tried
    // again, and nothing goes into one whose header could not be written: it would read as a
    // damaged or foreign list.
    bool EnsureOpen() {
        if (!file_) {
            file_ = CreateLargeFile(fileName_);
            headerless_ = file_->is_open() && !OnCreate();
        }
        return IsOpen() && !headerless_;
    }

    // Opens the named file as it stands, without creating it, and takes its whole elements;
    // false, leaving the vector without a file, when it cannot be opened, holds a partial
    // element or more elements than the index names. The elements still in memory go to the current
    // file first.
    bool Reopen() {
        Release();
        file_ = OpenLargeFile(fileName_);
        const std::int64_t size = file_->is_open() ? file_->size() : -1;
        const std::int64_t elements = size - static_cast<std::int64_t>(HeaderBytes);
        if (elements < 0 || elements % kElementBytes != 0 ||
            elements / kElementBytes > kMaxElements) {
            file_.reset();
            return false;
        }
        written_ = count_ = elements / kElementBytes;
        openedExisting_ = true;
        return true;
    }

    // Lets the file go and starts empty under the new name; the next append makes the file
    // anew. A named file stays on disk with every element counted so far, a temporary one goes.
    void Rename(std::string fileName) {
        Release();
        fileName_ = std::move(fileName);
    }

    // Lets the file go and starts empty under the same name, as Rename to the current name.
    void Reset() { Release(); }

    // Counts the element. False when the file is missing, the vector is full, or a page of
    // appends is still waiting for a write the file refuses (the element is then not counted).
    bool Append(const T& element) {
        // While a write's worth collects, the file is the one open at the append before.
        if (!unwritten_.empty() && unwritten_.size() < writeElements_ && count_ < kMaxElements) {
            unwritten_.push_back(element);
            ++count_;
            return true;
        }
        if (count_ >= kMaxElements || !EnsureOpen()) {
            return false;
        }
        if (unwritten_.size() >= writeElements_) {
            if (Flush()) {
                writeElements_ = std::min(2 * writeElements_, kLargestWrite);
            } else {
                writeElements_ = PageElements;
                if (unwritten_.size() >= writeElements_) {
                    return false;
                }
            }
        }
        if (unwritten_.capacity() < writeElements_) {
            unwritten_.reserve(writeElements_);
        }
        unwritten_.push_back(element);
        ++count_;
        return true;
    }

    // Writes the elements still in memory. A write that stops short keeps the whole elements
    // that reached the file and cuts the file back to them, so that the next write starts on an
    // element boundary; the rest stay in memory. False when not everything was written.
    bool Flush() {
        if (unwritten_.empty()) {
            return true;
        }
        if (!IsOpen()) {
            return false;
        }
        if (position_ != written_ && !file_->seek(Offset(written_), 0)) {
            position_ = kUnknown;
            return false;
        }
        position_ = kUnknown;
        const char* bytes = reinterpret_cast<const char*>(unwritten_.data());
        const std::size_t total = unwritten_.size() * sizeof(T);
        std::size_t done = 0;
        while (done < total) {
            const std::int64_t n = file_->write(bytes + done, total - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        const std::size_t whole = done / sizeof(T);
        written_ += static_cast<std::int64_t>(whole);
        unwritten_.erase(unwritten_.begin(),
                         unwritten_.begin() + static_cast<std::ptrdiff_t>(whole));
        if (done == total) {
            position_ = written_;
            return true;
        }
        file_->truncate(Offset(written_));
        return false;
    }

    // The element at the index, or the zero element past the count or without a file. The
    // reference holds until the next call on the vector.
    const T& At(Index index) {
        const std::int64_t i = static_cast<std::int64_t>(index);
        if (i >= count_ || !IsOpen()) {
            position_ = kUnknown;
            return zero_;
        }
        if (i >= written_) {
            return unwritten_[static_cast<std::size_t>(i - written_)];
        }
        if (const T* hit = Lookup(i)) {
            return *hit;
        }
        const std::int64_t first = i - i % static_cast<std::int64_t>(PageElements);
        const std::size_t slot = Victim();
        if (position_ == first || file_->seek(Offset(first), 0)) {
            Touch(slot);
            ReadPage(slot, first);
        } else {
            position_ = kUnknown;
        }
        if (const T* hit = Lookup(i)) {
            return *hit;
        }
        position_ = kUnknown;
        return zero_;
    }

    // Copies up to count elements from the index on into out, the written ones in one read of
    // the file past the page cache: a walk over many elements costs few reads. The number
    // copied: fewer at the end of the vector, without a file or where the file reads short.
    std::size_t Read(Index first, T* out, std::size_t count) {
        const std::int64_t begin = static_cast<std::int64_t>(first);
        if (begin >= count_ || !IsOpen()) {
            return 0;
        }
        const std::int64_t end =
            begin + static_cast<std::int64_t>(std::min<std::uint64_t>(count, count_ - begin));
        std::int64_t i = begin;
        if (i < written_) {
            const std::int64_t stop = std::min(end, written_);
            if (position_ != i && !file_->seek(Offset(i), 0)) {
                position_ = kUnknown;
                return 0;
            }
            const std::size_t total = static_cast<std::size_t>(stop - i) * sizeof(T);
            const std::size_t done = ReadBytes(reinterpret_cast<char*>(out), total);
            i += static_cast<std::int64_t>(done / sizeof(T));
            position_ = done % sizeof(T) == 0 ? i : kUnknown;
            if (done != total) {
                return static_cast<std::size_t>(i - begin);
            }
        }
        for (; i < end; ++i) {
            out[i - begin] = unwritten_[static_cast<std::size_t>(i - written_)];
        }
        return static_cast<std::size_t>(end - begin);
    }

    // Reads bytes from the start of the file, ahead of element 0; false on a short read.
    bool ReadHeader(void* bytes, std::size_t size) {
        if (size > HeaderBytes || !IsOpen()) {
            return false;
        }
        position_ = kUnknown;
        if (!file_->seek(0, 0) || file_->read(bytes, size) != static_cast<std::int64_t>(size)) {
            return false;
        }
        position_ = size == HeaderBytes ? 0 : kUnknown;
        return true;
    }

    // Writes bytes at the start of the file, ahead of element 0.
    bool WriteHeader(const void* bytes, std::size_t size) {
        if (size > HeaderBytes || !IsOpen()) {
            return false;
        }
        position_ = kUnknown;
        return file_->seek(0, 0) && file_->write(bytes, size) == static_cast<std::int64_t>(size);
    }

    // The use stamps of the page slots and the last stamp given.
    const std::array<std::uint32_t, CachedPages>& Stamps() const { return stamps_; }
    std::uint32_t StampCounter() const { return stampCounter_; }

protected:
    // Lets a test reach the stamps' wrap without billions of reads.
    void SetStampCounter(std::uint32_t counter) { stampCounter_ = counter; }

    // The file has just been made: nothing of it is known, and the helper writes its header.
    virtual bool OnCreate() {
        position_ = kUnknown;
        EmptyPages();
        return helper_ == nullptr || helper_->Init();
    }

private:
    static constexpr std::int64_t kUnknown = -1;
    static constexpr std::int64_t kElementBytes = static_cast<std::int64_t>(sizeof(T));
    // The most elements one write takes: the whole pages of the largest write, at least one.
    static constexpr std::size_t kLargestWrite =
        PageElements * std::max<std::size_t>(1, LargestWriteBytes / (PageElements * sizeof(T)));

    struct Page {
        std::int64_t first = kUnknown;
        std::int64_t valid = 0;
    };

    static std::int64_t Offset(std::int64_t element) {
        return static_cast<std::int64_t>(HeaderBytes) + element * kElementBytes;
    }

    // Drops the file after writing what is still in memory to a named one, which outlives the
    // vector; the vector is empty afterwards.
    void Release() {
        if (!fileName_.empty()) {
            Flush();
        }
        file_.reset();
        headerless_ = false;
        openedExisting_ = false;
        count_ = written_ = 0;
        unwritten_.clear();
        writeElements_ = PageElements;
        position_ = kUnknown;
        EmptyPages();
        ResetStamps();
    }

    void EmptyPages() {
        for (Page& page : pages_) {
            page = Page();
        }
    }

    void ResetStamps() {
        for (std::size_t slot = 0; slot < CachedPages; ++slot) {
            stamps_[slot] = static_cast<std::uint32_t>(slot);
        }
        stampCounter_ = static_cast<std::uint32_t>(CachedPages);
    }

    // Marks the slot as the most recently used one.
    void Touch(std::size_t slot) {
        if (stampCounter_ == std::numeric_limits<std::uint32_t>::max()) {
            ResetStamps();
            return;
        }
        stamps_[slot] = ++stampCounter_;
    }

    // The least recently used slot; the lowest of equals.
    std::size_t Victim() const {
        std::size_t victim = 0;
        for (std::size_t slot = 1; slot < CachedPages; ++slot) {
            if (stamps_[slot] < stamps_[victim]) {
                victim = slot;
            }
        }
        return victim;
    }

    const T* Lookup(std::int64_t i) {
        for (std::size_t slot = 0; slot < CachedPages; ++slot) {
            const Page& page = pages_[slot];
            if (page.first != kUnknown && page.first <= i && i < page.first + page.valid) {
                Touch(slot);
                return &elements_[slot * PageElements + static_cast<std::size_t>(i - page.first)];
            }
        }
        return nullptr;
    }

    // Reads from the file's position until the bytes are in or the file gives no more; the
    // bytes read.
    std::size_t ReadBytes(char* bytes, std::size_t total) {
        std::size_t done = 0;
        while (done < total) {
            const std::int64_t n = file_->read(bytes + done, total - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    // Reads the page from the file's position, which stands at its first element.
    void ReadPage(std::size_t slot, std::int64_t first) {
        if (elements_.empty()) {
            elements_.resize(CachedPages * PageElements);
        }
        const std::size_t done = ReadBytes(reinterpret_cast<char*>(&elements_[slot * PageElements]),
                                           PageElements * sizeof(T));
        Page& page = pages_[slot];
        page.first = first;
        page.valid = static_cast<std::int64_t>(done / sizeof(T));
        position_ = done % sizeof(T) == 0 ? first + page.valid : kUnknown;
    }

    std::string fileName_;
    boost::shared_ptr<CLargeFile> file_;
    InitHelper* helper_ = nullptr;
    T zero_;
    bool noCreate_;
    bool openedExisting_ = false;
    // The file was made but its header refused.
    bool headerless_ = false;
    std::int64_t count_ = 0;
    std::int64_t written_ = 0;
    // The element the file's position stands at, kUnknown when that is not known.
    std::int64_t position_ = kUnknown;
    // The elements [written_, count_): a write's worth at most, more only after a short write.
    std::vector<T> unwritten_;
    // The elements the next write takes: whole pages.
    std::size_t writeElements_ = PageElements;
    std::array<Page, CachedPages> pages_{};
    std::vector<T> elements_;
    std::array<std::uint32_t, CachedPages> stamps_{};
    std::uint32_t stampCounter_ = 0;
};

// A file vector with a header {version, value} of two 32-bit words and one pending element:
// the element pushed last stays in memory until a read needs it or the next push comes.
template <typename T, typename Vector>
class CVectorWrapper : public Vector::InitHelper {
    static_assert(Vector::kHeaderBytes >= 8, "the header holds two 32-bit words");

public:
    using Index = typename Vector::index_type;

    CVectorWrapper(std::uint32_t version, std::uint32_t value, std::string fileName = std::string(),
                   bool noCreate = false)
        : vector_(std::move(fileName), T(), noCreate), version_(version), value_(value) {
        vector_.SetInitHelper(this);
    }

    // The pending element is written, and a vector never used still leaves its file and
    // header unless it was made with noCreate.
    ~CVectorWrapper() override {
        Flush();
        if (!vector_.NoCreate()) {
            vector_.EnsureOpen();
        }
        vector_.SetInitHelper(nullptr);
    }

    // Appends the pending element and makes the new one pending. False when the pending one
    // could not be appended: it stays pending and the new element is refused.
    bool Push(const T& element) {
        if (!Flush()) {
            return false;
        }
        pendingElement_ = element;
        pending_ = true;
        return true;
    }

    // Appends the pending element; false when it could not be (it stays pending).
    bool Flush() {
        if (pending_ && vector_.Append(pendingElement_)) {
            pending_ = false;
        }
        return !pending_;
    }

    // Appends the pending element and writes every element still in memory to the file;
    // false when the file refused one.
    bool Sync() { return Flush() && vector_.Flush(); }

    bool Pending() const { return pending_; }
    // The element pushed last, or after Validate the last one on file; the null element when
    // there is none. Known without reading the file back.
    const T& Last() const { return pendingElement_; }
    // The pending element, to change before it is appended; null when none is pending.
    T* PendingElement() { return pending_ ? &pendingElement_ : nullptr; }
    // The elements pushed, the pending one included.
    std::int64_t Size() const { return vector_.Count() + (pending_ ? 1 : 0); }

    // The element at the index after the pending one is appended, the null element past the
    // end. A pending element the file refused is still read from memory.
    const T& At(Index index) {
        Flush();
        vector_.EnsureOpen();
        const std::int64_t i = static_cast<std::int64_t>(index);
        if (i < vector_.Count()) {
            return vector_.At(index);
        }
        return pending_ && i == vector_.Count() ? pendingElement_ : null_;
    }

    // Up to count elements from the index on into out, as At gives them one by one; the number
    // copied.
    std::size_t Read(Index first, T* out, std::size_t count) {
        Flush();
        vector_.EnsureOpen();
        std::size_t done = vector_.Read(first, out, count);
        const std::int64_t next =
            static_cast<std::int64_t>(first) + static_cast<std::int64_t>(done);
        if (done < count && pending_ && next == vector_.Count()) {
            out[done++] = pendingElement_;
        }
        return done;
    }

    Vector& Elements() { return vector_; }

    // The pending element goes to the current file, then the list starts empty under the new
    // name (the vector's Rename).
    void Rename(std::string fileName) {
        Flush();
        ClearPending();
        vector_.Rename(std::move(fileName));
    }

    // Empties the list and forgets the pending element; the file stays on disk as it is.
    void Reset() {
        vector_.Reset();
        ClearPending();
    }

    // Takes the list's existing file: whole elements after a header whose version word is the
    // list's own (the value word is not checked). A file that cannot be opened, ends inside an
    // element, has a short header or another version is refused: the list is then empty
    // without a file, so nothing is ever written into the refused file.
    bool Validate() {
        Flush();
        ClearPending();
        if (!vector_.Reopen()) {
            Reset();
            return false;
        }
        const std::int64_t count = vector_.Count();
        if (count != 0) {
            pendingElement_ = vector_.At(static_cast<Index>(count - 1));
        }
        std::array<std::uint32_t, 2> header{};
        if (!vector_.ReadHeader(header.data(), sizeof header) || header[0] != version_) {
            Reset();
            return false;
        }
        return true;
    }

    bool Init() override {
        const std::array<std::uint32_t, 2> header = {version_, value_};
        return vector_.WriteHeader(header.data(), sizeof header);
    }

private:
    void ClearPending() {
        pending_ = false;
        pendingElement_ = T();
    }

    Vector vector_;
    std::uint32_t version_;
    std::uint32_t value_;
    T null_{};
    T pendingElement_{};
    bool pending_ = false;
};
