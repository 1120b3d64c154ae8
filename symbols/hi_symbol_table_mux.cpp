/*
 * Answers symbol questions for a set of object files as if they shared one table, by passing them
 * to the tables of the member files. The owner id in a handle, or the file found at an address,
 * picks the table; questions with neither walk the members in order, or go to the main or the
 * extended table. Member tables work in their own addresses, so the member's offset is subtracted
 * from an address going in and added, through Placed, to start and end addresses coming out. Where
 * no table is found, either empty_ answers or the method returns an empty result.
 */
#include "symbols/hi_symbol_table_mux.h"

#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_mux_context.h"
#include "symbols/elf_location.h"

namespace symbols {

namespace {

// More operations than a simple expression holds: a copy stops there.
constexpr int kHiMuxMaxCopiedOperations = 64;

} // namespace

// The base class gets the mux itself as its object file. empty_ is built for mux.EndFile(), the
// same value the table lookups below compare against, so it doubles as the table of the end of the
// member list.
CHiSymbolTableMux::CHiSymbolTableMux(CObjFileMux& mux, HiTablesOfMux tables)
    : CHiSymbolTable(&mux), mux_(mux), tables_(std::move(tables)), empty_(mux.EndFile()) {}

// There are three outcomes: a null or end file gives empty_, a member with a served table gives
// that table, and a member without one gives null. A caller must test for null or go through
// MemberTableOf, which does it.
CHiSymbolTable* CHiSymbolTableMux::HiTableOfFile(CObjFile* file) {
    if (file == nullptr || file == mux_.EndFile())
        return &empty_;
    return tables_.Served(file);
}

// Follows the same null and end-file rule as HiTableOfFile but asks tables_.Own instead of
// tables_.Served. MainTable, SumOverMembers, AddressRangesImpl and SymHandleFromIndex rely on this
// lookup, while owner and address lookups and ForEachMember use the other, so keep the choice when
// reworking a loop.
CHiSymbolTable* CHiSymbolTableMux::OwnTableOf(CObjFile* file) {
    if (file == nullptr || file == mux_.EndFile())
        return &empty_;
    return tables_.Own(file);
}

// Never returns null: a member without a table is answered by empty_. The forwarding macros depend
// on this, as they call through the result without a test.
CHiSymbolTable* CHiSymbolTableMux::MemberTableOf(std::uint32_t owner) {
    CHiSymbolTable* table = HiTableOfFile(mux_.FileOfOwner(owner));
    return table == nullptr ? &empty_ : table;
}

// The context opened here ends when the table is returned, before the caller puts its question to
// it. Callers therefore open a context of their own, and the two nest for the length of this
// lookup.
CHiSymbolTable* CHiSymbolTableMux::ExtendedHiSymbolTable() {
    CObjFileMuxContext context(mux_, "ExtendedHiSymbolTable");
    return MemberTableOf(mux_.ExtendedFileOwner());
}

// Like MemberTableOf, this falls back to empty_ and so never returns null, but it starts from the
// primary file and looks up its own table.
CHiSymbolTable* CHiSymbolTableMux::MainTable() {
    CHiSymbolTable* table = OwnTableOf(mux_.PrimaryFile());
    return table == nullptr ? &empty_ : table;
}

// Visits members from FirstFile up to, but not including, EndFile, and skips those without a
// table. There is no way for the callback to stop the walk, which is why the methods that take the
// first useful answer write out their own loop.
void CHiSymbolTableMux::ForEachMember(const std::function<void(CObjFile*, CHiSymbolTable&)>& each) {
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m))
        if (CHiSymbolTable* table = HiTableOfFile(m))
            each(m, *table);
}

// The pointer to member lets one loop serve both AllElements and RawElements. It opens the context
// under the name passed in, so those two do not open one. A member without a table adds nothing:
// counts of 120 and 30 around such a member give 150.
int CHiSymbolTableMux::SumOverMembers(int (CHiSymbolTable::*operation)(), const char* name) {
    CObjFileMuxContext context(mux_, name);
    int sum = 0;
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m))
        if (CHiSymbolTable* table = OwnTableOf(m))
            sum += (table->*operation)();
    return sum;
}

// Turns a member's address into one of the whole set. The offset is added first and the sum is
// then extended: a value of 0x400 in a member at 0x10000 reaches ExtendAddress as 0x10400. The
// addition is unsigned 64-bit, so it wraps instead of overflowing.
std::uint64_t CHiSymbolTableMux::Placed(std::uint64_t value, std::uint64_t offset) {
    return mux_.ExtendAddress(value + offset);
}

// Pairs the value with the mux's address kind, not the member's. The value is taken as it is, so a
// caller has to run it through Placed beforehand.
TargetAddress CHiSymbolTableMux::PlacedAddress(std::uint64_t value) {
    return TargetAddress(value, static_cast<std::uint32_t>(mux_.address_kind()));
}

// Goes from owner id to file to base address. Methods that already hold the file call
// BaseAddressOf directly and save the second owner lookup.
std::uint64_t CHiSymbolTableMux::OffsetOfOwner(std::uint32_t owner) {
    return mux_.BaseAddressOf(mux_.FileOfOwner(owner));
}

// Fills in offset as a side result of finding the file, and the caller must subtract it before
// asking the table. For example, address 0x10500 with an offset of 0x10000 is put to the member as
// 0x500. The result can be null, when the file found has no table.
CHiSymbolTable* CHiSymbolTableMux::TableAtAddress(std::uint64_t address, std::uint64_t& offset) {
    return HiTableOfFile(mux_.FileAtAddress(address, offset));
}

// Yields two things that belong together: the table, and in internal the handle to ask it with.
// When there is a file table the handle is translated first, and the owner of the translated
// handle, not of the one passed in, picks the member. Without a file table the handle is used
// unchanged.
CHiSymbolTable* CHiSymbolTableMux::TableOfFileHandle(const FileH& file, FileH& internal) {
    CFileTable* files = tables_.Files(&mux_);
    internal = files == nullptr ? file : files->InternalFileHandle(file);
    return MemberTableOf(internal.Owner());
}

