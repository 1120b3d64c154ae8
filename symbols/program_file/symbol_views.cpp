#include "symbols/program_file/symbol_views.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "objfile/obj_file_mux.h"
#include "objfile/section_table.h"
#include "symbols/file_table.h"
#include "symbols/hi_symbol_table.h"
#include "symbols/lo_symbol_table.h"
#include "symbols/program_file/scope_views.h"

namespace {

const char* const symbol_no_type = "symbol has no type";
const char* const symbol_no_scope = "symbol does not define a scope";
const char* const symbol_no_enclosing = "symbol has no enclosing scope";
const char* const symbol_no_declaration = "symbol has no c-declaration";
const char* const symbol_no_coordinates =
    "symbol has no source declaration or definition coordinates";
const char* const symbol_needs_code_address = "symbol needs a code address";
const char* const symbol_no_value = "symbol has no value";
const char* const symbol_complex_value = "symbol has complex value";
const char* const symbol_not_integral = "symbol value cannot be represented as integral";
const char* const type_no_scope = "type does not define a scope";
const char* const type_no_reference = "type does not refer to another type";

using HiTable = symbols::CHiSymbolTable;

std::string SymbolViewText(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

} // namespace

namespace program_file {

const char* SymbolKindName(int kind) {
    static const char* const names[] = {"Unknown",  "Tag",      "Constant",   "Parameter",
                                        "Variable", "Member",   "Enumerator", "Function",
                                        "Typedef",  "Namespace"};
    return kind >= 0 && kind < 10 ? names[kind] : names[0];
}

int LoSymbolKindOf(std::uint8_t code) {
    if ((code & symbols::lo_definition_mask) == symbols::lo_definition_absolute) {
        return 2;
    }
    switch (code & symbols::lo_kind_mask) {
    case 0:
        return 0;
    case 2:
        return 4;
    default:
        return 7;
    }
}

int TypeKindOf(int basic_type) {
    if (basic_type >= 0 && basic_type <= 20) {
        return basic_type;
    }
    if (basic_type >= 22 && basic_type <= 29) {
        return basic_type - 1;
    }
    return basic_type == HiTable::bt_sfract ? 29 : 0;
}

} // namespace program_file

Symbol::~Symbol() = default;
Type::~Type() = default;

std::string Symbol::__str__() {
    char text[160];
    try {
        const std::string space = AddressSpaceQualifier(address_space());
        const std::int64_t length = size();
        const std::uint64_t at = value();
        const std::string symbol_name = name();
        const char* kind_name = program_file::SymbolKindName(kind());
        std::snprintf(text, sizeof text, " 0x%08" PRIx64 "(0x%" PRIx64 ") ", at,
                      static_cast<std::uint64_t>(length));
        return std::string("Symbol(") + kind_name + " '" + symbol_name + "'" + text + space + ")";
    } catch (const std::runtime_error&) {
        const std::string space = AddressSpaceQualifier(address_space());
        const std::int64_t length = size();
        const std::string symbol_name = name();
        const char* kind_name = program_file::SymbolKindName(kind());
        std::snprintf(text, sizeof text, " 0x%" PRIx64 " ", static_cast<std::uint64_t>(length));
        return std::string("Symbol(") + kind_name + " '" + symbol_name + "'" + text + space + ")";
    }
}

namespace {

// What the linkage-symbol table answers for its symbols.
struct LoSymbolAnswers {
    using H = handles::LoSymHandle;
    static symbols::CLoSymbolTable* TableOf(CObjFileMux& file) { return file.LoSymbolTable(); }
    static std::string MangledName(symbols::CLoSymbolTable& table, const H& h) {
        return SymbolViewText(table.Name(h));
    }
    static std::int64_t Size(symbols::CLoSymbolTable& table, const H& h) {
        return static_cast<std::int64_t>(table.Size(h));
    }
    static std::uint64_t Value(const program_file::FileShare&, symbols::CLoSymbolTable& table,
                               const H& h) {
        return table.Value(h);
    }
    static int Kind(symbols::CLoSymbolTable& table, const H& h) {
        return program_file::LoSymbolKindOf(table.Type(h));
    }
    // The debug information's questions, which a linkage symbol refuses at once.
    static Type* TypeOf(const program_file::FileShare&, symbols::CLoSymbolTable&, const H&) {
        program_file::ThrowProgramFileError(symbol_no_type);
    }
    static Scope* ScopeOf(const program_file::FileShare&, symbols::CLoSymbolTable&, const H&) {
        program_file::ThrowProgramFileError(symbol_no_scope);
    }
    static Scope* EnclosingScopeOf(const program_file::FileShare&, symbols::CLoSymbolTable&,
                                   const H&) {
        program_file::ThrowProgramFileError(symbol_no_enclosing);
    }
    static std::string Declaration(const program_file::FileShare&, symbols::CLoSymbolTable&,
                                   const H&) {
        program_file::ThrowProgramFileError(symbol_no_declaration);
    }
    static DeclarationCoordinates* Coordinates(const program_file::FileShare&,
                                               symbols::CLoSymbolTable&, const H&) {
        program_file::ThrowProgramFileError(symbol_no_coordinates);
    }
};

// What the debug-information table answers for its symbols.
struct HiSymbolAnswers {
    using H = handles::HiSymHandle;
    static HiTable* TableOf(CObjFileMux& file) { return file.HiSymbolTable(); }
    static std::string MangledName(HiTable& table, const H& h) {
        return SymbolViewText(table.MangledName(h));
    }
    // The whole constant size: a debug symbol larger than an int holds is not cut to 32 bits.
    static std::int64_t Size(HiTable& table, const H& h) {
        return static_cast<std::int64_t>(table.ByteSize(h));
    }
    static std::uint64_t Value(const program_file::FileShare& file, HiTable& table, const H& h);
    static int Kind(HiTable& table, const H& h);
    static Type* TypeOf(const program_file::FileShare& file, HiTable& table, const H& h) {
        program_file::FileLock lock = file.Lock();
        const handles::HiTypeHandle y = table.TypeHandle(h);
        if (table.IsABadHandle(y) || table.Type(y) == HiTable::bt_invalid) {
            program_file::ThrowProgramFileError(symbol_no_type);
        }
        return new HiTypeImpl(file, y);
    }
    static Scope* ScopeOf(const program_file::FileShare& file, HiTable& table, const H& h) {
        program_file::FileLock lock = file.Lock();
        const handles::HiScopeHandle s = table.ScopeHandle(h);
        if (table.IsABadHandle(s)) {
            program_file::ThrowProgramFileError(symbol_no_scope);
        }
        return new ScopeImpl(file, s);
    }
    static Scope* EnclosingScopeOf(const program_file::FileShare& file, HiTable& table,
                                   const H& h) {
        program_file::FileLock lock = file.Lock();
        const handles::HiScopeHandle e = table.EnclosingScope(h);
        if (table.IsABadHandle(e)) {
            program_file::ThrowProgramFileError(symbol_no_enclosing);
        }
        return new ScopeImpl(file, e);
    }
    static std::string Declaration(const program_file::FileShare& file, HiTable& table,
                                   const H& h) {
        program_file::FileLock lock = file.Lock();
        return SymbolViewText(
            table.SymbolDeclaration(h, HiTable::CSizeContext::Create(table), false, true));
    }
    static DeclarationCoordinates* Coordinates(const program_file::FileShare& file, HiTable& table,
                                               const H& h);
};

std::uint64_t HiSymbolAnswers::Value(const program_file::FileShare& file, HiTable& table,
                                     const H& h) {
    program_file::FileLock lock = file.Lock();
    bool needs_code_address = false;
    const ObjFileExprPtr location = table.Location(h, &needs_code_address, false);
    if (!location) {
        program_file::ThrowProgramFileError(needs_code_address ? symbol_needs_code_address
                                                               : symbol_no_value);
    }
    if (!location->IsSimple()) {
        program_file::ThrowProgramFileError(symbol_complex_value);
    }
    CObjFileExpr::Operand operand;
    switch (location->NextSkippingEntryValues(operand)) {
    case CObjFileExpr::ok_literal32s:
    case CObjFileExpr::ok_frame_offset:
    case CObjFileExpr::ok_stack_offset:
    case CObjFileExpr::ok_register_offset:
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(operand.Signed()));
    case CObjFileExpr::ok_literal32u:
    case CObjFileExpr::ok_register:
        return operand.Unsigned();
    case CObjFileExpr::ok_literal64s:
    case CObjFileExpr::ok_literal64u:
    case CObjFileExpr::ok_SUC_offset:
        return operand.Value();
    case CObjFileExpr::ok_abs_address:
        return file.File().ExtendAddress(operand.Address().value);
    default:
        program_file::ThrowProgramFileError(symbol_not_integral);
    }
}

int HiSymbolAnswers::Kind(HiTable& table, const H& h) {
    switch (table.Kind(h)) {
    case HiTable::sk_tag:
        return table.IsNamespace(h) ? 9 : 1;
    case HiTable::sk_const:
        return 2;
    case HiTable::sk_parm:
        return 3;
    case HiTable::sk_var:
        return 4;
    case HiTable::sk_SUC_memb:
        return 5;
    case HiTable::sk_enum_memb:
        return 6;
    case HiTable::sk_func:
        return 7;
    case HiTable::sk_typedef:
        return table.Type(h) == HiTable::bt_invalid ? 0 : 8;
    default:
        return 0;
    }
}

DeclarationCoordinates* HiSymbolAnswers::Coordinates(const program_file::FileShare& file,
                                                     HiTable& table, const H& h) {
    program_file::FileLock lock = file.Lock();
    const std::pair<handles::FileHandle, int> at = table.DeclarationCoordinates(h);
    symbols::CFileTable& files = *file.File().FileTable();
    if (files.IsABadHandle(at.first)) {
        return new DeclarationCoordinates("", 0);
    }
    return new DeclarationCoordinates(SymbolViewText(files[at.first]),
                                      static_cast<std::uint32_t>(at.second));
}

template <class Table>
struct SymbolAnswersOf;
template <>
struct SymbolAnswersOf<symbols::CLoSymbolTable> : LoSymbolAnswers {};
template <>
struct SymbolAnswersOf<HiTable> : HiSymbolAnswers {};

} // namespace

