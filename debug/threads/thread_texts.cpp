// The texts a thread gives about itself.

#include "debug/threads/generic_thread.h"
#include "foundation/text/strings.h"

#include <cstdint>
#include <string>

namespace {

const char* const kErrorDescriptionFormat = "= Cat<%s>:Code<0x%x>:'%s' ";

} // namespace

std::string CGenericThread::ErrorDescription() {
    const StatusWords code = ErrorCode();
    if (code.first == 0 && code.second == 0) {
        return std::string();
    }
    std::string category;
    std::string detail;
    DescribeErrorCode(code, category, detail);
    const std::uint32_t word = (std::uint32_t(code.first) << 16) | code.second;
    return zel::format_text(kErrorDescriptionFormat, category.c_str(), unsigned(word),
                            detail.c_str());
}
