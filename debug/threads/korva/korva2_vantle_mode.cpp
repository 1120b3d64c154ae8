// How a Korva 2 thread follows the core's Vantle mode (bit 7 of CT.29) and shows Vantle code
// twice: in word form at its own address, and packed, one 16-bit unit per two bytes, at its
// translated address.

#include "debug/threads/korva/korva_ip_thread.h"

#include "debug/breakpoints/generic_breakpoint.h"
#include "debug/targets/target_breakpoints.h"
#include "debug/threads/korva/korva_registers.h"
#include "debug/threads/korva/korva_thread_support.h"
#include "foundation/log/logger.h"

#include <algorithm>
#include <exception>

namespace {

// The probe's item that has the probe translate Vantle code.
const char* const kVantleTranslationsItem = "Vantle Translations";
constexpr std::uint32_t kVantleModeBit = 0x80;
// Vantle regions lie from here up.
constexpr std::uint64_t kVantleSpaceStart = 0x08000000;
const char* const kMirrorSuffix = "_vamtle_translation";
// The memory type of the Vantle code view.
constexpr std::uint32_t kVantleCodeType = 2;

// The Vantle region lookups and translations take 32-bit addresses; the upper half is dropped.
std::uint32_t Low32(const TargetAddress& address) {
    return static_cast<std::uint32_t>(address.value);
}

// A memory type other than the Vantle data view, or its code access, is no plain access.
bool IsPlainAccess(const MemoryAccessDescriptor& access) {
    return access[0] == 1 || (access[0] == 0 && access[1] != 1);
}

// The code view of memory: the Vantle code type, or a code access of memory type 0.
bool IsCodeViewAccess(const MemoryAccessDescriptor& access) {
    return access[0] == 2 || (access[0] == 0 && access[1] == 1);
}

// Word i of the word form (its low 16 bits, little-endian) becomes bytes 2i and 2i + 1.
std::vector<std::uint8_t> PackUnits(const std::vector<std::uint8_t>& words) {
    // Example: the word bytes FF 9F FF FF 34 12 FF FF pack to FF 9F 34 12. For j = 2 the source
    // index is 4 * 1 + 0 = 4, the first byte of the second word.
    std::vector<std::uint8_t> packed(words.size() / 2);
    for (std::size_t j = 0; j < packed.size(); ++j) {
        packed[j] = words[4 * (j / 2) + j % 2];
    }
    return packed;
}

// Unit i (two bytes, little-endian) becomes the word 0xFFFF0000 | unit at byte 4i.
std::vector<std::uint8_t> UnpackUnits(const std::vector<std::uint8_t>& units) {
    // Example: FF 9F becomes FF 9F FF FF. An odd byte at the end gets a zero partner: the three
    // bytes FF 9F 34 give six, FF 9F FF FF 34 00.
    std::vector<std::uint8_t> words(2 * units.size());
    for (std::size_t j = 0; j < words.size(); ++j) {
        const std::size_t unit = j / 4;
        const std::size_t position = j % 4;
        const std::size_t from = 2 * unit + position;
        words[j] = position >= 2 ? 0xFF : (from < units.size() ? units[from] : 0);
    }
    return words;
}

// A packed copy of s bytes of word form: half of them, and of a part word at the end its
// bytes of the unit.
std::uint64_t PackedSize(std::uint64_t size) {
    const std::uint64_t rest = (size & 3) == 3 ? 2 : size & 3;
    return (size >> 1) + rest;
}

// Hands an access to whole, or, when it crosses a Vantle boundary head bytes in, each of its two
// parts to part (the second at the boundary as a plain 32-bit address).
template <typename Whole, typename Part>
void InVantleParts(std::uint64_t head, const TargetAddress& address, std::uint64_t size,
                   void* buffer, Whole whole, Part part) {
    // A head of 0 means no split. With 4 head bytes of 16, the first part is 4 bytes at the
    // address and the second is 12 bytes at the address plus 4, which continue 4 bytes into the
    // same buffer.
    if (head == 0) {
        whole();
        return;
    }
    part(address, head, buffer);
    part(TargetAddress(address.value + head, TargetAddress::kind_32), size - head,
         static_cast<std::uint8_t*>(buffer) + head);
}

} // namespace

// Writes 0 to the probe's item, because this thread does the translation itself. An exception
// derived from std::exception is logged as a warning and goes no further, so invalidating the
// context still completes.
void CThreadKorva2::TurnOffProbeTranslations() {
    try {
        comms()->WriteSetting(id(), kVantleTranslationsItem, integer_variant(std::uint32_t{0}), 4);
    } catch (const std::exception& error) {
        if (zel::logger* logger = MessageLogger()) {
            logger->warning(error.what());
        }
    }
}

