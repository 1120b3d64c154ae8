/*
 * Answers a fixed set of ThreadX debugger expressions by matching their text and reading the
 * target memory behind them. Evaluate records the text, tries the patterns from the most specific
 * TX_THREAD forms to the configurable layouts and sizes, and returns a number, a pointer or an
 * error value. Globals are found through the addresses a test sets in the image, and words are
 * assembled in the image's byte order. installed_kernel_image swaps the image in as the evaluator
 * and puts the former one back.
 */
#include "debug/tests/support/threadx_kernel_image.h"

#include "debug/threads/generic_thread.h"
#include "debug/threads/thread_memory.h"

#include <regex>
#include <utility>

namespace xq_test {
namespace {

constexpr std::uint64_t kWord = 4;
constexpr std::uint64_t kStringLimit = 100;

// Leaves value untouched when the read fails, so callers must check the result before using it.
bool ReadWord(CGenericThread& thread, std::uint64_t address, std::uint64_t& value,
              std::optional<bool> order) {
    std::uint8_t bytes[kWord] = {};
    const MemoryAccessResults read = thread.ReadMemoryChecked(
        TargetAddress(address, thread.addressKind()), kWord, bytes, MemoryAccessOptions());
    if (read.empty() || !read.AllSucceeded()) {
        return false;
    }
    // Without an explicit order, a nonzero threadWord in the thread's description selects
    // big-endian.
    const bool big = order ? *order : thread.description().threadWord != 0;
    value = 0;
    for (std::uint64_t i = 0; i < kWord; ++i) {
        // Bytes 12 34 56 78 (hex) give 0x12345678 in big-endian order, where the first byte is
        // shifted by 24, and 0x78563412 in little-endian order, where it is shifted by 0.
        value |= static_cast<std::uint64_t>(bytes[i]) << (big ? (kWord - 1 - i) * 8 : i * 8);
    }
    return true;
}

std::string ReadString(CGenericThread& thread, std::uint64_t address) {
    std::string text;
    // Reads one byte at a time, so text running into unreadable memory still yields the part
    // before it. The limit ends a string without a terminator after 100 characters.
    for (std::uint64_t i = 0; i < kStringLimit; ++i) {
        char c = 0;
        const MemoryAccessResults read = thread.ReadMemoryChecked(
            TargetAddress(address + i, thread.addressKind()), 1, &c, MemoryAccessOptions());
        if (read.empty() || !read.AllSucceeded() || c == 0) {
            break;
        }
        text += c;
    }
    return text;
}

RtosValue Error(const std::string& text) {
    RtosValue value;
    value.error = "cannot evaluate " + text;
    return value;
}

RtosValue Number(std::uint64_t number, std::int64_t size) {
    RtosValue value;
    value.number = number;
    value.typeSize = size;
    return value;
}

RtosValue Pointer(std::uint64_t number) {
    RtosValue value = Number(number, kWord);
    value.pointer = true;
    return value;
}

} // namespace

RtosValue threadx_kernel_image::Evaluate(CGenericThread& thread, const std::string& text,
                                         std::int32_t) {
    // Recorded before matching, so expressions that end in an error are listed as well.
    asked.push_back(text);
    // The patterns must match the whole text, and the address takes lowercase hex digits only; any
    // other spelling falls through to the later cases and finally to the error.
    static const std::regex member(
        R"(\(\(TX_THREAD \*\) ?(0x[0-9a-f]+)\)->(tx_thread_created_next|tx_thread_stack_ptr|tx_thread_name))");
    static const std::regex at(R"(\(\(TX_THREAD \*\) (0x[0-9a-f]+)\))");
    static const std::regex currentOfCore(
        R"(\(\(TX_THREAD \*\*\) _tx_thread_current_ptr\)\[(\d+)\])");
    std::smatch found;
    std::uint64_t value = 0;
    if (std::regex_match(text, found, member)) {
        const std::uint64_t block = std::stoull(found[1].str(), nullptr, 16);
        const std::string name = found[2].str();
        // The name can be one of just three, because the pattern admits no others. For a block at
        // 0x80001000, tx_thread_stack_ptr is read from 0x80001008.
        const std::uint64_t offset = name == "tx_thread_created_next" ? kCreatedNext
                                     : name == "tx_thread_stack_ptr"  ? kStackPtr
                                                                      : kName;
        if (!ReadWord(thread, block + offset, value, bigEndian)) {
            return Error(text);
        }
        RtosValue answer = Pointer(value);
        // A null name pointer is a valid answer without text; only a nonzero one is followed.
        if (offset == kName && value != 0) {
            answer.text = ReadString(thread, value);
        }
        return answer;
    }
    // The cast alone reads no memory: the address itself is the answer.
    if (std::regex_match(text, found, at)) {
        return Pointer(std::stoull(found[1].str(), nullptr, 16));
    }
    if (std::regex_match(text, found, currentOfCore)) {
        const std::uint64_t core = std::stoull(found[1].str());
        // Requires the array form, so cores at 0 is an error here. With currentThread at
        // 0x80002000 and two cores, index 1 reads the word at 0x80002004 and index 2 fails.
        if (!currentThread || cores == 0 || core >= cores ||
            !ReadWord(thread, *currentThread + core * kWord, value, bigEndian)) {
            return Error(text);
        }
        return Pointer(value);
    }
    if (text == "_tx_thread_created_ptr" || text == "((TX_THREAD *) _tx_thread_created_ptr)") {
        if (!createdList || !ReadWord(thread, *createdList, value, bigEndian)) {
            return Error(text);
        }
        return Pointer(value);
    }
    if (text == "_tx_thread_current_ptr" || text == "((TX_THREAD *) _tx_thread_current_ptr)") {
        if (!currentThread) {
            return Error(text);
        }
        // The bare name of an array gives its address and whole size without reading memory, 8
        // bytes for two cores. The cast form goes on to read the first word, which is core 0's
        // entry.
        if (cores != 0 && text == "_tx_thread_current_ptr") {
            RtosValue array = Number(*currentThread, kWord * cores);
            array.array = true;
            return array;
        }
        if (!ReadWord(thread, *currentThread, value, bigEndian)) {
            return Error(text);
        }
        return Pointer(value);
    }
    // Always a null pointer here, whatever memory holds; the value of an element comes from the
    // cast form with an index above.
    if (text == "_tx_thread_current_ptr[0]" && currentThread && cores != 0) {
        return Pointer(0);
    }
    static const std::regex memberAddress(R"(\(unsigned long\)&\(\((\w+) \*\) 0\)->(.+))");
    static const std::regex memberSize(R"(sizeof\(\(\((\w+) \*\) 0\)->(.+)\))");
    static const std::regex typeSize(R"(sizeof\((\w+)\))");
    for (const auto* pattern : {&memberAddress, &memberSize}) {
        if (std::regex_match(text, found, *pattern)) {
            const auto type = layouts.find(found[1].str());
            if (type == layouts.end()) {
                // A type not in layouts is no error yet: leaving the loop lets the built-in
                // TX_THREAD answers below have their turn. A known type with an unknown member
                // fails at once.
                break;
            }
            const auto member = type->second.find(found[2].str());
            if (member == type->second.end()) {
                return Error(text);
            }
            // The pair is (offset, size): an entry of (12, 2) answers 12 to the address form and 2
            // to the sizeof form.
            return Number(pattern == &memberAddress ? member->second.first : member->second.second,
                          kWord);
        }
    }
    // Comes before the fixed TX_THREAD size, so an entry in typeSizes overrides kBlockSize.
    if (std::regex_match(text, found, typeSize) && typeSizes.count(found[1].str()) != 0) {
        return Number(typeSizes.at(found[1].str()), kWord);
    }
    if (text == "sizeof(TX_THREAD)") {
        return Number(kBlockSize, kWord);
    }
    if (text == "sizeof(((TX_THREAD *) 0)->tx_thread_stack_ptr)") {
        return Number(kWord, kWord);
    }
    if (text == "(ULONG)_tx_build_options" && buildOptions) {
        return Number(*buildOptions, kWord);
    }
    return Error(text);
}

installed_kernel_image::installed_kernel_image(std::shared_ptr<threadx_kernel_image> image)
    : previous_(SetRtosExpressions(std::move(image))) {}

// Restores whatever was installed at construction, so nested guards must end in reverse order of
// their creation.
installed_kernel_image::~installed_kernel_image() {
    SetRtosExpressions(previous_);
}

} // namespace xq_test
