#include "debug/interfaces/memory_access_results.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

const char* const kCodeTexts[] = {
    "Successful",
    "Failed - access denied due to ZIZ",
    "Failed - access denied due to one shot request not being set",
    "Failed - incorrect access size to word aligned memory",
    "Failed - comms returned failure",
    "Failed - the memory is not mapped in the MMU or has no TLB entry",
    "Failed - failed to connect to target",
    "Failed - the address and/or range given is invalid",
    "Verify Failure",
    "Verify Warning",
};
constexpr char kUnknownCodeText[] = "Failed - unknown reason";
constexpr char kNoResults[] = "No results at all";

std::string RangeText(const TargetAddress& address, std::uint64_t length) {
    const TargetAddress end = OffsetAddress(address, length);
    char text[64];
    if (length != 0 && end.value == 0) {
        // The range reaches the top of the address space: its end is shown inclusive.
        std::snprintf(text, sizeof text, "[0x%08" PRIx64 ",0xffffffffffffffff]", address.value);
    } else {
        std::snprintf(text, sizeof text, "[0x%08" PRIx64 ",0x%08" PRIx64 ")", address.value,
                      end.value);
    }
    return text;
}

} // namespace

std::string CodeText(std::int32_t code) {
    if (code >= 0 && code < static_cast<std::int32_t>(std::size(kCodeTexts))) {
        return kCodeTexts[code];
    }
    return kUnknownCodeText;
}

std::ostream& operator<<(std::ostream& out, MemoryAccessCode code) {
    return out << CodeText(code);
}

bool IsHardFailureCode(std::int32_t code) {
    return code != Successful && code != DeniedByZiz && code != DeniedOneShot && code != NotMapped;
}

std::string MemoryAccessResult::ToString() const {
    std::string line = RangeText(address, length) + " " + CodeText(code);
    if (code != Successful && !text.empty()) {
        line += " : " + text;
    }
    return line;
}

bool operator==(const MemoryAccessResult& a, const MemoryAccessResult& b) {
    return a.address == b.address && a.length == b.length && a.code == b.code && a.text == b.text;
}

MemoryAccessResults::MemoryAccessResults(const TargetAddress& address, std::uint64_t length,
                                         std::int32_t code, std::string text) {
    AddResult(address, length, code, std::move(text));
}

MemoryAccessResults MemoryAccessResults::Refused(const TargetAddress& address, std::uint64_t length,
                                                 std::int32_t code) {
    MemoryAccessResults refused;
    refused.results_.push_back(MemoryAccessResult{address, length, code, std::string()});
    return refused;
}

void MemoryAccessResults::AddResult(const TargetAddress& address, std::uint64_t length,
                                    std::int32_t code, std::string text) {
    Append(MemoryAccessResult{address, length, code, std::move(text)});
}

void MemoryAccessResults::Append(MemoryAccessResult result) {
    if (result.length == 0) {
        return;
    }
    if (!results_.empty()) {
        MemoryAccessResult& last = results_.back();
        if (last.code == result.code &&
            OffsetAddress(last.address, last.length) == result.address) {
            last.length += result.length;
            return;
        }
    }
    results_.push_back(std::move(result));
}

void MemoryAccessResults::AppendAll(const MemoryAccessResults& other) {
    for (const MemoryAccessResult& result : other.results_) {
        Append(result);
    }
}

MemoryAccessResults MemoryAccessResults::Concatenate(const MemoryAccessResults& a,
                                                     const MemoryAccessResults& b) {
    MemoryAccessResults joined = a;
    joined.AppendAll(b);
    return joined;
}

bool MemoryAccessResults::AllSucceeded() const {
    return std::all_of(results_.begin(), results_.end(),
                       [](const MemoryAccessResult& r) { return r.code == Successful; });
}

bool MemoryAccessResults::Succeeded() const {
    return !results_.empty() && AllSucceeded();
}

std::int32_t MemoryAccessResults::FirstFailureCode() const {
    for (const MemoryAccessResult& r : results_) {
        if (r.code != Successful) {
            return r.code;
        }
    }
    return Successful;
}