// vantleMode_ is -1 while unknown, else 0 or 1. An unknown mode is read from the register on
// demand if vantleModeProbe_ permits. When that read fails the answer is false and the mode stays
// unknown, so the next call tries again.
bool CThreadKorva2::HasVantle() {
    if (vantleMode_ < 0 && vantleModeProbe_) {
        RefreshVantleMode();
    }
    return vantleMode_ == 1;
}

bool CThreadKorva2::IsVantleCodeAddress(const TargetAddress& address) {
    return VantleRegionKind(Low32(address)) != 0;
}

// A failed register read leaves the last known mode in place.
void CThreadKorva2::RefreshVantleMode() {
    integer_variant value;
    if (ReadHardwareRegister(korva_registers::kPrivilegeExtension, value)) {
        UpdateVantleMode(korva_support::Value32(value));
    }
}

// Single point where a new register value changes the mode. Example: 0x80 gives mode 1 and 0x7F
// gives mode 0. An unchanged mode returns early, so breakpoints are not notified for nothing;
// coming from the unknown state -1, either value counts as a change.
void CThreadKorva2::UpdateVantleMode(std::uint32_t value) {
    const std::int32_t mode = (value & kVantleModeBit) != 0 ? 1 : 0;
    if (vantleMode_ == mode) {
        return;
    }
    // The notice goes out before the field changes, so code that asks HasVantle during the
    // notification still gets the old mode if that was known.
    NotifyBreakpointManager(kInstructionSetChangedEvent, BreakpointNotice());
    vantleMode_ = mode;
}

void CThreadKorva2::OnContextLoaded(std::uint32_t contextClass, bool result) {
    // Reading the mode register may itself load a context and lead back here; the flag stops that
    // from recursing. The base class is told of the load in either case.
    if (!refreshing_) {
        refreshing_ = true;
        // Only a load of everything or of the control registers can bring a new value of the mode
        // register.
        if (contextClass == korva_registers::category::all ||
            contextClass == korva_registers::category::control) {
            RefreshVantleMode();
        }
        refreshing_ = false;
    }
    CThreadKorvaIP::OnContextLoaded(contextClass, result);
}

// The mode goes back to unknown, so the next HasVantle or refresh reads it anew instead of
// trusting a value from before the invalidation. The probe's own translation is switched off again
// at the same time.
void CThreadKorva2::InvalidateContext() {
    CThreadKorvaIP::InvalidateContext();
    vantleMode_ = -1;
    TurnOffProbeTranslations();
}

// The core may have changed its mode while it ran, so the register is read again on a halt report,
// after the base class has handled the status.
void CThreadKorva2::OnHaltStatus(std::uint32_t runStatus) {
    CThreadKorvaIP::OnHaltStatus(runStatus);
    RefreshVantleMode();
}

