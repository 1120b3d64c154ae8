#include "debug/download/block_writers.h"

#include "debug/download/download_exception.h"
#include "debug/interfaces/download_progress.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "library/message_catalogue.h"
#include "objfile/obj_file_mux.h"
#include "objfile/section_table.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <numeric>
#include <utility>

namespace {

// The gathering buffer; also the largest single write.
constexpr std::uint32_t kGatherSize = 0x80000;
// Sections of 12-byte words hold their words in an order the target reads the other way round.
constexpr std::int32_t kSwappedWordSize = 12;

std::uint64_t MonotonicMicroseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += (i == 0 ? "" : "\n") + lines[i];
    }
    return text;
}

std::string IndentLines(const std::string& text, std::size_t blanks) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;) {
        const std::size_t to = text.find('\n', from);
        lines.push_back(std::string(blanks, ' ') + text.substr(from, to - from));
        if (to == std::string::npos) {
            break;
        }
        from = to + 1;
    }
    return JoinLines(lines);
}

} // namespace

// The writers' shared work; named, since the writers' own classes derive from it.
namespace block_writing {

// The memory type and code flag that every byte of one write shares.
struct BlockAccess {
    std::int32_t memoryType = -1;
    std::int32_t code = 0;

    bool operator==(const BlockAccess& other) const {
        return memoryType == other.memoryType && code == other.code;
    }
};

BlockAccess AccessOf(const DownLoadSection& element) {
    return {element.memoryType, (element.attributes & section_executable) != 0 ? 1 : 0};
}

// Block writes and verify reads: request kind 2, access size 4 (the memory accessor splits a
// range into the accesses the memory map allows), planted breakpoints kept. The verify read goes
// around the host caches, which hold what was just written.
MemoryAccessOptions BlockOptions(const BlockAccess& access, bool verify) {
    MemoryAccessOptions options;
    const auto code = static_cast<std::uint32_t>(access.code);
    options.memoryType = {static_cast<std::uint32_t>(access.memoryType), code, code, 0};
    options.requestFlags = 2;
    options.modeFlags = 0;
    options.width = 4;
    options.masking = 1;
    options.uncached = verify;
    return options;
}

// What one writer does; the section and the segment writer differ in how they gather.
class block_writer {
public:
    block_writer(CGenericThread& thread, CProgressEx& progress, float byteTotal, bool segments,
                 bool gapFilling, bool zeroFill, const std::vector<DownLoadSection>& sections,
                 bool verify, bool write)
        : thread_(thread), buffer_(kGatherSize), byteProgress_(TotalCount(byteTotal), &progress),
          byteTotal_(byteTotal), sections_(sections), progress_(progress), segments_(segments),
          gapFilling_(gapFilling), zeroFill_(zeroFill), verify_(verify), write_(write) {}

    void Run() {
        const std::uint64_t started = MonotonicMicroseconds();
        for (const DownLoadSection& element : sections_) {
            if (segments_) {
                AddSegment(element, false);
            } else {
                AddSection(element);
            }
        }
        Flush();
        ShowTiming(MonotonicMicroseconds() - started);
        progress_.SetSubPosition(100);
        progress_.Refresh();
    }

    std::string Title() const {
        if (write_ && verify_) {
            return "Binary download and verify";
        }
        return verify_ ? "Verify" : "Binary download";
    }

    std::string VerifyWarnings() const { return JoinLines(warnings_); }

private:
    static std::uint32_t TotalCount(float byteTotal) {
        if (!(byteTotal > 0)) {
            return 0;
        }
        return byteTotal >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<std::uint32_t>(byteTotal);
    }

    // Whether the element joins the gathered data; gap is the padding written before it.
    bool CanAppend(const DownLoadSection& element, const BlockAccess& access, std::uint32_t& gap) {
        gap = 0;
        const std::uint32_t room = kGatherSize - count_;
        if (room < element.size) {
            return false;
        }
        if (count_ == 0) {
            return true;
        }
        if (!(access == access_)) {
            return false;
        }
        if (element.address == end_) {
            return true;
        }
        if (segments_ || !gapFilling_) {
            return false;
        }
        // Only the alignment padding after the gathered data can be bridged.
        const std::uint32_t alignment = std::max(lastAlignment_, element.alignment);
        const TargetAddress alignedEnd = alignment == 0 ? end_ : end_.AlignUp(alignment);
        if (element.address < end_ || alignedEnd < element.address) {
            return false;
        }
        const auto signedGap = static_cast<std::int32_t>(
            static_cast<std::uint32_t>(element.address.value - end_.value));
        if (signedGap < 0 ||
            std::uint64_t{element.size} + static_cast<std::uint32_t>(signedGap) > room) {
            return false;
        }
        gap = static_cast<std::uint32_t>(signedGap);
        return true;
    }