// The member's expression stays as it was: members keep their expressions, and one moved in
// place would move again at every later question.
ObjFileExprPtr CHiSymbolTableMux::RelocateExpression(const ObjFileExprPtr& expression,
                                                     std::uint64_t offset) {
    // A member may have no expression to give. The null pointer is passed back as it came, so
    // callers can hand over any answer without testing it.
    if (!expression)
        return expression;
    // Reading with Next moves a position kept inside the expression, which the member may share
    // with other readers. It is rewound before reading and again on each way out below, so the
    // next reader starts at the first operation.
    expression->Rewind();
    CObjFileExpr::Operand first;
    // Only a simple expression that starts with an absolute address is moved; anything else is
    // handed back as the same object, not a copy. The test order matters: Next runs only for a
    // simple expression, and when it succeeds first holds the address operand needed below.
    if (!expression->IsSimple() || expression->Next(first) != CObjFileExpr::ok_abs_address) {
        expression->Rewind();
        return expression;
    }
    // The result is a new object, so a caller may change or read it without touching the member's
    // expression.
    auto copy = std::make_shared<CELFLocation>();
    copy->Append(first);
    CObjFileExpr::Operand operand;
    // Counting starts at 1 because the address operand is already in the copy. The loop thus
    // appends at most 63 more, 64 operations in all.
    for (int n = 1; n < kHiMuxMaxCopiedOperations; ++n) {
        const std::int32_t kind = expression->Next(operand);
        // The end and invalid marks are tested before Append, so neither is ever added to the
        // copy.
        if (kind == CObjFileExpr::ok_end || kind == CObjFileExpr::ok_invalid)
            break;
        copy->Append(operand);
    }
    // Puts the member's expression back at its start now that the copy has been filled from it.
    expression->Rewind();
    // The address comes from the untouched first operand, so the offset is applied exactly once. A
    // value of 0x2000 with an offset of 0x10000 goes through Placed as 0x12000.
    copy->SetAddress(PlacedAddress(Placed(first.Value(), offset)));
    copy->Rewind();
    return copy;
}

