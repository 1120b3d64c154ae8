#include "debug/memory/memory_translators.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

// ---- The translator that changes nothing. ----

void MemoryTranslator::TranslateWrite(TargetAddress&, std::uint64_t&, std::uint8_t*, std::uint32_t&,
                                      MemoryAccessDescriptor&) {}

void MemoryTranslator::TranslateWriteResults(const TargetAddress&, std::uint64_t,
                                             MemoryAccessResults&, const MemoryAccessDescriptor&) {}

void MemoryTranslator::TranslateRead(TargetAddress&, std::uint64_t&, std::uint32_t&,
                                     MemoryAccessDescriptor&) {}

void MemoryTranslator::TranslateReadResults(const TargetAddress&, std::uint64_t, std::uint8_t*,
                                            MemoryAccessResults&, const MemoryAccessDescriptor&) {}

TargetAddress MemoryTranslator::NextBoundary(const TargetAddress& address, std::uint64_t,
                                             const MemoryAccessDescriptor&) {
    return TargetAddress(0, address.kind);
}

TargetAddress TranslateAddress(MemoryTranslator& translator, const TargetAddress& address,
                               const MemoryAccessDescriptor& selector) {
    TargetAddress translated = address;
    std::uint64_t length = 0;
    std::uint32_t accessSize = 1;
    MemoryAccessDescriptor copy = selector;
    translator.TranslateRead(translated, length, accessSize, copy);
    return translated;
}

// ---- Translated readers. ----

namespace {

bool IsZero(const TargetAddress& address) {
    return address.value == 0 && address.space == 0 && address.flag == 0;
}

// Cuts [address, address + length) at the translator's boundaries and hands each piece, in
// address order, to each(piece address, piece length, offset into the access). The pieces wait
// on a list rather than on the call stack, so a range of many boundaries cannot run deep.
template <typename Each>
void ForEachPiece(MemoryTranslator& translator, const TargetAddress& address, std::uint64_t length,
                  const MemoryAccessDescriptor& selector, Each each) {
    struct Piece {
        TargetAddress address;
        std::uint64_t length;
        std::uint64_t offset;
    };
    std::vector<Piece> waiting{{address, length, 0}};
    while (!waiting.empty()) {
        Piece piece = waiting.back();
        waiting.pop_back();
        for (;;) {
            const TargetAddress boundary =
                translator.NextBoundary(piece.address, piece.length, selector);
            const std::uint64_t off = boundary.value - piece.address.value;
            if (IsZero(boundary) || off == 0 || off >= piece.length) {
                break;
            }
            waiting.push_back({boundary, piece.length - off, piece.offset + off});
            piece.length = off;
        }
        each(piece.address, piece.length, piece.offset);
    }
}

} // namespace

MemoryAccessResults TranslatedMemoryReader::Read(const MemoryAccessDescriptor& selector,
                                                 const TargetAddress& address, std::uint64_t length,
                                                 void* buffer, std::uint32_t accessMode,
                                                 std::uint32_t progress, std::uint32_t accessSize) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    MemoryAccessResults all;
    ForEachPiece(*translator_, address, length, selector,
                 [&](const TargetAddress& at, std::uint64_t size, std::uint64_t offset) {
                     TargetAddress a = at;
                     std::uint64_t l = size;
                     std::uint32_t width = accessSize;
                     MemoryAccessDescriptor s = selector;
                     translator_->TranslateRead(a, l, width, s);
                     std::uint8_t* into = bytes != nullptr ? bytes + offset : nullptr;
                     MemoryAccessResults results =
                         reader_->Read(s, a, l, into, accessMode, progress, width);
                     translator_->TranslateReadResults(at, size, into, results, selector);
                     all.AppendAll(results);
                 });
    return all;
}