    void AddSection(const DownLoadSection& element) {
        const BlockAccess access = AccessOf(element);
        std::uint32_t gap = 0;
        if (!CanAppend(element, access, gap)) {
            Flush();
            if (!CanAppend(element, access, gap)) {
                WriteOnItsOwn(element, access, true, true);
                return;
            }
        }
        Gather(element, access, gap, true);
    }

    void AddSegment(const DownLoadSection& element, bool zeroFillPart) {
        const BlockAccess access = AccessOf(element);
        std::uint32_t gap = 0;
        // Gathered data is verified as a whole, and a zero part never is.
        const bool alone = zeroFillPart && verify_;
        if (alone || !CanAppend(element, access, gap)) {
            Flush();
        }
        if (alone || !CanAppend(element, access, gap)) {
            WriteOnItsOwn(element, access, false, !zeroFillPart);
        } else {
            Gather(element, access, gap, false);
        }
        if (!zeroFillPart && zeroFill_ && element.size < element.memorySize) {
            DownLoadSection zeros = element;
            zeros.address = OffsetAddress(element.address, element.size);
            zeros.size = element.memorySize - element.size;
            zeros.contents = nullptr;
            AddSegment(zeros, true);
        }
    }

    void Gather(const DownLoadSection& element, const BlockAccess& access, std::uint32_t gap,
                bool codeCheck) {
        if (count_ == 0) {
            first_ = element;
            start_ = element.address;
            end_ = element.address;
        }
        end_ = OffsetAddress(end_, std::uint64_t{gap} + element.size);
        std::uint8_t* at = buffer_.data() + count_;
        std::memset(at, 0, gap);
        Fill(element, 0, element.address, at + gap, element.size, codeCheck);
        count_ += gap + element.size;
        lastAlignment_ = element.alignment;
        access_ = access;
    }

    // Copies n bytes of the element from offset on, or zeros when it has none; the thread's code
    // check sees the bytes of executable sections before any of them is written.
    void Fill(const DownLoadSection& element, std::uint64_t offset, const TargetAddress& address,
              std::uint8_t* destination, std::uint64_t n, bool codeCheck) {
        if (element.contents != nullptr) {
            std::memcpy(destination, element.contents + offset, n);
        } else {
            std::memset(destination, 0, n);
        }
        if (!codeCheck || (element.attributes & section_executable) == 0) {
            return;
        }
        const std::vector<CGenericThread::DownLoadCodeProblem> problems =
            thread_.CheckDownLoadCode(address, n, destination);
        if (problems.empty()) {
            return;
        }
        count_ = 0;
        const CGenericThread::DownLoadCodeProblem& problem = problems.front();
        throw DownLoadException(DownLoadException::kError,
                                (MessageFormat(Messages[msg::kDownloadError]) % problem.message %
                                 problem.address.value % problem.instruction)
                                        .str() +
                                    " in " + element.name);
    }

    // The bytes of one unit of the memory type: no piece of a write may split a unit (a Jov
    // code unit of 12 bytes, say), nor a swapped 12-byte word.
    std::uint32_t PieceStep(const DownLoadSection& element) {
        const std::uint32_t unit =
            thread_.MemoryUnitSize(static_cast<std::uint32_t>(element.memoryType));
        return Swaps(element) ? std::lcm(unit, static_cast<std::uint32_t>(kSwappedWordSize)) : unit;
    }

