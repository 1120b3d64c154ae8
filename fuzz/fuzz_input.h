#pragma once

// Helpers shared by the fuzz programs: cutting the fuzzer's bytes into parts, stopping with a
// message when a reader breaks a promise that no exception reports, and a stream that keeps
// nothing.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <streambuf>
#include <string>
#include <vector>

namespace fuzz {

// The bytes cut at every zero byte, which none of the parts keeps.
inline std::vector<std::string> split_at_zero(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            parts.emplace_back();
        } else {
            parts.back().push_back(static_cast<char>(data[i]));
        }
    }
    return parts;
}

// Reads the bytes from the front of an input, a few at a time.
class byte_reader {
public:
    byte_reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return size_ == 0; }
    // Zero once the input is used up.
    std::uint8_t byte() { return static_cast<std::uint8_t>(take(1)); }
    std::uint32_t word() { return static_cast<std::uint32_t>(take(4)); }
    // What is left, as text.
    std::string rest() {
        std::string text(reinterpret_cast<const char*>(data_), size_);
        data_ += size_;
        size_ = 0;
        return text;
    }

private:
    // Little-endian, so that the seeds are easy to write by hand.
    std::uint64_t take(std::size_t count) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < count && size_ != 0; ++i, ++data_, --size_) {
            value |= std::uint64_t{*data_} << (8 * i);
        }
        return value;
    }

    const std::uint8_t* data_;
    std::size_t size_;
};

// A 64-bit FNV-1a hash of bytes, for comparing a model's state before and after a request.
class fnv_hash {
public:
    void add_byte(std::uint8_t byte) { value_ = (value_ ^ byte) * 0x100000001B3ull; }
    // The value's eight bytes, lowest first.
    void add(std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            add_byte(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xCBF29CE484222325ull;
};

// Reports a broken promise as a finding: the fuzzer keeps the input that led here.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
    std::abort();
}

inline void check(bool holds, const std::string& what) {
    if (!holds) {
        fail(what);
    }
}

// A stream buffer that keeps nothing, for the dumps a program writes only to run them.
class null_buffer : public std::streambuf {
protected:
    int overflow(int c) override { return c == traits_type::eof() ? 0 : c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

} // namespace fuzz
