/*
 * Learns the end position by seeking there, returns to where the stream stood and reads up to that
 * many bytes.
 */
#include "xml/read_whole_stream.h"

#include <cstdint>
#include <stdexcept>

namespace xml {

std::string ReadWholeStream(std::istream& in) {
    if (!in) {
        return std::string();
    }
    const std::istream::pos_type start = in.tellg();
    in.seekg(0, std::ios::end);
    std::streamoff size = 0;
    if (in.good()) {
        size = in.tellg();
    }
    if (size < 0 || size > static_cast<std::streamoff>(UINT32_MAX)) {
        throw std::length_error("stream too large to read whole");
    }
    in.clear();
    in.seekg(start);
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(&text[0], static_cast<std::streamsize>(size));
    // Trims to what arrived: from position 3 of a 10-byte stream, 10 bytes are asked for and 7
    // come.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

} // namespace xml
