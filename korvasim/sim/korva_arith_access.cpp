/*
 * Performs loads and stores that go through an address register and may step that register. Both
 * entry points first get their address from one shared helper, which may already have written the
 * register by the time memory is reached. A store then trims its data to the access width and
 * writes it. A load only issues the read address, with unit and regNum passed along.
 */
#include "korvasim/sim/korva_arith.h"
#include "korvasim/sim/korva_memory.h"

namespace {

// The address of an address-unit access, with the register's update.
std::uint32_t ArithAccessAddress(std::uint32_t* reg, std::uint32_t offset, std::uint32_t mode,
                                 std::uint32_t size, std::uint32_t bUpdate, std::uint32_t bPost) {
    // With old 0x100 and a sum of 0x108, post returns 0x100, otherwise 0x108; bPost counts only
    // when bUpdate is set.
    const std::uint32_t old = *reg;
    std::uint32_t next = 0;
    PelnoxAddrAdd(old, offset, &next, mode, size);
    if (!bUpdate) {
        return next;
    }
    *reg = next;
    return bPost ? old : next;
}

} // namespace

std::uint32_t PelnoxAddrStore(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t* reg,
                              std::uint32_t offset, std::uint32_t byteEnables, std::uint32_t low,
                              std::uint32_t high, std::uint32_t mode, std::uint32_t size,
                              std::uint32_t bUpdate, std::uint32_t bPost) {
    const std::uint32_t address = ArithAccessAddress(reg, offset, mode, size, bUpdate, bPost);
    if (byteEnables == kPelnoxStoreHalf) {
        low &= 0xffff;
    } else if (byteEnables == kPelnoxStoreByte) {
        low &= 0xff;
    }
    if (byteEnables == kPelnoxStoreHalf || byteEnables == kPelnoxStoreByte ||
        byteEnables == kPelnoxStoreWord) {
        // Wider stores keep high as given.
        high = 0;
    }
    return MemWrite(pKorva, address, byteEnables, low, high);
}

std::uint32_t PelnoxAddrLoad(KORVAMARLSTONECONTEXT* pKorva, std::uint32_t* reg,
                             std::uint32_t offset, std::uint32_t mode, std::uint32_t size,
                             std::uint32_t bUpdate, std::uint32_t bPost, std::uint32_t unit,
                             std::uint32_t regNum) {
    const std::uint32_t address = ArithAccessAddress(reg, offset, mode, size, bUpdate, bPost);
    return IssueReadAddress(pKorva, address, unit, regNum);
}
