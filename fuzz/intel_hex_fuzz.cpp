// Intel HEX: any bytes as the text of a file, parsed whole and read record by record. A parse
// answers its chunk count or 0 with no chunks, agreeing with the throwing read; no chunk passes
// the last 32-bit address, no start address is wider than 16 bits and the read never moves past
// the text.

#include "fuzz/fuzz_input.h"
#include "fuzz/text_record_checks.h"

#include "objfile/text/intel_hex_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CTextRecordReader parsed(text);
    const std::size_t count = IntelHex::Parse(parsed);
    fuzz::check_text_parse(parsed, count);
    // Only the end record's 16-bit address field names a start address.
    fuzz::check(!parsed.HasStartAddress() || parsed.StartAddress() <= 0xFFFF,
                "a start address wider than 16 bits");

    CTextRecordReader thrown(text);
    bool failed = false;
    try {
        IntelHex::ReadRecords(thrown);
    } catch (const CTextRecordReader::Error&) {
        failed = true;
    }
    fuzz::check(!failed || count == 0, "chunks kept from a failed parse");
    fuzz::check(failed || thrown.GetChunks() == parsed.GetChunks(), "two reads that disagree");
    return 0;
}
