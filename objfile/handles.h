#pragma once

// Handles of the elements of an object file's tables. A handle is a shared reference to the
// owner number of the file whose table made it and the element's index, so that any handle
// routes back to its file, also through a multiplexer of several files.

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <type_traits>
#include <utility>

namespace handles {

struct HandleImplBase {
    std::uint32_t owner = 0;
    std::uint64_t index = ~std::uint64_t(0);
};

struct SectionHandleImpl : HandleImplBase {};
struct OverlayHandleImpl : HandleImplBase {};
struct OverlayAreaHandleImpl : HandleImplBase {};
struct FileHandleImpl : HandleImplBase {};
struct HiSymHandleImpl : HandleImplBase {};
struct HiSymListHandleImpl : HandleImplBase {};
struct HiTypeHandleImpl : HandleImplBase {};
struct HiScopeHandleImpl : HandleImplBase {};
struct HiSourceHandleImpl : HandleImplBase {};
struct LoSymHandleImpl : HandleImplBase {};
struct LoSymListHandleImpl : HandleImplBase {};
struct HiCallSiteHandleImpl : HandleImplBase {};
struct HiCallSiteParmHandleImpl : HandleImplBase {};

template <class Impl>
class Handle {
public:
    using ImplType = Impl;

    // The null handle: owner 0, index all ones. Nothing changes a handle's record once it is
    // made, so the null handles share one.
    Handle() : impl_(NullRecord()) {}
    Handle(std::uint32_t owner, std::uint64_t index) : impl_(std::make_shared<Impl>()) {
        impl_->owner = owner;
        impl_->index = index;
    }

    std::uint32_t Owner() const { return impl_->owner; }
    std::uint64_t Index() const { return impl_->index; }
    // False only for a handle whose record was moved away: it has neither owner nor index.
    bool HasRecord() const { return impl_ != nullptr; }

    // A handle with an implementation object of its own, holding the same owner and index.
    Handle Copy() const { return Handle(Owner(), Index()); }

    friend bool operator==(const Handle& a, const Handle& b) {
        return a.Owner() == b.Owner() && a.Index() == b.Index();
    }
    friend bool operator!=(const Handle& a, const Handle& b) { return !(a == b); }
    // By owner, then index.
    friend bool operator<(const Handle& a, const Handle& b) {
        return a.Owner() != b.Owner() ? a.Owner() < b.Owner() : a.Index() < b.Index();
    }

private:
    static const std::shared_ptr<Impl>& NullRecord() {
        static const std::shared_ptr<Impl> null = std::make_shared<Impl>();
        return null;
    }

