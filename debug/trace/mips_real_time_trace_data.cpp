/*
 * Turns a trace file into stored samples in one pass: LoadTraceFile reads blocks, cuts them into
 * records, finds each record's thread, offers it to the event decoder and appends what is left to
 * the caller's store. The thread table, the context records and the decoder all belong to the last
 * load, and Reset empties them together so that their indexes stay in step. A sample's index
 * counts the samples accepted before it, not the records read. The order within a load matters:
 * the file version must be known before the decoder is made and the record size is chosen.
 */
#include "debug/trace/mips_real_time_trace_data.h"

#include "debug/trace/ulvix_os_event_handler.h"
#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "scripting/values/script_error.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

const char* const rtt_open_failed = "Real Time Trace : Failed to open ";
const char* const rtt_store_failed = "Real Time Trace : Failed to create ";
const char* const rtt_cancelled = "User Cancelled";
const char* const rtt_processing_format = "processing '%s'";
const char* const rtt_endian_format = "Trace data is %s endian, file version %d";
const char* const rtt_header_magic = "MIP";

// Records are read this many at a time; the file is still read once, front to back.
constexpr std::size_t records_per_read = 16384;

// Copies through memcpy because a record pointer need not be aligned for a 64-bit load. The bytes
// 00 00 00 00 80 00 10 04 give 0x80001004 on either kind of host, since only a little-endian one
// swaps.
std::uint64_t Big64(const unsigned char* p) {
    std::uint64_t value;
    std::memcpy(&value, p, sizeof value);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    value = __builtin_bswap64(value);
#endif
    return value;
}

std::uint32_t Big32(const unsigned char* p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    value = __builtin_bswap32(value);
#endif
    return value;
}

// Closes the trace file on every way out of a load.
struct closing_file {
    // Owned while not null. A caller that closes the file itself must set this to null first, or
    // it would be closed twice.
    std::FILE* file;
    ~closing_file() {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};

} // namespace

CMipsRealTimeTraceData::CMipsRealTimeTraceData(ThreadOs os) : os_(std::move(os)) {}

// Reads the first 32 bytes of any record, and from version 2 on also bytes 48 to 51, so the buffer
// must hold a full record of that version. Short records carry the ASID in bits 15-8 of the
// attributes: 0x02010500 gives 5.
MipsTraceSample CMipsRealTimeTraceData::SampleFromRecord(const unsigned char* record,
                                                         std::uint32_t version,
                                                         std::uint32_t index) {
    MipsTraceSample sample;
    sample.frame = Big64(record);
    sample.address = Big64(record + 8);
    sample.data = Big64(record + 16);
    sample.kind = Big32(record + 24);
    sample.attributes = Big32(record + 28);
    sample.asid = version >= 2 ? Big32(record + 48) : (sample.attributes >> 8) & 0xFFu;
    sample.index = index;
    sample.caller = -1;
    sample.counterSet = 0;
    return sample;
}

// Leaves lastKey_ and lastIndex_ as they are; the emptied keys_ is what makes ThreadIndexOf ignore
// them. The store is not owned here, so it has to outlive its last use by a load or a Reset.
void CMipsRealTimeTraceData::Reset() {
    if (store_ != nullptr) {
        store_->Clear();
    }
    contexts_.clear();
    threads_.clear();
    keys_.clear();
    if (handler_) {
        handler_->Reset();
    }
}

std::uint32_t CMipsRealTimeTraceData::ThreadIndexOf(const MipsTraceSample& sample) {
    // The attributes' top byte and the byte below it complete the key: 0x02010500 with ASID 5
    // gives (5, 2, 1).
    const ThreadKey key{sample.asid, sample.attributes >> 24, (sample.attributes >> 16) & 0xFFu};
    // The check for an empty table keeps a key remembered from before a Reset from matching, which
    // would return an index that no longer exists.
    if (!keys_.empty() && key == lastKey_) {
        return lastIndex_;
    }
    // Looked up before it is entered: an emplace would make (and drop) a node for every
    // record of a thread other than the last one's.
    auto found = threads_.find(key);
    if (found == threads_.end()) {
        // The new index is the size of keys_ before the push, so a thread's number is also its
        // key's position there.
        found = threads_.emplace(key, static_cast<std::uint32_t>(keys_.size())).first;
        keys_.push_back(key);
    }
    lastKey_ = key;
    lastIndex_ = found->second;
    return found->second;
}

