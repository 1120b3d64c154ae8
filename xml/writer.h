#pragma once

// Turning nodes into XML text: the output stream that encodes what the node writers put into it
// and counts the lines and columns of the output, and the whole-node entry points.

#include <array>
#include <ostream>
#include <streambuf>
#include <string>

#include "xml/codecs.h"
#include "xml/types.h"

namespace xml {

class Document;
class Node;

namespace detail {

// Collects the node writers' UTF-8 text in a fixed buffer and hands each full or flushed run to
// its owner. Kept as a base so that it exists before the stream that writes into it.
class ChunkBuffer : public std::streambuf {
public:
    static constexpr std::size_t size = 1024;

protected:
    ChunkBuffer();
    virtual void chunk(const char* bytes, std::size_t count) = 0;
    int sync() override;
    int_type overflow(int_type byte) override;

private:
    void drain();
    std::array<char, size> buffer_;
};

} // namespace detail

class OutputStream : private detail::ChunkBuffer, public std::ostream {
public:
    // Without a codec registered under the encoding name, the UTF-8 bytes go out unchanged.
    OutputStream(std::ostream& target, const std::string& encoding);
    // Flushes what is left; a failure there is swallowed (call finish to see it).
    ~OutputStream() override;

    // Where the next byte will go: line and column of the UTF-8 text, both from 1.
    Location position() const { return position_; }
    // The highest code point that the output's encoding carries.
    char32_t highest() const { return codec_ == nullptr ? 0x10FFFF : codec_->highest(); }
    // Flushes everything, the bytes of a character cut off at the very end included.
    void finish();

private:
    void chunk(const char* bytes, std::size_t count) override;
    void emit(const std::string& text);

    std::ostream& target_;
    Location position_{1, 1};
    encodings codecs_;
    const codec* codec_;
    // The start of a multi-byte character whose remaining bytes are still in the buffer: it is
    // encoded only once whole.
    std::string pending_;
};

// The node's markup in UTF-8, whatever the document's encoding.
DOMString MarkupOf(Node& node);

// Writes the document into the file at path, replacing it. Raises an error when the file does
// not open or a write fails.
void Save(Document& document, const std::string& path);

} // namespace xml
