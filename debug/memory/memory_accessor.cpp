#include "debug/memory/memory_accessor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

constexpr char kShortUnitRead[] = "Comms read %d bytes instead of %d bytes in read mod write "
                                  "operation for misaligned access";
constexpr std::uint64_t kRetryBoundary = 1024;

// The address of the unit p bytes below, in the same space.
TargetAddress Below(const TargetAddress& address, std::uint64_t p) {
    return TargetAddress(address.value - p, address.kind, address.space, address.flag);
}

std::uint64_t DoneAfter(std::uint64_t count, std::uint64_t p, std::uint64_t n) {
    return count < p ? 0 : std::min(count - p, n);
}

} // namespace

MemoryAccessor::MemoryAccessor(const MemoryAccessRequests& requests, std::int32_t unitSize,
                               bool fixedSize, Accessor* accessor)
    : requests_(requests), unitSize_(unitSize < 1 ? 1 : unitSize), fixedSize_(fixedSize),
      accessor_(accessor) {}

std::uint64_t MemoryAccessor::ToUnits(std::uint64_t bytes) const {
    return bytes / static_cast<std::uint64_t>(unitSize_);
}

std::int32_t MemoryAccessor::ChooseAccessSize(std::int32_t size, const std::int32_t* word,
                                              std::int32_t fallback) {
    return size != 0 && word != nullptr && *word != 0 ? size : fallback;
}

MemoryAccessResults MemoryAccessor::Read(const MemoryAccessDescriptor& context,
                                         const TargetAddress& start, std::uint64_t length,
                                         void* buffer, std::int32_t accessMode,
                                         std::uint32_t passThrough) {
    memoryType_ = static_cast<std::int32_t>(context[0]);
    passThrough_ = passThrough;
    readBuffer_ = static_cast<std::uint8_t*>(buffer);
    return Walk(start, length, kAccessRead, accessMode, &MemoryAccessor::ReadChunk);
}

MemoryAccessResults MemoryAccessor::Write(const MemoryAccessDescriptor& context,
                                          const TargetAddress& start, std::uint64_t length,
                                          const void* data, std::int32_t accessMode,
                                          std::uint32_t passThrough) {
    memoryType_ = static_cast<std::int32_t>(context[0]);
    passThrough_ = passThrough;
    writeData_ = static_cast<const std::uint8_t*>(data);
    return Walk(start, length, kAccessWrite, accessMode, &MemoryAccessor::WriteChunk);
}

MemoryAccessResults
MemoryAccessor::ReadModifyWrite(const MemoryAccessDescriptor& context, const TargetAddress& start,
                                std::uint64_t length, ReadModifyWriteValue value,
                                std::int32_t accessMode, std::uint32_t passThrough) {
    memoryType_ = static_cast<std::int32_t>(context[0]);
    passThrough_ = passThrough;
    value_ = value;
    return Walk(start, length, kAccessReadWrite, accessMode, &MemoryAccessor::ReadModifyWriteChunk);
}

MemoryAccessResults MemoryAccessor::Walk(const TargetAddress& start, std::uint64_t length,
                                         std::int32_t direction, std::int32_t accessMode,
                                         Chunk chunk) {
    MemoryAccessResults results;
    // Progress is counted as bytes from the start, so that a range ending at the top of the
    // space needs no address past it.
    std::uint64_t offset = 0;
    const auto at = [&] { return OffsetAddress(start, offset); };
    for (const MemoryAccessRequest& q : requests_) {
        if (offset >= length) {
            break;
        }
        const std::int32_t z = fixedSize_ ? unitSize_ : q.properties.size;
        TargetAddress cur = at();
        if (cur < q.start) {
            const std::uint64_t gap = std::min(q.start.value - cur.value, length - offset);
            results.AddResult(cur, gap, DeniedByZiz);
            offset += gap;
        }
        while (offset < length && !(q.end < at())) {
            cur = at();
            // A chunk never leaves its request.
            const std::uint64_t span = q.end.value - cur.value;
            const std::uint64_t n = span >= length - offset - 1 ? length - offset : span + 1;
            const std::int32_t code =
                CheckAccess(q.properties.mode, accessMode, q.properties.direction, direction);
            if (code != Successful) {
                results.AddResult(cur, n, code);
                offset += n;
                break;
            }
            if (z < 1) {
                // A rule without an access size cannot be walked: its bytes are refused.
                results.AddResult(cur, n, InvalidRange);
                offset += n;
                break;
            }
            std::uint64_t done = 0;
            try {
                (this->*chunk)(cur, n, offset, z, done);
            } catch (const std::runtime_error& e) {
                results.AddResult(cur, length - offset, CommsFailure, e.what());
                return results;
            }
            done = std::min(done, n);
            results.AddResult(cur, done, Successful);
            offset += done;
            if (done < n) {
                // Up to the next 1 KiB boundary the memory is taken as absent; the walk tries
                // again after it.
                const TargetAddress missing = at();
                const std::uint64_t k =
                    std::min(n - done, kRetryBoundary - (missing.value & (kRetryBoundary - 1)));
                results.AddResult(missing, k, NotMapped);
                offset += k;
            }
        }
    }
    if (offset < length) {
        results.AddResult(at(), length - offset, DeniedByZiz);
    }
    return results;
}

