#include "disasm/cached_model.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace disasm {
namespace {

// Bytes from the value up to the top of its address space.
std::uint64_t RoomToTop(const TargetAddress& address) {
    if (address.kind == TargetAddress::kind_32) {
        return (std::uint64_t{1} << 32) - (address.value & 0xFFFFFFFFu);
    }
    // 2^64 - value, saturated to what a count can say.
    return address.value == 0 ? ~std::uint64_t{0} : ~address.value + 1;
}

TargetAddress WithValue(const TargetAddress& address, std::uint64_t value) {
    TargetAddress result = address;
    result.value = value;
    return result;
}

} // namespace

cached_model::cached_model(boost::shared_ptr<model> inner) : inner(std::move(inner)) {}

const cached_model::block* cached_model::Find(const TargetAddress& address,
                                              std::int32_t memoryType) const {
    for (const block& b : blocks) {
        if (b.memoryType == memoryType && b.start.space == address.space &&
            address.value >= b.start.value && address.value - b.start.value < b.bytes.size()) {
            return &b;
        }
    }
    return nullptr;
}

const cached_model::block& cached_model::Fill(const TargetAddress& address, std::uint64_t count,
                                              std::int32_t memoryType) {
    block b;
    b.start = address;
    b.memoryType = memoryType;
    b.bytes.resize(count);
    ++innerReads;
    const std::uint64_t got = inner->ReadMemory(address, count, 1, b.bytes.data(), memoryType);
    b.ended = got < count;
    b.bytes.resize(std::min(got, count));
    blocks.push_back(std::move(b));
    return blocks.back();
}

void cached_model::Preload(const TargetAddress& address, std::uint64_t count,
                           std::int32_t memoryType) {
    count = std::min(count, RoomToTop(address));
    if (count != 0) {
        Fill(address, count, memoryType);
    }
}

std::uint64_t cached_model::ReadMemory(const TargetAddress& address, std::uint64_t count,
                                       std::uint32_t elementSize, std::uint8_t* destination,
                                       std::int32_t memoryType) {
    count = std::min(count, RoomToTop(address));
    std::uint64_t done = 0;
    while (done < count) {
        const TargetAddress at = WithValue(address, address.value + done);
        const block* b = Find(at, memoryType);
        if (b == nullptr) {
            // The aligned pages that cover the rest of the request.
            const std::uint64_t first = at.value & ~std::uint64_t{page_size - 1};
            const std::uint64_t last = (at.value + (count - done - 1)) | (page_size - 1);
            const TargetAddress page = WithValue(at, first);
            const std::uint64_t span = std::min(last - first + 1, RoomToTop(page));
            try {
                b = &Fill(page, span, memoryType);
            } catch (...) {
                ++innerReads;
                return done + inner->ReadMemory(at, count - done, elementSize, destination + done,
                                                memoryType);
            }
            if (at.value - first >= b->bytes.size()) {
                break; // the readable memory ends before the request
            }
        }
        const std::uint64_t offset = at.value - b->start.value;
        const std::uint64_t take = std::min<std::uint64_t>(count - done, b->bytes.size() - offset);
        std::memcpy(destination + done, b->bytes.data() + offset, take);
        done += take;
        if (b->ended && offset + take == b->bytes.size()) {
            break;
        }
    }
    return done;
}

variant cached_model::ReadRegister(std::uint32_t id) {
    return inner->ReadRegister(id);
}

std::string cached_model::FormatAddress(const TargetAddress& address) {
    return inner->FormatAddress(address);
}

int cached_model::GetByteOrder() {
    return inner->GetByteOrder();
}

std::string cached_model::GetReadErrorText() {
    return inner->GetReadErrorText();
}

int cached_model::GetAbi() {
    return inner->GetAbi();
}

std::uint32_t cached_model::GetIsaMode() {
    return inner->GetIsaMode();
}

int cached_model::GetAddressSizeKind() {
    return inner->GetAddressSizeKind();
}

std::string cached_model::FormatSymbol(const std::string& text) {
    return inner->FormatSymbol(text);
}

const targets::cpu_info& cached_model::GetCpuInfo() {
    return inner->GetCpuInfo();
}

} // namespace disasm
