// The register members of CGenericThread: register reads and writes through the raw contexts and
// through the comms.

#include "debug/threads/generic_thread.h"

#include "debug/callstack/call_stack.h"
#include "scripting/values/script_error.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

namespace {

// The host-order bytes of a value as an unsigned value of a width integer_variant holds.
integer_variant ValueOfBytes(const std::uint8_t* bytes, std::uint32_t size) {
    // size must be at most 16, the length of the buffer. A width the variant lacks is padded with
    // zero bytes behind the register's own: a 10-byte register becomes a 16-byte value ending in
    // six zero bytes.
    if (size == 1 || size == 2 || size == 4 || size == 8) {
        return integer_variant::from_bytes(bytes, size, false);
    }
    std::array<std::uint8_t, 16> wide{};
    std::memcpy(wide.data(), bytes, size);
    return integer_variant::from_bytes(wide.data(), 16, false);
}

// Counterpart of ValueOfBytes: lays the value out over 16 bytes and keeps the first size of them,
// so whatever lies beyond the register's width is dropped. size must be at most 16.
void BytesOfValue(const integer_variant& value, std::uint8_t* bytes, std::uint32_t size) {
    std::array<std::uint8_t, 16> wide{};
    value.to_bytes(wide.data(), 16);
    std::memcpy(bytes, wide.data(), size);
}

} // namespace

bool CGenericThread::RegistersNeedReload(std::uint32_t) {
    return false;
}

bool CGenericThread::ContextRegisterSwap() {
    return ContextInTargetOrder() && description().threadWord != 0;
}

// Throws at the first number that fails, before the comms are asked for anything. Index 300 in a
// read gives "ReadRegistersByIndex: unsupported register index: 0x12c".
void CGenericThread::CheckRegisterIndexes(const char* operation,
                                          const std::vector<std::uint32_t>& numbers) {
    for (std::uint32_t number : numbers) {
        if (!IsValidRegisterIndex(number)) {
            char text[32];
            std::snprintf(text, sizeof text, "0x%02x", number);
            Scripting::ThrowInvalidArg(
                std::string(operation) + ": unsupported register index: " + text, "regindexes");
        }
    }
}

std::vector<integer_variant>
CGenericThread::ReadRegistersByIndex(const std::vector<std::uint32_t>& numbers) {
    CheckRegisterIndexes("ReadRegistersByIndex", numbers);
    std::vector<integer_variant> values = comms()->ReadRegisters(id(), numbers);
    // Surplus values are cut off, but a short answer is passed on as it is, so callers must check
    // the count before they index into it.
    if (values.size() > numbers.size()) {
        values.resize(numbers.size());
    }
    return values;
}

// Takes the register out of the context already held; callers run FetchContext for its class
// first. On false, value is left as it was.
bool CGenericThread::ReadRegisterFromContext(std::uint32_t number, integer_variant& value) {
    ThreadRegisterEntry entry;
    if (!registerList_.FindByNumber(number, entry)) {
        return false;
    }
    const bool swapHalves = ApplyAliasLayout(entry);
    const auto* context = static_cast<const std::uint8_t*>(GetContext(entry.contextClass));
    // The limit of 16 protects the local buffer, and the 64-bit sum keeps a large offset from
    // wrapping past the check: 0xFFFFFFFC + 8 would be 4 in 32 bits.
    if (context == nullptr || entry.size > 16 ||
        std::uint64_t{entry.contextOffset} + entry.size > GetContextSize(entry.contextClass)) {
        return false;
    }
    std::array<std::uint8_t, 16> bytes{};
    if (!DecodeFromContext(entry.size, context + entry.contextOffset, bytes.data(),
                           ContextRegisterSwap())) {
        return false;
    }
    if (swapHalves) {
        // Exchanges the two 4-byte halves of the first eight bytes; bytes 8 to 15 stay. The
        // rotation undoes itself, so the write path uses the same one.
        std::rotate(bytes.begin(), bytes.begin() + 4, bytes.begin() + 8);
    }
    value = ValueOfBytes(bytes.data(), entry.size);
    // lastBit belongs to the field, while the helper is given the end one past it: bits 4 to 7 of
    // an unsigned 0xA5 are asked for as 4 and 8 and give 0xA. The field comes back as a 64-bit
    // value whatever the register's size; a register over eight bytes is returned whole.
    if (entry.HasBitField() && entry.size <= 8) {
        const bool isSigned = entry.bitFieldKind == ThreadRegisterEntry::kSignedBitField;
        const std::uint64_t field = register_bits::ExtractBits(
            register_bits::Widen(value.to_uint64(), entry.size, isSigned), entry.firstBit,
            entry.lastBit + 1u, isSigned);
        value =
            isSigned ? integer_variant(static_cast<std::int64_t>(field)) : integer_variant(field);
    }
    return true;
}