MemoryAccessResults TranslatedMemoryReaderWriter::Write(
    const MemoryAccessDescriptor& selector, const TargetAddress& address, std::uint64_t length,
    const void* data, std::uint32_t accessMode, std::uint32_t progress, std::uint32_t accessSize) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    MemoryAccessResults all;
    ForEachPiece(*translator_, address, length, selector,
                 [&](const TargetAddress& at, std::uint64_t size, std::uint64_t offset) {
                     // The translator converts a copy of the whole piece, never the caller's data.
                     std::vector<std::uint8_t> copy;
                     if (bytes != nullptr) {
                         copy.assign(bytes + offset, bytes + offset + size);
                     }
                     TargetAddress a = at;
                     std::uint64_t l = size;
                     std::uint32_t width = accessSize;
                     MemoryAccessDescriptor s = selector;
                     std::uint8_t* converted = bytes != nullptr ? copy.data() : nullptr;
                     translator_->TranslateWrite(a, l, converted, width, s);
                     MemoryAccessResults results =
                         writer_->Write(s, a, l, converted, accessMode, progress, width);
                     translator_->TranslateWriteResults(at, size, results, selector);
                     all.AppendAll(results);
                 });
    return all;
}

// ---- Jov packed memories. ----

namespace {

enum class JovLayout { none, twelveBit, eightBit };

constexpr std::uint32_t kRegionA = 8;
constexpr std::uint32_t kRegionB = 9;
constexpr std::uint32_t kRegionL = 17;
constexpr std::uint32_t kRegionC = 20;
constexpr std::uint32_t kRegionD = 22;

// The memory type a view stands for; other types stand for themselves.
std::uint32_t JovMemoryBehind(std::uint32_t type) {
    switch (type) {
    case 14:
        return kRegionA;
    case 15:
        return kRegionB;
    case 18:
        return kRegionL;
    case 21:
        return kRegionC;
    case 23:
        return kRegionD;
    default:
        return type;
    }
}

JovLayout JovLayoutOf(std::uint32_t type, bool eightBit) {
    switch (type) {
    case 14:
    case 18:
    case 21:
    case 23:
        return JovLayout::twelveBit;
    case 15:
        return eightBit ? JovLayout::eightBit : JovLayout::twelveBit;
    default:
        return JovLayout::none;
    }
}

// The selector of another memory type, with the code flags of that type's standard selector.
void SelectType(MemoryAccessDescriptor& selector, std::uint32_t type) {
    const MemorySpaceSelector standard(static_cast<std::int32_t>(type), 0);
    selector = {type, static_cast<std::uint32_t>(standard.code),
                static_cast<std::uint32_t>(standard.code2), standard.bypassMap};
}

std::uint32_t JovToView(std::uint32_t t, JovLayout layout) {
    return layout == JovLayout::eightBit ? (t & 0xFF000000u) | ((t & 0x00FF0000u) >> 8)
                                         : (t & 0xFFF00000u) | ((t & 0x000FFF00u) >> 4);
}

std::uint32_t JovToTarget(std::uint32_t v, JovLayout layout) {
    return layout == JovLayout::eightBit ? (v & 0xFF000000u) | ((v << 8) & 0x00FF0000u)
                                         : (v & 0xFFF00000u) | ((v << 4) & 0x000FFF00u);
}

// Converts the whole 32-bit words of the buffer, in host order; trailing bytes stay.
template <typename Convert>
void ConvertWords(std::uint8_t* buffer, std::uint64_t length, Convert convert) {
    if (buffer == nullptr) {
        return;
    }
    for (std::uint64_t i = 0; i + 4 <= length; i += 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, buffer + i, 4);
        word = convert(word);
        std::memcpy(buffer + i, &word, 4);
    }
}

} // namespace

namespace {

void SelectMemoryBehind(MemoryAccessDescriptor& selector) {
    const std::uint32_t behind = JovMemoryBehind(selector[0]);
    if (behind != selector[0]) {
        SelectType(selector, behind);
    }
}

} // namespace

void JovMemoryTranslator::TranslateWrite(TargetAddress&, std::uint64_t& length, std::uint8_t* data,
                                         std::uint32_t&, MemoryAccessDescriptor& selector) {
    const JovLayout layout = JovLayoutOf(selector[0], eightBit_);
    if (layout != JovLayout::none) {
        ConvertWords(data, length, [layout](std::uint32_t v) { return JovToTarget(v, layout); });
    }
    SelectMemoryBehind(selector);
}

void JovMemoryTranslator::TranslateRead(TargetAddress&, std::uint64_t&, std::uint32_t&,
                                        MemoryAccessDescriptor& selector) {
    SelectMemoryBehind(selector);
}

