#pragma once

// Cuts a document's bytes into runs of character data and markup constructs (what lies between
// a "<" and the ">" that closes it), counts lines and columns for error locations, decodes each
// token to UTF-8 and reports loading progress, giving the progress sink the chance to abort.

#include <istream>
#include <string>

#include "xml/codecs.h"
#include "xml/types.h"

namespace zel {
class progress;
}

namespace xml {

class InputScanner {
public:
    // Measures the stream for progress reports, starts counting at line 1, column 1 with UTF-8
    // current, and looks at the first bytes for a byte-order mark without consuming them.
    void open(std::istream& stream, zel::progress& sink);

    // Passes the share of the stream read so far to the sink once it has moved by a percent;
    // LoadAborted when the sink asks to stop.
    void updateProgress();

    // The character data up to the next "<" (left unread) or the end of input.
    std::string readText();
    // The next markup construct without its "<" and ">"; BadDocument "Expected '<'" when the
    // input does not continue with "<".
    std::string readMarkup();

    // Makes the named codec current; BadDocument at the token location when none matches.
    const codec& selectEncoding(const std::string& name, const std::string& note);

    // Whether the stream has no byte left.
    bool atEnd();

    // Where the token read last began.
    Location tokenLocation() const { return Location{token_line_, token_column_}; }
    // The current position.
    Location location() const { return Location{line_, column_}; }

    const encodings& codecs() const { return encodings_; }

private:
    // Counts one byte taken from the stream.
    void count(int c);

    std::istream* stream_ = nullptr;
    std::streamoff size_ = 0;
    // Where the stream stood when opened and how many bytes were taken since: the position
    // without asking the stream for it on every pass.
    std::streamoff start_ = 0;
    std::streamoff consumed_ = 0;
    std::int32_t line_ = 1;
    std::int32_t column_ = 1;
    std::int32_t token_line_ = 1;
    std::int32_t token_column_ = 1;
    zel::progress* sink_ = nullptr;
    encodings encodings_;
    double last_percentage_ = 0;
};

// Kinds of markup text, each with an opening marker after the "<" and a closing one before ">".
// A text is of a kind when it holds both markers without overlap.
bool IsComment(const std::string& markup);
bool IsCData(const std::string& markup);
bool IsDoctype(const std::string& markup);
bool IsProcessingInstruction(const std::string& markup);

// Remove the markers of the kind from the ends of the text.
void StripComment(std::string& markup);
void StripCData(std::string& markup);
void StripDoctype(std::string& markup);
void StripProcessingInstruction(std::string& markup);

} // namespace xml
