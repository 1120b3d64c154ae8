// Registers of CGenericThread that the target holds in two registers or in pieces of others.

#include "debug/threads/generic_thread.h"

#include "debug/targets/target.h"

#include <stdexcept>

namespace {

// Pending single-register writes carry at most this many bytes.
constexpr std::uint32_t kMaxPendingWriteSize = 4;

// Keeps the low size bytes: size 2 masks with 0xFFFF. Sizes of 8 and up return early because
// shifting a 64-bit value by 64 is undefined.
std::uint64_t LowBytes(std::uint64_t value, std::uint32_t size) {
    return size >= 8 ? value : value & ((std::uint64_t{1} << (8 * size)) - 1);
}

} // namespace

bool CGenericThread::ExtractSubRegister(const RegisterSpecification&,
                                        std::vector<SubRegisterPiece>&) {
    // With no pieces supplied, RecordPendingWrite stores the register whole.
    return false;
}

// Succeeds only when the caller wants more bytes than the entry has and another listed register
// can supply them. The width merely triggers the search; the pair's total size is not compared
// with it. Use partner only after true.
bool CGenericThread::FindWidePartner(const ThreadRegisterEntry& entry, int width,
                                     ThreadRegisterEntry& partner) {
    if (width < 0 || entry.size >= static_cast<std::uint32_t>(width)) {
        return false;
    }
    // The partner is looked up under the alias number when there is one.
    const std::uint32_t own =
        entry.aliasNumber != ThreadRegisterEntry::kNoNumber ? entry.aliasNumber : entry.number;
    RegisterSpecification named;
    bool flag = false;
    if (!GetRegisterPartner(own, 0, 0, named, flag) || named.number == entry.number) {
        return false;
    }
    // The limit of four bytes each keeps the joined value within 64 bits.
    return registerList().FindByNumber(named.number, partner) && entry.size <= 4 &&
           partner.size <= 4;
}

bool CGenericThread::ReadRegisterFromContext(std::uint32_t number, integer_variant& value,
                                             int width) {
    if (!ReadRegisterFromContext(number, value)) {
        return false;
    }
    ThreadRegisterEntry entry;
    ThreadRegisterEntry partner;
    if (!registerList().FindByNumber(number, entry) || !FindWidePartner(entry, width, partner)) {
        // Without a partner the narrow value already read is the answer.
        return true;
    }
    integer_variant other;
    if (!ReadRegisterFromContext(partner.number, other)) {
        return false;
    }
    // Both halves are masked first, since stray upper bits would be merged into the other half by
    // the OR below.
    const std::uint64_t mine = LowBytes(value.to_uint64(), entry.size);
    const std::uint64_t theirs = LowBytes(other.to_uint64(), partner.size);
    // A nonzero threadWord makes the requested register the high half. With 4-byte halves
    // 0x11223344 (requested) and 0x55667788 (partner) the result is 0x1122334455667788, otherwise
    // 0x5566778811223344.
    const bool bigEndian = description().threadWord != 0;
    value = integer_variant(bigEndian ? mine << (8 * partner.size) | theirs
                                      : theirs << (8 * entry.size) | mine);
    return true;
}

bool CGenericThread::WriteRegisterToContext(std::uint32_t number, const integer_variant& value,
                                            int width) {
    ThreadRegisterEntry entry;
    ThreadRegisterEntry partner;
    if (!registerList().FindByNumber(number, entry) || !FindWidePartner(entry, width, partner)) {
        return WriteRegisterToContext(number, value);
    }
    // Checked for both halves before either is written, so a read-only half cannot leave the pair
    // partly updated.
    if (entry.IsReadOnly() || partner.IsReadOnly()) {
        return false;
    }
    const std::uint64_t whole = value.to_uint64();
    const bool bigEndian = description().threadWord != 0;
    // The low half belongs to the partner when threadWord is nonzero, mirroring the read, so a
    // value written wide reads back in the same order.
    const std::uint32_t lowSize = bigEndian ? partner.size : entry.size;
    const std::uint64_t low = LowBytes(whole, lowSize);
    const std::uint64_t high =
        LowBytes(whole >> (8 * lowSize), bigEndian ? entry.size : partner.size);
    const std::uint64_t mine = bigEndian ? high : low;
    const std::uint64_t theirs = bigEndian ? low : high;
    // The partner goes first; if that fails, the requested register is not written.
    return WriteRegisterToContext(partner.number,
                                  integer_variant::from_bytes(theirs, partner.size, false)) &&
           WriteRegisterToContext(number, integer_variant::from_bytes(mine, entry.size, false));
}

void CGenericThread::RecordPendingWrite(const RegisterSpecification& reg, std::uint32_t size,
                                        const integer_variant& value) {
    std::vector<SubRegisterPiece> pieces;
    if (!ExtractSubRegister(reg, pieces) || pieces.empty()) {
        // A wider register without pieces gets no pending entry.
        if (size <= kMaxPendingWriteSize) {
            pendingRegisterWrites_[reg.number] = value;
        }
        return;
    }
    // All pieces are checked before any is stored, so a throw leaves the pending writes as they
    // were. Testing the count first keeps 8 - count from going below zero: count 2 allows offset 6
    // but not 7.
    for (const SubRegisterPiece& piece : pieces) {
        if (piece.count == 0 || piece.count > 8 || piece.offset > 8 - piece.count) {
            throw std::out_of_range("Sub-register piece lies outside the register value");
        }
    }
    for (const SubRegisterPiece& piece : pieces) {
        // Entries are keyed by the piece's own register, so a later write to it replaces the
        // earlier one.
        pendingRegisterWrites_[piece.number] = integer_variant::from_bytes(
            register_bits::ExtractBytes(value.to_uint64(), piece.offset, piece.count), piece.count,
            false);
    }
}

void CGenericThread::NotifyRegisterWritten() {
    if (target_ == nullptr) {
        return;
    }
    // The event code says what happened; the record itself is a stop-state record, whose type
    // word is 0 like that of every record carrying a reason and detail.
    BreakpointNotice notice;
    if (id_.NamesThread()) {
        // A real-time OS thread counts the write as a stop of detail 3.
        if (osInfo_->osKind >= COSInfo::kFirstRTOS && osInfo_->osKind <= COSInfo::kLastRTOS) {
            // Set before the notice is filled, so the notice already carries the new detail.
            stopDetail_ = 3;
        }
        ++stopCount_;
        notice.words = {stopReason_, stopDetail_};
    } else {
        notice.words = {0, 0};
    }
    NotifyBreakpointManager(kRegisterWrittenEvent, notice);
}

// True only for an 8-byte entry over a 4-byte alias, which is left unchanged. The offset shift for
// the opposite case is not reported by the result.
bool CGenericThread::ApplyAliasLayout(ThreadRegisterEntry& entry) {
    ThreadRegisterEntry alias;
    if (entry.aliasNumber == ThreadRegisterEntry::kNoNumber || description().threadWord == 0 ||
        !ContextInTargetOrder() || !registerList().FindByNumber(entry.aliasNumber, alias)) {
        return false;
    }
    if (alias.size == 8 && entry.size == 4) {
        // The low half of an 8-byte big-endian slot starts four bytes in, so offset 16 becomes 20.
        // The entry is changed in place, so a second call would shift it again.
        entry.contextOffset += 4;
        return false;
    }
    return alias.size == 4 && entry.size == 8;
}
