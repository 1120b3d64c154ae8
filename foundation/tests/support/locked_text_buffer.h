#pragma once

// A stream buffer that keeps what is written to it as text under a lock, for a test that reads
// on one thread what another thread writes (a worker's lines on std::cout, for instance).

#include <mutex>
#include <streambuf>
#include <string>

namespace test_support {

class locked_text_buffer : public std::streambuf {
public:
    std::string text() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        text_.clear();
    }

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            std::lock_guard<std::mutex> lock(mutex_);
            text_ += traits_type::to_char_type(c);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard<std::mutex> lock(mutex_);
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::string text_;
};

} // namespace test_support