// Runs the steps of ReadRegisterFromContext in reverse: field, half swap, then encoding. It
// changes the held context and, for a deferring class, the pending writes; flushing is left to the
// caller.
bool CGenericThread::WriteRegisterToContext(std::uint32_t number, const integer_variant& value) {
    ThreadRegisterEntry entry;
    if (!registerList_.FindByNumber(number, entry) || entry.IsReadOnly()) {
        return false;
    }
    const bool swapHalves = ApplyAliasLayout(entry);
    auto* context = static_cast<std::uint8_t*>(GetContext(entry.contextClass));
    if (context == nullptr || entry.size > 16 ||
        std::uint64_t{entry.contextOffset} + entry.size > GetContextSize(entry.contextClass)) {
        return false;
    }
    integer_variant stored = value;
    if (entry.HasBitField() && entry.size <= 8) {
        const bool isSigned = entry.bitFieldKind == ThreadRegisterEntry::kSignedBitField;
        // The value is widened from its own width, not the register's, so a one-byte 0xFF for a
        // signed field counts as -1 even in a 4-byte register.
        stored = integer_variant(register_bits::InsertBits(
            register_bits::Widen(value.to_uint64(), value.width(), isSigned), entry.firstBit,
            entry.lastBit + 1u));
    }
    std::array<std::uint8_t, 16> bytes{};
    BytesOfValue(stored, bytes.data(), entry.size);
    if (swapHalves) {
        std::rotate(bytes.begin(), bytes.begin() + 4, bytes.begin() + 8);
    }
    if (!EncodeToContext(entry.size, context + entry.contextOffset, bytes.data(),
                         ContextRegisterSwap())) {
        return false;
    }
    // Recorded only once the encoding has succeeded. The pending value is rebuilt from the bytes
    // after field placement and half swap, so it can differ from the value the caller passed.
    if (DefersContextWrite(entry.contextClass)) {
        RecordPendingWrite(RegisterSpecification{entry.number, 0, 0}, entry.size,
                           ValueOfBytes(bytes.data(), entry.size));
    }
    return true;
}

bool CGenericThread::ReadRegister(std::uint32_t number, integer_variant& value) {
    // The lambda gathers its returns into one result, so a read that returns false is noted for
    // the call stack too. value is emptied first, so such a read does not hand back the caller's
    // old number.
    const bool read = [&] {
        value = integer_variant();
        ThreadRegisterEntry entry;
        if (!registerList_.FindByNumber(number, entry) || !IsValidRegisterIndex(number)) {
            return false;
        }
        if (entry.contextClass != 0) {
            return FetchContext(entry.contextClass) && ReadRegisterFromContext(number, value);
        }
        ThreadConnection connection(*this, false);
        if (!connection.IsConnected()) {
            return false;
        }
        const std::vector<integer_variant> values = ReadRegistersByIndex({number});
        if (values.empty()) {
            return false;
        }
        value = values[0];
        if (RegistersNeedReload(number)) {
            OnContextLoaded(entry.contextClass, true);
        }
        return true;
    }();
    // Frames built from the answer are used again in a later call only if it is the same then.
    if (callStack_ != nullptr) {
        callStack_->NoteRegisterInput(number, read, value);
    }
    return read;
}

bool CGenericThread::ReadRegister(const std::string& name, integer_variant& value) {
    ThreadRegisterEntry entry;
    // Cleared before the lookup, since an unknown name does not reach the overload that would
    // clear it.
    value = integer_variant();
    return registerList_.FindByName(name, entry) && ReadRegister(entry.number, value);
}

bool CGenericThread::WriteRegister(std::uint32_t number, const integer_variant& value) {
    return WriteRegister(number, value, false, -1);
}