void JovMemoryTranslator::TranslateReadResults(const TargetAddress&, std::uint64_t length,
                                               std::uint8_t* buffer, MemoryAccessResults&,
                                               const MemoryAccessDescriptor& selector) {
    const JovLayout layout = JovLayoutOf(selector[0], eightBit_);
    if (layout != JovLayout::none) {
        ConvertWords(buffer, length, [layout](std::uint32_t t) { return JovToView(t, layout); });
    }
}

// ---- The Vantle code view. ----

namespace {

constexpr std::uint32_t kBit20 = 0x00100000;
constexpr std::uint32_t kBit23 = 0x00800000;
constexpr std::uint32_t kBit25 = 0x02000000;
constexpr std::uint32_t kWindowsStart = 0x08000000;

bool InLargeWindow(std::uint32_t a) {
    return a >= kWindowsStart && (a & kBit23) == 0;
}

bool InSmallWindow(std::uint32_t a) {
    return a >= kWindowsStart && (a & kBit23) != 0 && (a & kBit20) != 0;
}

} // namespace

int VantleRegionKind(std::uint32_t a) {
    if (a >= 0x80000000u && a <= 0x87FFFFFFu && (a & kBit25) != 0) {
        return 0;
    }
    if (InSmallWindow(a)) {
        return 1;
    }
    if (InLargeWindow(a)) {
        return 2;
    }
    return 0;
}

std::uint32_t TranslateVantleAddress(std::uint32_t a) {
    return VantleRegionKind(a) == 2 ? (a & 0xFF800000u) | ((a & 0x007FFFFFu) >> 1)
                                    : (a & 0xFFE00000u) | ((a & 0x001FFFFFu) >> 1);
}

std::uint32_t FindVantleBoundary(std::uint32_t a, std::uint64_t length) {
    if (length == 0) {
        return 0;
    }
    const auto last = static_cast<std::uint32_t>(a + (length - 1));
    if (VantleRegionKind(a) == VantleRegionKind(last)) {
        return 0;
    }
    if (InLargeWindow(a) || InLargeWindow(last)) {
        return last & 0xFF800000u;
    }
    if (InSmallWindow(a) || InSmallWindow(last)) {
        return last & 0xFFF00000u;
    }
    return 0;
}

namespace {

bool VantleSelector(const MemoryAccessDescriptor& selector) {
    return (selector[0] == 0 || selector[0] == 2) && selector[1] == 1;
}

bool VantleActs(const TargetAddress& address, const MemoryAccessDescriptor& selector) {
    return VantleSelector(selector) &&
           VantleRegionKind(static_cast<std::uint32_t>(address.value)) != 0;
}

// The view bytes before the first whole view word of an access at a.
std::uint32_t VantleHead(std::uint32_t a) {
    return (0u - a) & 3u;
}

struct VantleShape {
    std::uint32_t head = 0;     // view bytes before the first whole word
    std::uint64_t words = 0;    // whole view words
    std::uint32_t tail = 0;     // view bytes after them
    std::uint64_t physical = 0; // physical bytes the access moves
    std::uint32_t start = 0;    // physical address of the access
};

VantleShape ShapeOf(const TargetAddress& address, std::uint64_t length) {
    VantleShape shape;
    const auto a = static_cast<std::uint32_t>(address.value);
    shape.head = VantleHead(a);
    const std::uint64_t rest = length > shape.head ? length - shape.head : 0;
    shape.words = rest / 4;
    shape.tail = static_cast<std::uint32_t>(rest & 3);
    // Of a head of three, only the halfword's high byte is memory; a tail of three ends in a
    // filler byte.
    const bool highByte = shape.head == 3 && length != 0;
    shape.physical = 2 * shape.words + (highByte ? 1 : 0) + (shape.tail == 3 ? 2 : shape.tail);
    shape.start = TranslateVantleAddress(a + (shape.head == 3 ? 2 : shape.head));
    return shape;
}

void ToPhysical(TargetAddress& address, std::uint64_t& length, std::uint32_t& accessSize,
                MemoryAccessDescriptor& selector) {
    const VantleShape shape = ShapeOf(address, length);
    address = TargetAddress(shape.start, TargetAddress::kind_32);
    length = shape.physical;
    if (accessSize != 1) {
        accessSize /= 2;
    }
    // Inner layers must not translate the access again.
    selector[1] = 0;
}

// Results of the physical access, moved back to the view: each stretch twice as long, and none
// past the end of the view's access.
void ResultsToView(const TargetAddress& address, std::uint64_t length,
                   MemoryAccessResults& results) {
    MemoryAccessResults view;
    TargetAddress running = address;
    for (const MemoryAccessResult& r : results) {
        view.AddResult(running, r.length * 2, r.code, r.text);
        running.value += r.length * 2;
    }
    results = view.Clip(address, length);
}

} // namespace

