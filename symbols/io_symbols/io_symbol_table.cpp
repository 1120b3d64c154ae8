/*
 * Presents a board description (modules, registers, their fields and the named values of fields)
 * as a high-level symbol table. The constructor walks the description once and fills two sorted
 * lists, one of objects and one of names; after that a handle is just an index into the object
 * list, and the symbol, type, scope and list handles of one object share that index. Queries turn
 * the handle back into the object and read the answer from the description. The position of a
 * member list is kept in the table under its object, not in the handle. Raw register contents and
 * values are converted through one set of masks and a shift.
 */
#include "symbols/io_symbols/io_symbol_table.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "bsp/model/elements.h"
#include "bsp/model/errors.h"
#include "foundation/numbers/integer_variant.h"
#include "objfile/obj_file.h"
#include "targets/register_naming.h"

namespace {

using IoSymH = handles::HiSymHandle;
using IoTypeH = handles::HiTypeHandle;
using IoScopeH = handles::HiScopeHandle;
using IoListH = handles::HiSymListHandle;

constexpr const char* kIoModuleText = "(module)";
constexpr const char* kIoCoprocessorMemoryType = "cp";

// Decides what shows up in member lists and item paths: a child that fails it is skipped, and an
// ancestor that fails it ends the path.
bool IsIoItem(const bsp::Object& object) {
    return bsp::IsRegisterMapElement(object);
}

// The width code of a register, or of a field's register.
bsp::AccessWidth IoWidthOf(const bsp::Object& object) {
    if (object.GetType() == bsp::kRegType) {
        return static_cast<const bsp::Reg&>(object).width;
    }
    // Whatever is not a register is taken for a field without a check, so callers must have tested
    // the type before.
    return static_cast<const bsp::Format&>(object).RegisterWidth();
}

// Whether the low bits of the width are all ones: 8, 16 or 32 bits for codes 0 to 2, else 64.
bool IoFullFor(std::uint64_t mask, bsp::AccessWidth width) {
    // Bits above the width do not matter: 0xFFFF is full for a 16-bit register and not for a
    // 32-bit one. The widest code takes the other branch because shifting a 64-bit one by 64 is
    // undefined.
    const std::uint64_t low = width >= bsp::kWidth8 && width < bsp::kWidth64
                                  ? (std::uint64_t{1} << (8u << width)) - 1
                                  : ~std::uint64_t(0);
    return (mask & low) == low;
}

// Logical shifts that give 0 for a distance of 64 bits or more.
std::uint64_t IoShiftLeft(std::uint64_t value, std::int64_t bits) {
    // C++ leaves a shift by 64 or more undefined, hence the test. Negative distances are not
    // handled; callers pass a magnitude and choose the direction themselves.
    return bits >= 64 ? 0 : value << bits;
}
std::uint64_t IoShiftRight(std::uint64_t value, std::int64_t bits) {
    return bits >= 64 ? 0 : value >> bits;
}

bool IoKnownWidth(bsp::AccessWidth width) {
    return width >= bsp::kWidth8 && width <= bsp::kWidth64;
}

CHiSymbolTableTypes::BasicType IoUnsignedOfWidth(bsp::AccessWidth width) {
    static const CHiSymbolTableTypes::BasicType kinds[] = {
        CHiSymbolTableTypes::bt_uchar, CHiSymbolTableTypes::bt_ushort,
        CHiSymbolTableTypes::bt_ulong, CHiSymbolTableTypes::bt_ullong};
    // The width code is the index into the table, so the table must keep the order of the codes,
    // and the range check has to come before the access.
    return IoKnownWidth(width) ? kinds[width] : CHiSymbolTableTypes::bt_invalid;
}

int IoBytesOfWidth(bsp::AccessWidth width) {
    return IoKnownWidth(width) ? static_cast<int>(bsp::AccessWidthBytes(width)) : 0;
}

[[noreturn]] void IoUnknownClass() {
    throw zel::type_not_found();
}

// Every board class the table knows; anything else is an error.
void IoCheckKnown(const bsp::Object& object) {
    // Relies on the type codes lying in one run from kProcessorType up to, but not including,
    // kObjectTypeCount. A code added inside that run passes here and then falls to the default of
    // each caller's switch.
    if (object.GetType() < bsp::kProcessorType || object.GetType() >= bsp::kObjectTypeCount) {
        IoUnknownClass();
    }
}

std::string IoAddressForm(std::uint64_t value) {
    // The longest result is "@ 0x" with 16 digits, 20 characters and the terminator. Values below
    // 4 GiB are padded to 8 digits, so 0x1000 gives "@ 0x00001000".
    char text[32];
    std::snprintf(text, sizeof text,
                  value < (std::uint64_t{1} << 32) ? "@ 0x%08llx" : "@ 0x%016llx",
                  static_cast<unsigned long long>(value));
    return text;
}

// This and the next two functions unpack one packed number: bits 18 and 19 hold the coprocessor,
// bits 2 to 6 the register, bits 7 to 9 the select. For 0xB0 that is coprocessor 0, register 12,
// select 1.
std::uint32_t IoCoprocessor(std::uint64_t value) {
    return static_cast<std::uint32_t>((value >> 18) & 0x3);
}
std::uint32_t IoCoprocessorRegister(std::uint64_t value) {
    return static_cast<std::uint32_t>((value >> 2) & 0x1F);
}
std::uint32_t IoCoprocessorSelect(std::uint64_t value) {
    return static_cast<std::uint32_t>((value >> 7) & 0x7);
}

// The casts make the arguments match the %llu and %llx of the formats. A format may use fewer than
// three of them, since printf ignores surplus arguments; a text beyond 63 characters would be cut.
std::string IoFormatted(const char* format, std::uint64_t a, std::uint64_t b = 0,
                        std::uint64_t c = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b), static_cast<unsigned long long>(c));
    return text;
}

