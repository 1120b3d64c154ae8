/*
 * Cuts a stream into alternating pieces of text and markup and keeps track of line, column and
 * progress on the way. After open, a caller uses readText to reach the next "<", tests atEnd, and
 * then calls readMarkup, which throws if no "<" is there. Both read bytes straight from the stream
 * buffer and decode the finished piece with the codec currently selected. The functions at the end
 * tell the kinds of markup apart and strip their markers.
 */
#include "xml/input_scanner.h"

#include <cstring>

#include "foundation/log/logger.h"
#include "foundation/os/file_system.h"
#include "xml/dom_exception.h"

namespace xml {

namespace {

using traits = std::char_traits<char>;

struct Markers {
    const char* open;
    const char* close;
};

constexpr Markers comment_markers{"!--", "--"};
constexpr Markers cdata_markers{"![CDATA[", "]]"};
constexpr Markers doctype_markers{"!DOCTYPE", ""};
constexpr Markers processing_instruction_markers{"?", "?"};

// A text shorter than the prefix compares as unequal, so it needs no length test.
bool starts_with(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool ends_with(const std::string& text, const char* suffix) {
    std::size_t length = std::strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// The length test keeps the two markers from sharing characters: "!---" begins with "!--" and ends
// with "--" but is too short, at 4 of at least 5 characters, to be a comment.
bool is_kind(const std::string& markup, const Markers& markers) {
    return markup.size() >= std::strlen(markers.open) + std::strlen(markers.close) &&
           starts_with(markup, markers.open) && ends_with(markup, markers.close);
}

// The markup must have passed is_kind for the same markers, or the sizes do not fit. "!--a--"
// becomes "!--a" and then "a".
void strip(std::string& markup, const Markers& markers) {
    markup.erase(markup.size() - std::strlen(markers.close));
    markup.erase(0, std::strlen(markers.open));
}

// Decides, at each ">", whether the construct being read is one of the kinds whose text may
// hold a ">" and, if so, whether that kind's text is complete.
class EndWatcher {
public:
    explicit EndWatcher(const Markers& markers) : markers_(markers) {}

    bool allows_end(const std::string& token) {
        // The kind is settled at the first ">" by which the token is as long as the opening
        // marker. A shorter token cannot be of this kind yet, so the ">" may end it.
        if (state_ == State::undecided && std::strlen(markers_.open) <= token.size()) {
            state_ = starts_with(token, markers_.open) ? State::own : State::other;
        }
        if (state_ != State::own) {
            return true;
        }
        if (markers_.close[0] == '\0') {
            // A document type declaration may hold an internal subset in brackets.
            std::size_t open = token.find('[');
            return open == std::string::npos || token.find(']', open + 1) != std::string::npos;
        }
        // In "<!--a>b-->" the first ">" comes after "!--a", which is not a whole comment, so
        // reading goes on until the token is "!--a>b--".
        return is_kind(token, markers_);
    }

private:
    enum class State { undecided, own, other };
    const Markers& markers_;
    State state_ = State::undecided;
};

} // namespace

// Keeps pointers to the stream and the sink, so both must live for as long as the scanner is used.
// Calling it again resets the counters and the encoding.
void InputScanner::open(std::istream& stream, zel::progress& sink) {
    stream_ = &stream;
    size_ = 0;
    std::streampos start = stream.tellg();
    start_ = start == std::streampos(-1) ? 0 : static_cast<std::streamoff>(start);
    // A stream that cannot tell its position keeps size_ at 0, which updateProgress takes as an
    // unknown size.
    if (start != std::streampos(-1)) {
        stream.seekg(0, std::ios_base::end);
        if (stream.good()) {
            size_ = static_cast<std::streamoff>(stream.tellg());
        }
        stream.clear();
        stream.seekg(start);
    }
    consumed_ = 0;
    line_ = column_ = token_line_ = token_column_ = 1;
    sink_ = &sink;
    encodings_ = encodings();
    encodings_.select("UTF-8");
    last_percentage_ = 0;

    // The UTF-32LE mark begins with the UTF-16LE mark, so the longer one has to be tried first.
    static const std::pair<const char*, const char*> byte_order_marks[] = {
        {"\x00\x00\xFE\xFF", "UTF-32BE"}, {"\xFF\xFE\x00\x00", "UTF-32LE"},
        {"\xFE\xFF", "UTF-16BE"},         {"\xFF\xFE", "UTF-16LE"},
        {"\xEF\xBB\xBF", "UTF-8"},
    };
    // The sizes are listed because some marks hold zero bytes, at which strlen would stop.
    static const std::size_t mark_sizes[] = {4, 4, 2, 2, 3};
    std::string first = file_ops::peek_text(stream, 4);
    for (std::size_t i = 0; i < std::size(byte_order_marks); ++i) {
        if (first.compare(0, mark_sizes[i], byte_order_marks[i].first, mark_sizes[i]) == 0) {
            selectEncoding(byte_order_marks[i].second, " (BOM detected)");
            break;
        }
    }
}

void InputScanner::updateProgress() {
    double percentage =
        size_ == 0 ? 0.0
                   : static_cast<double>(start_ + consumed_) * 100.0 / static_cast<double>(size_);
    double change = percentage - last_percentage_;
    // The sink hears of a change of at least one point, and the request to stop is looked at just
    // then. With an unknown size the percentage stays 0 and the sink is not called.
    if (change < 1 && change > -1) {
        return;
    }
    last_percentage_ = percentage;
    sink_->set_percentage(percentage);
    if (!sink_->should_continue()) {
        throw exceptions::LoadAborted(std::string(), Location{});
    }
}

std::string InputScanner::readText() {
    token_line_ = line_;
    token_column_ = column_;
    std::streambuf* buffer = stream_->rdbuf();
    std::string token;
    for (;;) {
        // sgetc looks at the byte without taking it, so the "<" is left for readMarkup. A call
        // made at a "<" gives an empty text.
        traits::int_type c = buffer->sgetc();
        if (traits::eq_int_type(c, traits::eof()) || c == '<') {
            break;
        }
        buffer->sbumpc();
        count(c);
        token += traits::to_char_type(c);
    }
    return encodings_.current()->decode(token);
}

std::string InputScanner::readMarkup() {
    token_line_ = line_;
    token_column_ = column_;
    std::streambuf* buffer = stream_->rdbuf();
    traits::int_type first = buffer->sbumpc();
    if (traits::eq_int_type(first, traits::eof()) || first != '<') {
        throw exceptions::BadDocument("Expected '<'", location());
    }
    ++consumed_;
    ++column_;
    EndWatcher watchers[] = {EndWatcher(comment_markers), EndWatcher(cdata_markers),
                             EndWatcher(doctype_markers)};
    std::string token;
    for (;;) {
        traits::int_type c = buffer->sbumpc();
        if (traits::eq_int_type(c, traits::eof())) {
            break;
        }
        count(c);
        // The ">" ends the markup unless a watcher objects; it is counted but not put in the
        // token. For "<!DOCTYPE a [<!ELEMENT a EMPTY>]>" the first ">" is kept as content, since
        // the bracket is still open.
        if (c == '>') {
            bool ends = true;
            for (auto& watcher : watchers) {
                if (!watcher.allows_end(token)) {
                    ends = false;
                    break;
                }
            }
            if (ends) {
                break;
            }
        }
        token += traits::to_char_type(c);
    }
    return encodings_.current()->decode(token);
}

// The choice applies from the next piece read, because the read methods ask for the current codec
// when they decode.
const codec& InputScanner::selectEncoding(const std::string& name, const std::string& note) {
    const codec* selected = encodings_.select(name);
    if (selected == nullptr) {
        throw exceptions::BadDocument(encodings_.bad_encoding_message(name, note), tokenLocation());
    }
    return *selected;
}

// Counts bytes before decoding, so a character of several bytes moves the column by more than one.
void InputScanner::count(int c) {
    ++consumed_;
    if (c == '\n') {
        ++line_;
        column_ = 1;
    } else {
        ++column_;
    }
}

// Peeks at the buffer instead of asking the stream for its state, which reads made directly on the
// buffer do not update.
bool InputScanner::atEnd() {
    return traits::eq_int_type(stream_->rdbuf()->sgetc(), traits::eof());
}

bool IsComment(const std::string& markup) {
    return is_kind(markup, comment_markers);
}
bool IsCData(const std::string& markup) {
    return is_kind(markup, cdata_markers);
}
bool IsDoctype(const std::string& markup) {
    return is_kind(markup, doctype_markers);
}
bool IsProcessingInstruction(const std::string& markup) {
    return is_kind(markup, processing_instruction_markers);
}

void StripComment(std::string& markup) {
    strip(markup, comment_markers);
}
void StripCData(std::string& markup) {
    strip(markup, cdata_markers);
}
void StripDoctype(std::string& markup) {
    strip(markup, doctype_markers);
}
void StripProcessingInstruction(std::string& markup) {
    strip(markup, processing_instruction_markers);
}

} // namespace xml
