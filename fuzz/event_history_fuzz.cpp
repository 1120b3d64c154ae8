// Raw Korva trace records of any bytes through the event history into a scratch cache
// directory, then reopened from it: a build either ends with an error or holds packets numbered
// once each across the threads, contexts within their thread's packets, extra words and thread
// ranges that name what exists; the reopened history equals the one built.

#include "fuzz/fuzz_input.h"

#include "debug/trace/korva_event_history.h"
#include "foundation/tests/support/scratch_directory.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using RealTimeTraceEventHelpers::ThreadTraceData;

const std::string& ScratchFile() {
    static test_support::scratch_directory scratch;
    static const std::string path = scratch.path() + "fuzzed.raw";
    return path;
}

// Each thread a different TTCTRL: traced, untraced, and one of the two trace bits alone.
void SetRegisters(KorvaEventHistory& history) {
    const std::uint32_t controls[4] = {0x600, 0, 0x200, 0x400};
    for (unsigned t = 0; t < 4; ++t) {
        history.registers.words[KorvaTraceRegisterSnapshot::TTCTRL_T0 + 2 * t] = controls[t];
    }
}

// Packets, contexts, extra words, entries and ranges of a thread as bytes, for comparing.
std::string ThreadBytes(ThreadTraceData& thread) {
    std::string bytes;
    const auto add = [&bytes](const void* p, std::size_t n) {
        bytes.append(static_cast<const char*>(p), n);
    };
    const unsigned kind = thread.OSKind();
    add(&kind, sizeof kind);
    for (std::int64_t i = 0; i < thread.Packets().Size(); ++i) {
        const auto packet = thread.Packets().At(static_cast<unsigned>(i));
        add(&packet, sizeof packet);
    }
    for (std::int64_t i = 0; i < thread.ContextEvents().Size(); ++i) {
        const auto context = thread.ContextEvents().At(static_cast<unsigned>(i));
        add(&context, sizeof context);
    }
    for (std::int64_t i = 0; i < thread.ExtraWords().Size(); ++i) {
        const std::uint32_t word = thread.ExtraWords().At(static_cast<unsigned>(i));
        add(&word, sizeof word);
    }
    for (const auto& entry : thread.Entries()) {
        add(&entry.handle, sizeof entry.handle);
        add(&entry.kind, sizeof entry.kind);
        bytes += entry.name;
        bytes.push_back('\0');
    }
    for (const auto& range : thread.Ranges()) {
        add(&range, sizeof range);
    }
    return bytes;
}

void CheckThread(ThreadTraceData& thread, std::uint32_t packetCount, std::vector<bool>& numbered) {
    const auto packets = static_cast<std::uint32_t>(thread.Packets().Size());
    for (std::uint32_t i = 0; i < packets; ++i) {
        const auto packet = thread.Packets().At(i);
        fuzz::check(packet.index < packetCount && !numbered[packet.index],
                    "a packet numbered twice or past the count");
        numbered[packet.index] = true;
        fuzz::check(packet.Thread() == thread.TraceThread(), "a packet of another thread");
        if ((packet.flags & RealTimeTraceEventHelpers::EventPacket::kDataHighValid) == 0 &&
            packet.dataHigh != 0xFFFFFFFFu && packet.Header().Kind() == KorvaTraceHeader::kMarker) {
            fuzz::check(packet.dataHigh < thread.ExtraWords().Size(),
                        "a mark's extra words past the list");
        }
    }
    std::uint32_t lastEnd = 0;
    for (std::int64_t i = 0; i < thread.ContextEvents().Size(); ++i) {
        const auto context = thread.ContextEvents().At(static_cast<unsigned>(i));
        fuzz::check(context.firstPacket == lastEnd && context.endPacket >= context.firstPacket &&
                        context.endPacket <= packets,
                    "contexts that do not tile the thread's packets");
        lastEnd = context.endPacket;
    }
    fuzz::check(lastEnd == packets, "packets outside every context");
    for (const auto& range : thread.Ranges()) {
        fuzz::check(range.entryIndex < thread.Entries().size() &&
                        thread.Entries()[range.entryIndex].handle == range.handle,
                    "a range naming no entry of its handle");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::vector<std::string> built;
    {
        KorvaEventHistory history;
        SetRegisters(history);
        // The time stamp has whole seconds: the previous input's files must not be reused.
        history.SetCache(KorvaEventHistory::CacheDirectoryFor(ScratchFile()), 0);
        history.RemoveCacheFiles();
        CKorvaRealTraceDataCache cache(ScratchFile());
        try {
            fuzz::check(!history.Process(cache, ScratchFile(), 0, 10, nullptr),
                        "a fresh directory reused");
        } catch (const std::runtime_error&) {
            // No records, too many packets or a record that does not parse: no history.
            return 0;
        }
        std::uint32_t total = 0;
        std::vector<bool> numbered(history.PacketCount(), false);
        for (const auto& thread : history.Threads()) {
            total += static_cast<std::uint32_t>(thread.second->Packets().Size());
            CheckThread(*thread.second, history.PacketCount(), numbered);
            built.push_back(ThreadBytes(*thread.second));
        }
        fuzz::check(total == history.PacketCount(), "the packet count is not the threads' sum");
    }
    KorvaEventHistory reopened;
    SetRegisters(reopened);
    CKorvaRealTraceDataCache cache(ScratchFile());
    fuzz::check(reopened.Process(cache, ScratchFile(), 0, 0, nullptr), "the cache not reused");
    std::vector<std::string> again;
    for (const auto& thread : reopened.Threads()) {
        again.push_back(ThreadBytes(*thread.second));
    }
    fuzz::check(again == built, "the reopened history differs from the one built");
    return 0;
}