// On false, data and frame are left untouched.
bool CMipsRealTimeTraceData::LastContextRecord(std::uint32_t thread, std::uint64_t& data,
                                               std::uint64_t& frame) const {
    const std::vector<ContextRecord>* records = ContextRecords(thread);
    if (records == nullptr || records->empty()) {
        return false;
    }
    data = records->back().data;
    frame = records->back().frame;
    return true;
}

// Null does not mean an unknown thread: contexts_ grows only when a mode-carrying record arrives,
// so a known thread may have no slot yet. A later load or Reset can invalidate the pointer.
const std::vector<ContextRecord>*
CMipsRealTimeTraceData::ContextRecords(std::uint32_t thread) const {
    return thread < contexts_.size() ? &contexts_[thread] : nullptr;
}

void CMipsRealTimeTraceData::InstallOsEventHandler(std::uint32_t fileVersion) {
    const COSInfo info = os_.info();
    if (info.osKind == COSInfo::kNoOS || info.osKind == kUlvixOsKind) {
        handler_ = std::make_unique<Ulvix_OSEventHandler>(os_.version(), fileVersion);
    }
}

std::string CMipsRealTimeTraceData::DescribeEvent(std::uint32_t thread,
                                                  const MipsTraceSample& sample) const {
    return handler_ ? handler_->Describe(thread, sample) : std::string();
}

// True means the record was consumed and must not be stored. Decode answers the other way round,
// hence the negation.
bool CMipsRealTimeTraceData::ProcessOsEvent(std::uint32_t thread, const MipsTraceSample& sample) {
    if (sample.kind != MipsTraceSampleKind::kUserTraceInfo || !handler_) {
        return false;
    }
    OSEventHandler::Completed completed;
    return !handler_->Decode(thread, sample, completed);
}

void CMipsRealTimeTraceData::FailStoreFile(std::FILE* file) {
    // The name is copied before Reset clears the store it comes from.
    const std::string name = store_->RefusedFile();
    std::fclose(file);
    Reset();
    throw Scripting::InvalidArgError(rtt_store_failed + name);
}

