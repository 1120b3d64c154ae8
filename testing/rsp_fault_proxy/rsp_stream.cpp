/*
 * Cuts a stream into items and rewrites packet bodies. The cutter keeps its place between calls in
 * its members, so one instance must get one direction's bytes in order. The other functions keep
 * no state; frame sums the body exactly as given, so encoding and escaping come before it.
 */
#include "rsp_stream.h"

#include <cstdio>

namespace rsp_fault_proxy {

std::vector<stream_item> stream_cutter::feed(const std::string& bytes) {
    std::vector<stream_item> items;
    auto flush_junk = [&] {
        // partial_ holds either junk or an unfinished packet; without the in_packet_ test, the
        // last call in feed would emit half a packet as junk.
        if (!in_packet_ && !partial_.empty()) {
            items.push_back({stream_item::kind::junk, partial_, std::string()});
            partial_.clear();
        }
    };
    for (const char c : bytes) {
        if (in_packet_) {
            partial_ += c;
            if (checksum_left_ < 0) {
                if (c == '#')
                    checksum_left_ = 2;
                continue;
            }
            // The two characters after "#" are counted, not checked: "$a#b#" is a whole packet
            // with body "a".
            if (--checksum_left_ > 0)
                continue;
            stream_item item;
            item.what =
                partial_[0] == '$' ? stream_item::kind::packet : stream_item::kind::notification;
            item.raw = partial_;
            // The start character and "#xx" make four: "$OK#9a" has six characters, which leaves
            // "OK".
            item.body = partial_.substr(1, partial_.size() - 4);
            items.push_back(item);
            partial_.clear();
            in_packet_ = false;
            checksum_left_ = -1;
            continue;
        }
        switch (c) {
        case '$':
        case '%':
            flush_junk();
            in_packet_ = true;
            partial_ = c;
            break;
        case '+':
            flush_junk();
            items.push_back({stream_item::kind::ack, "+", std::string()});
            break;
        case '-':
            flush_junk();
            items.push_back({stream_item::kind::nack, "-", std::string()});
            break;
        case '\x03':
            flush_junk();
            items.push_back({stream_item::kind::interrupt, "\x03", std::string()});
            break;
        default:
            partial_ += c;
        }
    }
    // Junk has no end mark, so it goes out with each call rather than wait.
    flush_junk();
    return items;
}

std::uint8_t checksum(const std::string& body) {
    unsigned sum = 0;
    for (const char c : body)
        sum += static_cast<unsigned char>(c);
    return static_cast<std::uint8_t>(sum);
}

std::string frame(const std::string& body, char start) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", checksum(body));
    return start + body + "#" + digits;
}

std::string expand_runs(const std::string& body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '}' && i + 1 < body.size()) {
            // Copied whole, so that the pair's second character is never taken for a repeat mark.
            out += body.substr(i, 2);
            ++i;
        } else if (body[i] == '*' && i + 1 < body.size() && !out.empty()) {
            // The count '"' (34) gives 5 more, so a*"b becomes six a's and a b. A count below 30
            // adds nothing, and both characters are dropped.
            const int repeats = static_cast<unsigned char>(body[i + 1]) - 29;
            if (repeats > 0)
                out.append(static_cast<std::size_t>(repeats), out.back());
            ++i;
        } else {
            out += body[i];
        }
    }
    return out;
}

namespace {

bool count_allowed(int repeats) {
    const int c = repeats + 29;
    return c >= ' ' && c <= '~' && c != '#' && c != '$' && c != '+';
}

bool repeatable(char c) {
    return c != '*' && c != '}' && c != '#' && c != '$';
}

} // namespace

std::string encode_runs(const std::string& body, std::size_t* runs) {
    // Expanding first joins a run to its plain neighbours: 0*"0000 is ten zeros and becomes 0*&.
    const std::string plain = expand_runs(body);
    std::string out;
    std::size_t written = 0;
    std::size_t i = 0;
    while (i < plain.size()) {
        if (plain[i] == '}' && i + 1 < plain.size()) {
            out += plain.substr(i, 2);
            i += 2;
            continue;
        }
        const char c = plain[i];
        std::size_t length = 1;
        while (i + length < plain.size() && plain[i + length] == c)
            ++length;
        // The last character of a run may start an escape pair's second half only after "}",
        // which is never repeated, so a run ends at the next different character.
        std::size_t left = length;
        out += c;
        --left;
        while (repeatable(c) && left >= 3) {
            int repeats = static_cast<int>(left < 97 ? left : 97);
            // With eight zeros, one is written and 7 are left; 7 and 6 are refused, so 5 goes out
            // as '"' and the last two follow plain: 0*"00.
            while (repeats >= 3 && !count_allowed(repeats))
                --repeats;
            if (repeats < 3)
                break;
            out += '*';
            out += static_cast<char>(repeats + 29);
            ++written;
            left -= static_cast<std::size_t>(repeats);
            // The next stretch gets its own character to repeat: 102 zeros leave 4 after the first
            // 97 repeats, written as 0 and 3 repeats.
            if (left > 0) {
                out += c;
                --left;
            }
        }
        out.append(left, c);
        i += length;
    }
    if (runs)
        *runs = written;
    return out;
}

std::string escape_binary(const std::string& data) {
    std::string out;
    for (const char c : data) {
        // The flipped bytes are none of these four, so the result has no "*" for expand_runs to
        // act on.
        if (c == '#' || c == '$' || c == '}' || c == '*') {
            out += '}';
            out += static_cast<char>(c ^ 0x20);
        } else {
            out += c;
        }
    }
    return out;
}

std::string printable(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Doubled, so that a literal \x01 in the text differs from an escaped byte 1.
        if (c == '\\') {
            out += "\\\\";
        } else if (u >= 0x20 && u < 0x7f) {
            out += c;
        } else {
            char text[5];
            std::snprintf(text, sizeof text, "\\x%02x", u);
            out += text;
        }
    }
    return out;
}

std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // Without the cast, a negative char would index before the table.
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

} // namespace rsp_fault_proxy
