#include "debug/comms/quv_comms.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The probe-side address of a caller-side one, and how far into its unit the caller's address
// lies. Addresses below the region give negative unit indexes, so they land below targetBase.
struct Translated {
    TargetAddress address;
    std::int64_t remainder = 0;
};

Translated Translate(const QuvTranslation& entry, std::uint64_t value, bool narrow) {
    const std::uint64_t difference = value - entry.sourceBase.value;
    const std::int64_t d = narrow
                               ? static_cast<std::int32_t>(static_cast<std::uint32_t>(difference))
                               : static_cast<std::int64_t>(difference);
    std::int64_t index = d / entry.sourceUnit;
    std::int64_t remainder = d % entry.sourceUnit;
    if (remainder < 0) {
        remainder += entry.sourceUnit;
        --index;
    }
    Translated out;
    out.address = entry.targetBase;
    out.address.value = entry.targetBase.value + static_cast<std::uint64_t>(index) *
                                                     static_cast<std::uint64_t>(entry.targetUnit);
    if (narrow) {
        out.address.value &= 0xffffffffu;
    }
    out.remainder = remainder;
    return out;
}

// One transfer set up: where it goes on the probe side and the bytes staged for it.
struct Transfer {
    TargetAddress start;
    std::int64_t offset = 0;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> staging;
    bool valid = false;
};

Transfer SetUp(const QuvTranslation& entry, const TargetAddress& address, std::uint64_t size) {
    const bool narrow = address.kind == TargetAddress::kind_32;
    const auto unit = static_cast<std::uint64_t>(entry.targetUnit);
    Transfer transfer;
    const Translated start = Translate(entry, address.value, narrow);
    transfer.start = start.address;
    transfer.offset = start.remainder;
    transfer.valid = !(start.address < entry.targetBase) && start.address < entry.targetEnd;

    std::uint64_t endValue = address.value + size;
    if (narrow) {
        endValue &= 0xffffffffu;
    }
    const Translated end = Translate(entry, endValue, narrow);
    const TargetAddress clamped = entry.targetEnd < end.address ? entry.targetEnd : end.address;
    std::uint64_t stagingSize = unit;
    if (clamped < start.address) {
        transfer.valid = false;
        transfer.size = unit;
    } else {
        const std::uint64_t partial = end.remainder != 0 ? unit : 0;
        stagingSize = end.address.value - start.address.value + partial;
        transfer.size = clamped.value - start.address.value + partial;
        // A request that runs past the region moves the probe-side units up to its end only,
        // never the unit beyond it.
        if (transfer.valid) {
            transfer.size = std::min(stagingSize, entry.targetEnd.value - start.address.value);
        }
    }
    transfer.staging.assign(stagingSize, 0xff);
    return transfer;
}

std::uint32_t ForwardedAccessSize(const QuvTranslation& entry, const Transfer& transfer,
                                  std::uint32_t callerAccess) {
    if (entry.accessSize > 0 && transfer.size % static_cast<std::uint64_t>(entry.accessSize) == 0) {
        return static_cast<std::uint32_t>(entry.accessSize);
    }
    return callerAccess;
}

// The staged bytes the forwarded transfer moves; never more than the staging buffer holds.
std::uint64_t StagedBytes(const Transfer& transfer) {
    return std::min<std::uint64_t>(transfer.size, transfer.staging.size());
}

// Walks the caller's bytes and their probe-side places: after each caller-side unit the
// probe-side padding is stepped over.
template <typename Move>
void ForEachPlace(const QuvTranslation& entry, const Transfer& transfer, std::uint64_t size,
                  Move move) {
    const auto padding = static_cast<std::uint64_t>(entry.targetUnit - entry.sourceUnit);
    auto place = static_cast<std::uint64_t>(transfer.offset);
    auto position = transfer.offset;
    for (std::uint64_t i = 0; i < size && place < transfer.staging.size(); ++i) {
        move(i, place);
        ++place;
        if (++position == entry.sourceUnit) {
            position = 0;
            place += padding;
        }
    }
}

// How many of the caller's bytes the forwarded transfer covers: all of them unless the request
// ran past the end of the region.
std::uint64_t CoveredBytes(const QuvTranslation& entry, const Transfer& transfer,
                           std::uint64_t size) {
    std::uint64_t covered = 0;
    ForEachPlace(entry, transfer, size, [&](std::uint64_t, std::uint64_t place) {
        if (place < transfer.size) {
            ++covered;
        }
    });
    return covered;
}

std::uint32_t Shifted(std::uint32_t word, std::int32_t shift, bool left) {
    if (shift < 0) {
        shift = -shift;
        left = !left;
    }
    if (shift >= 32) {
        return 0;
    }
    return left ? word << shift : word >> shift;
}