// The masks and shift between the raw contents of a register and the value of a register or
// field; a register is a field of all its bits without a shift.
struct IoMasks {
    // The defaults change nothing: all masks are ones, nothing is forced on and the shift is 0.
    // IoMasksOf therefore fills in only what the object restricts. `leaf` is set for registers
    // alone and has meaning only while `field` is false.
    bool field = false;
    bool leaf = true;
    bsp::AccessWidth width = bsp::kWidth32;
    std::uint64_t read = ~std::uint64_t(0);
    std::uint64_t writeAnd = ~std::uint64_t(0);
    std::uint64_t writeOr = 0;
    std::uint64_t mask = ~std::uint64_t(0);
    std::int32_t shift = 0;
};

// False for no object and for the objects that have no value of their own.
bool IoMasksOf(const bsp::Object* object, IoMasks& masks) {
    // Callers rely on false to pass the value through unchanged. An object of an unknown class is
    // no such case: it throws.
    if (object == nullptr) {
        return false;
    }
    IoCheckKnown(*object);
    if (object->GetType() == bsp::kRegType) {
        const bsp::Reg& reg = static_cast<const bsp::Reg&>(*object);
        masks.leaf = reg.HasNoChildren();
        masks.width = reg.width;
        masks.read = reg.readMask.to_uint64();
        masks.writeAnd = reg.writeAndMask.to_uint64();
        masks.writeOr = reg.writeOrMask.to_uint64();
        return true;
    }
    if (object->GetType() == bsp::kFormatType) {
        const bsp::Format& field = static_cast<const bsp::Format&>(*object);
        // A field combines its own mask and shift with the read and write masks of its register,
        // since access goes through the whole register.
        masks.field = true;
        masks.width = field.RegisterWidth();
        masks.read = field.RegisterReadMask().to_uint64();
        masks.writeAnd = field.RegisterWriteAndMask().to_uint64();
        masks.writeOr = field.RegisterWriteOrMask().to_uint64();
        masks.mask = field.mask.to_uint64();
        masks.shift = field.shift;
        return true;
    }
    return false;
}

// The table's walk of the description: items, memory types, and every known class.
class IoTableBuilder : public bsp::ObjectVisitor {
public:
    IoTableBuilder(std::function<void(const bsp::Object*)> item,
                   std::map<std::string, std::int32_t>& memoryTypes)
        : item_(std::move(item)), memoryTypes_(memoryTypes) {}
    void Visit(const bsp::Module& o) override { item_(&o); }
    void Visit(const bsp::Reg& o) override { item_(&o); }
    void Visit(const bsp::Format& o) override { item_(&o); }
    void Visit(const bsp::Value& o) override { item_(&o); }
    void Visit(const bsp::MemoryType& o) override {
        // When a memory type name occurs twice the first one stays, as emplace does not overwrite.
        // Only the low byte of the value is kept, so 0x1FF is stored as 0xFF.
        memoryTypes_.emplace(o.GetName(), static_cast<std::int32_t>(o.value.get() & 0xFFu));
    }

private:
    // The builder holds the map by reference and calls back into the table, so it must not outlive
    // the table being built.
    std::function<void(const bsp::Object*)> item_;
    std::map<std::string, std::int32_t>& memoryTypes_;
};

// The registers of a module's subtree, in walk order.
class IoRegisterCollector : public bsp::ObjectVisitor {
public:
    void Visit(const bsp::Reg& o) override { registers.push_back(&o); }
    std::vector<const bsp::Reg*> registers;
};

// Looks at the name alone. The constructor sorts by it and IoNameRange searches by it; both must
// use the same order, and ignoring the object lets a key with a null object match all entries of
// that name.
bool IoLessByName(const std::pair<std::string, const bsp::Object*>& a,
                  const std::pair<std::string, const bsp::Object*>& b) {
    return a.first < b.first;
}

std::pair<std::vector<std::pair<std::string, const bsp::Object*>>::const_iterator,
          std::vector<std::pair<std::string, const bsp::Object*>>::const_iterator>
IoNameRange(const std::vector<std::pair<std::string, const bsp::Object*>>& names,
            const std::string& name) {
    const std::pair<std::string, const bsp::Object*> key(name, nullptr);
    return std::equal_range(names.begin(), names.end(), key, IoLessByName);
}

// The object itself counts, so one without a parent has depth 1 and null has depth 0. LookUp uses
// this to put outer objects first.
int IoDepth(const bsp::Object* object) {
    int depth = 0;
    for (; object != nullptr; object = object->GetParent()) {
        ++depth;
    }
    return depth;
}

} // namespace