// Questions about one handle go to the member that made it, in an operation of their name.
#define XQ_HI_FORWARD(name, owner, ...)                                                            \
    CObjFileMuxContext context(mux_, #name);                                                       \
    return MemberTableOf(owner)->name(__VA_ARGS__)
// Questions about types made at run time go to the extended file's table.
#define XQ_HI_EXTENDED(name, ...)                                                                  \
    CObjFileMuxContext context(mux_, #name);                                                       \
    return ExtendedHiSymbolTable()->name(__VA_ARGS__)

// The forwarding macro ends in a return and declares a local named context, so it must be the last
// thing in a method and can be used only once per scope. The context lives until the member has
// answered. The second macro argument only picks the table; the member receives just those after
// it, here out, symbol, address and fallback.
std::ostream& CHiSymbolTableMux::Print(std::ostream& out, const SymH& symbol, std::uint64_t address,
                                       std::uint64_t fallback) {
    XQ_HI_FORWARD(Print, symbol.Owner(), out, symbol, address, fallback);
}
// Answered by the mux directly, since there is no handle that could point to one member. The
// overload set by ObjfileName differs: that one takes a symbol and names its member's file.
const char* CHiSymbolTableMux::ObjfileSimpleName() {
    return mux_.SimpleName();
}
const char* CHiSymbolTableMux::ObjfileName(const SymH& symbol) {
    XQ_HI_FORWARD(ObjfileName, symbol.Owner(), symbol);
}
const char* CHiSymbolTableMux::Name(const SymH& symbol) {
    XQ_HI_FORWARD(Name, symbol.Owner(), symbol);
}
const char* CHiSymbolTableMux::MangledName(const SymH& symbol) {
    XQ_HI_FORWARD(MangledName, symbol.Owner(), symbol);
}
bool CHiSymbolTableMux::IsABadHandle(const SymH& symbol) {
    XQ_HI_FORWARD(IsABadHandle, symbol.Owner(), symbol);
}
bool CHiSymbolTableMux::IsABadHandle(const ListH& list) {
    XQ_HI_FORWARD(IsABadHandle, list.Owner(), list);
}
bool CHiSymbolTableMux::IsABadHandle(const TypeH& type) {
    XQ_HI_FORWARD(IsABadHandle, type.Owner(), type);
}
int CHiSymbolTableMux::AddressSpace(const SymH& symbol) {
    XQ_HI_FORWARD(AddressSpace, symbol.Owner(), symbol);
}
CHiSymbolTableTypes::SymbolKind CHiSymbolTableMux::Kind(const SymH& symbol) {
    XQ_HI_FORWARD(Kind, symbol.Owner(), symbol);
}
CHiSymbolTableTypes::BasicType CHiSymbolTableMux::Type(const SymH& symbol) {
    XQ_HI_FORWARD(Type, symbol.Owner(), symbol);
}
CHiSymbolTable::TypeH CHiSymbolTableMux::TypeHandle(const SymH& symbol) {
    XQ_HI_FORWARD(TypeHandle, symbol.Owner(), symbol);
}
int CHiSymbolTableMux::Size(const SymH& symbol) {
    XQ_HI_FORWARD(Size, symbol.Owner(), symbol);
}
CHiSymbolTable::ScopeH CHiSymbolTableMux::ScopeHandle(const SymH& symbol) {
    XQ_HI_FORWARD(ScopeHandle, symbol.Owner(), symbol);
}
CHiSymbolTable::OvlH CHiSymbolTableMux::Overlay(const SymH& symbol) {
    XQ_HI_FORWARD(Overlay, symbol.Owner(), symbol);
}
bool CHiSymbolTableMux::IsNamespace(const SymH& symbol) {
    XQ_HI_FORWARD(IsNamespace, symbol.Owner(), symbol);
}
bool CHiSymbolTableMux::IsInlined(const SymH& symbol) {
    XQ_HI_FORWARD(IsInlined, symbol.Owner(), symbol);
}
CHiSymbolTable::ListH CHiSymbolTableMux::NamespaceSymsHandle(const SymH& symbol) {
    XQ_HI_FORWARD(NamespaceSymsHandle, symbol.Owner(), symbol);
}
// Handles inside the returned list are passed on exactly as the member made them. They can be
// asked about here in turn, because each carries the owner that the next question is routed by.
CHiSymbolTable::SymDeque CHiSymbolTableMux::Parameters(const SymH& function) {
    XQ_HI_FORWARD(Parameters, function.Owner(), function);
}
CHiSymbolTable::TypeH CHiSymbolTableMux::ReturnTypeHandle(const SymH& symbol) {
    XQ_HI_FORWARD(ReturnTypeHandle, symbol.Owner(), symbol);
}
std::pair<CHiSymbolTable::FileH, int>
CHiSymbolTableMux::DeclarationCoordinates(const SymH& symbol) {
    XQ_HI_FORWARD(DeclarationCoordinates, symbol.Owner(), symbol);
}
CHiSymbolTableTypes::BasicType CHiSymbolTableMux::Type(const TypeH& type) {
    XQ_HI_FORWARD(Type, type.Owner(), type);
}
int CHiSymbolTableMux::Size(const TypeH& type) {
    XQ_HI_FORWARD(Size, type.Owner(), type);
}
int CHiSymbolTableMux::Modifiers(const TypeH& type) {
    XQ_HI_FORWARD(Modifiers, type.Owner(), type);
}
bool CHiSymbolTableMux::IsDSPType(const TypeH& type) {
    XQ_HI_FORWARD(IsDSPType, type.Owner(), type);
}
int CHiSymbolTableMux::BitSize(const TypeH& type) {
    XQ_HI_FORWARD(BitSize, type.Owner(), type);
}
int CHiSymbolTableMux::BitScale(const TypeH& type) {
    XQ_HI_FORWARD(BitScale, type.Owner(), type);
}
CHiSymbolTable::ScopeH CHiSymbolTableMux::ScopeHandle(const TypeH& type) {
    XQ_HI_FORWARD(ScopeHandle, type.Owner(), type);
}
const char* CHiSymbolTableMux::TagName(const TypeH& type) {
    XQ_HI_FORWARD(TagName, type.Owner(), type);
}
const char* CHiSymbolTableMux::QualifiedTagName(const TypeH& type) {
    XQ_HI_FORWARD(QualifiedTagName, type.Owner(), type);
}
const char* CHiSymbolTableMux::TypedefName(const TypeH& type) {
    XQ_HI_FORWARD(TypedefName, type.Owner(), type);
}
// The element flag plays no part in the routing and is simply passed on with the type.
CHiSymbolTableMux::TypeH CHiSymbolTableMux::TypedefUnderQualifiers(const TypeH& type,
                                                                   bool element) {
    XQ_HI_FORWARD(TypedefUnderQualifiers, type.Owner(), type, element);
}
bool CHiSymbolTableMux::IsVirtualMember(const SymH& symbol) {
    XQ_HI_FORWARD(IsVirtualMember, symbol.Owner(), symbol);
}
CHiSymbolTable::SymDeque CHiSymbolTableMux::EnumMembers(const TypeH& type) {
    XQ_HI_FORWARD(EnumMembers, type.Owner(), type);
}
CHiSymbolTable::SymH CHiSymbolTableMux::EnumElement(const TypeH& type, std::uint64_t value) {
    XQ_HI_FORWARD(EnumElement, type.Owner(), type, value);
}
CHiSymbolTable::TypeH CHiSymbolTableMux::ReferencedHandle(const TypeH& type) {
    XQ_HI_FORWARD(ReferencedHandle, type.Owner(), type);
}
CHiSymbolTable::TypeH CHiSymbolTableMux::PointedToHandle(const TypeH& type) {
    XQ_HI_FORWARD(PointedToHandle, type.Owner(), type);
}
int CHiSymbolTableMux::AddressSpacePtrRef(const TypeH& type) {
    XQ_HI_FORWARD(AddressSpacePtrRef, type.Owner(), type);
}
CHiSymbolTable::TypeH CHiSymbolTableMux::ClassFromHandle(const TypeH& type) {
    XQ_HI_FORWARD(ClassFromHandle, type.Owner(), type);
}
CHiSymbolTable::TypeH CHiSymbolTableMux::PointedMembHandle(const TypeH& type) {
    XQ_HI_FORWARD(PointedMembHandle, type.Owner(), type);
}
int CHiSymbolTableMux::ElementCount(const TypeH& type) {
    XQ_HI_FORWARD(ElementCount, type.Owner(), type);
}
CHiSymbolTable::TypeH CHiSymbolTableMux::ElementHandle(const TypeH& type) {
    XQ_HI_FORWARD(ElementHandle, type.Owner(), type);
}
bool CHiSymbolTableMux::IsUnion(const TypeH& type) {
    XQ_HI_FORWARD(IsUnion, type.Owner(), type);
}
CHiSymbolTable::ListH CHiSymbolTableMux::SUCMembersHandle(const TypeH& type) {
    XQ_HI_FORWARD(SUCMembersHandle, type.Owner(), type);
}
CHiSymbolTable::ListH CHiSymbolTableMux::SUCBaseMembersHandle(const TypeH& type) {
    XQ_HI_FORWARD(SUCBaseMembersHandle, type.Owner(), type);
}
CHiSymbolTable::TypeH CHiSymbolTableMux::ReturnTypeHandle(const TypeH& type) {
    XQ_HI_FORWARD(ReturnTypeHandle, type.Owner(), type);
}
std::vector<CHiSymbolTable::TypeH> CHiSymbolTableMux::ParameterTypes(const TypeH& type) {
    XQ_HI_FORWARD(ParameterTypes, type.Owner(), type);
}
CHiSymbolTableTypes::ScopeKind CHiSymbolTableMux::Kind(const ScopeH& scope) {
    XQ_HI_FORWARD(Kind, scope.Owner(), scope);
}
bool CHiSymbolTableMux::IsNamespace(const ScopeH& scope) {
    XQ_HI_FORWARD(IsNamespace, scope.Owner(), scope);
}
CHiSymbolTable::ScopeH CHiSymbolTableMux::EnclosingScope(const ScopeH& scope, bool flag) {
    XQ_HI_FORWARD(EnclosingScope, scope.Owner(), scope, flag);
}
CHiSymbolTable::ScopeH CHiSymbolTableMux::EnclosingScope(const SymH& symbol) {
    XQ_HI_FORWARD(EnclosingScope, symbol.Owner(), symbol);
}
CHiSymbolTable::TypeH CHiSymbolTableMux::TypeHandle(const ScopeH& scope) {
    XQ_HI_FORWARD(TypeHandle, scope.Owner(), scope);
}
CHiSymbolTable::SymH CHiSymbolTableMux::SymHandle(const ScopeH& scope) {
    XQ_HI_FORWARD(SymHandle, scope.Owner(), scope);
}
int CHiSymbolTableMux::StartLine(const ScopeH& scope) {
    XQ_HI_FORWARD(StartLine, scope.Owner(), scope);
}
int CHiSymbolTableMux::EndLine(const ScopeH& scope) {
    XQ_HI_FORWARD(EndLine, scope.Owner(), scope);
}
CHiSymbolTable::FileH CHiSymbolTableMux::FileIndex(const ScopeH& scope) {
    XQ_HI_FORWARD(FileIndex, scope.Owner(), scope);
}
const char* CHiSymbolTableMux::FileName(const ScopeH& scope) {
    XQ_HI_FORWARD(FileName, scope.Owner(), scope);
}
CHiSymbolTable::ScopeH CHiSymbolTableMux::FileScope(const ScopeH& scope) {
    XQ_HI_FORWARD(FileScope, scope.Owner(), scope);
}
CHiSymbolTable::ScopeH CHiSymbolTableMux::FuncScope(const ScopeH& scope) {
    XQ_HI_FORWARD(FuncScope, scope.Owner(), scope);
}
CHiSymbolTable::OvlH CHiSymbolTableMux::Overlay(const ScopeH& scope) {
    XQ_HI_FORWARD(Overlay, scope.Owner(), scope);
}
CHiSymbolTable::FileH CHiSymbolTableMux::FileIndex(const SrcH& source) {
    XQ_HI_FORWARD(FileIndex, source.Owner(), source);
}
const char* CHiSymbolTableMux::FileName(const SrcH& source) {
    XQ_HI_FORWARD(FileName, source.Owner(), source);
}
int CHiSymbolTableMux::LineNo(const SrcH& source) {
    XQ_HI_FORWARD(LineNo, source.Owner(), source);
}
CHiSymbolTable::ScopeH CHiSymbolTableMux::SourceScope(const SrcH& source) {
    XQ_HI_FORWARD(SourceScope, source.Owner(), source);
}
CHiSymbolTable::OvlH CHiSymbolTableMux::Overlay(const SrcH& source) {
    XQ_HI_FORWARD(Overlay, source.Owner(), source);
}
bool CHiSymbolTableMux::IsInActiveOverlay(const SrcH& source) {
    XQ_HI_FORWARD(IsInActiveOverlay, source.Owner(), source);
}
bool CHiSymbolTableMux::IsOneOfMany(const SrcH& source) {
    XQ_HI_FORWARD(IsOneOfMany, source.Owner(), source);
}
// The caller's vector goes straight to the member, which does the filling; nothing here clears it
// or changes the handles in it.
int CHiSymbolTableMux::ObjectInstances(const SrcH& source, std::vector<SrcH>& out) {
    XQ_HI_FORWARD(ObjectInstances, source.Owner(), source, out);
}
bool CHiSymbolTableMux::IsAValidLabelSymbol(const SymH& symbol) {
    XQ_HI_FORWARD(IsAValidLabelSymbol, symbol.Owner(), symbol);
}
CHiSymbolTable::ListH CHiSymbolTableMux::OverlayedSymbols(const OvlH& overlay) {
    XQ_HI_FORWARD(OverlayedSymbols, overlay.Owner(), overlay);
}
// The addresses of the expression questions pass on unmoved, and their answers unrelocated.
ObjFileExprPtr CHiSymbolTableMux::SizeExpressionImpl(const SymH& symbol, std::uint64_t address) {
    // Unlike LocationImpl for a symbol, no offset is subtracted from the address here and the
    // expression does not go through RelocateExpression.
    XQ_HI_FORWARD(SizeExpressionImpl, symbol.Owner(), symbol, address);
}
ObjFileExprPtr CHiSymbolTableMux::ElementCountExpressionImpl(const TypeH& type,
                                                             std::uint64_t address) {
    XQ_HI_FORWARD(ElementCountExpressionImpl, type.Owner(), type, address);
}
ObjFileExprPtr CHiSymbolTableMux::SizeExpressionImpl(const TypeH& type, std::uint64_t address) {
    XQ_HI_FORWARD(SizeExpressionImpl, type.Owner(), type, address);
}
// Basic-type sizes of the member that the owner id names.
int CHiSymbolTableMux::Size(std::uint32_t owner, int kind) {
    // Only kind is passed on, so the member answers through its one-argument Size. The owner has
    // done its work once the table is picked. Without an owner, the same question goes to the
    // extended file's table further down.
    XQ_HI_FORWARD(Size, owner, kind);
}
int CHiSymbolTableMux::BitSize(std::uint32_t owner, int kind) {
    XQ_HI_FORWARD(BitSize, owner, kind);
}
int CHiSymbolTableMux::BitScale(std::uint32_t owner, int kind) {
    XQ_HI_FORWARD(BitScale, owner, kind);
}

// A question about a file handle goes to the member that owns the file, with the member's own
// form of the handle.
CHiSymbolTable::ScopeH CHiSymbolTableMux::FileScope(const FileH& file) {
    CObjFileMuxContext context(mux_, "FileScope");
    // TableOfFileHandle fills this in before the member is called. The expression left of the
    // arrow is evaluated before the arguments from C++17 on, so the same statement can produce the
    // handle and pass it.
    FileH internal;
    return TableOfFileHandle(file, internal)->FileScope(internal);
}
std::vector<CHiSymbolTable::OvlH> CHiSymbolTableMux::Overlays(const FileH& file) {
    CObjFileMuxContext context(mux_, "Overlays");
    FileH internal;
    return TableOfFileHandle(file, internal)->Overlays(internal);
}
CHiSymbolTable::SrcH CHiSymbolTableMux::SourceInfo(const FileH& file, int line, int mode,
                                                   bool flag) {
    CObjFileMuxContext context(mux_, "SourceInfo");
    FileH internal;
    // The member must be given internal, not file: the two can differ once the mux's file table
    // has translated the handle, and the table was chosen by the owner of internal. Line, mode and
    // flag need no translation.
    return TableOfFileHandle(file, internal)->SourceInfo(internal, line, mode, flag);
}
const char* CHiSymbolTableMux::CompileDirectory(const FileH& file) {
    CObjFileMuxContext context(mux_, "CompileDirectory");
    FileH internal;
    return TableOfFileHandle(file, internal)->CompileDirectory(internal);
}
int CHiSymbolTableMux::IncludeDirectories(const FileH& file, std::vector<const char*>& out) {
    CObjFileMuxContext context(mux_, "IncludeDirectories");
    FileH internal;
    return TableOfFileHandle(file, internal)->IncludeDirectories(internal, out);
}
bool CHiSymbolTableMux::MacroValue(const FileH& file, const char* name, int line,
                                   const char*& value, const char** parameters) {
    CObjFileMuxContext context(mux_, "MacroValue");
    FileH internal;
    return TableOfFileHandle(file, internal)->MacroValue(internal, name, line, value, parameters);
}

// With neither an owner nor a type handle to route by, the basic-type questions share one table,
// the extended file's. What SetSize stores there is therefore put to the same table that Size,
// BitSize and BitScale ask, and the members' own tables are not told.
int CHiSymbolTableMux::Size(int kind) {
    XQ_HI_EXTENDED(Size, kind);
}
int CHiSymbolTableMux::BitSize(int kind) {
    XQ_HI_EXTENDED(BitSize, kind);
}
int CHiSymbolTableMux::BitScale(int kind) {
    XQ_HI_EXTENDED(BitScale, kind);
}
// The macro's return is allowed in a void method because the forwarded call is itself a void
// expression.
void CHiSymbolTableMux::SetSize(int kind, int byte_size, int bit_size, int scale) {
    XQ_HI_EXTENDED(SetSize, kind, byte_size, bit_size, scale);
}
CHiSymbolTable::TypeH CHiSymbolTableMux::MakeBasicTypeHandle(int kind, int byte_size, int bit_size,
                                                             int scale) {
    XQ_HI_EXTENDED(MakeBasicTypeHandle, kind, byte_size, bit_size, scale);
}
// Used without arguments after the name, which leaves the forwarded call with an empty argument
// list.
void CHiSymbolTableMux::MergeBasicTypeSizes() {
    XQ_HI_EXTENDED(MergeBasicTypeSizes);
}
void CHiSymbolTableMux::DiscardExtendedTypes() {
    XQ_HI_EXTENDED(DiscardExtendedTypes);
}
// The type's owner is not looked at in this group of extended-handle questions. They go to the
// extended table whatever member the handle names, so they are meant for handles that table made.
bool CHiSymbolTableMux::is_extended_ptr_handle(const TypeH& type) {
    XQ_HI_EXTENDED(is_extended_ptr_handle, type);
}
int CHiSymbolTableMux::address_space_ptrref(const TypeH& type) {
    XQ_HI_EXTENDED(address_space_ptrref, type);
}
CHiSymbolTableTypes::BasicType CHiSymbolTableMux::type_flags_from_ext_handle(const TypeH& type) {
    XQ_HI_EXTENDED(type_flags_from_ext_handle, type);
}
int CHiSymbolTableMux::byte_size_from_ext_handle(const TypeH& type) {
    XQ_HI_EXTENDED(byte_size_from_ext_handle, type);
}
int CHiSymbolTableMux::bit_size_from_ext_handle(const TypeH& type) {
    XQ_HI_EXTENDED(bit_size_from_ext_handle, type);
}
int CHiSymbolTableMux::scale_from_ext_handle(const TypeH& type) {
    XQ_HI_EXTENDED(scale_from_ext_handle, type);
}
bool CHiSymbolTableMux::is_ext_handle_dsp_type(const TypeH& type) {
    XQ_HI_EXTENDED(is_ext_handle_dsp_type, type);
}
CHiSymbolTable::TypeH CHiSymbolTableMux::ext_derived_from(const TypeH& type, bool reference) {
    XQ_HI_EXTENDED(ext_derived_from, type, reference);
}

// A pointer or reference to a type of any member is a type of the extended file; a bad type
// makes none.
CHiSymbolTable::TypeH CHiSymbolTableMux::MakePtrHandleFrom(const TypeH& type, int address_space) {
    CObjFileMuxContext context(mux_, "MakePtrHandleFrom");
    // The check is routed by the type's own owner, while the new type is made by the extended
    // table. Testing first means that table is never handed a bad type, and the caller gets the
    // null type handle back.
    if (IsABadHandle(type))
        return handles::NullHiTypeHandle();
    return ExtendedHiSymbolTable()->MakePtrHandleFrom(type, address_space);
}
CHiSymbolTable::TypeH CHiSymbolTableMux::MakeRefHandleFrom(const TypeH& type, int address_space) {
    CObjFileMuxContext context(mux_, "MakeRefHandleFrom");
    // Uses the same routing as MakePtrHandleFrom: the type's member judges the handle and the
    // extended table builds the reference.
    if (IsABadHandle(type))
        return handles::NullHiTypeHandle();
    return ExtendedHiSymbolTable()->MakeRefHandleFrom(type, address_space);
}

// Only the main table is asked, so the list covers the primary file and is not joined over the
// members. The addresses in it are returned as that table gives them.
std::vector<std::shared_ptr<CHiSymbolTableTypes::address_hole>>
CHiSymbolTableMux::AddressHoleList() {
    CObjFileMuxContext context(mux_, "AddressHoleList");
    return MainTable()->AddressHoleList();
}
// The index counts within the main table alone. Compare SymHandleFromIndex, which tries the
// members one after another.
CHiSymbolTable::ScopeH CHiSymbolTableMux::ScopeHandleFromIndex(std::uint64_t index, bool flag) {
    CObjFileMuxContext context(mux_, "ScopeHandleFromIndex");
    return MainTable()->ScopeHandleFromIndex(index, flag);
}
// The setting reaches the main table only; the other members' tables are not told.
void CHiSymbolTableMux::SetPrintSymbolFull(bool on) {
    CObjFileMuxContext context(mux_, "SetPrintSymbolFull");
    MainTable()->SetPrintSymbolFull(on);
}
// The setting is kept in two places: first in this object through the base class, then in the main
// table. The explicit base-class name is needed, as a plain call would enter this method again.
void CHiSymbolTableMux::SetPrintScopeSource(bool on) {
    CHiSymbolTable::SetPrintScopeSource(on);
    CObjFileMuxContext context(mux_, "SetPrintScopeSource");
    MainTable()->SetPrintScopeSource(on);
}

// The null and all-scopes handles are bad and the global scope good without asking anyone.
bool CHiSymbolTableMux::IsABadHandle(const ScopeH& scope) {
    // These handles are settled before the macro, so no context is opened and no owner looked up
    // for them. Their answer thus does not depend on which members have tables.
    if (scope == handles::NullHiScopeHandle() || scope == handles::AllScopesHandle())
        return true;
    if (scope == handles::GlobalScopeHandle())
        return false;
    XQ_HI_FORWARD(IsABadHandle, scope.Owner(), scope);
}
bool CHiSymbolTableMux::IsABadHandle(const SrcH& source) {
    // Two fixed handles count as bad here, the null one and the overlayed one. There is no
    // counterpart to the global scope, so any other handle is judged by its member.
    if (source == handles::NullHiSourceHandle() || source == handles::OverlayedSourceHandle())
        return true;
    XQ_HI_FORWARD(IsABadHandle, source.Owner(), source);
}

#undef XQ_HI_FORWARD
#undef XQ_HI_EXTENDED

// Types of different members are never equivalent.
bool CHiSymbolTableMux::EquivalentFromAnalysedDebugInfo(const TypeH& first, const TypeH& second) {
    CObjFileMuxContext context(mux_, "EquivalentFromAnalysedDebugInfo");
    // Tables are compared rather than owner ids, so it is the lookup result that decides. Owners
    // whose files have no table both lead to empty_, which is then the one to answer.
    CHiSymbolTable* table = MemberTableOf(first.Owner());
    if (table != MemberTableOf(second.Owner()))
        return false;
    return table->EquivalentFromAnalysedDebugInfo(first, second);
}

int CHiSymbolTableMux::FileLineCount(const char* file_name) {
    CObjFileMuxContext context(mux_, "FileLineCount");
    // The base class does the work, and naming it keeps the call from coming back here. What this
    // method adds is the context around it.
    return CHiSymbolTable::FileLineCount(file_name);
}
int CHiSymbolTableMux::FileLineCount(const FileH& file) {
    CObjFileMuxContext context(mux_, "FileLineCount");
    return CHiSymbolTable::FileLineCount(file);
}

// ---- addresses moved by the member's offset ----

ObjFileExprPtr CHiSymbolTableMux::Location(const SymH& symbol, bool* needs_list, bool list_flag) {
    CObjFileMuxContext context(mux_, "Location");
    // The file is looked up once and used twice, for the table and for the offset, so the
    // expression is moved by the base of the very member that gave it.
    CObjFile* file = mux_.FileOfOwner(symbol.Owner());
    CHiSymbolTable* table = HiTableOfFile(file);
    // With no table the answer is an empty pointer, and needs_list is left as the caller set it.
    if (table == nullptr)
        return {};
    return RelocateExpression(table->Location(symbol, needs_list, list_flag),
                              mux_.BaseAddressOf(file));
}

ObjFileExprPtr CHiSymbolTableMux::Value(const SymH& symbol) {
    CObjFileMuxContext context(mux_, "Value");
    // A value is treated like a location: RelocateExpression moves it only if it starts with an
    // absolute address, so a value of another form comes back unchanged.
    return RelocateExpression(MemberTableOf(symbol.Owner())->Value(symbol),
                              OffsetOfOwner(symbol.Owner()));
}

ObjFileExprPtr CHiSymbolTableMux::LocationImpl(const SymH& symbol, std::uint64_t address) {
    CObjFileMuxContext context(mux_, "LocationImpl");
    CObjFile* file = mux_.FileOfOwner(symbol.Owner());
    CHiSymbolTable* table = HiTableOfFile(file);
    if (table == nullptr)
        return {};
    // The offset is used in both directions. With an offset of 0x10000, address 0x10500 is put to
    // the member as 0x500, and an absolute location of 0x2000 in the answer comes back as 0x12000.
    const std::uint64_t offset = mux_.BaseAddressOf(file);
    return RelocateExpression(table->LocationImpl(symbol, address - offset), offset);
}

// Neither the global scope nor a file or class scope has a start address of its own.
std::uint64_t CHiSymbolTableMux::StartAddrImpl(const ScopeH& scope) {
    CObjFileMuxContext context(mux_, "StartAddrImpl");
    const ScopeKind kind = Kind(scope);
    // These cases return a plain 0 before Placed is reached. Otherwise the offset would be added
    // and a scope without a start would seem to begin at the member's base.
    if (IsABadHandle(scope) || scope == handles::GlobalScopeHandle() || kind == sc_file ||
        kind == sc_class)
        return 0;
    return Placed(MemberTableOf(scope.Owner())->StartAddrImpl(scope), OffsetOfOwner(scope.Owner()));
}

// A class scope ends at the size of its type.
std::uint64_t CHiSymbolTableMux::EndAddrImpl(const ScopeH& scope) {
    CObjFileMuxContext context(mux_, "EndAddrImpl");
    const ScopeKind kind = Kind(scope);
    // The global scope is not listed here, unlike in StartAddrImpl, so its end is asked of the
    // table its owner leads to.
    if (IsABadHandle(scope) || kind == sc_file)
        return 0;
    if (kind == sc_class)
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(Size(TypeHandle(scope))));
    return Placed(MemberTableOf(scope.Owner())->EndAddrImpl(scope), OffsetOfOwner(scope.Owner()));
}

CHiSymbolTable::AddressPairs CHiSymbolTableMux::AddressRangesImpl(const ScopeH& scope) {
    CObjFileMuxContext context(mux_, "AddressRangesImpl");
    CObjFile* file = mux_.FileOfOwner(scope.Owner());
    CHiSymbolTable* table = OwnTableOf(file);
    if (table == nullptr)
        return {};
    const std::uint64_t offset = mux_.BaseAddressOf(file);
    // The member's answer is held in a local list, so rewriting both ends of each range in place
    // leaves the member's data alone. The scope itself goes in unchanged, as it holds no address
    // to translate.
    AddressPairs ranges = table->AddressRangesImpl(scope);
    for (auto& range : ranges)
        range = {Placed(range.first, offset), Placed(range.second, offset)};
    return ranges;
}

bool CHiSymbolTableMux::LineHasStatements(const SrcH& source) {
    CObjFileMuxContext context(mux_, "LineHasStatements");
    return MemberTableOf(source.Owner())->LineHasStatements(source);
}

int CHiSymbolTableMux::LineBreakAddresses(const SrcH& source, std::vector<std::uint64_t>& out,
                                          AddressPairs* code) {
    CObjFileMuxContext context(mux_, "LineBreakAddresses");
    // The caller's lists may already hold entries, perhaps from an earlier call. The old sizes are
    // noted so that only what this member appends is moved: with 2 entries before and 5 after,
    // just entries 2, 3 and 4 change. Moving from 0 would shift the old ones again.
    const std::size_t before = out.size();
    const std::size_t codeBefore = code == nullptr ? 0 : code->size();
    const int count = MemberTableOf(source.Owner())->LineBreakAddresses(source, out, code);
    const std::uint64_t offset = OffsetOfOwner(source.Owner());
    for (std::size_t n = before; n < out.size(); ++n)
        out[n] = Placed(out[n], offset);
    if (code != nullptr) {
        for (std::size_t n = codeBefore; n < code->size(); ++n) {
            auto& [start, end] = (*code)[n];
            // A pair whose start lies above its end is left exactly as the member wrote it. An
            // empty pair with equal ends still moves.
            if (start <= end) {
                start = Placed(start, offset);
                end = Placed(end, offset);
            }
        }
    }
    // Returns the member's own count, which is not worked out from how far the lists grew.
    return count;
}
// The line's start is asked in the member's addresses and moved once on the way out.
// LineEndAddrImpl and LabelAddrImpl follow the same pattern.
std::uint64_t CHiSymbolTableMux::LineStartAddrImpl(const SrcH& source) {
    CObjFileMuxContext context(mux_, "LineStartAddrImpl");
    return Placed(MemberTableOf(source.Owner())->LineStartAddrImpl(source),
                  OffsetOfOwner(source.Owner()));
}
std::uint64_t CHiSymbolTableMux::LineEndAddrImpl(const SrcH& source) {
    CObjFileMuxContext context(mux_, "LineEndAddrImpl");
    return Placed(MemberTableOf(source.Owner())->LineEndAddrImpl(source),
                  OffsetOfOwner(source.Owner()));
}
std::uint64_t CHiSymbolTableMux::LabelAddrImpl(const SymH& symbol) {
    CObjFileMuxContext context(mux_, "LabelAddrImpl");
    return Placed(MemberTableOf(symbol.Owner())->LabelAddrImpl(symbol),
                  OffsetOfOwner(symbol.Owner()));
}

// ---- questions at an address: the member that holds it, in its own addresses ----

ObjFileExprPtr CHiSymbolTableMux::LocationImpl(int register_number, std::uint64_t address) {
    CObjFileMuxContext context(mux_, "LocationImpl");
    // The offset starts at 0 and is set by TableAtAddress. The table must be found in a statement
    // of its own before address - offset is worked out. The next methods repeat this pattern and
    // differ only in what they return when there is no table.
    std::uint64_t offset = 0;
    CHiSymbolTable* table = TableAtAddress(address, offset);
    return table == nullptr ? nullptr : table->LocationImpl(register_number, address - offset);
}
std::vector<int> CHiSymbolTableMux::RegistersWithLocationsImpl(std::uint64_t address, bool& found) {
    CObjFileMuxContext context(mux_, "RegistersWithLocationsImpl");
    // Set before the lookup, so that found has a defined value even when no table is there to
    // write it. The caller then gets an empty list and false together.
    found = false;
    std::uint64_t offset = 0;
    CHiSymbolTable* table = TableAtAddress(address, offset);
    return table == nullptr ? std::vector<int>{}
                            : table->RegistersWithLocationsImpl(address - offset, found);
}
ObjFileExprPtr CHiSymbolTableMux::CallFrameAddressImpl(std::uint64_t address) {
    CObjFileMuxContext context(mux_, "CallFrameAddressImpl");
    std::uint64_t offset = 0;
    CHiSymbolTable* table = TableAtAddress(address, offset);
    return table == nullptr ? nullptr : table->CallFrameAddressImpl(address - offset);
}
ObjFileExprPtr CHiSymbolTableMux::ReturnAddressLocationImpl(std::uint64_t address) {
    CObjFileMuxContext context(mux_, "ReturnAddressLocationImpl");
    std::uint64_t offset = 0;
    CHiSymbolTable* table = TableAtAddress(address, offset);
    return table == nullptr ? nullptr : table->ReturnAddressLocationImpl(address - offset);
}
ObjFileExprPtr CHiSymbolTableMux::FrameBaseImpl(std::uint64_t address) {
    CObjFileMuxContext context(mux_, "FrameBaseImpl");
    std::uint64_t offset = 0;
    CHiSymbolTable* table = TableAtAddress(address, offset);
    return table == nullptr ? nullptr : table->FrameBaseImpl(address - offset);
}
CHiSymbolTable::ScopeH CHiSymbolTableMux::ScopeHandleImpl(std::uint64_t address) {
    CObjFileMuxContext context(mux_, "ScopeHandleImpl");
    std::uint64_t offset = 0;
    CHiSymbolTable* table = TableAtAddress(address, offset);
    // The handle comes back as the member made it. It carries its owner, so later questions about
    // the scope return to the same member.
    return table == nullptr ? handles::NullHiScopeHandle()
                            : table->ScopeHandleImpl(address - offset);
}
int CHiSymbolTableMux::AddressKindImpl(std::uint64_t address) {
    CObjFileMuxContext context(mux_, "AddressKindImpl");
    std::uint64_t offset = 0;
    CHiSymbolTable* table = TableAtAddress(address, offset);
    // A 0 here may mean that no table was found as well as being a member's own answer.
    return table == nullptr ? 0 : table->AddressKindImpl(address - offset);
}

// ---- whole-table answers over the members in order ----

std::int32_t CHiSymbolTableMux::Elements() {
    CObjFileMuxContext context(mux_, "Elements");
    std::int32_t sum = 0;
    ForEachMember([&](CObjFile*, CHiSymbolTable& t) { sum += t.Elements(); });
    return sum;
}

int CHiSymbolTableMux::NameListSize() {
    CObjFileMuxContext context(mux_, "NameListSize");
    int sum = 0;
    ForEachMember([&](CObjFile*, CHiSymbolTable& t) { sum += t.NameListSize(); });
    return sum;
}

std::vector<const char*> CHiSymbolTableMux::AllNames() {
    CObjFileMuxContext context(mux_, "AllNames");
    std::vector<const char*> names;
    // The count serves as an early way out and as the size to reserve. It is only a hint for the
    // list: the names appended are those AllNames of each member returns, however many there are.
    const int n = NameListSize();
    if (n <= 0)
        return names;
    names.reserve(static_cast<std::size_t>(n));
    ForEachMember([&](CObjFile*, CHiSymbolTable& t) {
        const std::vector<const char*> own = t.AllNames();
        // Member order is kept and nothing is merged, so a name known to two members appears
        // twice. Only the pointers are copied; the text stays where the member keeps it.
        names.insert(names.end(), own.begin(), own.end());
    });
    return names;
}

int CHiSymbolTableMux::MacroNameListSize() {
    CObjFileMuxContext context(mux_, "MacroNameListSize");
    int sum = 0;
    ForEachMember([&](CObjFile*, CHiSymbolTable& t) { sum += t.MacroNameListSize(); });
    return sum;
}

std::vector<const char*> CHiSymbolTableMux::AllMacroNames() {
    CObjFileMuxContext context(mux_, "AllMacroNames");
    std::vector<const char*> names;
    // Works like AllNames, so a macro count of 0 or less skips asking the members for their names.
    const int n = MacroNameListSize();
    if (n <= 0)
        return names;
    names.reserve(static_cast<std::size_t>(n));
    ForEachMember([&](CObjFile*, CHiSymbolTable& t) {
        const std::vector<const char*> own = t.AllMacroNames();
        names.insert(names.end(), own.begin(), own.end());
    });
    return names;
}

std::vector<const char*> CHiSymbolTableMux::AllTypes() {
    CObjFileMuxContext context(mux_, "AllTypes");
    std::vector<const char*> names;
    // There is no count of types to reserve by or to stop early on, so each member with a table is
    // asked and the list grows as needed.
    ForEachMember([&](CObjFile*, CHiSymbolTable& t) {
        const std::vector<const char*> own = t.AllTypes();
        names.insert(names.end(), own.begin(), own.end());
    });
    return names;
}

// The first member that has any: later members are not asked.
bool CHiSymbolTableMux::HasDSPTypes() {
    CObjFileMuxContext context(mux_, "HasDSPTypes");
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m))
        if (CHiSymbolTable* table = HiTableOfFile(m))
            if (table->HasDSPTypes())
                return true;
    return false;
}

