#pragma once

// Random documents within the subset that this parser and a conforming one read alike: nested
// elements with attributes in either quote (no references in values), text with the five entity
// references, numeric references and line ends, comments, CDATA sections and processing
// instructions, in UTF-8 or ISO-8859-1, with or without a declaration. Nothing but the root
// element, comments and processing instructions stands at document level.

#include <cstdint>
#include <random>
#include <string>

namespace xml_test {

struct GeneratedDocument {
    std::string bytes;
    // "UTF-8" or "ISO-8859-1".
    std::string encoding;
};

class DocumentGenerator {
public:
    explicit DocumentGenerator(std::uint32_t seed);

    GeneratedDocument next();
    // One UTF-8 document of at least that many bytes: a root holding generated elements.
    GeneratedDocument large(std::size_t size);

private:
    std::size_t pick(std::size_t count);
    bool chance(int percent);
    void put(char32_t code_point);
    void put(const std::string& ascii);
    void put_from(const std::u32string& pool, std::size_t count);
    std::string name();
    void element(int depth);
    void text();
    void comment();
    void cdata();
    void processing_instruction();
    void misc();

    std::mt19937 random_;
    bool latin1_ = false;
    std::string out_;
};

} // namespace xml_test
