#include "scripting/xqtiny/memory_test.h"

#include "foundation/text/strings.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/shared_utilities.h"
#include "scripting/xqtiny/typed_memory.h"

#include <string>

namespace Scripting {

namespace {

constexpr const char* mismatch_format = "Error at Address %s. Read 0x%08llx, expected 0x%08llx";

std::size_t ElementsCovering(std::uint32_t length, std::size_t width) {
    return (std::size_t{length} + width - 1) / width;
}

} // namespace

template <class T>
std::vector<T> SequentialPattern(std::size_t n) {
    std::vector<T> pattern(n);
    for (std::size_t i = 0; i < n; ++i) {
        pattern[i] = static_cast<T>(i);
    }
    return pattern;
}

template <class T>
std::vector<T> RandomPattern(std::size_t n) {
    std::vector<T> pattern(n);
    std::uint32_t state = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        state = (state & 0x80000000u) != 0 ? ((state ^ 0x57u) << 1) + 1 : state << 1;
        pattern[i] = static_cast<T>(state);
    }
    return pattern;
}

template <class T>
std::optional<std::string> FirstMismatch(const TargetAddress& start, const std::vector<T>& read,
                                         const std::vector<T>& expected) {
    for (std::size_t i = 0; i < read.size() && i < expected.size(); ++i) {
        if (read[i] != expected[i]) {
            TargetAddress at = start;
            at += std::uint64_t{i} * sizeof(T);
            return zel::format_text(mismatch_format, at.ToString().c_str(),
                                    static_cast<unsigned long long>(read[i]),
                                    static_cast<unsigned long long>(expected[i]));
        }
    }
    return std::nullopt;
}

template <class T>
void TestMemoryPattern(XQtinyImpl& impl, const TargetSelection& selection,
                       const TargetAddress& start, std::uint32_t length, bool random,
                       std::int32_t memoryType, std::optional<std::int32_t> asid) {
    CheckTransferLength(length);
    const std::size_t n = ElementsCovering(length, sizeof(T));
    const std::vector<T> pattern = random ? RandomPattern<T>(n) : SequentialPattern<T>(n);
    WriteMemoryElements(impl, selection, start, pattern, memoryType, asid);
    const std::vector<T> read = ReadMemoryElements<T>(
        impl, selection, start, static_cast<std::uint32_t>(n), memoryType, asid);
    if (const std::optional<std::string> mismatch = FirstMismatch(start, read, pattern)) {
        ThrowError(*mismatch);
    }
}

#define XQ_MEMORY_TEST(T)                                                                          \
    template std::vector<T> SequentialPattern<T>(std::size_t);                                     \
    template std::vector<T> RandomPattern<T>(std::size_t);                                         \
    template std::optional<std::string> FirstMismatch<T>(                                          \
        const TargetAddress&, const std::vector<T>&, const std::vector<T>&);                       \
    template void TestMemoryPattern<T>(XQtinyImpl&, const TargetSelection&, const TargetAddress&,  \
                                       std::uint32_t, bool, std::int32_t,                          \
                                       std::optional<std::int32_t>);
XQ_MEMORY_TEST(std::uint8_t)
XQ_MEMORY_TEST(std::uint16_t)
XQ_MEMORY_TEST(std::uint32_t)
XQ_MEMORY_TEST(std::uint64_t)
#undef XQ_MEMORY_TEST

} // namespace Scripting
