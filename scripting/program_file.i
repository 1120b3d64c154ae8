// ProgramFile and ProgramInfo: a program file read from disk by load_program, or the one a
// target holds (XQ.GetProgramFile), with its entry point, debug-information presence, warnings
// and information record, and the views of its sections, scopes, sources, symbols and types.
// The script owns every ProgramFile and every view it is handed; each view keeps a share of its
// program file. Lists offer item and length, len(), indexing, membership and a text made of
// their items' texts.

%{
#include "objfile/program_file_factory.h"
#include "symbols/program_file/program_file.h"
#include "symbols/program_file/view_list_texts.h"

// XQ.GetProgramFile makes its objects through the program-file view from the module's start.
static const bool xq_program_file_maker_installed =
    (SetProgramFileMaker(&program_file::MakeProgramFileOf), true);
%}

%nodefaultctor ProgramFile;
%nodefaultctor ProgramInfo;
%newobject program_file::load_program;
%immutable ProgramInfo::address;
%immutable ProgramInfo::kind;
%immutable ProgramInfo::abi;
%immutable ProgramInfo::endian;
%immutable ProgramInfo::cpu;
%immutable ProgramInfo::architecture_ase;
%immutable ProgramInfo::entry_point;
%immutable ProgramInfo::has_debug_information;
%immutable ProgramInfo::segment_virtual_physical_addresses_differ;
#ifdef SWIGPYTHON
%rename(__str__) ProgramInfo::Text;
#else
%rename(toString) ProgramInfo::Text;
#endif

class ProgramInfo {
public:
    std::string address;
    std::string kind;
    std::string abi;
    std::string endian;
    std::string cpu;
    std::string architecture_ase;
    std::string entry_point;
    bool has_debug_information;
    bool segment_virtual_physical_addresses_differ;
    std::string Text() const;
};

%nodefaultctor Section;
%nodefaultctor SectionList;
%nodefaultctor Scope;
%nodefaultctor ScopeList;
%nodefaultctor Source;
%nodefaultctor SourceList;
%nodefaultctor SourceFileList;
%nodefaultctor Symbol;
%nodefaultctor SymbolList;
%nodefaultctor SymbolScope;
%nodefaultctor SymbolScopeList;
%nodefaultctor Type;
%nodefaultctor DeclarationCoordinates;
%immutable DeclarationCoordinates::filename;
%immutable DeclarationCoordinates::line;

%newobject ProgramFile::sections;
%newobject ProgramFile::segments;
%newobject ProgramFile::source_at_address;
%newobject ProgramFile::symbol_at_address;
%newobject ProgramFile::symbols_at_address;
%newobject ProgramFile::scope_at_address;
%newobject ProgramFile::lookup_name_in_all_scopes;
%newobject ProgramFile::lookup_name_in_scope;
%newobject ProgramFile::source_files;
%newobject ProgramFile::global_symbols;
%newobject SectionList::item;
%newobject SectionList::__getitem__;
%newobject Scope::symbol;
%newobject Scope::enclosing_scope;
%newobject Scope::enclosed_scopes;
%newobject Scope::symbols;
%newobject ScopeList::item;
%newobject ScopeList::__getitem__;
%newobject Source::scope;
%newobject Source::instances;
%newobject SourceList::item;
%newobject SourceList::__getitem__;
%newobject Symbol::type;
%newobject Symbol::scope;
%newobject Symbol::enclosing_scope;
%newobject Symbol::declaration_coordinates;
%newobject SymbolList::item;
%newobject SymbolList::__getitem__;
%newobject SymbolScope::symbol;
%newobject SymbolScope::scope;
%newobject SymbolScopeList::item;
%newobject SymbolScopeList::__getitem__;
%newobject Type::scope;
%newobject Type::referenced_type;