// The file is moved into the container base and read back through ObjectFile() for the symbol
// table base, so the container has to come first in the class's list of bases. The table's lists
// hold raw pointers into the description; `tree` keeps shared owners for as long as the table
// lives. A null root gives an empty table in which no index is valid.
CIOSymbolTable::CIOSymbolTable(targets::abi::type abi, std::shared_ptr<CObjFile> file,
                               const bsp::Object* root,
                               std::vector<boost::shared_ptr<const void>> tree)
    : EmptyObjFileContainer(std::move(file)), CHiSymbolTable(ObjectFile().get()), abi_(abi),
      tree_(std::move(tree)), root_(root) {
    if (root_ == nullptr) {
        return;
    }
    // The root goes in by hand because the walk reports only modules, registers, fields and
    // values. If the root is one of these, the walk brings it again and the duplicate is dropped.
    objects_.push_back(root_);
    IoTableBuilder builder([this](const bsp::Object* item) { AddItem(item); }, memoryTypes_);
    bsp::WalkByType(root_, builder);
    // Positions in objects_ become handle values, so sorting and removing duplicates must be over
    // before the first handle is made; a later change of order would make existing handles name
    // other objects. Sorting is left out when the walk happened to deliver ascending pointers.
    if (!objectsSorted_) {
        std::stable_sort(objects_.begin(), objects_.end(), std::less<const bsp::Object*>());
        objects_.erase(std::unique(objects_.begin(), objects_.end()), objects_.end());
        objectsSorted_ = true;
    }
    if (!namesSorted_) {
        // The stable sort keeps objects of equal name in walk order, which look-ups and paths then
        // follow.
        std::stable_sort(names_.begin(), names_.end(), IoLessByName);
        namesSorted_ = true;
    }
}

CIOSymbolTable::~CIOSymbolTable() = default;

void CIOSymbolTable::AddItem(const bsp::Object* object) {
    // An equal name also clears the flag; the stable sort that follows leaves such entries in
    // their order.
    if (namesSorted_ && !names_.empty() && !(names_.back().first < object->GetName())) {
        namesSorted_ = false;
    }
    names_.emplace_back(object->GetName(), object);
    // While the flag holds, the list is strictly ascending, so a repeated object can only be the
    // last one and is skipped here. Once the order is broken, repeats are let in and the
    // constructor removes them after sorting.
    if (objectsSorted_ && !objects_.empty()) {
        if (std::less<const bsp::Object*>()(object, objects_.back())) {
            objectsSorted_ = false;
        } else if (object == objects_.back()) {
            return;
        }
    }
    objects_.push_back(object);
}

// A binary search by pointer, valid only on the sorted list. An object that is not in it, null
// included, yields the size of the list, an index that ObjectOf rejects, so the handle made from
// it tests as bad.
std::uint32_t CIOSymbolTable::IndexOf(const bsp::Object* object) const {
    const auto found =
        std::lower_bound(objects_.begin(), objects_.end(), object, std::less<const bsp::Object*>());
    if (found != objects_.end() && *found == object) {
        return static_cast<std::uint32_t>(found - objects_.begin());
    }
    return static_cast<std::uint32_t>(objects_.size());
}

template <class Impl>
const bsp::Object* CIOSymbolTable::ObjectOf(const handles::Handle<Impl>& h) const {
    // One path serves the four handle kinds, because they carry the same index. The null handle is
    // tested before its index is taken, and an index past the end gives null, which is what the
    // IsABadHandle tests build on.
    const SymH symbol = handles::ConvertIOHandle<SymH>(h);
    if (symbol == handles::NullHiSymHandle()) {
        return nullptr;
    }
    const std::uint32_t index = handles::IOIndex(symbol);
    return index < objects_.size() ? objects_[index] : nullptr;
}

void CIOSymbolTable::MatchingItemPaths(const std::string& name,
                                       std::vector<std::vector<std::string>>& paths) const {
    paths.clear();
    const auto range = IoNameRange(names_, name);
    for (auto it = range.first; it != range.second; ++it) {
        std::vector<std::string> path;
        // The names are gathered from the item upwards and then reversed: a field F of register R
        // in module M gives M, R, F. Items that share a name each get a path of their own.
        for (const bsp::Object* o = it->second; o != nullptr && IsIoItem(*o); o = o->GetParent()) {
            path.push_back(o->GetName());
        }
        std::reverse(path.begin(), path.end());
        paths.push_back(std::move(path));
    }
}

const char* CIOSymbolTable::Name(const SymH& symbol) {
    const bsp::Object* object = ObjectOf(symbol);
    return object != nullptr ? object->GetName().c_str() : nullptr;
}

std::vector<const char*> CIOSymbolTable::AllNames() {
    std::vector<const char*> names;
    names.reserve(names_.size());
    for (std::size_t i = 0; i < names_.size(); ++i) {
        // Equal names are neighbours in the sorted list, so comparing with the previous entry is
        // enough to list each once. The pointers lead into names_ and last no longer than the
        // table.
        if (i == 0 || names_[i].first != names_[i - 1].first) {
            names.push_back(names_[i].first.c_str());
        }
    }
    return names;
}