// width matters only to registers kept in a context. quiet holds back the notification alone:
// frames are still refreshed after a successful write, and the write is still traced.
bool CGenericThread::WriteRegister(std::uint32_t number, const integer_variant& value, bool quiet,
                                   int width) {
    const bool written = [&] {
        ThreadConnection connection(*this, true);
        if (!connection.IsConnected()) {
            return false;
        }
        ThreadRegisterEntry entry;
        if (!registerList_.FindByNumber(number, entry)) {
            return false;
        }
        if (entry.contextClass != 0) {
            // The order matters: the context is fetched so that the registers around this one are
            // current, changed in place, then flushed. A failed step stops the rest, so a failed
            // change is not flushed.
            if (!FetchContext(entry.contextClass) ||
                !WriteRegisterToContext(number, value, width) ||
                !FlushContext(entry.contextClass, false)) {
                return false;
            }
        } else {
            CheckRegisterIndexes("WriteRegistersByIndex", {number});
            comms()->WriteRegisters(id(), {number}, {value});
            if (RegistersNeedReload(number)) {
                OnContextLoaded(entry.contextClass, true);
            }
        }
        if (!quiet) {
            NotifyRegisterWritten();
        }
        return true;
    }();
    // The frames were unwound from the registers before the write: they are built again.
    if (written) {
        RefreshFrames();
    }
    // The trace shows every write a script asked for, also one the target refused.
    TraceRegisterWrite(GetRegisterNameByIndex(number, 0, 0), value);
    return written;
}

bool CGenericThread::WriteRegister(const std::string& name, const integer_variant& value) {
    ThreadRegisterEntry entry;
    return registerList_.FindByName(name, entry) && WriteRegister(entry.number, value);
}

// Batches the request: the set has each context class fetched once, and registers without a
// context go to the comms in one call. With A and C in class 1 and B and D in none, {A, B, C, D}
// costs one fetch and one read of {B, D}. An unknown number or a failed fetch throws, where
// ReadRegister returns false.
std::vector<integer_variant>
CGenericThread::ReadRegisters(const std::vector<std::uint32_t>& numbers) {
    const auto read = [&]() {
        const std::unique_ptr<ThreadConnection> connection =
            ThreadConnection::Require(*this, false);
        std::vector<ThreadRegisterEntry> entries(numbers.size());
        std::set<std::uint32_t> classes;
        std::vector<std::uint32_t> plain;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            if (!registerList_.FindByNumber(numbers[i], entries[i])) {
                throw std::runtime_error("Register not found");
            }
            if (entries[i].contextClass != 0) {
                classes.insert(entries[i].contextClass);
            } else {
                plain.push_back(numbers[i]);
            }
        }
        for (std::uint32_t contextClass : classes) {
            if (!FetchContext(contextClass)) {
                char message[64];
                std::snprintf(message, sizeof message, "Failed to read register context %d",
                              static_cast<int>(contextClass));
                throw std::runtime_error(message);
            }
        }
        std::vector<integer_variant> plainValues;
        if (!plain.empty()) {
            plainValues = ReadRegistersByIndex(plain);
            for (std::uint32_t number : plain) {
                // OnContextLoaded gets the same arguments whichever register asks, so one call
                // covers the batch.
                if (RegistersNeedReload(number)) {
                    OnContextLoaded(0, true);
                    break;
                }
            }
        }
        std::vector<integer_variant> values;
        std::size_t nextPlain = 0;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            // Plain answers are taken in turn, matching the order in which plain was filled. A
            // register that cannot be decoded, or that the comms left unanswered, keeps an empty
            // value, so the result still has one entry for each number.
            integer_variant value;
            if (entries[i].contextClass != 0) {
                ReadRegisterFromContext(numbers[i], value);
            } else if (nextPlain < plainValues.size()) {
                value = plainValues[nextPlain++];
            }
            values.push_back(value);
        }
        TraceRegisterReads(entries, values);
        return values;
    };
    // Frames built from the answers are used again in a later call only if they are the same
    // then (a request that fails included).
    std::vector<integer_variant> values;
    try {
        values = read();
    } catch (...) {
        if (callStack_ != nullptr) {
            callStack_->NoteRegistersInput(numbers, false, {});
        }
        throw;
    }
    if (callStack_ != nullptr) {
        callStack_->NoteRegistersInput(numbers, true, values);
    }
    return values;
}
