#pragma once

// An output stream buffer with a fixed buffer that hands each full buffer, and the rest on a
// flush, to a writer function.

#include <cstddef>
#include <functional>
#include <streambuf>
#include <string>
#include <vector>

namespace zel {

template <class CharT>
class basic_ostreambuf : public std::basic_streambuf<CharT> {
public:
    // Returns how many characters it wrote; fewer than asked is a write error.
    using writer = std::function<std::size_t(const CharT* data, std::size_t length)>;

    basic_ostreambuf(writer write, std::size_t size) : write_(std::move(write)), buffer_(size) {
        this->setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    basic_ostreambuf(const basic_ostreambuf&) = delete;
    basic_ostreambuf& operator=(const basic_ostreambuf&) = delete;

protected:
    using int_type = typename std::basic_streambuf<CharT>::int_type;
    using traits = typename std::basic_streambuf<CharT>::traits_type;

    int_type overflow(int_type c) override {
        if (!Drain())
            return traits::eof();
        if (traits::eq_int_type(c, traits::eof()))
            return traits::not_eof(c);
        *this->pptr() = traits::to_char_type(c);
        this->pbump(1);
        return c;
    }

    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Drain() {
        const std::size_t pending = static_cast<std::size_t>(this->pptr() - this->pbase());
        const std::size_t written = pending == 0 ? 0 : write_(this->pbase(), pending);
        this->setp(buffer_.data(), buffer_.data() + buffer_.size());
        return written == pending;
    }

    writer write_;
    std::vector<CharT> buffer_;
};

} // namespace zel
