#pragma once

// Symbols of a program file, from its linkage-symbol table (the ELF symbols) or its debug
// information, and the types of its debug information.

#include <cstdint>

#include "objfile/handles.h"
#include "symbols/program_file/program_file_share.h"
#include "symbols/program_file/program_file_views.h"

// A symbol of one of the program file's two symbol tables. The operations every symbol offers
// are asked of the table the same way; what differs between the tables is answered by the
// table's own answers (symbol_views.cpp).
template <class Table, class H>
class TableSymbolImpl : public Symbol {
public:
    TableSymbolImpl(const program_file::FileShare& file, const H& handle);
    // Equal for the same table object and equal handles, so never across the two tables.
    bool operator==(const Symbol& other) override;
    std::string name() override;
    std::string mangled_name() override;
    std::int64_t size() override;
    std::uint64_t value() override;
    int kind() override;
    Type* type() override;
    Scope* scope() override;
    Scope* enclosing_scope() override;
    int address_space() override;
    std::string c_declaration() override;
    DeclarationCoordinates* declaration_coordinates() override;
    std::string __repr__() override;

private:
    program_file::FileShare file_;
    Table* table_;
    H handle_;
};

// A symbol of the linkage-symbol table (the ELF symbols): it has no type, scope, declaration
// or coordinates.
using LoSymbolImpl = TableSymbolImpl<symbols::CLoSymbolTable, handles::LoSymHandle>;
// A symbol of the debug information.
using HiSymbolImpl = TableSymbolImpl<symbols::CHiSymbolTable, handles::HiSymHandle>;
extern template class TableSymbolImpl<symbols::CLoSymbolTable, handles::LoSymHandle>;
extern template class TableSymbolImpl<symbols::CHiSymbolTable, handles::HiSymHandle>;

class HiTypeImpl : public Type {
public:
    HiTypeImpl(const program_file::FileShare& file, const handles::HiTypeHandle& handle);
    bool operator==(const Type& other) override;
    int kind() override;
    int modifiers() override;
    Scope* scope() override;
    Type* referenced_type() override;
    std::string c_declaration() override;
    std::string __repr__() override;

private:
    program_file::FileShare file_;
    symbols::CHiSymbolTable* table_;
    handles::HiTypeHandle handle_;
};

namespace program_file {

// The script's kind of a linkage symbol's type code.
int LoSymbolKindOf(std::uint8_t code);
// The script's kind of a basic-type kind of the debug information: enum 21, pointer 23, ...
int TypeKindOf(int basic_type);

} // namespace program_file