bool CIOSymbolTable::IsABadHandle(const SymH& symbol) {
    return ObjectOf(symbol) == nullptr;
}
bool CIOSymbolTable::IsABadHandle(const ListH& list) {
    return ObjectOf(list) == nullptr;
}
bool CIOSymbolTable::IsABadHandle(const TypeH& type) {
    return ObjectOf(type) == nullptr && pointerTypes_.count(type) == 0;
}
bool CIOSymbolTable::IsABadHandle(const ScopeH& scope) {
    return ObjectOf(scope) == nullptr;
}

int CIOSymbolTable::AddressSpace(const SymH& symbol) {
    const bsp::Object* object = ObjectOf(symbol);
    if (object == nullptr) {
        return 0;
    }
    std::string name;
    if (object->GetType() == bsp::kRegType) {
        name = static_cast<const bsp::Reg*>(object)->memoryTypeName;
    } else if (object->GetType() == bsp::kFormatType) {
        name = static_cast<const bsp::Format*>(object)->RegisterMemoryTypeName();
    }
    // A field answers with the memory type of its register. Objects without one, and names the
    // description does not define as a memory type, fall back to space 0.
    if (name.empty()) {
        return 0;
    }
    const auto found = memoryTypes_.find(name);
    return found != memoryTypes_.end() ? found->second : 0;
}

CIOSymbolTable::SymbolKind CIOSymbolTable::Kind(const SymH& symbol) {
    const bsp::Object* object = ObjectOf(symbol);
    if (object == nullptr) {
        return sk_invalid;
    }
    switch (object->GetType()) {
    case bsp::kModuleType:
    case bsp::kRegType:
    case bsp::kFormatType:
        return sk_var;
    case bsp::kValueType:
        return sk_enum_memb;
    // The processor object ends up here too: it has a type and members but is no symbol of a valid
    // kind. Unlike in Size, an unknown class does not throw.
    default:
        return sk_invalid;
    }
}

CIOSymbolTable::TypeH CIOSymbolTable::TypeHandle(const SymH& symbol) {
    // An object is its own type, so the conversion keeps the index and merely changes the kind of
    // handle; Size of a type goes back the same way.
    return handles::ConvertIOHandle<TypeH>(symbol);
}

int CIOSymbolTable::Size(const SymH& symbol) {
    const bsp::Object* object = ObjectOf(symbol);
    if (object == nullptr) {
        return kNoSize;
    }
    IoCheckKnown(*object);
    switch (object->GetType()) {
    case bsp::kModuleType:
        return 0;
    case bsp::kRegType:
    case bsp::kFormatType:
        // A field has the size of its whole register, not of the bits in its mask, because that is
        // the unit that is read and written.
        return IoBytesOfWidth(IoWidthOf(*object));
    case bsp::kValueType:
        return 4;
    default:
        return kNoSize;
    }
}

std::uint32_t CIOSymbolTable::AddressWidth() {
    const int kind = ObjectFile() ? ObjectFile()->address_kind() : 0;
    // The result is a number of bytes: 4 for address kind 1, 8 for other nonzero kinds, 0 for kind
    // 0 or when there is no object file.
    return kind == 0 ? 0 : kind == 1 ? 4 : 8;
}

std::string CIOSymbolTable::AddressText(const bsp::Object& object) const {
    IoCheckKnown(object);
    switch (object.GetType()) {
    case bsp::kModuleType:
        return "0x0";
    case bsp::kRegType:
        return static_cast<const bsp::Reg&>(object).address;
    case bsp::kFormatType:
        // A field lies at the address of its register; its mask and shift pick out the bits. The
        // empty text for other classes makes Location return no expression.
        return static_cast<const bsp::Format&>(object).RegisterAddress();
    default:
        return std::string();
    }
}

ObjFileExprPtr CIOSymbolTable::Location(const SymH& symbol, bool* needs_list, bool) {
    // Cleared before anything can fail, so the caller finds it set even when no location comes
    // back.
    if (needs_list != nullptr) {
        *needs_list = false;
    }
    const bsp::Object* object = ObjectOf(symbol);
    if (object == nullptr) {
        return {};
    }
    const std::string text = AddressText(*object);
    if (text.empty()) {
        return {};
    }
    // The first character decides how the address is read: "0x1F00" is a number and becomes an
    // absolute address, "$12" is looked up as register "12" under the table's ABI. An address of
    // another form has no location.
    if (text[0] == '0') {
        const std::uint64_t value = integer_variant::from_string(text, AddressWidth()).to_uint64();
        return std::make_shared<CIOLocation>(CObjFileExpr::Operand(
            CObjFileExpr::ok_abs_address, value, ObjectFile()->address_kind()));
    }
    if (text[0] == '$') {
        const std::uint32_t number = targets::register_index(abi_, text.substr(1));
        return std::make_shared<CIOLocation>(
            CObjFileExpr::Operand(CObjFileExpr::ok_register, std::uint64_t{number}));
    }
    return {};
}