    std::shared_ptr<Impl> impl_;
};

// The owner in 8 and the index in 16 hexadecimal digits.
std::ostream& PrintHandle(std::ostream& out, std::uint32_t owner, std::uint64_t index);
template <class Impl>
std::ostream& operator<<(std::ostream& out, const Handle<Impl>& h) {
    return PrintHandle(out, h.Owner(), h.Index());
}

using SectionHandle = Handle<SectionHandleImpl>;
using OverlayHandle = Handle<OverlayHandleImpl>;
using OverlayAreaHandle = Handle<OverlayAreaHandleImpl>;
using FileHandle = Handle<FileHandleImpl>;
using HiSymHandle = Handle<HiSymHandleImpl>;
using HiSymListHandle = Handle<HiSymListHandleImpl>;
using HiTypeHandle = Handle<HiTypeHandleImpl>;
using HiScopeHandle = Handle<HiScopeHandleImpl>;
using HiSourceHandle = Handle<HiSourceHandleImpl>;
using LoSymHandle = Handle<LoSymHandleImpl>;
using LoSymListHandle = Handle<LoSymListHandleImpl>;
using HiCallSiteHandle = Handle<HiCallSiteHandleImpl>;
using HiCallSiteParmHandle = Handle<HiCallSiteParmHandleImpl>;

// Owner of the special handles that no file made.
constexpr std::uint32_t special_owner = 0xFFFFFFFFu;
// Owner of the handles of the I/O register symbol table, whose one index space serves every
// kind of handle it gives.
constexpr std::uint32_t io_owner = 0xFFFFFFFEu;
// Index of the handles that stand for code that is not overlaid.
constexpr std::uint64_t any_overlay_index = 0x80000000u;

const SectionHandle& NullSectionHandle();
const OverlayHandle& NullOverlayHandle();
const OverlayAreaHandle& NullOverlayAreaHandle();
// Owner -1 and index 0x80000000: code that is not overlaid.
const OverlayHandle& AnyOverlayHandle();
const OverlayAreaHandle& AnyOverlayAreaHandle();
const FileHandle& NullFileHandle();
const HiSymHandle& NullHiSymHandle();
const HiSymListHandle& NullHiSymListHandle();
const HiTypeHandle& NullHiTypeHandle();
const HiScopeHandle& NullHiScopeHandle();
const HiSourceHandle& NullHiSourceHandle();
const LoSymHandle& NullLoSymHandle();
const LoSymListHandle& NullLoSymListHandle();
const HiCallSiteHandle& NullHiCallSiteHandle();
const HiCallSiteParmHandle& NullHiCallSiteParmHandle();

// The shared null handle of a kind, which the accessors above answer.
template <class H>
const H& NullHandleOf() {
    static const H null;
    return null;
}

// The handles no file made (owner all ones), which every table understands: all scopes (index
// -250), the global scope (-255), the source line of an overlaid source and its file (-2), the
// file that a failed lookup by name answers when it found only candidates of other names (-3),
// and the file below which ordinary file handles are ordered (-4).
const HiScopeHandle& AllScopesHandle();
const HiScopeHandle& GlobalScopeHandle();
const HiSourceHandle& OverlayedSourceHandle();
const FileHandle& OverlayedFileHandle();
const FileHandle& NoMatchFileHandle();
const FileHandle& FileHandleLimit();
// The null handle and the handles that no file made stand for no real source file.
bool IsSpecialFileHandle(const FileHandle& h);

// The owner number issued after `last`: 1 after 0; the owners of the handles that no file
// made (0xFFFFFFFD to 0xFFFFFFFF) and 0 are never issued, so after 0xFFFFFFFC numbering goes on
// at 2, whatever `last` is.
std::uint32_t NextOwnerId(std::uint32_t last);

// --- Handles read from text.

// The owner and index of a handle's text: 8 hexadecimal digits (either case) are an index of
// owner 1; 16 are one number whose high half is the owner and low half the index; 24 are the
// owner and the index as operator<< writes them. Reads up to 24 characters one at a time,
// without skipping white space; a 25th stays in the stream. Any other text, and 16 digits of
// owner 0, give the null handle's owner 0 and index all ones.
std::pair<std::uint32_t, std::uint64_t> ParseHandleText(std::istream& in);

// The kinds that a text names: symbols, types and files.
template <class Impl>
struct ReadsFromText
    : std::integral_constant<bool, std::is_same<Impl, HiSymHandleImpl>::value ||
                                       std::is_same<Impl, HiTypeHandleImpl>::value ||
                                       std::is_same<Impl, FileHandleImpl>::value> {};

// Replaces the handle by the one the text names; bad text gives the null handle, never an error.
// The stream's state is what the character reads left.
template <class Impl, class = std::enable_if_t<ReadsFromText<Impl>::value>>
std::istream& operator>>(std::istream& in, Handle<Impl>& h) {
    const std::pair<std::uint32_t, std::uint64_t> read = ParseHandleText(in);
    h = read.first != 0 ? Handle<Impl>(read.first, read.second) : Handle<Impl>();
    return in;
}

// --- Handles of the I/O register symbol table (owner io_owner).

template <class Impl>
struct IsIOKind : std::integral_constant<bool, std::is_same<Impl, HiSymHandleImpl>::value ||
                                                   std::is_same<Impl, HiSymListHandleImpl>::value ||
                                                   std::is_same<Impl, HiTypeHandleImpl>::value ||
                                                   std::is_same<Impl, HiScopeHandleImpl>::value> {};

// The I/O table's handle of index n, of a symbol, symbol-list, type or scope kind.
template <class H, class = std::enable_if_t<IsIOKind<typename H::ImplType>::value>>
H MakeIOHandle(std::uint32_t n) {
    return H(io_owner, n);
}

template <class Impl>
bool IsIOHandle(const Handle<Impl>& h) {
    return h.Owner() == io_owner;
}

// The low half of an I/O handle's index; 0 for any other handle.
template <class Impl>
std::uint32_t IOIndex(const Handle<Impl>& h) {
    return IsIOHandle(h) ? static_cast<std::uint32_t>(h.Index()) : 0;
}

// The I/O handle of another kind with the same index; the target kind's null handle for a
// handle of any other owner.
template <class To, class FromImpl>
To ConvertIOHandle(const Handle<FromImpl>& h) {
    return IsIOHandle(h) ? To(io_owner, h.Index()) : NullHandleOf<To>();
}

// --- Overlays by id.

// The overlay id or overlay-area id: the low half of the index.
inline std::uint32_t HandleId(const OverlayHandle& h) {
    return static_cast<std::uint32_t>(h.Index());
}
inline std::uint32_t HandleId(const OverlayAreaHandle& h) {
    return static_cast<std::uint32_t>(h.Index());
}
// Id 0x80000000 is any overlay (area); any other id is owner 1's overlay (area) of that id.
OverlayHandle MakeOverlayHandle(std::uint32_t id);
OverlayAreaHandle MakeOverlayAreaHandle(std::uint32_t id);

} // namespace handles
