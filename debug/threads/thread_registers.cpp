#include "debug/threads/thread_registers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

std::string RegisterNameKey(const std::string& name) {
    std::string key;
    key.reserve(name.size());
    for (char c : name) {
        key.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!key.empty() && blank(key.back())) {
        key.pop_back();
    }
    std::size_t start = 0;
    while (start < key.size() && blank(key[start])) {
        ++start;
    }
    return key.substr(start);
}

bool CThreadRegisterList::FindByNumber(std::uint32_t number, ThreadRegisterEntry& out) const {
    out = ThreadRegisterEntry();
    const auto found = byNumber_.find(number);
    if (found == byNumber_.end()) {
        return false;
    }
    out = entries_[found->second];
    return true;
}

bool CThreadRegisterList::FindByEntryNumber(ThreadRegisterEntry& entry) const {
    const auto found = byNumber_.find(entry.number);
    if (found == byNumber_.end()) {
        return false;
    }
    entry = entries_[found->second];
    return true;
}

bool CThreadRegisterList::FindByName(const std::string& name, ThreadRegisterEntry& out) const {
    const auto found = byName_.find(RegisterNameKey(name));
    if (found == byName_.end()) {
        return false;
    }
    out = entries_[found->second];
    return true;
}

void CThreadRegisterList::AddNameAlias(std::uint32_t number, const std::string& name) {
    const auto found = byNumber_.find(number);
    if (found != byNumber_.end()) {
        byName_[RegisterNameKey(name)] = found->second;
    }
}

void CThreadRegisterList::Add(const ThreadRegisterEntry& entry) {
    const std::size_t position = entries_.size();
    entries_.push_back(entry);
    if (entry.number != ThreadRegisterEntry::kNoNumber) {
        byNumber_[entry.number] = position;
    }
    if (!entry.name.empty()) {
        byName_[RegisterNameKey(entry.name)] = position;
    }
}

void CThreadRegisterList::Clear() {
    entries_.clear();
    byNumber_.clear();
    byName_.clear();
}

namespace {

// (type code, register class index)
constexpr std::array<std::pair<std::uint32_t, int>, 13> kRegisterTypes = {{
    {0, -1},
    {2, 0},
    {4, 1},
    {256, 4},
    {8, 2},
    {16, 3},
    {512, 5},
    {2048, 8},
    {1024, 9},
    {262, 6},
    {4096, 10},
    {8192, 11},
    {16384, 12},
}};

} // namespace

int RegisterClassOfType(std::uint32_t code) {
    for (const auto& entry : kRegisterTypes) {
        if (entry.first == code) {
            return entry.second;
        }
    }
    char message[64];
    std::snprintf(message, sizeof message, "Unknown REGTYPE (%d)", static_cast<int>(code));
    throw std::runtime_error(message);
}

std::uint32_t RegisterTypeOfClass(int registerClass) {
    for (const auto& entry : kRegisterTypes) {
        if (entry.second == registerClass) {
            return entry.first;
        }
    }
    return 0;
}

bool ConvertValueByteOrder(void* bytes, std::uint32_t size, bool swap) {
    auto* p = static_cast<std::uint8_t*>(bytes);
    switch (size) {
    case 1:
        return true;
    case 2:
    case 4:
    case 8:
    case 16:
        if (swap) {
            std::reverse(p, p + size);
        }
        return true;
    case 12:
        if (swap) {
            for (std::uint32_t word = 0; word < 12; word += 4) {
                std::reverse(p + word, p + word + 4);
            }
        }
        return true;
    case 3:
    case 6:
        return !swap;
    default:
        return false;
    }
}

namespace {

// Copies size bytes through a 16-byte scratch value, converting their order on the way.
bool CopyOrdered(std::uint32_t size, void* to, const void* from, bool swap) {
    std::array<std::uint8_t, 16> bytes{};
    if (size > bytes.size()) {
        return false;
    }
    std::memcpy(bytes.data(), from, size);
    if (!ConvertValueByteOrder(bytes.data(), size, swap)) {
        return false;
    }
    std::memcpy(to, bytes.data(), size);
    return true;
}

} // namespace

bool DecodeFromContext(std::uint32_t size, const void* context, void* value, bool swap) {
    return CopyOrdered(size, value, context, swap);
}

bool EncodeToContext(std::uint32_t size, void* context, const void* value, bool swap) {
    return CopyOrdered(size, context, value, swap);
}

namespace register_bits {

std::uint64_t Widen(std::uint64_t value, std::uint32_t size, bool isSigned) {
    switch (size) {
    case 1:
        return isSigned ? static_cast<std::uint64_t>(static_cast<std::int8_t>(value))
                        : static_cast<std::uint8_t>(value);
    case 2:
        return isSigned ? static_cast<std::uint64_t>(static_cast<std::int16_t>(value))
                        : static_cast<std::uint16_t>(value);
    case 4:
        return isSigned ? static_cast<std::uint64_t>(static_cast<std::int32_t>(value))
                        : static_cast<std::uint32_t>(value);
    default:
        return value;
    }
}

std::uint64_t ShiftValue(std::uint64_t value, std::uint32_t left, std::uint32_t right,
                         bool isSigned) {
    const std::uint64_t shifted = left >= 64 ? 0 : value << left;
    if (!isSigned) {
        return right >= 64 ? 0 : shifted >> right;
    }
    const auto asSigned = static_cast<std::int64_t>(shifted);
    return static_cast<std::uint64_t>(asSigned >> std::min<std::uint32_t>(right, 63));
}

std::uint64_t ExtractBits(std::uint64_t value, std::uint32_t first, std::uint32_t end,
                          bool isSigned) {
    if (end > 64 || first >= end) {
        return 0;
    }
    return ShiftValue(value, 64 - end, first - end + 64, isSigned);
}

std::uint64_t InsertBits(std::uint64_t value, std::uint32_t first, std::uint32_t end) {
    if (end > 64 || first >= end) {
        return 0;
    }
    // The field goes into an otherwise empty value: never sign-fill above it.
    return ShiftValue(value, first - end + 64, 64 - end, false);
}

std::uint64_t ExtractBytes(std::uint64_t value, std::uint32_t offset, std::uint32_t count) {
    if (count == 0 || offset + count > 8) {
        return 0;
    }
    return ShiftValue(value, 64 - 8 * (offset + count), 64 - 8 * count, false);
}

} // namespace register_bits