    // An element that does not fit the buffer goes in pieces of at most the buffer's size, each
    // filled into one block in turn: a large zero-filled tail never needs its own allocation.
    void WriteOnItsOwn(const DownLoadSection& element, const BlockAccess& access, bool codeCheck,
                       bool verify) {
        const std::uint32_t step = PieceStep(element);
        const std::uint64_t most = step > kGatherSize ? step : kGatherSize - kGatherSize % step;
        std::vector<std::uint8_t> block(std::min<std::uint64_t>(element.size, most));
        // The code check runs over the whole element before anything of it is written.
        if (codeCheck && (element.attributes & section_executable) != 0) {
            for (std::uint64_t done = 0; done < element.size;) {
                const std::uint64_t n = std::min<std::uint64_t>(element.size - done, most);
                Fill(element, done, OffsetAddress(element.address, done), block.data(), n, true);
                done += n;
            }
        }
        for (std::uint64_t done = 0; done < element.size;) {
            const std::uint64_t n = std::min<std::uint64_t>(element.size - done, most);
            const TargetAddress address = OffsetAddress(element.address, done);
            Fill(element, done, address, block.data(), n, false);
            const std::uint64_t length = WordSwap(element, block, n);
            if (write_) {
                const MemoryAccessResults results = Write(address, length, block.data(), access);
                NotifyBytes(&byteProgress_, length);
                if (byteProgress_.IsCancelled()) {
                    count_ = 0;
                    throw DownLoadCancelled();
                }
                if (!results.AllSucceeded()) {
                    count_ = 0;
                    throw WriteFailure(address, access, element.name, results);
                }
            }
            if (verify && verify_) {
                Verify(address, block.data(), length, access, element.name);
            }
            // A verify-only pass counts what it read.
            if (byteProgress_.IsCancelled()) {
                count_ = 0;
                throw DownLoadCancelled();
            }
            done += n;
        }
    }

    MemoryAccessResults Write(const TargetAddress& address, std::uint64_t n,
                              const std::uint8_t* data, const BlockAccess& access) {
        try {
            return thread_.WriteMemoryChecked(address, n, data, BlockOptions(access, false));
        } catch (const std::exception& error) {
            return MemoryAccessResults(address, n, CommsFailure, error.what());
        }
    }

    void Flush() {
        if (count_ != 0) {
            const std::uint64_t length = WordSwap(first_, buffer_, count_);
            if (write_) {
                const MemoryAccessResults results = Write(start_, length, buffer_.data(), access_);
                NotifyBytes(&byteProgress_, length);
                if (!results.AllSucceeded() && !byteProgress_.IsCancelled()) {
                    count_ = 0;
                    throw WriteFailure(start_, access_, first_.name, results);
                }
            }
            if (verify_) {
                Verify(start_, buffer_.data(), length, access_, first_.name);
            }
            count_ = 0;
        }
        if (byteProgress_.IsCancelled()) {
            throw DownLoadCancelled();
        }
    }

    // Reads the bytes back from the target and compares; a difference is a warning, shown and
    // kept for VerifyWarnings.
    void Verify(const TargetAddress& address, const std::uint8_t* expected, std::uint64_t n,
                const BlockAccess& access, const std::string& name) {
        std::vector<std::uint8_t> read(n, 0);
        MemoryAccessResults results =
            thread_.ReadMemoryChecked(address, n, read.data(), BlockOptions(access, true));
        if (!write_) {
            NotifyBytes(&byteProgress_, n);
        }
        if (results.AllSucceeded() && n != 0) {
            results = thread_.CompareMemory(read.data(), expected, n, address);
        }
        if (results.AllSucceeded() || byteProgress_.IsCancelled()) {
            return;
        }
        const std::string warning =
            (MessageFormat(Messages[msg::kVerifyFailed]) % address.ToString() % access.memoryType %
             name % IndentLines(results.ToString(), 4))
                .str();
        warnings_.push_back(warning);
        progress_.Message(warning);
    }

    static DownLoadException WriteFailure(const TargetAddress& address, const BlockAccess& access,
                                          const std::string& name,
                                          const MemoryAccessResults& results) {
        return DownLoadException(DownLoadException::kError,
                                 (MessageFormat(Messages[msg::kSendDataFailed]) %
                                  address.ToString() % access.memoryType % name %
                                  results.ToString())
                                     .str());
    }

    // Sections of 12-byte words from files of the first architectures: the data is padded with
    // 0xFF to whole words, and the first and third 32-bit words of each word trade places.
    bool Swaps(const DownLoadSection& element) const {
        if (element.contents == nullptr || element.wordSize != kSwappedWordSize) {
            return false;
        }
        // Without a program file the object file's default architecture, 0, holds.
        ProgramFileContext* context = thread_.GetProgramFileContext();
        CObjFileMux* file = context != nullptr ? context->ProgramFile() : nullptr;
        return file == nullptr || file->Architecture() <= 2;
    }

