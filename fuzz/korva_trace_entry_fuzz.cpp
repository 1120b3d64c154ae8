// Korva trace records: any bytes as a raw trace stream, read record by record to its end. A
// control word of no kind is skipped as the trace cache skips it; every record takes the bytes
// its control word says and no more, carries only the defined anomaly flags, prints a dump row
// of the heading's width, and comes from a pool that reuses its blocks. The records read last
// outlive the pool's reader, so their release reaches a pool they keep alive.

#include "fuzz/fuzz_input.h"

#include "debug/trace/korva_trace_entry.h"

#include <boost/make_shared.hpp>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <sstream>
#include <string>

namespace {

// The bytes a record of the control word takes, by the record table.
std::size_t RecordBytes(std::uint16_t word) {
    if (word < 0x8000) {
        return 2 + 2 * std::bitset<8>(word & 0xFF).count();
    }
    const unsigned kind = word >> 12;
    const std::size_t data = kind == 15 ? 0 : kind == 14 ? 2 : 1;
    return 2 + 4 * (((word >> 1) & 1) + (word & 1) + data);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream in(bytes);
    auto pool = boost::make_shared<KorvaTraceHelpers::Allocator>();
    const std::size_t rowWidth = std::strlen(kKorvaTraceDumpHeading) - 1;
    // A few records held back, so that blocks are in use while others return.
    std::deque<boost::shared_ptr<KorvaTraceEntry>> held;
    std::size_t at = 0;
    for (;;) {
        try {
            boost::shared_ptr<KorvaTraceEntry> entry = ReadKorvaTraceEntry(pool, in);
            const std::size_t taken = RecordBytes(entry->Word());
            fuzz::check(at + taken <= size, "a record read past the stream");
            fuzz::check(in.tellg() == static_cast<std::streamoff>(at + taken),
                        "a record took other bytes than its control word says");
            at += taken;
            fuzz::check((entry->Flags() & ~0x1FCu) == 0, "an undefined anomaly flag");
            fuzz::check(entry->IsTagRecord() == (entry->Word() < 0x8000),
                        "a record of the wrong kind");
            std::ostringstream row;
            PrintKorvaTraceEntry(row, *entry);
            fuzz::check(row.str().size() == rowWidth, "a dump row of another width");
            held.push_back(entry);
            if (held.size() > 3) {
                held.pop_front();
            }
            fuzz::check(pool->FreeBlocks() <= 1, "a block not reused");
        } catch (const KorvaTraceEntry::ParseError&) {
            at += 2;
            fuzz::check(in.tellg() == static_cast<std::streamoff>(at),
                        "an unknown word not taken whole");
        } catch (const KorvaTraceEntry::LoadError&) {
            // Only the end of the stream stops a read: the record there is cut short.
            if (size - at >= 2) {
                const auto word = static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
                fuzz::check(RecordBytes(word) > size - at, "a whole record refused");
            }
            break;
        }
    }
    // The held records go after the reader's pool pointer.
    pool.reset();
    held.clear();
    return 0;
}
