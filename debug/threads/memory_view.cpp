#include "debug/threads/memory_view.h"

#include "debug/threads/thread_memory.h"

#include <algorithm>
#include <cstdio>

AlwaysCacheable& AlwaysCacheable::Shared() {
    static AlwaysCacheable rule;
    return rule;
}

int GetReadCodeDataFromPFileMode(const std::map<std::string, int>& settings) {
    const auto found = settings.find("ReadCodeDataFromPFileMode");
    return found == settings.end() ? 1 : found->second;
}

std::string HexBytes(const std::uint8_t* bytes, std::uint64_t count, bool more) {
    std::string text;
    for (std::uint64_t i = 0; i < count; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
        text += hex;
    }
    if (more) {
        text += "...";
    }
    return text;
}

std::string DescribeMismatch(const std::uint8_t* file, const std::uint8_t* memory,
                             std::uint64_t offset, std::uint64_t count) {
    const std::uint64_t shown = std::min<std::uint64_t>(count, 16);
    const bool more = count > 16;
    return "elf = " + HexBytes(file + offset, shown, more) +
           ", memory = " + HexBytes(memory + offset, shown, more);
}

MemoryAccessResults CompareMemoryRuns(const std::uint8_t* memory, const std::uint8_t* file,
                                      std::uint64_t length, const TargetAddress& start,
                                      std::uint32_t gap) {
    MemoryAccessResults results;
    const auto emit = [&](std::uint64_t from, std::uint64_t to, bool differs) {
        if (differs) {
            results.AddResult(OffsetAddress(start, from), to - from, VerifyFailure,
                              DescribeMismatch(file, memory, from, to - from));
        } else {
            results.AddResult(OffsetAddress(start, from), to - from, Successful);
        }
    };
    std::uint64_t runStart = 0;
    bool inDifference = false;
    bool holding = false;
    for (std::uint64_t p = 0; p < length; ++p) {
        if (memory[p] != file[p]) {
            if (!inDifference && p > runStart) {
                emit(runStart, p, false);
                runStart = p;
            }
            inDifference = true;
            holding = false;
        } else if (inDifference && !holding) {
            const std::uint64_t until = std::min<std::uint64_t>(length, p + gap);
            bool differsSoon = false;
            for (std::uint64_t q = p + 1; gap != 0 && q < until; ++q) {
                if (memory[q] != file[q]) {
                    differsSoon = true;
                    break;
                }
            }
            if (differsSoon) {
                holding = true;
            } else {
                emit(runStart, p, true);
                runStart = p;
                inDifference = false;
            }
        }
    }
    if (runStart < length) {
        emit(runStart, length, inDifference);
    }
    return results;
}
