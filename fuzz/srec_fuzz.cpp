// Motorola S-records: any bytes as the text of a file, parsed whole and read record by record.
// A parse answers its chunk count or 0 with no chunks, agreeing with the throwing read; no chunk
// passes the last 32-bit address, the header is no longer than the text, and the read never
// moves past the text.

#include "fuzz/fuzz_input.h"
#include "fuzz/text_record_checks.h"

#include "objfile/text/motorola_srec_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CTextRecordReader parsed(text);
    std::string header;
    const std::size_t count = MotorolaSREC::Parse(parsed, header);
    fuzz::check_text_parse(parsed, count);
    fuzz::check(header.size() <= size / 2, "a header longer than the text's digits hold");

    CTextRecordReader thrown(text);
    std::string thrownHeader;
    bool failed = false;
    try {
        MotorolaSREC::ReadRecords(thrown, thrownHeader);
    } catch (const CTextRecordReader::Error&) {
        failed = true;
    }
    fuzz::check(!failed || count == 0, "chunks kept from a failed parse");
    fuzz::check(failed ||
                    (thrown.GetChunks() == parsed.GetChunks() &&
                     thrown.StartAddress() == parsed.StartAddress() && thrownHeader == header),
                "two reads that disagree");
    return 0;
}