// Keeps the mode in step when the debugger writes the memory-mapped copy of the mode register.
// There is one copy per hardware thread, kVantleModeCopyStride bytes apart.
void CThreadKorva2::OnMemoryWritten(const TargetAddress& address, std::uint64_t size,
                                    const MemoryAccessDescriptor& memoryType, const void* data) {
    CThreadKorvaIP::OnMemoryWritten(address, size, memoryType, data);
    const std::uint64_t copy =
        kVantleModeCopy + std::uint64_t{kVantleModeCopyStride} * GetHardwareThreadNumber();
    // Only a whole-word write of memory type 0, exactly at this thread's copy and with its data at
    // hand, is taken as a new register value. A wider write that merely covers the copy does not
    // update the mode here.
    if (size != 4 || memoryType[0] != 0 || address.value != copy || data == nullptr) {
        return;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The written bytes are in target order, lowest first: 80 00 00 00 is the value 0x80 and turns
    // the mode on.
    UpdateVantleMode(std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                     std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24);
}

// Asking for the translator can read the mode register, since HasVantle resolves an unknown mode.
MemoryTranslator& CThreadKorva2::GetMemoryTranslator() {
    return HasVantle() ? vantleTranslator_ : CThreadKorvaIP::GetMemoryTranslator();
}

// A pair of layers over one memory reader: physical strips the Vantle memory type, and translated
// applies the Vantle translator on top of physical.
struct CThreadKorva2::VantleCodeView {
    // The memory under the Vantle code view is plain memory: the view's accesses reach it as
    // accesses of memory type 0, which no layer below translates (the thread serves the view
    // itself).
    class Physical : public MemoryReaderWriter {
    public:
        explicit Physical(MemoryReaderWriter& below) : below_(below) {}

        MemoryAccessResults Read(const MemoryAccessDescriptor& memoryType,
                                 const TargetAddress& address, std::uint64_t length, void* buffer,
                                 std::uint32_t accessMode, std::uint32_t progress,
                                 std::uint32_t accessSize) override {
            return below_.Read(Plain(memoryType), address, length, buffer, accessMode, progress,
                               accessSize);
        }
        MemoryAccessResults Write(const MemoryAccessDescriptor& memoryType,
                                  const TargetAddress& address, std::uint64_t length,
                                  const void* data, std::uint32_t accessMode,
                                  std::uint32_t progress, std::uint32_t accessSize) override {
            return below_.Write(Plain(memoryType), address, length, data, accessMode, progress,
                                accessSize);
        }

    private:
        // Takes the descriptor by value, so the caller's copy keeps its memory type and only the
        // access passed down is changed.
        static MemoryAccessDescriptor Plain(MemoryAccessDescriptor memoryType) {
            memoryType[0] = 0;
            return memoryType;
        }

        MemoryReaderWriter& below_;
    };

    VantleCodeView(MemoryTranslator& translator, MemoryReaderWriter& below)
        : physical(below), translated(translator, physical) {}

    // Declared before translated because members are constructed in this order and translated is
    // built on physical.
    Physical physical;
    TranslatedMemoryReaderWriter translated;
};

// Memory types other than the Vantle code view go straight to the reader below. For the code view
// the result depends on the mode at the time of the call: translated while Vantle is on, otherwise
// physical, which reaches the same memory without translation.
MemoryReaderWriter& CThreadKorva2::TranslatedView(const MemoryAccessDescriptor& memoryType,
                                                  MemoryReaderWriter& below) {
    if (memoryType[0] != kVantleCodeType) {
        return below;
    }
    // Views are cached by the address of the reader below, so the cached and uncached paths get
    // separate views when their readers differ. The map owns the view, which keeps the returned
    // reference usable after this call.
    std::shared_ptr<VantleCodeView>& view = translatedViews_[&below];
    if (!view) {
        view = std::make_shared<VantleCodeView>(vantleTranslator_, below);
    }
    if (&GetMemoryTranslator() != &vantleTranslator_) {
        return view->physical;
    }
    return view->translated;
}

MemoryReaderWriter& CThreadKorva2::GetMemoryReaderWriter(const MemoryAccessDescriptor& memoryType) {
    return TranslatedView(memoryType, CThreadKorvaIP::GetMemoryReaderWriter(memoryType));
}

MemoryReaderWriter&
CThreadKorva2::GetUncachedMemoryReaderWriter(const MemoryAccessDescriptor& memoryType) {
    return TranslatedView(memoryType, CThreadKorvaIP::GetUncachedMemoryReaderWriter(memoryType));
}

// Returns how many bytes lie before the first Vantle boundary inside the access, or 0 when it
// needs no split. Example: 0x20 bytes at 0x08000FF0 with a boundary at 0x08001000 give 0x10; an
// access of just 0x10 bytes ends at the boundary and gives 0.
std::uint64_t CThreadKorva2::VantleSplit(const MemoryAccessOptions& request,
                                         const TargetAddress& address, std::uint64_t size) {
    // HasVantle stands last because it may read a register; low addresses and other memory types
    // are settled without it.
    if (address.value < kVantleSpaceStart || !IsPlainAccess(request.memoryType) || !HasVantle()) {
        return 0;
    }
    const std::uint32_t boundary = FindVantleBoundary(Low32(address), size);
    if (boundary == 0 || boundary == Low32(address) || size <= boundary - Low32(address)) {
        return 0;
    }
    return boundary - Low32(address);
}

void CThreadKorva2::MaskBreakpointsInRead(const MemoryAccessOptions& request,
                                          const TargetAddress& address, std::uint64_t size,
                                          void* buffer) {
    // Each part goes through this override again, so a second part that crosses a further boundary
    // is split once more. This ends because a split needs 0 < head < size, which makes both parts
    // non-empty and shorter than the whole.
    InVantleParts(
        VantleSplit(request, address, size), address, size, buffer,
        [&] { CThreadKorvaIP::MaskBreakpointsInRead(request, address, size, buffer); },
        [&](const TargetAddress& at, std::uint64_t length, void* part) {
            MaskBreakpointsInRead(request, at, length, part);
        });
}

void CThreadKorva2::MaskBreakpointsInWrite(const MemoryAccessOptions& request,
                                           const TargetAddress& address, std::uint64_t size,
                                           void* buffer) {
    // Splits as the read case does, so that the base class handles each side of a Vantle boundary
    // separately.
    InVantleParts(
        VantleSplit(request, address, size), address, size, buffer,
        [&] { CThreadKorvaIP::MaskBreakpointsInWrite(request, address, size, buffer); },
        [&](const TargetAddress& at, std::uint64_t length, void* part) {
            MaskBreakpointsInWrite(request, at, length, part);
        });
}

// Registers the section itself, then, for a loaded section in Vantle code, a second one at the
// translated address. Warnings from both calls are joined. The mode must be known to be on at this
// time; a later mode change adds no mirror for sections registered earlier.
std::string CThreadKorva2::AddProgramSection(const ProgramSection& section) {
    std::string warning = CThreadKorvaIP::AddProgramSection(section);
    if (!section.loaded || !HasVantle() || !IsVantleCodeAddress(section.address)) {
        return warning;
    }
    ProgramSection mirror = section;
    mirror.name += kMirrorSuffix;
    const TargetAddress& at = section.address;
    // The address space is carried over only when the flag says that it is in use.
    mirror.address = TargetAddress(TranslateVantleAddress(Low32(at)), at.kind,
                                   at.flag != 0 ? at.space : 0, at.flag);
    mirror.loadAddress = mirror.address;
    // The mirror describes another view of code that the first section has already loaded, so it
    // is not marked as loaded itself.
    mirror.loaded = false;
    mirror.size = PackedSize(section.size);
    mirror.memorySize = PackedSize(section.memorySize);
    // Packed code takes half the room, so alignment halves as well, but not below 1: 4 becomes 2,
    // and 1 stays 1.
    mirror.alignment = std::max<std::uint32_t>(section.alignment >> 1, 1);
    // Calls the base class directly, so the mirror does not get a mirror of its own.
    warning += CThreadKorvaIP::AddProgramSection(mirror);
    return warning;
}

// The code view can always hold breakpoints, and non-plain types outside it cannot. A plain access
// that starts in Vantle code counts only if its last byte lies outside that code.
bool CThreadKorva2::AccessMayHoldBreakpoints(const MemoryAccessDescriptor& access,
                                             const TargetAddress& start, std::uint64_t length) {
    if (IsCodeViewAccess(access)) {
        return true;
    }
    if (!IsPlainAccess(access)) {
        return false;
    }
    if (HasVantle() && IsVantleCodeAddress(start)) {
        // Uses the last byte and not the end address, so an access that ends right at a region's
        // edge is not counted as leaving it. A length of 0 tests the start itself.
        const TargetAddress last(start.value + (length == 0 ? 0 : length - 1), start.kind,
                                 start.space, start.flag);
        return !IsVantleCodeAddress(last);
    }
    return true;
}

// True for a breakpoint recorded in word form under memory type 1, inside Vantle code and with an
// opcode. An empty opcode means that there is nothing to convert.
bool CThreadKorva2::HasTranslatedPatch(const MemoryAccessDescriptor& access,
                                       const TargetAddress& address, const SharedOriginal& record) {
    return access[0] == 1 && HasVantle() && IsVantleCodeAddress(address) && !record.opcode.empty();
}

// Gives the place where the same breakpoint shows in packed code and converts both its opcode and
// the saved original to that form. Example: the break word bytes FF 9F FF FF become FF 9F. On
// false, alias and record are unchanged.
bool CThreadKorva2::AliasOfBreakpoint(const MemoryAccessDescriptor& access,
                                      const TargetAddress& address, TargetAddress& alias,
                                      SharedOriginal& record) {
    if (!HasTranslatedPatch(access, address, record)) {
        return false;
    }
    alias = TargetAddress(TranslateVantleAddress(Low32(address)), TargetAddress::kind_32);
    record.opcode = PackUnits(record.opcode);
    record.original = PackUnits(record.original);
    return true;
}

// The inverse of AliasOfBreakpoint: packed bytes read at the alias return to word form, with each
// upper half filled with 0xFFFF. The alias address is not needed, because the test goes by the
// address of the breakpoint.
bool CThreadKorva2::StoreAliasOriginal(const MemoryAccessDescriptor& access,
                                       const TargetAddress& address, const TargetAddress&,
                                       SharedOriginal& original) {
    if (!HasTranslatedPatch(access, address, original)) {
        return false;
    }
    original.opcode = UnpackUnits(original.opcode);
    original.original = UnpackUnits(original.original);
    return true;
}