bool MemoryAccessResults::NoHardFailure() const {
    return !results_.empty() &&
           std::none_of(results_.begin(), results_.end(),
                        [](const MemoryAccessResult& r) { return IsHardFailureCode(r.code); });
}

bool MemoryAccessResults::Summarise(bool* anyFailed, std::int32_t* firstFailureCode) const {
    if (anyFailed != nullptr) {
        *anyFailed = AnyFailed();
    }
    if (firstFailureCode != nullptr) {
        *firstFailureCode = FirstFailureCode();
    }
    return NoHardFailure();
}

MemoryAccessResults MemoryAccessResults::Clip(const TargetAddress& start,
                                              std::uint64_t length) const {
    MemoryAccessResults clipped;
    if (length == 0) {
        return clipped;
    }
    const TargetAddress last = OffsetAddress(start, length - 1);
    for (const MemoryAccessResult& r : results_) {
        if (r.length == 0) {
            continue;
        }
        const TargetAddress first = start < r.address ? r.address : start;
        const TargetAddress resultLast = OffsetAddress(r.address, r.length - 1);
        const TargetAddress end = resultLast < last ? resultLast : last;
        if (!(end < first)) {
            clipped.AddResult(first, end.value + 1 - first.value, r.code, r.text);
        }
    }
    return clipped;
}

MemoryAccessResults MemoryAccessResults::InUnits(std::uint64_t unit) const {
    const std::uint64_t divisor = unit == 0 ? 1 : unit;
    MemoryAccessResults converted;
    converted.results_.reserve(results_.size());
    for (const MemoryAccessResult& r : results_) {
        converted.AddResult(TargetAddress(r.address.value / divisor, r.address.kind),
                            r.length / divisor, r.code, r.text);
    }
    return converted;
}

std::vector<std::uint8_t> MemoryAccessResults::ValidByteMap() const {
    std::vector<std::uint8_t> valid;
    if (results_.empty()) {
        return valid;
    }
    // Unwrapped 64-bit arithmetic: a result may end exactly at the top of a 32-bit space.
    const TargetAddress& origin = results_.front().address;
    const MemoryAccessResult& tail = results_.back();
    const std::uint64_t tailEnd = tail.address.value + tail.length;
    if (tail.address.space != origin.space || tailEnd < origin.value) {
        return valid;
    }
    const std::uint64_t span = tailEnd - origin.value;
    valid.assign(span, 0);
    for (const MemoryAccessResult& r : results_) {
        // A list that is not in address order may hold results outside the span: only their
        // part inside it is marked.
        if (r.address.space != origin.space || r.address.value >= tailEnd ||
            r.address.value + r.length <= origin.value) {
            continue;
        }
        const std::uint64_t from = std::max(r.address.value, origin.value) - origin.value;
        const std::uint64_t to = std::min(r.address.value + r.length, tailEnd) - origin.value;
        std::fill(valid.begin() + static_cast<std::ptrdiff_t>(from),
                  valid.begin() + static_cast<std::ptrdiff_t>(to), r.code == Successful ? 1 : 0);
    }
    return valid;
}

std::string MemoryAccessResults::LeadingString(const void* buffer, std::uint32_t maxLength) const {
    if (results_.empty() || results_.front().code != Successful) {
        throw std::runtime_error(kNoResults);
    }
    const std::uint32_t count =
        std::min(maxLength, static_cast<std::uint32_t>(results_.front().length & 0xffffffffu));
    if (count == 0) {
        throw std::runtime_error(kNoResults);
    }
    const char* bytes = static_cast<const char*>(buffer);
    const void* zero = std::memchr(bytes, 0, count);
    return std::string(bytes, zero != nullptr ? static_cast<const char*>(zero) - bytes : count);
}

std::string MemoryAccessResults::ToString() const {
    std::string text;
    for (const MemoryAccessResult& r : results_) {
        if (!text.empty()) {
            text += '\n';
        }
        text += r.ToString();
    }
    return text;
}

std::string MemoryAccessResults::FailureText() const {
    std::string text;
    bool first = true;
    for (const MemoryAccessResult& r : results_) {
        if (r.code == Successful) {
            continue;
        }
        if (!first) {
            text += '\n';
        }
        first = false;
        text += r.ToString();
    }
    return text;
}
