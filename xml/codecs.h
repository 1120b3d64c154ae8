#pragma once

// Conversion between a document's encoding and the UTF-8 used inside the model, the registry of
// the available codecs and how encoding names are matched.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace xml {

class codec {
public:
    virtual std::string name() const = 0;
    // Bytes in the codec's encoding to UTF-8. Never fails: what cannot be decoded becomes
    // U+FFFD, and a sequence cut off at the end is dropped.
    virtual std::string decode(const std::string& bytes) const = 0;
    // UTF-8 to bytes in the codec's encoding. Never fails.
    virtual std::string encode(const std::string& text) const = 0;
    // The highest code point that the encoding carries; encode replaces the ones above it.
    virtual char32_t highest() const = 0;
    virtual ~codec();
};

// Decoding and encoding both repair the text: invalid sequences become U+FFFD.
class utf8 : public codec {
public:
    std::string name() const override;
    std::string decode(const std::string& bytes) const override;
    std::string encode(const std::string& text) const override;
    char32_t highest() const override { return 0x10FFFF; }
};

// Each byte is the code point of its value; code points from 256 up are written as 0xBF.
class iso8859_1 : public codec {
public:
    std::string name() const override;
    std::string decode(const std::string& bytes) const override;
    std::string encode(const std::string& text) const override;
    char32_t highest() const override { return 0xFF; }
};

// The codecs by normalised name, and the one in use.
class encodings {
public:
    // Holds the UTF-8 and ISO-8859-1 codecs; none is current yet.
    encodings();

    // Registers the codec under its normalised name, replacing one registered there before.
    void add(std::shared_ptr<codec> c);
    // The codec that the name matches, or null.
    std::shared_ptr<codec> find(const std::string& name) const;
    // The codecs' display names in the order of their normalised names.
    std::vector<std::string> names() const;

    // The codec in use; null until one is chosen.
    const codec* current() const { return current_; }
    // Makes the named codec current and returns it; null, changing nothing, when none matches.
    const codec* select(const std::string& name);

    // The message for a name that matches no codec: the name as given, the note (may be empty)
    // and the names of the available codecs.
    std::string bad_encoding_message(const std::string& name, const std::string& note) const;

private:
    std::map<std::string, std::shared_ptr<codec>> codecs_;
    const codec* current_ = nullptr;
};

// The matching key of an encoding name: lower case, without "-".
std::string NormaliseEncodingName(const std::string& name);

struct DecodedUtf8 {
    std::u32string code_points;
    // The bytes of a sequence that the end of the input cut off.
    std::string tail;
};

DecodedUtf8 DecodeUtf8(const std::string& bytes);

} // namespace xml
