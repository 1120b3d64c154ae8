#include "scripting/operations/symbols/handle_text.h"

namespace symbol_texts {

bool ReadHandleText(const std::string& text, std::pair<std::uint32_t, std::uint64_t>& read) {
    static const std::string prefix = "##0x";
    std::istringstream in(text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size())
                                                                      : text);
    read = handles::ParseHandleText(in);
    return read.first != 0 && in.peek() == std::istringstream::traits_type::eof();
}

} // namespace symbol_texts