int CIOSymbolTable::IOAccessKind(const SymH& symbol) {
    const bsp::Object* object = ObjectOf(symbol);
    if (object == nullptr || IsABadHandle(handles::ConvertIOHandle<TypeH>(symbol))) {
        return 2;
    }
    IoCheckKnown(*object);
    std::int32_t mode = bsp::kReadWrite;
    if (object->GetType() == bsp::kRegType) {
        mode = static_cast<const bsp::Reg*>(object)->access;
    } else if (object->GetType() == bsp::kFormatType) {
        // Access is recorded on registers, so a field takes it from its parent; a field whose
        // parent is not a register keeps the read-write default.
        const bsp::Object* parent = object->GetParent();
        if (parent != nullptr && parent->GetType() == bsp::kRegType) {
            mode = static_cast<const bsp::Reg*>(parent)->access;
        }
    }
    switch (mode) {
    case 0:
    case 1:
    case 3:
    case 4:
        return mode;
    // Other modes fold into 2, which is also the answer for a bad handle, so callers see only 0 to
    // 4.
    default:
        return 2;
    }
}

bool CIOSymbolTable::IOCheckValue(const SymH& symbol) {
    IoMasks m;
    // True when IOComposeWrite would do more than hand the value through. The read mask plays no
    // part in it, as it does not affect writes.
    return IoMasksOf(ObjectOf(symbol), m) && (!IoFullFor(m.writeAnd, m.width) || m.writeOr != 0 ||
                                              !IoFullFor(m.mask, m.width) || m.shift != 0);
}

std::uint64_t CIOSymbolTable::IOComposeWrite(const SymH& symbol, std::uint64_t current,
                                             std::uint64_t value) {
    IoMasks m;
    if (!IoMasksOf(ObjectOf(symbol), m)) {
        return value;
    }
    // The inverse of the read shift.
    const std::int64_t bits = bsp::ShiftMagnitude(m.shift);
    const std::uint64_t v = m.shift > 0 ? IoShiftRight(value, bits) : IoShiftLeft(value, bits);
    // With mask 0xF0, shift -4, current contents 0xABCD and value 0x5, the value moves up to 0x50,
    // the old bits are cleared to 0xAB0D and the result is 0xAB5D. A value too large for the
    // field, such as 0x15, loses its upper bits to the mask instead of spilling into its
    // neighbours.
    const std::uint64_t w = (current & ~m.mask) | (v & m.mask);
    // The register's write masks come after the merge, so they also act on the neighbouring bits
    // taken from `current`. A bit in both masks' reach ends up set, because the OR is last.
    return (w & m.writeAnd) | m.writeOr;
}

bool CIOSymbolTable::IOCheckField(const SymH& symbol) {
    IoMasks m;
    if (!IoMasksOf(ObjectOf(symbol), m)) {
        return false;
    }
    // A register with fields has its fields converted one by one.
    if (!m.field) {
        return m.leaf && !IoFullFor(m.read, m.width);
    }
    // The counterpart of IOCheckValue for reading: true when IOExtractValue would alter the raw
    // contents. The write masks are left out.
    return !IoFullFor(m.read, m.width) || !IoFullFor(m.mask, m.width) || m.shift != 0;
}

std::uint64_t CIOSymbolTable::IOExtractValue(const SymH& symbol, std::uint64_t raw) {
    IoMasks m;
    if (!IoMasksOf(ObjectOf(symbol), m)) {
        return raw;
    }
    // The masks are in register position, so they are applied before the shift. Raw 0xABCD with
    // mask 0xF0 and shift -4 gives 0xC0 and then 0xC; a positive shift moves the bits up instead.
    const std::uint64_t v = raw & m.read & m.mask;
    const std::int64_t bits = bsp::ShiftMagnitude(m.shift);
    return m.shift < 0 ? IoShiftRight(v, bits) : IoShiftLeft(v, bits);
}

const char* CIOSymbolTable::IODescription(const SymH& symbol) {
    const bsp::Object* object = ObjectOf(symbol);
    // The cast gives null both for a bad handle and for a class that carries no description, so
    // one test covers both.
    const auto* described = dynamic_cast<const bsp::ObjectWithDescription*>(object);
    return described != nullptr ? described->description.c_str() : nullptr;
}