    std::uint64_t WordSwap(const DownLoadSection& first, std::vector<std::uint8_t>& data,
                           std::uint64_t length) const {
        if (!Swaps(first)) {
            return length;
        }
        const std::uint64_t padded = (length + kSwappedWordSize - 1) / kSwappedWordSize *
                                     static_cast<std::uint64_t>(kSwappedWordSize);
        if (padded > data.size()) {
            data.resize(padded);
        }
        std::fill(data.begin() + static_cast<std::ptrdiff_t>(length),
                  data.begin() + static_cast<std::ptrdiff_t>(padded), std::uint8_t{0xFF});
        for (std::uint64_t word = 0; word < padded; word += kSwappedWordSize) {
            std::swap_ranges(data.begin() + static_cast<std::ptrdiff_t>(word),
                             data.begin() + static_cast<std::ptrdiff_t>(word + 4),
                             data.begin() + static_cast<std::ptrdiff_t>(word + 8));
        }
        return padded;
    }

    // "(<title> completed in <seconds> seconds at <rate>KB/sec)". The seconds are whole
    // milliseconds; a load quicker than that takes its rate from the microseconds instead.
    void ShowTiming(std::uint64_t microseconds) {
        const std::uint64_t milliseconds = microseconds / 1000;
        const double seconds = static_cast<double>(milliseconds) / 1000.0;
        const double elapsed =
            milliseconds != 0 ? seconds
                              : static_cast<double>(std::max<std::uint64_t>(microseconds, 1)) / 1e6;
        const double rate = static_cast<double>(byteTotal_) / (elapsed * 1024.0);
        progress_.Message(
            (MessageFormat(Messages[msg::kTransferCompletedIn]) % Title() % seconds % rate).str());
    }

    CGenericThread& thread_;
    std::vector<std::uint8_t> buffer_;
    std::uint32_t count_ = 0;
    TargetAddress start_;
    TargetAddress end_;
    std::uint32_t lastAlignment_ = 0;
    BlockAccess access_;
    DownLoadSection first_;
    CMemProgress byteProgress_;
    float byteTotal_;
    const std::vector<DownLoadSection>& sections_;
    CProgressEx& progress_;
    bool segments_;
    bool gapFilling_;
    bool zeroFill_;
    bool verify_;
    bool write_;
    std::vector<std::string> warnings_;
};

} // namespace block_writing

class CSectionDownLoader::Impl : public block_writing::block_writer {
public:
    using block_writing::block_writer::block_writer;
};

CSectionDownLoader::CSectionDownLoader(CGenericThread& thread, CProgressEx& progress,
                                       float byteTotal, bool gapFilling,
                                       const std::vector<DownLoadSection>& sections, bool verify,
                                       bool write)
    : impl_(std::make_unique<Impl>(thread, progress, byteTotal, false, gapFilling, false, sections,
                                   verify, write)) {}

CSectionDownLoader::~CSectionDownLoader() = default;

void CSectionDownLoader::Run() {
    impl_->Run();
}

std::string CSectionDownLoader::Title() const {
    return impl_->Title();
}

std::string CSectionDownLoader::VerifyWarnings() const {
    return impl_->VerifyWarnings();
}

class CSegmentDownLoader::Impl : public block_writing::block_writer {
public:
    using block_writing::block_writer::block_writer;
};

CSegmentDownLoader::CSegmentDownLoader(CGenericThread& thread, CProgressEx& progress,
                                       float byteTotal,
                                       const std::vector<DownLoadSection>& sections, bool verify,
                                       bool zeroFill, bool write)
    : impl_(std::make_unique<Impl>(thread, progress, byteTotal, true, false, zeroFill, sections,
                                   verify, write)) {}

CSegmentDownLoader::~CSegmentDownLoader() = default;

void CSegmentDownLoader::Run() {
    impl_->Run();
}

std::string CSegmentDownLoader::Title() const {
    return impl_->Title();
}

std::string CSegmentDownLoader::VerifyWarnings() const {
    return impl_->VerifyWarnings();
}