template <class Table, class H>
TableSymbolImpl<Table, H>::TableSymbolImpl(const program_file::FileShare& file, const H& handle)
    : file_(file), table_(SymbolAnswersOf<Table>::TableOf(file.File())), handle_(handle) {}

template <class Table, class H>
bool TableSymbolImpl<Table, H>::operator==(const Symbol& other) {
    const auto* symbol = dynamic_cast<const TableSymbolImpl*>(&other);
    return symbol != nullptr && symbol->table_ == table_ && symbol->handle_ == handle_;
}

template <class Table, class H>
std::string TableSymbolImpl<Table, H>::name() {
    program_file::FileLock lock = file_.Lock();
    return SymbolViewText(table_->Name(handle_));
}

template <class Table, class H>
std::string TableSymbolImpl<Table, H>::mangled_name() {
    program_file::FileLock lock = file_.Lock();
    return SymbolAnswersOf<Table>::MangledName(*table_, handle_);
}

template <class Table, class H>
std::int64_t TableSymbolImpl<Table, H>::size() {
    program_file::FileLock lock = file_.Lock();
    return SymbolAnswersOf<Table>::Size(*table_, handle_);
}

template <class Table, class H>
std::uint64_t TableSymbolImpl<Table, H>::value() {
    return SymbolAnswersOf<Table>::Value(file_, *table_, handle_);
}