std::string CMipsRealTimeTraceData::LoadTraceFile(const std::string& path, zel::progress& progress,
                                                  MipsTraceSampleStore& store) {
    // Opened before anything is cleared, so a path that cannot be opened leaves the previous load
    // intact.
    closing_file trace{std::fopen(path.c_str(), "rb")};
    if (trace.file == nullptr) {
        throw Scripting::InvalidArgError(rtt_open_failed + path);
    }
    // Set before Reset, so that it is the new store that gets emptied.
    store_ = &store;
    Reset();
    progress.log(zel::log_level::info, std::string(),
                 zel::format_text(rtt_processing_format, path.c_str()));
    progress.set_percentage(0);

    std::int64_t size = 0;
    if (::fseeko(trace.file, 0, SEEK_END) == 0) {
        size = ::ftello(trace.file);
    }
    ::fseeko(trace.file, 0, SEEK_SET);
    size = size < 0 ? 0 : size;
    fileVersion_ = 0;
    unsigned char header[kHeaderBytes];
    // A file without the header is rewound and its first bytes are read as a record; its version
    // stays 0, which selects the short record. The error state is cleared as well, since a file
    // under 8 bytes has already hit its end.
    const bool headed = std::fread(header, 1, kHeaderBytes, trace.file) == kHeaderBytes &&
                        std::memcmp(header, rtt_header_magic, 3) == 0;
    if (headed) {
        fileVersion_ = Big32(header + 4);
    } else {
        std::clearerr(trace.file);
        ::fseeko(trace.file, 0, SEEK_SET);
    }
    if (fileVersion_ != 0) {
        progress.log(zel::log_level::info, std::string(),
                     zel::format_text(rtt_endian_format, header[3] == 'L' ? "little" : "big",
                                      static_cast<int>(fileVersion_)));
    }
    store.SetBasePath(path);
    path_ = path;
    InstallOsEventHandler(fileVersion_);

    const std::size_t recordBytes = fileVersion_ <= 1 ? kShortRecordBytes : kLongRecordBytes;
    // Progress and cancellation are looked at about 32 times per file. With 3200 bytes the step is
    // 100: the first report comes at byte 128, after the fourth short record, and the next
    // threshold is 200.
    const std::uint64_t step = static_cast<std::uint64_t>(size) / 32;
    std::uint64_t threshold = step;
    std::uint64_t consumedBytes = 0;
    std::uint32_t accepted = 0;
    std::vector<unsigned char> buffer(recordBytes * records_per_read);
    std::size_t held = 0;
    bool atEnd = false;
    while (true) {
        // Refills only when less than one record is held, behind the bytes kept from the last
        // block. A read of nothing marks the end, after which the loop below also accepts a
        // partial record.
        if (!atEnd && held < recordBytes) {
            const std::size_t got =
                std::fread(buffer.data() + held, 1, buffer.size() - held, trace.file);
            atEnd = got == 0;
            held += got;
        }
        if (held == 0) {
            break;
        }
        std::size_t offset = 0;
        while (held - offset >= recordBytes || (atEnd && offset < held)) {
            unsigned char* record = buffer.data() + offset;
            const std::size_t bytes = std::min(recordBytes, held - offset);
            // A short last record reads as if its missing bytes were zero.
            if (bytes < recordBytes) {
                std::memset(record + bytes, 0, recordBytes - bytes);
            }
            offset += bytes;

            consumedBytes += bytes;
            if (consumedBytes > threshold) {
                // A file whose size could not be measured (a pipe) reads as done at once.
                progress.set_percentage(size > 0 ? static_cast<double>(consumedBytes) * 100.0 /
                                                       static_cast<double>(size)
                                                 : 100.0);
                threshold += step;
                if (!progress.should_continue()) {
                    // A cancelled load leaves no partial trace behind.
                    Reset();
                    return rtt_cancelled;
                }
            }
            MipsTraceSample sample = SampleFromRecord(record, fileVersion_, accepted);
            const std::uint32_t thread = ThreadIndexOf(sample);
            // Records skipped here do not raise accepted, but their thread has already received
            // its index.
            if (ProcessOsEvent(thread, sample) ||
                sample.kind == MipsTraceSampleKind::kPerformanceCounter) {
                continue;
            }
            if (MipsTraceSampleKind::CarriesMode(sample.kind)) {
                if (contexts_.size() <= thread) {
                    contexts_.resize(thread + std::size_t{1});
                }
                // Entered before the sample is appended, with the index the sample gets if the
                // store takes it.
                contexts_[thread].push_back(ContextRecord{accepted, sample.data, sample.frame});
            }
            // In short records the low byte of the thread's latest context data replaces the ASID:
            // data 0x1234 gives 0x34. The thread was chosen earlier from the record's own ASID and
            // does not change.
            if (fileVersion_ <= 1 && thread < contexts_.size() && !contexts_[thread].empty()) {
                sample.asid = static_cast<std::uint32_t>(contexts_[thread].back().data & 0xFFu);
            }
            // A refusal without a refused file just drops the sample, and the load goes on.
            if (store.Append(sample, thread)) {
                ++accepted;
            } else if (!store.RefusedFile().empty()) {
                // Hands the file over and leaves null behind, so closing_file does not close it a
                // second time while the exception unwinds.
                FailStoreFile(std::exchange(trace.file, nullptr));
            }
        }
        held -= offset;
        // Moves the incomplete tail to the front, where the next read completes it.
        std::memmove(buffer.data(), buffer.data() + offset, held);
        if (atEnd && held == 0) {
            break;
        }
    }
    progress.set_percentage(100);
    return std::string();
}
