#pragma once

// Handles of the elements of an object file's tables. A handle is a shared reference to the
// owner number of the file whose table made it and the element's index, so that any handle
// routes back to its file, also through a multiplexer of several files.

#include <cstdint>
#include <memory>
#include <ostream>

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

template <class Impl>
class Handle {
public:
    // The null handle: owner 0, index all ones.
    Handle() : impl_(std::make_shared<Impl>()) {}
    Handle(std::uint32_t owner, std::uint64_t index) : impl_(std::make_shared<Impl>()) {
        impl_->owner = owner;
        impl_->index = index;
    }

    std::uint32_t Owner() const { return impl_->owner; }
    std::uint64_t Index() const { return impl_->index; }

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

// Owner of the special handles that no file made.
constexpr std::uint32_t special_owner = 0xFFFFFFFFu;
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

} // namespace handles

// The owner number issued after `last`: 1 after 0; the values 0xFFFFFFFD to 0xFFFFFFFF and 0
// are never issued, so after 0xFFFFFFFC numbering goes on at 2.
std::uint32_t NextOwnerNumber(std::uint32_t last);