template <class Table, class H>
int TableSymbolImpl<Table, H>::kind() {
    program_file::FileLock lock = file_.Lock();
    return SymbolAnswersOf<Table>::Kind(*table_, handle_);
}

template <class Table, class H>
Type* TableSymbolImpl<Table, H>::type() {
    return SymbolAnswersOf<Table>::TypeOf(file_, *table_, handle_);
}

template <class Table, class H>
Scope* TableSymbolImpl<Table, H>::scope() {
    return SymbolAnswersOf<Table>::ScopeOf(file_, *table_, handle_);
}

template <class Table, class H>
Scope* TableSymbolImpl<Table, H>::enclosing_scope() {
    return SymbolAnswersOf<Table>::EnclosingScopeOf(file_, *table_, handle_);
}

template <class Table, class H>
int TableSymbolImpl<Table, H>::address_space() {
    program_file::FileLock lock = file_.Lock();
    return table_->AddressSpace(handle_);
}

template <class Table, class H>
std::string TableSymbolImpl<Table, H>::c_declaration() {
    return SymbolAnswersOf<Table>::Declaration(file_, *table_, handle_);
}

template <class Table, class H>
DeclarationCoordinates* TableSymbolImpl<Table, H>::declaration_coordinates() {
    return SymbolAnswersOf<Table>::Coordinates(file_, *table_, handle_);
}

