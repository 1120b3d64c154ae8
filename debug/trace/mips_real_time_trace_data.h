#pragma once

// The engine that loads a MIPS real-time trace file into a sample store organised by thread. The
// file is an optional "MIP" header (the traced target's endianness letter and the file version)
// and back-to-back big-endian records: 32 bytes each up to version 1, 56 from version 2 on. Each
// sample goes to the thread of its (ASID, core, TC) key; the user trace words of the thread's
// operating system go to its event decoder first, which consumes those of its events, and
// performance counter records are never stored.

#include "debug/comms/target_description.h"
#include "debug/targets/os_info.h"
#include "debug/trace/mips_trace_sample.h"
#include "debug/trace/mips_trace_sample_store.h"
#include "debug/trace/os_event_handler.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace zel {
class progress;
}

struct ContextRecord {
    std::uint32_t sampleIndex = 0;
    std::uint64_t data = 0;
    std::uint64_t frame = 0;
};

class CMipsRealTimeTraceData {
public:
    // What the engine asks about the traced thread: its OS information and its OS version.
    struct ThreadOs {
        std::function<COSInfo()> info;
        std::function<VersionRecord()> version;
    };

    static constexpr std::size_t kHeaderBytes = 8;
    static constexpr std::size_t kShortRecordBytes = 32;
    static constexpr std::size_t kLongRecordBytes = 56;
    // The OS kinds whose threads get the Ulvix decoder: none known, and Ulvix 2.
    static constexpr std::uint32_t kUlvixOsKind = 4;

    explicit CMipsRealTimeTraceData(ThreadOs os);

    // Loads the file into the store in place of what it held: empty when done, "User Cancelled"
    // when the progress asked to stop. Raises Scripting::InvalidArgError for a trace file that
    // cannot be opened, and for a store file that cannot be made (an earlier load's, or in a
    // directory that takes no files), naming it; the store is then reset.
    std::string LoadTraceFile(const std::string& path, zel::progress& progress,
                              MipsTraceSampleStore& store);
    // Empties the store of the last load, the thread table and the context records, and lets the
    // decoder forget its events; the file version and the path stay.
    void Reset();
    // Adds a key not seen before with the next index.
    std::uint32_t ThreadIndexOf(const MipsTraceSample& sample);
    bool LastContextRecord(std::uint32_t thread, std::uint64_t& data, std::uint64_t& frame) const;
    void InstallOsEventHandler(std::uint32_t fileVersion);

    // The decoder's text of the event the stored sample started; empty when none.
    std::string DescribeEvent(std::uint32_t thread, const MipsTraceSample& sample) const;

    const OSEventHandler* EventHandler() const { return handler_.get(); }
    std::uint32_t FileVersion() const { return fileVersion_; }
    const std::string& Path() const { return path_; }
    std::uint32_t ThreadCount() const { return static_cast<std::uint32_t>(keys_.size()); }
    const std::vector<ContextRecord>* ContextRecords(std::uint32_t thread) const;

    // The sample a record holds, for a record of the given file version; index is the number of
    // samples accepted before it.
    static MipsTraceSample SampleFromRecord(const unsigned char* record, std::uint32_t version,
                                            std::uint32_t index);

private:
    using ThreadKey = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;

    bool ProcessOsEvent(std::uint32_t thread, const MipsTraceSample& sample);
    [[noreturn]] void FailStoreFile(std::FILE* file);

    ThreadOs os_;
    MipsTraceSampleStore* store_ = nullptr;
    std::map<ThreadKey, std::uint32_t> threads_;
    std::vector<ThreadKey> keys_;
    // The key and index of the last look-up: a thread's records mostly come in runs.
    ThreadKey lastKey_;
    std::uint32_t lastIndex_ = 0;
    // By thread index.
    std::vector<std::vector<ContextRecord>> contexts_;
    std::unique_ptr<OSEventHandler> handler_;
    std::uint32_t fileVersion_ = 0;
    std::string path_;
};