std::string CIOSymbolTable::IOValueText(const SymH& symbol, std::uint64_t) {
    const bsp::Object* object = ObjectOf(symbol);
    if (object == nullptr) {
        return std::string();
    }
    IoCheckKnown(*object);
    const std::uint32_t width = AddressWidth();
    switch (object->GetType()) {
    case bsp::kRegType: {
        const bsp::Reg& reg = static_cast<const bsp::Reg&>(*object);
        std::uint64_t value = 0;
        try {
            value = integer_variant::from_string(reg.address, width).to_uint64();
        } catch (const zel::large_int_bad_string_conversion_error&) {
            // An address that is not a number, such as a register name, is shown as it is written.
            return reg.address;
        }
        if (reg.memoryTypeName == kIoCoprocessorMemoryType) {
            return IoFormatted("$cp%llu.%llu.%llu", IoCoprocessor(value),
                               IoCoprocessorRegister(value), IoCoprocessorSelect(value));
        }
        return IoAddressForm(value);
    }
    case bsp::kModuleType: {
        IoRegisterCollector walk;
        bsp::WalkByType(object, walk);
        std::set<std::string> types;
        for (const bsp::Reg* reg : walk.registers) {
            types.insert(reg->memoryTypeName);
        }
        // The short coprocessor form is used only if all registers below the module are of that
        // memory type. One register of another type, or no registers at all, leads to the address
        // form further down.
        if (types == std::set<std::string>{kIoCoprocessorMemoryType}) {
            std::set<std::uint32_t> coprocessors;
            std::set<std::uint32_t> numbers;
            for (const bsp::Reg* reg : walk.registers) {
                try {
                    const std::uint64_t value =
                        integer_variant::from_string(reg->address, width).to_uint64();
                    coprocessors.insert(IoCoprocessor(value));
                    numbers.insert(IoCoprocessorRegister(value));
                } catch (const zel::large_int_bad_string_conversion_error&) {
                }
            }
            // Registers of several coprocessors have no common prefix to show. With one
            // coprocessor the register number is added only if they all share it: "$cp0.12"
            // against "$cp0".
            if (coprocessors.size() != 1) {
                return kIoModuleText;
            }
            return numbers.size() == 1
                       ? IoFormatted("$cp%llu.%llu", *coprocessors.begin(), *numbers.begin())
                       : IoFormatted("$cp%llu", *coprocessors.begin());
        }
        // Without this test a module with no registers would be shown at the all-ones start value
        // of `lowest`.
        if (walk.registers.empty()) {
            return kIoModuleText;
        }
        std::uint64_t lowest = ~std::uint64_t(0);
        for (const bsp::Reg* reg : walk.registers) {
            try {
                lowest =
                    std::min(lowest, integer_variant::from_string(reg->address, width).to_uint64());
            } catch (const zel::large_int_bad_string_conversion_error&) {
                // One address that is not a number makes a minimum meaningless, so the text of the
                // first register in walk order stands for the module.
                return walk.registers.front()->address;
            }
        }
        return IoAddressForm(lowest);
    }
    case bsp::kFormatType: {
        const std::uint64_t mask = static_cast<const bsp::Format&>(*object).mask.to_uint64();
        // Must come first, as the search for the lowest set bit below would not end on a zero
        // mask.
        if (mask == 0) {
            return "Mask 0x0";
        }
        int lo = 0;
        while (((mask >> lo) & 1u) == 0) {
            ++lo;
        }
        int hi = lo;
        // The limit of 63 keeps the shift by hi + 1 below the width of the mask.
        while (hi < 63 && ((mask >> (hi + 1)) & 1u) != 0) {
            ++hi;
        }
        // Rebuilds the mask from its lowest run of ones to see whether that is all of it. 0x70 has
        // lo 4 and hi 6, the run is 0x7F without 0xF, again 0x70, so the text is "Bits [4..6]".
        // For 0x50 the run is only 0x10, and the whole mask is shown instead.
        const std::uint64_t run = (hi == 63 ? ~std::uint64_t(0) : (std::uint64_t{2} << hi) - 1) &
                                  ~((std::uint64_t{1} << lo) - 1);
        if (run != mask) {
            return IoFormatted("Mask 0x%llx", mask);
        }
        return lo == hi ? IoFormatted("Bit %llu", lo) : IoFormatted("Bits [%llu..%llu]", lo, hi);
    }
    default:
        return std::string();
    }
}

int CIOSymbolTable::IODisplayRadix(const SymH& symbol) {
    const bsp::Object* object = ObjectOf(symbol);
    if (object == nullptr) {
        return pointerTypes_.count(handles::ConvertIOHandle<TypeH>(symbol)) != 0 ? 16 : 0;
    }
    IoCheckKnown(*object);
    bsp::Radix radix;
    if (object->GetType() == bsp::kRegType) {
        radix = static_cast<const bsp::Reg*>(object)->radix;
    } else if (object->GetType() == bsp::kFormatType) {
        radix = static_cast<const bsp::Format*>(object)->radix;
    } else {
        return 16;
    }
    static const int radixes[] = {2, 8, 10, 16};
    // The radix code is the index, so the table has to follow the order of the codes from kBinary
    // to kHex. Codes outside that range give 0.
    return radix >= bsp::kBinary && radix <= bsp::kHex ? radixes[radix] : 0;
}

std::int32_t CIOSymbolTable::IntegerValue(const SymH& symbol) {
    const bsp::Object* object = ObjectOf(symbol);
    if (object == nullptr || object->GetType() != bsp::kValueType) {
        return 0;
    }
    // The 32 bits are reinterpreted as signed, so 0xFFFFFFFF comes out as -1; IntegerValue64 gives
    // the value unsigned. Both answer 0 for anything but a named value, which a caller cannot tell
    // from a real 0.
    return static_cast<std::int32_t>(static_cast<const bsp::Value*>(object)->value.to_uint32());
}

std::uint64_t CIOSymbolTable::IntegerValue64(const SymH& symbol) {
    const bsp::Object* object = ObjectOf(symbol);
    if (object == nullptr || object->GetType() != bsp::kValueType) {
        return 0;
    }
    return static_cast<const bsp::Value*>(object)->value.to_uint64();
}

