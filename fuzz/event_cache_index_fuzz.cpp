// Event cache directories: any index texts and list files in a scratch cache directory,
// reopened through LoadIndex and each list's Validate. The walks end within the files: a
// loaded thread holds no more entries, ranges or symbols than its file has bytes, every range
// names an entry of its handle, every list holds the whole elements of its file, and a load
// that fails leaves no thread. Removing the cache files afterwards leaves the directory empty,
// so that nothing was written under another name.
//
// Input: records {file number (one byte), length (four bytes, little-endian), bytes}; numbers
// 0 to 2 are file_info.txt, sym_info.txt and processing_settings.txt, the numbers after them
// the cache directory's other files in the order EventHistory::CacheFileNames lists them.

#include "fuzz/fuzz_input.h"

#include "debug/trace/event_cache_files.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int64_t kStamp = 1767225600;

std::vector<std::string> FileNames() {
    std::vector<std::string> names = {"file_info.txt", "sym_info.txt", "processing_settings.txt"};
    for (const std::string& name : EventHistory::CacheFileNames()) {
        if (name.find(".txt") == std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

std::int64_t FileSize(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

template <typename List>
void CheckList(List& list, std::int64_t fileSize, std::size_t elementBytes) {
    const std::int64_t elements =
        fileSize < 8 ? -1 : (fileSize - 8) / static_cast<std::int64_t>(elementBytes);
    fuzz::check(list.Size() == (elements < 0 ? 0 : elements),
                "a list holds other elements than its file");
    if (list.Size() > 0) {
        list.At(static_cast<unsigned>(list.Size() - 1));
        list.At(0);
    }
}

void CheckThread(RealTimeTraceEventHelpers::ThreadTraceData& data, std::int64_t infoSize,
                 const std::string& directory) {
    fuzz::check(static_cast<std::int64_t>(data.Entries().size()) <= infoSize,
                "more entries than the index has bytes");
    fuzz::check(static_cast<std::int64_t>(data.Ranges().size()) <= infoSize,
                "more ranges than the index has bytes");
    std::size_t listed = 0;
    for (const auto& entry : data.Entries()) {
        fuzz::check(static_cast<std::int64_t>(entry.name.size()) <= infoSize,
                    "a name longer than the index");
        listed += entry.ranges.size();
    }
    fuzz::check(listed == data.Ranges().size(), "a range missing from its entry's list");
    for (const auto& range : data.Ranges()) {
        fuzz::check(range.entryIndex < data.Entries().size() &&
                        data.Entries()[range.entryIndex].handle == range.handle,
                    "a range naming no entry of its handle");
    }
    const std::string t = std::to_string(data.TraceThread());
    CheckList(data.Packets(), FileSize(directory + "/event_packets" + t), 24);
    CheckList(data.ContextEvents(), FileSize(directory + "/context_switches" + t), 44);
    CheckList(data.ExtraWords(), FileSize(directory + "/extra_data" + t), 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string> names = FileNames();
    char pattern[] = "event_cache_fuzz_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        fuzz::fail("no scratch directory");
    }
    const std::string directory = pattern;
    fuzz::byte_reader in(data, size);
    std::map<std::string, std::string> files;
    while (!in.empty()) {
        const std::string& name = names[in.byte() % names.size()];
        const std::uint32_t length = in.word();
        std::string bytes;
        while (bytes.size() < length && !in.empty()) {
            bytes.push_back(static_cast<char>(in.byte()));
        }
        files[name] = bytes;
    }
    for (const auto& file : files) {
        std::ofstream(directory + "/" + file.first, std::ios::binary) << file.second;
    }
    const std::int64_t infoSize = FileSize(directory + "/file_info.txt");
    const std::int64_t symbolSize = FileSize(directory + "/sym_info.txt");
    {
        EventHistory history;
        history.SetCache(directory, kStamp);
        const bool loaded = history.LoadIndex(kStamp);
        fuzz::check(loaded || history.Threads().empty(), "a failed load kept a thread");
        fuzz::check(history.Threads().size() <= 4, "more than four trace threads");
        for (const auto& thread : history.Threads()) {
            fuzz::check(thread.first < 4, "a trace thread above 3");
            CheckThread(*thread.second, infoSize, directory);
        }
        std::size_t symbols = 0;
        for (const auto& thread : history.Symbols()) {
            fuzz::check(thread.first < 4, "symbols of a trace thread above 3");
            symbols += thread.second.size();
        }
        fuzz::check(static_cast<std::int64_t>(symbols) <= (symbolSize < 0 ? 0 : symbolSize),
                    "more symbols than the symbol file has bytes");
        history.SettingsCallForRebuild(false);
        history.SettingsCallForRebuild(true);

        // Each list file by itself.
        for (unsigned t = 0; t < 4; ++t) {
            RealTimeTraceEventHelpers::ThreadTraceData alone(t, directory, 0);
            const std::string n = std::to_string(t);
            if (alone.Packets().Validate()) {
                CheckList(alone.Packets(), FileSize(directory + "/event_packets" + n), 24);
            }
            if (alone.ContextEvents().Validate()) {
                CheckList(alone.ContextEvents(), FileSize(directory + "/context_switches" + n), 44);
            }
            if (alone.ExtraWords().Validate()) {
                CheckList(alone.ExtraWords(), FileSize(directory + "/extra_data" + n), 4);
            }
        }
        fuzz::check(history.RemoveCacheFiles(), "a cache file that cannot be removed");
    }
    // The lists checked alone left header files behind; they are cache files too.
    EventHistory cleaner;
    cleaner.SetCache(directory, kStamp);
    cleaner.RemoveCacheFiles();
    fuzz::check(::rmdir(directory.c_str()) == 0, "a file outside the cache names was written");
    return 0;
}
