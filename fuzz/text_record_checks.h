#pragma once

// What every parse of a text-record file promises, whatever the text: the count answered is
// the chunks kept, the read stays within the text, no chunk passes the last 32-bit address, and
// the chunks hold no more bytes than the text has digit pairs.

#include "fuzz/fuzz_input.h"

#include "objfile/text/text_record_reader.h"

#include <cstddef>
#include <cstdint>

namespace fuzz {

inline void check_text_parse(const CTextRecordReader& parsed, std::size_t count) {
    check(count == parsed.GetChunks().size(), "a count other than the chunks kept");
    check(parsed.Position() <= parsed.Text().size(), "a read past the text");
    std::uint64_t bytes = 0;
    for (const auto& chunk : parsed.GetChunks()) {
        check(chunk.first + std::uint64_t{chunk.second.size()} <= (std::uint64_t{1} << 32),
              "a chunk past the last address");
        bytes += chunk.second.size();
    }
    check(bytes <= parsed.Text().size() / 2, "more bytes than the text's digits hold");
}

} // namespace fuzz