// Masks and shifts every probe-side word: after a read the value moves up into the caller's
// place, before a write back down into the probe's.
void TransformWords(const QuvTranslation& entry, Transfer& transfer, bool afterRead) {
    if (entry.shift == 0 && entry.mask == 0xffffffffu) {
        return;
    }
    const std::uint64_t bytes = StagedBytes(transfer);
    for (std::uint64_t at = 0; at + 4 <= bytes; at += 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, &transfer.staging[at], 4);
        word = afterRead ? entry.mask & Shifted(word, entry.shift, true)
                         : Shifted(entry.mask & word, entry.shift, false);
        std::memcpy(&transfer.staging[at], &word, 4);
    }
}

// Exchanges 32-bit words 0 and 2 of every complete probe-side unit.
void SwapWords(const QuvTranslation& entry, Transfer& transfer) {
    if (entry.swapWords == 0) {
        return;
    }
    const auto group = static_cast<std::uint64_t>(entry.targetUnit - entry.sourceUnit + 12);
    const std::uint64_t bytes = StagedBytes(transfer);
    for (std::uint64_t at = 0; at + group <= bytes; at += group) {
        std::swap_ranges(&transfer.staging[at], &transfer.staging[at + 4],
                         &transfer.staging[at + 8]);
    }
}

std::string InvalidWriteMessage(std::uint32_t memoryType, const TargetAddress& address,
                                std::uint64_t size, const QuvTranslation& entry,
                                const Transfer& transfer) {
    return "QUVComms write with translation " +
           std::to_string(static_cast<std::int32_t>(memoryType)) + ":" + address.ToString() +
           " of " + std::to_string(size) + " bytes has resulted in a translated address of " +
           std::to_string(entry.targetMemoryType) + ":" + transfer.start.ToString() + " of " +
           std::to_string(transfer.size) + " bytes which is an invalid address";
}

} // namespace

bool QuvTranslation::Usable() const {
    return sourceUnit > 0 && targetUnit > 0 && targetUnit >= sourceUnit;
}

bool QuvReadTranslated(const QuvTranslation& entry, std::uint32_t, const TargetAddress& address,
                       std::uint64_t size, void* data, std::uint32_t accessSize,
                       std::uint64_t& transferred, const QuvRead& read) {
    Transfer transfer = SetUp(entry, address, size);
    auto* caller = static_cast<std::uint8_t*>(data);
    // The caller gets the converted bytes whatever the forwarded read did: 0xFF where nothing
    // was read.
    auto deliver = [&] {
        if (!transfer.valid) {
            std::fill(caller, caller + size, 0xff);
            return;
        }
        TransformWords(entry, transfer, true);
        SwapWords(entry, transfer);
        ForEachPlace(entry, transfer, size, [&](std::uint64_t i, std::uint64_t place) {
            caller[i] = transfer.staging[place];
        });
        if (transferred == transfer.size) {
            transferred = CoveredBytes(entry, transfer, size);
        }
    };
    if (!transfer.valid) {
        deliver();
        return true;
    }
    bool ok = false;
    try {
        ok = read(static_cast<std::uint32_t>(entry.targetMemoryType), transfer.start, transfer.size,
                  transfer.staging.data(), ForwardedAccessSize(entry, transfer, accessSize),
                  transferred);
    } catch (...) {
        deliver();
        throw;
    }
    deliver();
    return ok;
}

bool QuvWriteTranslated(const QuvTranslation& entry, std::uint32_t memoryType,
                        const TargetAddress& address, std::uint64_t size, const void* data,
                        std::uint32_t accessSize, std::uint64_t& transferred, const QuvRead& read,
                        const QuvWrite& write) {
    Transfer transfer = SetUp(entry, address, size);
    if (!transfer.valid) {
        throw std::runtime_error(InvalidWriteMessage(memoryType, address, size, entry, transfer));
    }
    const auto targetType = static_cast<std::uint32_t>(entry.targetMemoryType);
    const std::uint32_t forwardedAccess = ForwardedAccessSize(entry, transfer, accessSize);
    const bool needsRead = transfer.size * static_cast<std::uint64_t>(entry.sourceUnit) !=
                           size * static_cast<std::uint64_t>(entry.targetUnit);
    // The bytes of partly written units keep their values; without them nothing is written,
    // since the padding of 0xFF would overwrite them.
    if (needsRead && !read(targetType, transfer.start, transfer.size, transfer.staging.data(),
                           forwardedAccess, transferred)) {
        transferred = 0;
        return false;
    }
    const auto* caller = static_cast<const std::uint8_t*>(data);
    SwapWords(entry, transfer);
    ForEachPlace(entry, transfer, size, [&](std::uint64_t i, std::uint64_t place) {
        transfer.staging[place] = caller[i];
    });
    SwapWords(entry, transfer);
    TransformWords(entry, transfer, false);
    const bool ok = write(targetType, transfer.start, transfer.size, transfer.staging.data(),
                          forwardedAccess, transferred);
    if (transferred == transfer.size) {
        transferred = CoveredBytes(entry, transfer, size);
    }
    return ok;
}
