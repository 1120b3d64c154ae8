// Handle texts: any bytes read as the text of a handle. The read takes at most 24 characters
// and leaves the rest; a handle it names prints as 24 digits that read back to it; a text it
// rejects, or one of owner 0, reads into the null handle; the case of the digits plays no part.

#include "fuzz/fuzz_input.h"

#include "objfile/handles.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>

namespace {

std::pair<std::uint32_t, std::uint64_t> parse_handle_text(const std::string& text,
                                                          std::string& left) {
    std::istringstream in(text);
    const std::pair<std::uint32_t, std::uint64_t> parsed = handles::ParseHandleText(in);
    in.clear();
    left.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return parsed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string left;
    const std::pair<std::uint32_t, std::uint64_t> parsed = parse_handle_text(text, left);
    const std::size_t read = std::min<std::size_t>(size, 24);
    fuzz::check(left == text.substr(read), "a read of other than the first 24 characters");

    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::string upper_left;
    fuzz::check(parse_handle_text(upper, upper_left) == parsed, "digits whose case matters");

    std::istringstream in(text);
    handles::FileHandle file(5, 5);
    in >> file;
    if (parsed.first == 0) {
        fuzz::check(file == handles::NullFileHandle(), "owner 0 read as a handle of its own");
        fuzz::check(read == 24 || parsed.second == ~std::uint64_t(0),
                    "a rejected text with an index");
        return 0;
    }
    fuzz::check(file == handles::FileHandle(parsed.first, parsed.second), "two reads disagree");
    fuzz::check(read == 8 || read == 16 || read == 24, "a handle from a text of another length");
    fuzz::check(read != 8 || parsed.first == 1, "an 8-digit text of an owner other than 1");
    std::ostringstream out;
    out << file;
    fuzz::check(out.str().size() == 24, "a handle text of other than 24 characters");
    std::string again_left;
    fuzz::check(parse_handle_text(out.str(), again_left) == parsed,
                "a text that does not read back");
    return 0;
}