void MemoryAccessor::ReadChunk(const TargetAddress& a, std::uint64_t n, std::uint64_t offset,
                               std::int32_t z, std::uint64_t& done) {
    const auto unit = static_cast<std::uint64_t>(z);
    const std::uint64_t p = a.value % unit;
    const std::uint64_t e = (a.value + n) % unit;
    std::uint8_t* out = readBuffer_ + offset;
    std::uint64_t count = 0;
    if (p == 0 && e == 0) {
        // Bytes the comms does not transfer arrive as zeros.
        std::memset(out, 0, n);
        accessor_->Read(memoryType_, a, n, out, z, count, passThrough_);
    } else {
        std::vector<std::uint8_t> padded(p + n + (e != 0 ? unit - e : 0), 0);
        accessor_->Read(memoryType_, Below(a, p), padded.size(), padded.data(), z, count,
                        passThrough_);
        std::memcpy(out, padded.data() + p, n);
    }
    done = DoneAfter(count, p, n);
}

void MemoryAccessor::ReadUnit(const TargetAddress& at, std::int32_t z, std::uint8_t* unit) {
    std::uint64_t count = 0;
    accessor_->Read(memoryType_, at, static_cast<std::uint64_t>(z), unit, z, count, passThrough_);
    if (count != static_cast<std::uint64_t>(z)) {
        char text[160];
        std::snprintf(text, sizeof text, kShortUnitRead, static_cast<int>(count), z);
        throw std::runtime_error(text);
    }
}

void MemoryAccessor::WriteChunk(const TargetAddress& a, std::uint64_t n, std::uint64_t offset,
                                std::int32_t z, std::uint64_t& done) {
    const auto unit = static_cast<std::uint64_t>(z);
    const std::uint64_t p = a.value % unit;
    const std::uint8_t* from = writeData_ + offset;
    std::uint64_t count = 0;
    if (p == 0 && n % unit == 0) {
        accessor_->Write(memoryType_, a, n, from, z, count, passThrough_);
        done = DoneAfter(count, 0, n);
        return;
    }
    // The widened span is p + n rounded up to whole units, whatever the unit's size.
    const std::uint64_t widened = (p + n + unit - 1) / unit * unit;
    std::vector<std::uint8_t> span(widened, 0);
    const TargetAddress base = Below(a, p);
    std::uint64_t filled = 0;
    std::uint64_t used = 0;
    if (p != 0) {
        ReadUnit(base, z, span.data());
        used = std::min(unit - p, n);
        std::memcpy(span.data() + p, from, used);
        filled = unit;
    }
    const std::uint64_t whole = (n - used) / unit * unit;
    std::memcpy(span.data() + filled, from + used, whole);
    filled += whole;
    used += whole;
    if (used < n) {
        ReadUnit(OffsetAddress(base, filled), z, span.data() + filled);
        std::memcpy(span.data() + filled, from + used, n - used);
        filled += unit;
    }
    accessor_->Write(memoryType_, base, filled, span.data(), z, count, passThrough_);
    done = DoneAfter(count, p, n);
}

void MemoryAccessor::ReadModifyWriteChunk(const TargetAddress& a, std::uint64_t n, std::uint64_t,
                                          std::int32_t z, std::uint64_t& done) {
    accessor_->ReadModifyWrite(memoryType_, a, n, value_, z, done, passThrough_);
}
