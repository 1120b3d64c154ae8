#pragma once

// The diagnostic text of the object-file layer and the debug-information readers: one
// process-wide debug stream, the mask of enabled debug categories, the display flag that the
// printers consult, scope guards for both, and the formatting helpers the dumps share.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace ObjFileDebug {

// The stream that diagnostics go to; the process's standard output until replaced.
std::ostream& DebugStream();
// Replaces the debug stream (null puts standard output back) and returns the previous one.
std::ostream* SetDebugStream(std::ostream* stream);

// The enabled debug categories, one bit each; 0 (nothing) at start.
std::uint32_t DebugCategoryMask();
// The display flag; true at start.
bool DebugDisplayFlag();

// Whether the table dumps write their numbers in hexadecimal; false at start. Setting it
// answers the mode it replaces, which RestoreDebugHexMode puts back.
bool DebugHexMode();
bool SetDebugHexMode(bool on);
void RestoreDebugHexMode(bool saved);

// For its lifetime the mask is the given one in operating mode 1 and 0 in every other mode; at
// its end the mask found at construction comes back in mode 1, and 0 is left otherwise.
class DebugCategoryScope {
public:
    DebugCategoryScope(std::uint32_t mask, int mode);
    ~DebugCategoryScope();
    DebugCategoryScope(const DebugCategoryScope&) = delete;
    DebugCategoryScope& operator=(const DebugCategoryScope&) = delete;

private:
    int mode_;
    std::uint32_t saved_;
};

// Sets the display flag for its lifetime.
class DebugFlagScope {
public:
    explicit DebugFlagScope(bool value);
    ~DebugFlagScope();
    DebugFlagScope(const DebugFlagScope&) = delete;
    DebugFlagScope& operator=(const DebugFlagScope&) = delete;

private:
    bool saved_;
};

// Three blanks per level.
std::ostream& WriteIndent(std::ostream& out, int depth);

// The debug indentation: a nesting level shared by every dump, and whether it is written. It is
// on, at level 0, at start.
int DebugIndentLevel();
bool DebugIndentEnabled();
// Writes three blanks per level of the debug indentation while it is on, nothing otherwise.
std::ostream& DebugIndent(std::ostream& out);

// One level deeper for its lifetime.
class DebugIndentScope {
public:
    DebugIndentScope();
    ~DebugIndentScope();
    DebugIndentScope(const DebugIndentScope&) = delete;
    DebugIndentScope& operator=(const DebugIndentScope&) = delete;
};

// Sets whether the debug indentation is written for its lifetime; at its end the indentation is
// on again in operating mode 1 and stays off in every other mode.
class DebugIndentGuard {
public:
    DebugIndentGuard(bool enabled, int mode);
    ~DebugIndentGuard();
    DebugIndentGuard(const DebugIndentGuard&) = delete;
    DebugIndentGuard& operator=(const DebugIndentGuard&) = delete;

private:
    int mode_;
};

const char* BoolText(bool value);

// The text followed by fill characters up to width characters; a longer text stays whole.
std::string PadRight(std::string text, std::size_t width, char fill);

// A number for a fixed column: hexadecimal zero-filled to twice its byte size, or decimal,
// left-aligned without a width or right-aligned in 6 (12 for 64-bit values) columns. Writing it
// leaves the stream's flags, width and fill as they were.
class FormattedInteger {
public:
    enum Style : int { hexadecimal = 0, decimal_left = 1, decimal_right = 2 };

    FormattedInteger(std::uint8_t value, Style style) : size_(1), style_(style), value_(value) {}
    FormattedInteger(std::uint16_t value, Style style) : size_(2), style_(style), value_(value) {}
    FormattedInteger(std::uint32_t value, Style style) : size_(4), style_(style), value_(value) {}
    FormattedInteger(std::uint64_t value, Style style) : size_(8), style_(style), value_(value) {}

    int size() const { return size_; }
    Style style() const { return style_; }
    std::uint64_t value() const { return value_; }

private:
    int size_;
    Style style_;
    std::uint64_t value_;
};

std::ostream& operator<<(std::ostream& out, const FormattedInteger& number);

// A labelled hexadecimal dump of length bytes at data: a header line, then one line per 16
// bytes with the address, the offset in hexadecimal and decimal, the bytes in groups of four
// and, with text, the printable bytes as characters. A partial last line is padded so that its
// text column lines up; a length that is a multiple of 16 ends with an empty line. Without data
// the debug stream gets "addr = <<0>>"; without bytes the stream gets only a line end.
void DumpMemoryBlock(std::ostream& out, const char* label, const void* data, int length,
                     bool with_text);

} // namespace ObjFileDebug