int CHiSymbolTableMux::IncludeDirectories(const char* file_name, std::vector<const char*>& out) {
    CObjFileMuxContext context(mux_, "IncludeDirectories");
    int sum = 0;
    ForEachMember(
        [&](CObjFile*, CHiSymbolTable& t) { sum += t.IncludeDirectories(file_name, out); });
    return sum;
}

CHiSymbolTable::SymDeque CHiSymbolTableMux::AllStaticGlobalVariables() {
    CObjFileMuxContext context(mux_, "AllStaticGlobalVariables");
    SymDeque all;
    ForEachMember([&](CObjFile*, CHiSymbolTable& t) {
        // The handles are joined in member order with no check for duplicates. Since each keeps
        // its owner, the joined list can mix members and every entry still finds its way back.
        const SymDeque own = t.AllStaticGlobalVariables();
        all.insert(all.end(), own.begin(), own.end());
    });
    return all;
}

CHiSymbolTable::ScopeH CHiSymbolTableMux::FileScope(const char* file_name) {
    CObjFileMuxContext context(mux_, "FileScope");
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m))
        if (CHiSymbolTable* table = HiTableOfFile(m)) {
            const ScopeH scope = table->FileScope(file_name);
            // Uses this class's own test, so the null and all-scopes handles are passed over at
            // once and other handles are judged by the member their owner names. The walk ends at
            // the first usable scope, so member order decides when several members know the file
            // name.
            if (!IsABadHandle(scope))
                return scope;
        }
    return handles::NullHiScopeHandle();
}

