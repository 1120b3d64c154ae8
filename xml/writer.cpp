/*
 * Turns node markup into encoded output. Text written to an OutputStream gathers in the
 * ChunkBuffer, which passes it to chunk when full or flushed; chunk advances the position and
 * holds back a split character, and emit encodes the rest for the target. finish must run last to
 * push out what is still held, and the destructor runs it as well.
 */
#include "xml/writer.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "xml/node.h"

namespace xml {

namespace detail {

ChunkBuffer::ChunkBuffer() {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

void ChunkBuffer::drain() {
    std::size_t count = static_cast<std::size_t>(pptr() - pbase());
    // Reset before the bytes are handed on, so a chunk that throws does not leave them to be sent
    // again. setp moves only the pointers; the contents stay readable.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    if (count != 0)
        chunk(buffer_.data(), count);
}

int ChunkBuffer::sync() {
    drain();
    return 0;
}

ChunkBuffer::int_type ChunkBuffer::overflow(int_type byte) {
    if (traits_type::eq_int_type(byte, traits_type::eof()))
        return traits_type::not_eof(byte);
    // Leaves the buffer empty, so there is room for the byte that did not fit.
    drain();
    *pptr() = traits_type::to_char_type(byte);
    pbump(1);
    return byte;
}

} // namespace detail

namespace {

// How many bytes at the end of text begin a UTF-8 character that is not yet complete.
std::size_t IncompleteTail(const std::string& text) {
    std::size_t size = text.size();
    // Three bytes are enough, since the longest character has four. For a tail of E2 82 the lead
    // is found at back = 2 and needs 3, so 2 bytes are held back.
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, size); ++back) {
        unsigned char byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        std::size_t needed = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return needed > back ? back : 0;
    }
    return 0;
}

} // namespace

// The codec pointer is taken from codecs_, which is declared before it and so is initialised first
// and lives as long as the stream.
OutputStream::OutputStream(std::ostream& target, const std::string& encoding)
    : std::ostream(static_cast<detail::ChunkBuffer*>(this)), target_(target),
      codec_(codecs_.find(encoding).get()) {}

OutputStream::~OutputStream() {
    try {
        // Has to happen in this body, while the virtual chunk still resolves to this class and the
        // members exist.
        finish();
    } catch (...) {
        // Destruction must not throw; writers that care call finish themselves.
    }
}

void OutputStream::chunk(const char* bytes, std::size_t count) {
    // Lines and columns count the internal UTF-8 bytes.
    auto lines = std::count(bytes, bytes + count, '\n');
    if (lines != 0) {
        const char* last = bytes + count;
        while (last[-1] != '\n')
            --last;
        position_.line += static_cast<std::int32_t>(lines);
        // After "ab\ncd" the last line holds two bytes, so the next column is 3.
        position_.column = static_cast<std::int32_t>(bytes + count - last) + 1;
    } else {
        position_.column += static_cast<std::int32_t>(count);
    }
    // Joins the bytes held back last time with the rest of their character before the tail is
    // measured again.
    pending_.append(bytes, count);
    std::size_t tail = IncompleteTail(pending_);
    std::string whole = pending_.substr(0, pending_.size() - tail);
    pending_.erase(0, pending_.size() - tail);
    emit(whole);
}

void OutputStream::emit(const std::string& text) {
    if (text.empty())
        return;
    if (codec_ == nullptr) {
        target_.write(text.data(), static_cast<std::streamsize>(text.size()));
        return;
    }
    std::string encoded = codec_->encode(text);
    target_.write(encoded.data(), static_cast<std::streamsize>(encoded.size()));
}

void OutputStream::finish() {
    // Sends the buffer through chunk first, so pending_ then holds only an unfinished character.
    flush();
    std::string rest;
    // Emptied before emitting, so a second finish, such as the destructor's, does not write these
    // bytes twice.
    rest.swap(pending_);
    emit(rest);
    target_.flush();
}

DOMString MarkupOf(Node& node) {
    NodeNameIdMap& names = node.nameMap();
    std::ostringstream text;
    {
        OutputStream out(text, "UTF-8");
        node.writeMarkup(out, names);
        // Called explicitly because the destructor would swallow a failure.
        out.finish();
    }
    return text.str();
}

void Save(Document& document, const std::string& path) {
    // Binary mode keeps the platform from translating line feeds in the encoded bytes. Opening
    // already empties an existing file, so a later failure does not bring its old content back.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        throw std::runtime_error("Could not open '" + path + "' for writing");
    document.write(file);
    // Closing writes out buffered bytes and can itself fail, so the state is tested only
    // afterwards.
    file.close();
    if (!file)
        throw std::runtime_error("Could not write '" + path + "'");
}

} // namespace xml