CIOSymbolTable::BasicType CIOSymbolTable::Type(const TypeH& type) {
    const bsp::Object* object = ObjectOf(type);
    if (object == nullptr) {
        return pointerTypes_.count(type) != 0 ? bt_ptr : bt_invalid;
    }
    IoCheckKnown(*object);
    switch (object->GetType()) {
    case bsp::kProcessorType:
    case bsp::kModuleType:
        return bt_SUC;
    case bsp::kRegType:
        // Children decide the type: a register with children is shown as a structure, one without
        // as an unsigned integer of its width. A field likewise becomes an enumeration when it has
        // children. An unknown width gives bt_invalid.
        return object->HasNoChildren() ? IoUnsignedOfWidth(IoWidthOf(*object)) : bt_SUC;
    case bsp::kFormatType:
        return object->HasNoChildren() ? IoUnsignedOfWidth(IoWidthOf(*object)) : bt_enum;
    case bsp::kValueType:
        return bt_enum;
    default:
        return bt_invalid;
    }
}

int CIOSymbolTable::Size(const TypeH& type) {
    return Size(handles::ConvertIOHandle<SymH>(type));
}

CIOSymbolTable::ScopeH CIOSymbolTable::ScopeHandle(const TypeH& type) {
    return IsABadHandle(type) ? handles::NullHiScopeHandle()
                              : handles::ConvertIOHandle<ScopeH>(type);
}

const char* CIOSymbolTable::TagName(const TypeH& type) {
    return Name(handles::ConvertIOHandle<SymH>(type));
}

CIOSymbolTable::ListH CIOSymbolTable::MakeList(const bsp::Object* object, bool atEnd) {
    // The cursor is stored under the object and the handle carries only the object's index. A
    // second list of the same object therefore replaces the cursor of the first, and both handles
    // go on from the new position; walks over one object cannot be nested.
    cursors_[object] = std::make_shared<CSymbolListDesc>(
        CSymbolListDesc{object, atEnd ? object->GetChildCount() : std::size_t{0}});
    return handles::MakeIOHandle<ListH>(IndexOf(object));
}

CIOSymbolTable::ListH CIOSymbolTable::MembersList(const TypeH& type, bool atEnd) {
    const bsp::Object* object = ObjectOf(type);
    // Fields are turned away here, as their values are enumeration members and are listed by
    // EnumMembers.
    if (object == nullptr ||
        (object->GetType() != bsp::kProcessorType && object->GetType() != bsp::kModuleType &&
         object->GetType() != bsp::kRegType)) {
        return handles::NullHiSymListHandle();
    }
    return MakeList(object, atEnd);
}

CIOSymbolTable::ListH CIOSymbolTable::SUCMembersHandle(const TypeH& type) {
    return MembersList(type, false);
}

// The bases are an empty list: its cursor starts at the end.
CIOSymbolTable::ListH CIOSymbolTable::SUCBaseMembersHandle(const TypeH& type) {
    return MembersList(type, true);
}

CIOSymbolTable::SymH CIOSymbolTable::NextSymHandle(ListH& list) {
    const bsp::Object* object = ObjectOf(list);
    const auto cursor = object != nullptr ? cursors_.find(object) : cursors_.end();
    if (cursor == cursors_.end()) {
        return handles::NullHiSymHandle();
    }
    CSymbolListDesc& desc = *cursor->second;
    auto children = object->begin();
    const std::size_t count = object->GetChildCount();
    // Children that are not register-map items are stepped over, and the stored position is the
    // one after the child returned, so the next call resumes there.
    for (std::size_t i = desc.position; i < count; ++i) {
        const bsp::Object* child = (children.position() + static_cast<std::ptrdiff_t>(i))->get();
        if (child != nullptr && IsIoItem(*child)) {
            desc.position = i + 1;
            return handles::MakeIOHandle<SymH>(IndexOf(child));
        }
    }
    // Reaching the end drops the cursor. Further calls with the same handle return the null handle
    // and Count gives 0 until a new list is made.
    cursors_.erase(cursor);
    return handles::NullHiSymHandle();
}

int CIOSymbolTable::Count(const ListH& list) {
    const bsp::Object* object = ObjectOf(list);
    const auto cursor = object != nullptr ? cursors_.find(object) : cursors_.end();
    if (cursor == cursors_.end()) {
        return 0;
    }
    int count = 0;
    auto children = object->begin();
    // Counts from the cursor on and leaves it where it is: for a register with four fields the
    // result is 4 at first and 3 after one NextSymHandle.
    for (std::size_t i = cursor->second->position; i < object->GetChildCount(); ++i) {
        const bsp::Object* child = (children.position() + static_cast<std::ptrdiff_t>(i))->get();
        if (child != nullptr && IsIoItem(*child)) {
            ++count;
        }
    }
    return count;
}

CIOSymbolTable::SymDeque CIOSymbolTable::EnumMembers(const TypeH& type) {
    const bsp::Object* object = ObjectOf(type);
    SymDeque members;
    if (object == nullptr || object->GetType() != bsp::kFormatType) {
        return members;
    }
    // Runs its own list to the end, which removes the cursor; a list already open on the same
    // field is lost with it.
    ListH list = MakeList(object, false);
    for (SymH member = NextSymHandle(list); !IsABadHandle(member); member = NextSymHandle(list)) {
        members.push_back(member);
    }
    return members;
}