// Equality is __eq__ in Python and equals in Java; texts are __str__ and toString.
#ifdef SWIGPYTHON
%rename(__eq__) Scope::operator==;
%rename(__eq__) Symbol::operator==;
%rename(__eq__) Type::operator==;
#else
%rename(isSameAs) Scope::operator==;
%rename(isSameAs) Symbol::operator==;
%rename(isSameAs) Type::operator==;
%ignore SectionList::__len__;
%ignore SectionList::__getitem__;
%ignore ScopeList::__len__;
%ignore ScopeList::__getitem__;
%ignore SourceList::__len__;
%ignore SourceList::__getitem__;
%ignore SourceFileList::__len__;
%ignore SourceFileList::__getitem__;
%ignore SymbolList::__len__;
%ignore SymbolList::__getitem__;
%ignore SymbolScopeList::__len__;
%ignore SymbolScopeList::__getitem__;
%rename(contains) SectionList::__contains__;
%rename(contains) ScopeList::__contains__;
%rename(contains) SourceList::__contains__;
%rename(contains) SourceFileList::__contains__;
%rename(contains) SymbolList::__contains__;
%rename(contains) SymbolScopeList::__contains__;
%define XQ_VIEW_JAVA_TEXT(Class)
%typemap(javacode) Class %{
  @Override
  public String toString() {
    return __str__();
  }
%}
%enddef
%define XQ_VIEW_JAVA_EQUALITY(Class)
%typemap(javacode) Class %{
  @Override
  public String toString() {
    return __str__();
  }

  @Override
  public boolean equals(Object other) {
    return other instanceof Class && isSameAs((Class) other);
  }

  @Override
  public int hashCode() {
    return __repr__().hashCode();
  }
%}
%enddef
XQ_VIEW_JAVA_TEXT(Section)
XQ_VIEW_JAVA_TEXT(SectionList)
XQ_VIEW_JAVA_TEXT(ScopeList)
XQ_VIEW_JAVA_TEXT(SourceList)
XQ_VIEW_JAVA_TEXT(SourceFileList)
XQ_VIEW_JAVA_TEXT(SymbolList)
XQ_VIEW_JAVA_TEXT(SymbolScopeList)
XQ_VIEW_JAVA_EQUALITY(Scope)
XQ_VIEW_JAVA_EQUALITY(Symbol)
%typemap(javacode) Type %{
  @Override
  public String toString() {
    return c_declaration();
  }

  @Override
  public boolean equals(Object other) {
    return other instanceof Type && isSameAs((Type) other);
  }

  @Override
  public int hashCode() {
    return __repr__().hashCode();
  }
%}
%typemap(javacode) Source %{
  @Override
  public String toString() {
    return __repr__();
  }
%}
#endif

// The list operations the scripts add to item and length.
%define XQ_VIEW_LIST(List, Item)
%extend List {
    size_t __len__() { return $self->length(); }
    Item* __getitem__(size_t index) { return $self->item(index); }
    bool __contains__(Item* wanted) {
        return wanted != nullptr && program_file::ListHolds(*$self, *wanted);
    }
    std::string __str__() { return program_file::ListText(*$self); }
    std::string __repr__() { return program_file::ListText(*$self); }
}
%enddef
XQ_VIEW_LIST(SectionList, Section)
// Python's iteration ends at the IndexError of __getitem__, which item, raising the view error,
// does not give.
%extend ScopeList {
    size_t __len__() { return $self->length(); }
    Scope* __getitem__(size_t index) {
        if (index >= $self->length()) {
            throw std::out_of_range("ScopeList index out of range");
        }
        return $self->item(index);
    }
    bool __contains__(Scope* wanted) {
        return wanted != nullptr && program_file::ListHolds(*$self, *wanted);
    }
    std::string __str__() { return program_file::ListText(*$self); }
    std::string __repr__() { return program_file::ListText(*$self); }
}
XQ_VIEW_LIST(SourceList, Source)
XQ_VIEW_LIST(SymbolList, Symbol)
%extend SourceFileList {
    size_t __len__() { return $self->length(); }
    std::string __getitem__(size_t index) { return $self->item(index); }
    bool __contains__(const std::string& wanted) { return program_file::ListHolds(*$self, wanted); }
    std::string __str__() { return program_file::ListText(*$self); }
    std::string __repr__() { return program_file::ListText(*$self); }
}
%extend SymbolScopeList {
    size_t __len__() { return $self->length(); }
    SymbolScope* __getitem__(size_t index) { return $self->item(index); }
    bool __contains__(Symbol* wanted) {
        return wanted != nullptr && program_file::ListHolds(*$self, *wanted);
    }
    std::string __str__() { return program_file::ListText(*$self); }
    std::string __repr__() { return program_file::ListText(*$self); }
}
#ifdef SWIGPYTHON
// A section's membership is containment of a section in a segment.
%extend Section {
    bool __contains__(const Section& other) { return $self->contains(other); }
}
// Equal views answer equal hashes, so that they can be kept in sets.
%extend Scope {
    long __hash__() { return static_cast<long>(std::hash<std::string>()($self->__repr__())); }
}
%extend Symbol {
    long __hash__() { return static_cast<long>(std::hash<std::string>()($self->__repr__())); }
}
%extend Type {
    long __hash__() { return static_cast<long>(std::hash<std::string>()($self->__repr__())); }
}
#endif

