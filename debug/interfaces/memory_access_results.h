#pragma once

// What one memory access did: an ordered list of stretches of the range, each with a result code
// and a text. Every memory operation returns one; callers cut, merge, test and print them.

#include "debug/interfaces/memory_access_request.h"
#include "foundation/numbers/target_address.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Result codes of a memory access. 1, 2 and 5 are soft failures (the target answered normally but
// refused or lacks the memory); every other non-zero code is a hard failure.
enum MemoryAccessCode : std::int32_t {
    Successful = 0,
    DeniedByZiz = 1,
    DeniedOneShot = 2,
    BadAccessSize = 3,
    CommsFailure = 4,
    NotMapped = 5,
    ConnectFailed = 6,
    InvalidRange = 7,
    VerifyFailure = 8,
    VerifyWarning = 9,
};

// The text of a code; "Failed - unknown reason" for a code outside the table.
std::string CodeText(std::int32_t code);
std::ostream& operator<<(std::ostream& out, MemoryAccessCode code);
// Whether a code is a hard failure: non-zero and not one of the soft codes 1, 2 and 5.
bool IsHardFailureCode(std::int32_t code);

struct MemoryAccessResult {
    TargetAddress address;
    std::uint64_t length = 0;
    std::int32_t code = Successful;
    std::string text;

    bool Succeeded() const { return code == Successful; }
    // "[0x<start>,0x<end>) <code text>", with " : <text>" for a failure that has a text.
    std::string ToString() const;
};

bool operator==(const MemoryAccessResult& a, const MemoryAccessResult& b);

class MemoryAccessResults {
public:
    MemoryAccessResults() = default;
    // A list of that one result (empty for a length of 0).
    MemoryAccessResults(const TargetAddress& address, std::uint64_t length, std::int32_t code,
                        std::string text = std::string());

    // A list of that one result even for a length of 0: a refused access of no bytes still
    // says why, rather than reading as an access that succeeded.
    static MemoryAccessResults Refused(const TargetAddress& address, std::uint64_t length,
                                       std::int32_t code);

    void AddResult(const TargetAddress& address, std::uint64_t length, std::int32_t code,
                   std::string text = std::string());
    // Drops an empty result and joins one that starts where the last ends with the same code
    // (the last keeps its text), so no two touching results ever share a code.
    void Append(MemoryAccessResult result);
    void AppendAll(const MemoryAccessResults& other);
    static MemoryAccessResults Concatenate(const MemoryAccessResults& a,
                                           const MemoryAccessResults& b);

    const std::vector<MemoryAccessResult>& Results() const { return results_; }
    std::vector<MemoryAccessResult>::const_iterator begin() const { return results_.begin(); }
    std::vector<MemoryAccessResult>::const_iterator end() const { return results_.end(); }
    std::size_t size() const { return results_.size(); }
    bool empty() const { return results_.empty(); }
    const MemoryAccessResult& operator[](std::size_t n) const { return results_[n]; }

    // True for an empty list.
    bool AllSucceeded() const;
    bool AnyFailed() const { return !AllSucceeded(); }
    // Something was accessed and all of it succeeded: false for an empty list.
    bool Succeeded() const;
    // The first non-zero code, else 0.
    std::int32_t FirstFailureCode() const;
    // False for an empty list (nothing was accessed); otherwise no result failed hard.
    bool NoHardFailure() const;
    // Stores AnyFailed and, when given, FirstFailureCode; answers NoHardFailure.
    bool Summarise(bool* anyFailed, std::int32_t* firstFailureCode) const;

    // The part of the list inside [start, start + length).
    MemoryAccessResults Clip(const TargetAddress& start, std::uint64_t length) const;
    // Addresses and lengths divided by the unit (0 counts as 1), in address space 0.
    MemoryAccessResults InUnits(std::uint64_t unit) const;
    // One byte per byte of the span from the first result to the end of the last: 1 where the
    // read succeeded. Bytes in gaps between results stay 0.
    std::vector<std::uint8_t> ValidByteMap() const;
    // The string at the start of the buffer that the first result read, cut at its first zero
    // byte; std::runtime_error "No results at all" when that result is missing, failed or empty.
    std::string LeadingString(const void* buffer, std::uint32_t maxLength) const;

    // All results' texts, one a line.
    std::string ToString() const;
    // The texts of the failed results, one a line.
    std::string FailureText() const;

    friend bool operator==(const MemoryAccessResults& a, const MemoryAccessResults& b) {
        return a.results_ == b.results_;
    }
    friend bool operator!=(const MemoryAccessResults& a, const MemoryAccessResults& b) {
        return !(a == b);
    }

private:
    std::vector<MemoryAccessResult> results_;
};
