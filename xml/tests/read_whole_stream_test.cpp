#include "xml/read_whole_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>

namespace {

using xml::ReadWholeStream;

// A stream buffer that claims an end position and holds no bytes.
class ClaimedSize : public std::streambuf {
public:
    explicit ClaimedSize(std::streamoff end) : end_(end) {}

protected:
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode) override {
        if (direction == std::ios_base::end) {
            position_ = end_ + offset;
        } else if (direction == std::ios_base::cur) {
            position_ += offset;
        } else {
            position_ = offset;
        }
        return pos_type(position_);
    }
    pos_type seekpos(pos_type position, std::ios_base::openmode) override {
        position_ = position;
        return position;
    }

private:
    std::streamoff end_;
    std::streamoff position_ = 0;
};

// Holds bytes but cannot seek.
class Unseekable : public std::stringbuf {
public:
    explicit Unseekable(const std::string& text) : std::stringbuf(text) {}

protected:
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override {
        return pos_type(off_type(-1));
    }
};

TEST(ReadWholeStream, ReadsFromThePositionToTheEnd) {
    std::istringstream whole(std::string("a\0b\nc", 5));
    EXPECT_EQ(ReadWholeStream(whole), std::string("a\0b\nc", 5));

    std::istringstream middle("0123456789");
    middle.seekg(4);
    EXPECT_EQ(ReadWholeStream(middle), "456789");

    std::istringstream empty("");
    EXPECT_EQ(ReadWholeStream(empty), "");

    std::ifstream missing("/nonexistent/file.dtd");
    EXPECT_EQ(ReadWholeStream(missing), "");

    std::istringstream failed("abc");
    failed.setstate(std::ios::failbit);
    EXPECT_EQ(ReadWholeStream(failed), "");

    Unseekable buffer("abc");
    std::istream unseekable(&buffer);
    EXPECT_EQ(ReadWholeStream(unseekable), "");
}

TEST(ReadWholeStream, AnEndBeyondThirtyTwoBitsIsALengthError) {
    ClaimedSize fits(16);
    std::istream small(&fits);
    EXPECT_EQ(ReadWholeStream(small), "");

    ClaimedSize huge(std::streamoff(UINT32_MAX) + 1);
    std::istream large(&huge);
    EXPECT_THROW(ReadWholeStream(large), std::length_error);
}

} // namespace