class Symbol;
class SymbolList;
class Scope;
class Type;
class ScopeList;
class Source;

class Section {
public:
    virtual ~Section();
    int kind();
    int attributes();
    std::string name();
    unsigned long long virtual_address();
    unsigned long long physical_address();
    int address_space();
    long long size();
    long long memory_size();
    long long alignment();
    int word_size();
    Scripting::Any contents();
    bool contains(const Section& other);
    std::string __repr__();
    std::string __str__();
};

class SectionList {
public:
    virtual ~SectionList();
    Section* item(size_t index);
    size_t length();
};

class DeclarationCoordinates {
public:
    std::string filename;
    unsigned int line;
};

class SourceList {
public:
    virtual ~SourceList();
    Source* item(size_t index);
    size_t length();
};

class Source {
public:
    virtual ~Source();
    std::string filename();
    int line();
    Scope* scope();
    unsigned long long start_address();
    unsigned long long end_address();
    SourceList* instances();
    std::string __repr__();
};

class SourceFileList {
public:
    virtual ~SourceFileList();
    std::string item(size_t index);
    size_t length();
};

class Scope {
public:
    virtual ~Scope();
    bool operator==(const Scope& other);
    int kind();
    unsigned long long start_address();
    unsigned long long end_address();
    Symbol* symbol();
    Scope* enclosing_scope();
    ScopeList* enclosed_scopes();
    SymbolList* symbols();
    std::string __repr__();
    std::string __str__();
};

class ScopeList {
public:
    virtual ~ScopeList();
    Scope* item(size_t index);
    size_t length();
};

class Type {
public:
    virtual ~Type();
    bool operator==(const Type& other);
    int kind();
    int modifiers();
    Scope* scope();
    Type* referenced_type();
    std::string c_declaration();
    std::string __repr__();
};

class Symbol {
public:
    virtual ~Symbol();
    bool operator==(const Symbol& other);
    std::string name();
    std::string mangled_name();
    long long size();
    unsigned long long value();
    int kind();
    Type* type();
    Scope* scope();
    Scope* enclosing_scope();
    int address_space();
    std::string c_declaration();
    DeclarationCoordinates* declaration_coordinates();
    std::string __repr__();
    std::string __str__();
};

class SymbolList {
public:
    virtual ~SymbolList();
    Symbol* item(size_t index);
    size_t length();
};

class SymbolScope {
public:
    virtual ~SymbolScope();
    Symbol* symbol();
    Scope* scope();
};

class SymbolScopeList {
public:
    virtual ~SymbolScopeList();
    SymbolScope* item(size_t index);
    size_t length();
};

class ProgramFile {
public:
    virtual ~ProgramFile();
    void load_symbols(const Scripting::Any& progress = Scripting::Any());
    ProgramInfo program_info();
    unsigned long long entry_point();
    SectionList* sections();
    SectionList* segments();
    bool has_debug_info();
    bool loaded_symbols();
    Source* source_at_address(unsigned long long address);
    Symbol* symbol_at_address(unsigned long long address);
    SymbolList* symbols_at_address(unsigned long long address);
    Scope* scope_at_address(unsigned long long address);
    SymbolScopeList* lookup_name_in_all_scopes(const std::string& name);
    SymbolScopeList* lookup_name_in_scope(const std::string& name, Scope* scope);
    SourceFileList* source_files(bool only_with_source = true);
    SymbolList* global_symbols();
    Scripting::Any warnings();
};

namespace program_file {
ProgramFile* load_program(const std::string& name, bool load_symbols = true,
                          const Scripting::Any& progress = Scripting::Any(), int address_mode = 0);
ProgramInfo program_info(const std::string& name);
}
