#include "scripting/operations/tests/support/model_program_symbols.h"

namespace operations_test {

const model_program_symbols::Type*
model_program_symbols::FindType(const handles::HiTypeHandle& type) const {
    if (type.Owner() != kOwner) {
        return nullptr;
    }
    const auto found = types_.find(type.Index());
    return found == types_.end() ? nullptr : &found->second;
}

handles::HiTypeHandle model_program_symbols::AddType(int kind, std::uint32_t size,
                                                     const std::string& declaration) {
    const handles::HiTypeHandle handle = Next<handles::HiTypeHandle>();
    Type& type = types_[handle.Index()];
    type.kind = kind;
    type.size = size;
    type.declaration = declaration;
    return handle;
}

handles::HiTypeHandle model_program_symbols::AddDerivedType(int kind,
                                                            const handles::HiTypeHandle& target,
                                                            std::uint32_t size,
                                                            std::uint64_t elements,
                                                            const std::string& declaration) {
    const handles::HiTypeHandle handle = AddType(kind, size, declaration);
    Type& type = types_[handle.Index()];
    type.hasTarget = true;
    type.target = target;
    type.elements = elements;
    return handle;
}

handles::HiSymHandle model_program_symbols::AddSymbol(int kind, const std::string& name,
                                                      const handles::HiTypeHandle& type) {
    const handles::HiSymHandle handle = Next<handles::HiSymHandle>();
    symbols_[handle.Index()] = Symbol{kind, name, type};
    return handle;
}

void model_program_symbols::AddMember(const handles::HiTypeHandle& type,
                                      const handles::HiSymHandle& member) {
    types_[type.Index()].members.push_back(member);
}

void model_program_symbols::AddBase(const handles::HiTypeHandle& type,
                                    const handles::HiTypeHandle& baseClass) {
    types_[type.Index()].bases.push_back(AddSymbol(4, std::string(), baseClass));
}

handles::FileHandle model_program_symbols::AddFile(const std::string& directory,
                                                   const std::string& name,
                                                   std::int64_t lineCount) {
    const handles::FileHandle handle = Next<handles::FileHandle>();
    File& file = files_[handle.Index()];
    file.record =
        SourceFileEntry(directory, name, true, name.substr(name.find_last_of("/\\") + 1), handle);
    file.recordedName = name;
    file.lineCount = lineCount;
    return handle;
}

void model_program_symbols::AddCode(const handles::FileHandle& file, std::uint64_t line,
                                    const std::vector<std::uint64_t>& addresses) {
    files_[file.Index()].code[line] = addresses;
}

bool model_program_symbols::ValidSymbol(const handles::HiSymHandle& symbol) {
    return symbol.Owner() == kOwner && symbols_.count(symbol.Index()) != 0;
}

int model_program_symbols::SymbolKind(const handles::HiSymHandle& symbol) {
    return ValidSymbol(symbol) ? symbols_[symbol.Index()].kind : 8;
}

std::string model_program_symbols::SymbolName(const handles::HiSymHandle& symbol) {
    return ValidSymbol(symbol) ? symbols_[symbol.Index()].name : std::string();
}

bool model_program_symbols::SymbolType(const handles::HiSymHandle& symbol,
                                       handles::HiTypeHandle& type) {
    if (!ValidSymbol(symbol) || FindType(symbols_[symbol.Index()].type) == nullptr) {
        return false;
    }
    type = symbols_[symbol.Index()].type;
    return true;
}

std::uint32_t model_program_symbols::EnumeratorValue(const handles::HiSymHandle& symbol) {
    // Enumerators count from 0 in the order they were added to their type.
    for (const auto& type : types_) {
        for (std::size_t i = 0; i < type.second.members.size(); ++i) {
            if (type.second.members[i] == symbol) {
                return static_cast<std::uint32_t>(i);
            }
        }
    }
    return 0;
}

bool model_program_symbols::ValidType(const handles::HiTypeHandle& type, TableKind kind) {
    return kind == TableKind::DebugInformation && FindType(type) != nullptr;
}

int model_program_symbols::TypeKind(const handles::HiTypeHandle& type) {
    const Type* found = FindType(type);
    return found != nullptr ? found->kind : 0;
}

std::uint32_t model_program_symbols::TypeSize(const handles::HiTypeHandle& type) {
    const Type* found = FindType(type);
    return found != nullptr ? found->size : 0;
}

bool model_program_symbols::TargetType(const handles::HiTypeHandle& type,
                                       handles::HiTypeHandle& target) {
    const Type* found = FindType(type);
    if (found == nullptr || !found->hasTarget) {
        return false;
    }
    target = found->target;
    return true;
}

std::uint64_t model_program_symbols::ElementCount(const handles::HiTypeHandle& type) {
    const Type* found = FindType(type);
    return found != nullptr ? found->elements : 0;
}

std::string model_program_symbols::TypeDeclaration(const handles::HiTypeHandle& type) {
    const Type* found = FindType(type);
    return found != nullptr ? found->declaration : std::string();
}

std::vector<handles::HiSymHandle>
model_program_symbols::Members(const handles::HiTypeHandle& type) {
    ++memberQuestions[type];
    const Type* found = FindType(type);
    return found != nullptr && found->kind == 27 ? found->members
                                                 : std::vector<handles::HiSymHandle>();
}

std::vector<handles::HiSymHandle>
model_program_symbols::BaseClasses(const handles::HiTypeHandle& type) {
    const Type* found = FindType(type);
    return found != nullptr ? found->bases : std::vector<handles::HiSymHandle>();
}

std::vector<handles::HiSymHandle>
model_program_symbols::Enumerators(const handles::HiTypeHandle& type) {
    const Type* found = FindType(type);
    return found != nullptr && found->kind == 22 ? found->members
                                                 : std::vector<handles::HiSymHandle>();
}

void model_program_symbols::AddScopes(
    std::uint64_t start, std::uint64_t end,
    const std::vector<std::vector<handles::HiSymHandle>>& scopes) {
    codeScopes_.push_back(CodeScopes{start, end, scopes});
}

bool model_program_symbols::ScopesAt(std::uint64_t address,
                                     std::vector<std::vector<handles::HiSymHandle>>& scopes) {
    for (const CodeScopes& code : codeScopes_) {
        if (address >= code.start && address < code.end) {
            scopes = code.scopes;
            return true;
        }
    }
    return false;
}

std::vector<handles::HiSymHandle> model_program_symbols::GlobalSymbols() {
    std::vector<handles::HiSymHandle> symbols;
    for (const auto& symbol : symbols_) {
        symbols.push_back(handles::HiSymHandle(kOwner, symbol.first));
    }
    return symbols;
}

SourceFileEntryList model_program_symbols::SourceFiles() {
    SourceFileEntryList records;
    for (const auto& file : files_) {
        records.Append(file.second.record);
    }
    return records;
}

bool model_program_symbols::FileRecord(const handles::FileHandle& file, SourceFileEntry& record) {
    const auto found = files_.find(file.Index());
    if (file.Owner() != kOwner || found == files_.end()) {
        return false;
    }
    record = found->second.record;
    return true;
}

std::int64_t model_program_symbols::FileLineCount(const handles::FileHandle& file) {
    const auto found = files_.find(file.Index());
    return file.Owner() != kOwner || found == files_.end() ? -1 : found->second.lineCount;
}

bool model_program_symbols::FirstLineWithCode(const handles::FileHandle& file, std::uint64_t line,
                                              LineCode& code) {
    const auto found = files_.find(file.Index());
    if (file.Owner() != kOwner || found == files_.end()) {
        return false;
    }
    const auto next = found->second.code.lower_bound(line);
    if (next == found->second.code.end()) {
        return false;
    }
    code.line = next->first;
    code.inActiveOverlay = false;
    code.addresses = next->second;
    return true;
}

bool model_program_symbols::SourceAt(std::uint64_t address, int /*mode*/, handles::FileHandle& file,
                                     std::uint64_t& line) {
    for (const auto& known : files_) {
        for (const auto& code : known.second.code) {
            for (std::uint64_t start : code.second) {
                if (start == address) {
                    file = known.second.record.File();
                    line = code.first;
                    return true;
                }
            }
        }
    }
    return false;
}

bool model_program_symbols::FindFile(const std::string& name, handles::FileHandle& file) {
    for (const auto& known : files_) {
        if (known.second.recordedName == name) {
            file = known.second.record.File();
            return true;
        }
    }
    return false;
}

} // namespace operations_test
