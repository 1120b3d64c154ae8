#include "xml/tests/support/generated_documents.h"

#include <cstdio>
#include <iterator>
#include <set>

#include "xml/text_functions.h"

namespace xml_test {

namespace {

const std::u32string letters = U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::u32string name_tail = U"abcdefghijklmnopqrstuvwxyz0123456789_.-";
// Beyond ISO-8859-1, for UTF-8 documents only.
const std::u32string wide = U"\u20AC\u4E2D\U0001F600\u0394";
const std::u32string narrow = U"\u00E9\u00FC\u00DF\u00A4\u00A0\u00FF";
const std::u32string character_data = letters + U"0123456789 >'\"=/?!-;#%" + narrow;
// A tag ends at its first ">", so attribute values never hold one.
const std::u32string attribute_value = letters + U"0123456789 /=?!-;#%" + narrow;
const std::u32string comment_data = letters + U"0123456789 <>&'\"=/?!;]" + narrow;
const std::u32string cdata_data = letters + U"0123456789 <>&'\"=/?!-;" + narrow;
const std::u32string instruction_data = letters + U"0123456789 '\"=/!-;" + narrow;

} // namespace

DocumentGenerator::DocumentGenerator(std::uint32_t seed) : random_(seed) {}

std::size_t DocumentGenerator::pick(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
}

bool DocumentGenerator::chance(int percent) {
    return static_cast<int>(pick(100)) < percent;
}

void DocumentGenerator::put(char32_t c) {
    if (latin1_) {
        out_ += static_cast<char>(c);
    } else {
        xml::AppendUtf8(out_, c);
    }
}

void DocumentGenerator::put(const std::string& ascii) {
    out_ += ascii;
}

void DocumentGenerator::put_from(const std::u32string& pool, std::size_t count) {
    std::u32string choices = pool;
    if (!latin1_) {
        choices += wide;
    }
    for (std::size_t i = 0; i < count; ++i) {
        put(choices[pick(choices.size())]);
    }
}

std::string DocumentGenerator::name() {
    // Names that start with "xml" are reserved; "q" never starts one of those.
    std::string text(1, static_cast<char>(letters[pick(letters.size())]));
    if (text[0] == 'x' || text[0] == 'X') {
        text = "q";
    }
    for (std::size_t n = pick(6); n > 0; --n) {
        text += static_cast<char>(name_tail[pick(name_tail.size())]);
    }
    return text;
}

void DocumentGenerator::text() {
    static const char* const references[] = {"&lt;", "&gt;", "&amp;", "&apos;", "&quot;"};
    static const char32_t referenced[] = {0x41, 0x9, 0xA, 0xD, 0x3C, 0x26, 0xE9, 0x20AC, 0x1F600};
    for (std::size_t pieces = 1 + pick(5); pieces > 0; --pieces) {
        switch (pick(6)) {
        case 0:
            put(references[pick(5)]);
            break;
        case 1: {
            char32_t c = referenced[pick(std::size(referenced))];
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, chance(50) ? "&#%u;" : "&#x%X;",
                          static_cast<unsigned>(c));
            put(buffer);
            break;
        }
        case 2: {
            static const char* const line_ends[] = {"\n", "\r\n", "\r", "\t"};
            put(line_ends[pick(4)]);
            break;
        }
        default:
            put_from(character_data, 1 + pick(8));
        }
    }
}

void DocumentGenerator::comment() {
    put("<!--");
    put_from(comment_data, pick(10));
    put("-->");
}

void DocumentGenerator::cdata() {
    // Never empty: minidom makes no node for an empty section.
    put("<![CDATA[");
    put_from(cdata_data, 1 + pick(10));
    put("]]>");
}

void DocumentGenerator::processing_instruction() {
    put("<?" + name());
    if (chance(70)) {
        put(chance(50) ? " " : "  ");
        put_from(instruction_data, 1 + pick(8));
        // No blank at the end: one reader keeps it, the other does not.
        put(U'z');
    }
    put("?>");
}

void DocumentGenerator::misc() {
    if (chance(50)) {
        comment();
    } else {
        processing_instruction();
    }
}

void DocumentGenerator::element(int depth) {
    const std::string tag = name();
    put("<" + tag);
    std::set<std::string> used;
    for (std::size_t n = pick(4); n > 0; --n) {
        std::string attribute = name();
        if (!used.insert(attribute).second) {
            continue;
        }
        static const char* const separators[] = {" ", "  ", "\n ", "\t"};
        put(separators[pick(4)] + attribute);
        put(chance(80) ? "=" : " = ");
        const char quote = chance(50) ? '"' : '\'';
        put(std::string(1, quote));
        std::u32string pool = attribute_value;
        pool += quote == '"' ? U'\'' : U'"';
        put_from(pool, pick(8));
        put(std::string(1, quote));
    }
    std::size_t children = depth < 4 ? pick(5) : pick(2);
    if (children == 0 && chance(60)) {
        put(chance(50) ? "/>" : " />");
        return;
    }
    put(">");
    for (; children > 0; --children) {
        switch (depth < 4 ? pick(8) : 1 + pick(7)) {
        case 0:
        case 1:
        case 2:
            element(depth + 1);
            break;
        case 3:
        case 4:
            text();
            break;
        case 5:
            comment();
            break;
        case 6:
            cdata();
            break;
        default:
            processing_instruction();
        }
    }
    put("</" + tag);
    put(chance(80) ? ">" : " >");
}

GeneratedDocument DocumentGenerator::next() {
    out_.clear();
    latin1_ = chance(30);
    GeneratedDocument document;
    document.encoding = latin1_ ? "ISO-8859-1" : "UTF-8";
    if (latin1_) {
        put(chance(50) ? "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                       : "<?xml version='1.0' encoding='iso-8859-1'?>");
    } else if (chance(60)) {
        static const char* const declarations[] = {
            "<?xml version=\"1.0\"?>",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
            "<?xml version='1.0' encoding='utf-8' standalone='yes'?>",
        };
        put(declarations[pick(3)]);
    }
    for (std::size_t n = pick(3); n > 0; --n) {
        misc();
    }
    element(0);
    for (std::size_t n = pick(3); n > 0; --n) {
        misc();
    }
    document.bytes = out_;
    return document;
}

GeneratedDocument DocumentGenerator::large(std::size_t size) {
    out_.clear();
    latin1_ = false;
    put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<corpus>\n");
    while (out_.size() < size) {
        element(1);
        put("\n");
    }
    put("</corpus>\n");
    return GeneratedDocument{out_, "UTF-8"};
}

} // namespace xml_test