int CHiSymbolTableMux::HasLines(int which) {
    CObjFileMuxContext context(mux_, "HasLines");
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m))
        if (CHiSymbolTable* table = HiTableOfFile(m))
            if (const int lines = table->HasLines(which))
                return lines;
    return 0;
}

CHiSymbolTable::SrcH CHiSymbolTableMux::SourceInfo(const char* file_name, int line, int mode,
                                                   bool flag) {
    CObjFileMuxContext context(mux_, "SourceInfo");
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m))
        if (CHiSymbolTable* table = HiTableOfFile(m)) {
            const SrcH source = table->SourceInfo(file_name, line, mode, flag);
            // Only the null handle sends the search on to the next member. The overlayed handle,
            // which IsABadHandle counts as bad, is returned here as an answer.
            if (source != handles::NullHiSourceHandle())
                return source;
        }
    return handles::NullHiSourceHandle();
}

const char* CHiSymbolTableMux::CompileDirectory(const char* file_name) {
    CObjFileMuxContext context(mux_, "CompileDirectory");
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m))
        if (CHiSymbolTable* table = HiTableOfFile(m))
            if (const char* directory = table->CompileDirectory(file_name))
                return directory;
    return nullptr;
}

// Every member is asked, also after one has answered true.
bool CHiSymbolTableMux::InitLines() {
    CObjFileMuxContext context(mux_, "InitLines");
    bool any = false;
    // The call stands before the or on purpose. Written as any || t.InitLines(), it would be
    // skipped after the first true and later members would stay without their lines.
    ForEachMember([&](CObjFile*, CHiSymbolTable& t) { any = t.InitLines() || any; });
    return any;
}
bool CHiSymbolTableMux::InitMacroNameList() {
    CObjFileMuxContext context(mux_, "InitMacroNameList");
    bool any = false;
    // Keeps the call on the left for the same reason as InitLines: each member has its own list to
    // set up.
    ForEachMember([&](CObjFile*, CHiSymbolTable& t) { any = t.InitMacroNameList() || any; });
    return any;
}
bool CHiSymbolTableMux::InitLabelMap() {
    CObjFileMuxContext context(mux_, "InitLabelMap");
    bool any = false;
    ForEachMember([&](CObjFile*, CHiSymbolTable& t) { any = t.InitLabelMap() || any; });
    return any;
}

int CHiSymbolTableMux::AllElements() {
    return SumOverMembers(&CHiSymbolTable::AllElements, "AllElements");
}
int CHiSymbolTableMux::RawElements() {
    return SumOverMembers(&CHiSymbolTable::RawElements, "RawElements");
}

CHiSymbolTable::SymH CHiSymbolTableMux::SymHandleFromIndex(std::uint64_t index) {
    CObjFileMuxContext context(mux_, "SymHandleFromIndex");
    for (CObjFile* m = mux_.FirstFile(); m != mux_.EndFile(); m = mux_.NextFile(m))
        if (CHiSymbolTable* table = OwnTableOf(m)) {
            // The index is passed unchanged to one member after another and is not reduced by the
            // size of those before it. If two members accept index 5, the first in member order
            // gives the symbol.
            const SymH symbol = table->SymHandleFromIndex(index);
            if (!IsABadHandle(symbol))
                return symbol;
        }
    return handles::NullHiSymHandle();
}

} // namespace symbols