TargetAddress VantleMemoryTranslator::NextBoundary(const TargetAddress& address,
                                                   std::uint64_t length,
                                                   const MemoryAccessDescriptor& selector) {
    if (!VantleSelector(selector)) {
        return TargetAddress(0, TargetAddress::kind_32);
    }
    return TargetAddress(FindVantleBoundary(static_cast<std::uint32_t>(address.value), length),
                         TargetAddress::kind_32);
}

void VantleMemoryTranslator::TranslateRead(TargetAddress& address, std::uint64_t& length,
                                           std::uint32_t& accessSize,
                                           MemoryAccessDescriptor& selector) {
    if (VantleActs(address, selector)) {
        ToPhysical(address, length, accessSize, selector);
    }
}

void VantleMemoryTranslator::TranslateReadResults(const TargetAddress& address,
                                                  std::uint64_t length, std::uint8_t* buffer,
                                                  MemoryAccessResults& results,
                                                  const MemoryAccessDescriptor& selector) {
    if (!VantleActs(address, selector)) {
        return;
    }
    if (buffer != nullptr) {
        const VantleShape shape = ShapeOf(address, length);
        const std::vector<std::uint8_t> physical(buffer, buffer + shape.physical);
        std::uint64_t p = 0;
        std::vector<std::uint8_t> view;
        view.reserve(static_cast<std::size_t>(shape.head + 4 * shape.words + shape.tail));
        // Word positions 4 - head to 3: the high byte (position 1) and the fillers.
        for (std::uint32_t position = 4 - shape.head; position < 4 && shape.head != 0; ++position) {
            view.push_back(position == 1 ? physical[p++] : 0xFF);
        }
        for (std::uint64_t w = 0; w < shape.words; ++w, p += 2) {
            view.insert(view.end(), {physical[p], physical[p + 1], 0xFF, 0xFF});
        }
        for (std::uint32_t position = 0; position < shape.tail; ++position) {
            view.push_back(position < 2 ? physical[p++] : 0xFF);
        }
        // A head longer than the access itself stops at the access's end.
        std::memcpy(buffer, view.data(),
                    static_cast<std::size_t>(std::min<std::uint64_t>(view.size(), length)));
    }
    ResultsToView(address, length, results);
}

void VantleMemoryTranslator::TranslateWrite(TargetAddress& address, std::uint64_t& length,
                                            std::uint8_t* data, std::uint32_t& accessSize,
                                            MemoryAccessDescriptor& selector) {
    if (!VantleActs(address, selector)) {
        return;
    }
    if (data != nullptr) {
        const VantleShape shape = ShapeOf(address, length);
        std::uint64_t in = 0;
        std::uint64_t out = 0;
        if (shape.head == 3 && length != 0) {
            data[out++] = data[0];
        }
        in = std::min<std::uint64_t>(shape.head, length);
        for (std::uint64_t w = 0; w < shape.words; ++w, in += 4) {
            data[out++] = data[in];
            data[out++] = data[in + 1];
        }
        for (std::uint32_t position = 0; position < shape.tail && position < 2; ++position) {
            data[out++] = data[in + position];
        }
    }
    ToPhysical(address, length, accessSize, selector);
}

void VantleMemoryTranslator::TranslateWriteResults(const TargetAddress& address,
                                                   std::uint64_t length,
                                                   MemoryAccessResults& results,
                                                   const MemoryAccessDescriptor& selector) {
    if (VantleActs(address, selector)) {
        ResultsToView(address, length, results);
    }
}