template <class Table, class H>
std::string TableSymbolImpl<Table, H>::__repr__() {
    return program_file::HandleText(handle_);
}

template class TableSymbolImpl<symbols::CLoSymbolTable, handles::LoSymHandle>;
template class TableSymbolImpl<symbols::CHiSymbolTable, handles::HiSymHandle>;

HiTypeImpl::HiTypeImpl(const program_file::FileShare& file, const handles::HiTypeHandle& handle)
    : file_(file), table_(file.File().HiSymbolTable()), handle_(handle) {}

bool HiTypeImpl::operator==(const Type& other) {
    const auto* type = dynamic_cast<const HiTypeImpl*>(&other);
    return type != nullptr && type->table_ == table_ && type->handle_ == handle_;
}

int HiTypeImpl::kind() {
    program_file::FileLock lock = file_.Lock();
    return program_file::TypeKindOf(table_->Type(handle_));
}

int HiTypeImpl::modifiers() {
    program_file::FileLock lock = file_.Lock();
    return table_->Modifiers(handle_);
}

Scope* HiTypeImpl::scope() {
    program_file::FileLock lock = file_.Lock();
    const handles::HiScopeHandle s = table_->ScopeHandle(handle_);
    if (table_->IsABadHandle(s)) {
        program_file::ThrowProgramFileError(type_no_scope);
    }
    return new ScopeImpl(file_, s);
}

Type* HiTypeImpl::referenced_type() {
    program_file::FileLock lock = file_.Lock();
    handles::HiTypeHandle referred = handles::NullHiTypeHandle();
    switch (table_->Type(handle_)) {
    case HiTable::bt_ref:
    case HiTable::bt_rvref:
        referred = table_->ReferencedHandle(handle_);
        break;
    case HiTable::bt_ptr:
        referred = table_->PointedToHandle(handle_);
        break;
    case HiTable::bt_ptrmemb:
        referred = table_->PointedMembHandle(handle_);
        break;
    case HiTable::bt_array:
        referred = table_->ElementHandle(handle_);
        break;
    default:
        break;
    }
    if (table_->IsABadHandle(referred)) {
        program_file::ThrowProgramFileError(type_no_reference);
    }
    return new HiTypeImpl(file_, referred);
}

std::string HiTypeImpl::c_declaration() {
    program_file::FileLock lock = file_.Lock();
    return SymbolViewText(
        table_->TypeDeclaration(handle_, HiTable::CSizeContext::Create(*table_), nullptr, false));
}

std::string HiTypeImpl::__repr__() {
    return program_file::HandleText(handle_);
}