CIOSymbolTable::SymH CIOSymbolTable::EnumElement(const TypeH& type, std::uint64_t value) {
    const bsp::Object* object = ObjectOf(type);
    if (object == nullptr || object->GetType() != bsp::kFormatType) {
        return handles::NullHiSymHandle();
    }
    const integer_variant asked(value);
    // Goes over the children directly and so leaves open lists alone. If two names have the same
    // value, the first child wins.
    for (const bsp::Value& child : bsp::ChildrenOfType<bsp::Value>(*object)) {
        if (child.value == asked) {
            return handles::MakeIOHandle<SymH>(IndexOf(&child));
        }
    }
    return handles::NullHiSymHandle();
}

CIOSymbolTable::TypeH CIOSymbolTable::PointedToHandle(const TypeH& type) {
    const auto found = pointerTypes_.find(type);
    if (found == pointerTypes_.end()) {
        return handles::NullHiTypeHandle();
    }
    return handles::MakeIOHandle<TypeH>(IndexOf(found->second->object));
}

CIOSymbolTable::TypeH CIOSymbolTable::MakePtrHandleFrom(const TypeH& type, int) {
    const bsp::Object* object = ObjectOf(type);
    if (object == nullptr) {
        return handles::NullHiTypeHandle();
    }
    const TypeH pointer = handles::MakeIOHandle<TypeH>(IndexOf(object));
    pointerTypes_[pointer] = std::make_shared<PointerTypeHandle>(PointerTypeHandle{object});
    return pointer;
}

CIOSymbolTable::ScopeH CIOSymbolTable::EnclosingScope(const SymH& symbol) {
    const bsp::Object* object = ObjectOf(symbol);
    if (object == nullptr) {
        return handles::NullHiScopeHandle();
    }
    // For an object without a parent IndexOf yields the size of the list, so the result is a bad
    // handle but not necessarily the null one; test it with IsABadHandle.
    return handles::MakeIOHandle<ScopeH>(IndexOf(object->GetParent()));
}

CIOSymbolTable::SymH CIOSymbolTable::SymHandle(const ScopeH& scope) {
    if (IsABadHandle(scope) || scope == handles::GlobalScopeHandle()) {
        return handles::NullHiSymHandle();
    }
    return handles::ConvertIOHandle<SymH>(scope);
}

int CIOSymbolTable::LookUp(const ScopeH& scope, const char* name, std::vector<SymH>& out, int) {
    std::vector<const bsp::Object*> candidates;
    // No name, or the processor's own name, means the root whatever the scope, as the walk need
    // not have entered the root among the names.
    if (name == nullptr || std::string(name) == kProcessorObjectName) {
        if (root_ != nullptr) {
            candidates.push_back(root_);
        }
    } else {
        const bsp::Object* within = ObjectOf(scope);
        const bool everywhere = scope == handles::AllScopesHandle();
        const auto range = IoNameRange(names_, name);
        for (auto it = range.first; it != range.second; ++it) {
            const bsp::Object* object = it->second;
            const bool child = within != nullptr && object->GetParent() == within;
            // Inside a given scope only direct children match. Over all scopes just modules and
            // registers do, so fields and values can be found only by way of their parent.
            if (child || (everywhere && (object->GetType() == bsp::kModuleType ||
                                         object->GetType() == bsp::kRegType))) {
                candidates.push_back(object);
            }
        }
        // Puts the outermost match first; matches of equal depth keep the order of the name list,
        // which is walk order.
        std::stable_sort(
            candidates.begin(), candidates.end(),
            [](const bsp::Object* a, const bsp::Object* b) { return IoDepth(a) < IoDepth(b); });
    }
    out.clear();
    for (const bsp::Object* candidate : candidates) {
        out.push_back(handles::MakeIOHandle<SymH>(IndexOf(candidate)));
    }
    return static_cast<int>(out.size());
}

int CIOSymbolTable::LookUp(const ScopeH& from, const ScopeH& to, const char* name,
                           std::vector<SymH>& out, int flags) {
    if (IsABadHandle(from) || IsABadHandle(to)) {
        return 0;
    }
    std::vector<SymH> found;
    LookUp(handles::AllScopesHandle(), name, found, flags);
    const bsp::Object* stop = ObjectOf(to);
    std::set<const bsp::Object*> scopes;
    // Gathers `from` and its ancestors below `to`, with `to` itself left out. From register R in
    // module M up to the processor that is R and M, so a match must be a direct child of one of
    // them, such as another register of M. If `to` is no ancestor, the climb ends at the top.
    for (const bsp::Object* o = ObjectOf(from); o != nullptr && o != stop; o = o->GetParent()) {
        scopes.insert(o);
    }
    out.clear();
    for (const SymH& symbol : found) {
        const bsp::Object* object = ObjectOf(symbol);
        if (object != nullptr && scopes.count(object->GetParent()) != 0) {
            out.push_back(symbol);
        }
    }
    return static_cast<int>(out.size());
}
