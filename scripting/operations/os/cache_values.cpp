#include "scripting/operations/os/cache_values.h"

#include "scripting/operations/os/os_texts.h"
#include "scripting/values/result_builders.h"
#include "scripting/values/script_error.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/format.hpp>

#include <sstream>

namespace Scripting {

std::uint32_t CacheReadFlags(bool tagsOnly, bool secondFlag) {
    return (tagsOnly ? 0x10000u : 0u) + (secondFlag ? 0x100u : 0u);
}

namespace {

template <typename Word>
Any WordList(const std::vector<std::uint8_t>& bytes) {
    std::vector<Word> words(bytes.size() / sizeof(Word));
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::uint64_t word = 0;
        for (std::size_t b = sizeof(Word); b-- > 0;) {
            word = word << 8 | bytes[i * sizeof(Word) + b];
        }
        words[i] = static_cast<Word>(word);
    }
    return Any(words);
}

} // namespace

Any CacheWordList(const std::vector<std::uint8_t>& bytes, std::uint32_t elementSize) {
    switch (elementSize) {
    case 1:
        return WordList<std::uint8_t>(bytes);
    case 2:
        return WordList<std::uint16_t>(bytes);
    case 4:
        return WordList<std::uint32_t>(bytes);
    case 8:
        return WordList<std::uint64_t>(bytes);
    default:
        throw Error((boost::format(os_texts::kBadCacheElementSize) % elementSize).str());
    }
}

Any TlbEntryList(const Nail::TlbEntry& entry) {
    return MakeTuple(std::uint64_t{entry.entrylo0}, std::uint64_t{entry.entrylo1},
                     std::uint64_t{entry.entryhi}, std::uint64_t{entry.pagemask},
                     std::uint32_t{entry.guestctl1});
}

Nail::TlbEntry MakeTlbEntry(std::uint64_t entryLo0, std::uint64_t entryLo1, std::uint64_t entryHi,
                            std::uint64_t pageMask, std::uint32_t guestCtl1) {
    Nail::TlbEntry entry;
    entry.entrylo0 = entryLo0;
    entry.entrylo1 = entryLo1;
    entry.entryhi = entryHi;
    entry.pagemask = pageMask;
    entry.guestctl1 = guestCtl1;
    return entry;
}

Any MakeCacheInfoEntry(const CacheDescription& description) {
    const auto& n = description.numbers;
    return MakeTuple(description.name, n[0], n[1], n[2], n[3], n[4], description.flag, n[5]);
}

Any MakePerformanceCounterEntry(const PerformanceCounterRecord& record) {
    return MakeTuple(record.context, record.controlName, record.counterName, record.control,
                     record.counter);
}

PerformanceCounterRecord ParsePerformanceCounterEntry(const Any& entry) {
    PerformanceCounterRecord record;
    record.context = Any::ToUInt32(entry.get_element(0));
    record.controlName = Any::ToString(entry.get_element(1));
    record.counterName = Any::ToString(entry.get_element(2));
    record.control = Any::ToUInt32(entry.get_element(3));
    record.counter = Any::ToUInt32(entry.get_element(4));
    return record;
}

std::vector<PerformanceCounterRecord> CounterRecords(const std::vector<std::uint32_t>& words,
                                                     std::uint32_t context) {
    std::vector<PerformanceCounterRecord> records;
    for (std::size_t pair = 0; 2 * pair + 1 < words.size(); ++pair) {
        PerformanceCounterRecord record;
        record.context = context;
        record.controlName = "PerfCtl" + std::to_string(pair);
        record.counterName = "PerfCnt" + std::to_string(pair);
        record.control = words[2 * pair];
        record.counter = words[2 * pair + 1];
        records.push_back(record);
    }
    return records;
}

std::vector<std::uint32_t> CounterWords(const std::vector<PerformanceCounterRecord>& records) {
    std::vector<std::uint32_t> words;
    for (const PerformanceCounterRecord& record : records) {
        words.push_back(record.control);
        words.push_back(record.counter);
    }
    return words;
}

CounterLayout CounterLayoutOf(const std::string& coreDescription) {
    CounterLayout layout;
    bool contextsSeen = false;
    bool multithreadedSeen = false;
    std::istringstream lines(coreDescription);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const std::string name = boost::algorithm::trim_copy(line.substr(0, colon));
        const std::string value = boost::algorithm::trim_copy(line.substr(colon + 1));
        if (!contextsSeen && boost::algorithm::iequals(name, "num_tcs")) {
            try {
                std::size_t used = 0;
                const unsigned long number = std::stoul(value, &used);
                if (used == value.size()) {
                    layout.threadContexts = static_cast<std::uint32_t>(number);
                    contextsSeen = true;
                }
            } catch (const std::exception&) {
            }
        } else if (!multithreadedSeen && boost::algorithm::iequals(name, "has_mt") &&
                   (value == "true" || value == "false")) {
            layout.multithreaded = value == "true";
            multithreadedSeen = true;
        }
    }
    return layout;
}

} // namespace Scripting
