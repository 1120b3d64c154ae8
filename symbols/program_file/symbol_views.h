#pragma once

// Symbols of a program file, from its linkage-symbol table (the ELF symbols) or its debug
// information, and the types of its debug information.

#include <cstdint>

#include "objfile/handles.h"
#include "symbols/program_file/program_file_share.h"
#include "symbols/program_file/program_file_views.h"

namespace symbols {
class CHiSymbolTable;
class CLoSymbolTable;
} // namespace symbols

class LoSymbolImpl : public Symbol {
public:
    LoSymbolImpl(const program_file::FileShare& file, const handles::LoSymHandle& handle);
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
    symbols::CLoSymbolTable* table_;
    handles::LoSymHandle handle_;
};

class HiSymbolImpl : public Symbol {
public:
    HiSymbolImpl(const program_file::FileShare& file, const handles::HiSymHandle& handle);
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
    symbols::CHiSymbolTable* table_;
    handles::HiSymHandle handle_;
};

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
