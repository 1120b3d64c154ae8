#include "scripting/operations/tests/support/model_program_symbols.h"

namespace operations_test {

ProgramTableHandle model_program_symbols::Next() {
    return ProgramTableHandle{kOwner, next_++};
}

const model_program_symbols::Type*
model_program_symbols::FindType(const ProgramTableHandle& type) const {
    if (type.owner != kOwner) {
        return nullptr;
    }
    const auto found = types_.find(type.index);
    return found == types_.end() ? nullptr : &found->second;
}

ProgramTableHandle model_program_symbols::AddType(int kind, std::uint32_t size,
                                                  const std::string& declaration) {
    const ProgramTableHandle handle = Next();
    Type& type = types_[handle.index];
    type.kind = kind;
    type.size = size;
    type.declaration = declaration;
    return handle;
}

ProgramTableHandle model_program_symbols::AddDerivedType(int kind, const ProgramTableHandle& target,
                                                         std::uint32_t size, std::uint64_t elements,
                                                         const std::string& declaration) {
    const ProgramTableHandle handle = AddType(kind, size, declaration);
    Type& type = types_[handle.index];
    type.hasTarget = true;
    type.target = target;
    type.elements = elements;
    return handle;
}

ProgramTableHandle model_program_symbols::AddSymbol(int kind, const std::string& name,
                                                    const ProgramTableHandle& type) {
    const ProgramTableHandle handle = Next();
    symbols_[handle.index] = Symbol{kind, name, type};
    return handle;
}

void model_program_symbols::AddMember(const ProgramTableHandle& type,
                                      const ProgramTableHandle& member) {
    types_[type.index].members.push_back(member);
}

void model_program_symbols::AddBase(const ProgramTableHandle& type,
                                    const ProgramTableHandle& baseClass) {
    types_[type.index].bases.push_back(AddSymbol(4, std::string(), baseClass));
}

ProgramTableHandle model_program_symbols::AddFile(const std::string& directory,
                                                  const std::string& name, std::int64_t lineCount) {
    const ProgramTableHandle handle = Next();
    File& file = files_[handle.index];
    file.record.file = handle;
    file.record.compilationDirectory = directory;
    file.record.recordedName = name;
    file.record.abbreviatedName = name.substr(name.find_last_of("/\\") + 1);
    file.record.hasSource = true;
    file.lineCount = lineCount;
    return handle;
}

void model_program_symbols::AddCode(const ProgramTableHandle& file, std::uint64_t line,
                                    const std::vector<std::uint64_t>& addresses) {
    files_[file.index].code[line] = addresses;
}

bool model_program_symbols::ValidSymbol(const ProgramTableHandle& symbol) {
    return symbol.owner == kOwner && symbols_.count(symbol.index) != 0;
}

int model_program_symbols::SymbolKind(const ProgramTableHandle& symbol) {
    return ValidSymbol(symbol) ? symbols_[symbol.index].kind : 8;
}

std::string model_program_symbols::SymbolName(const ProgramTableHandle& symbol) {
    return ValidSymbol(symbol) ? symbols_[symbol.index].name : std::string();
}

bool model_program_symbols::SymbolType(const ProgramTableHandle& symbol, ProgramTableHandle& type) {
    if (!ValidSymbol(symbol) || FindType(symbols_[symbol.index].type) == nullptr) {
        return false;
    }
    type = symbols_[symbol.index].type;
    return true;
}

std::uint32_t model_program_symbols::EnumeratorValue(const ProgramTableHandle& symbol) {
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

bool model_program_symbols::ValidType(const ProgramTableHandle& type, TableKind kind) {
    return kind == TableKind::DebugInformation && FindType(type) != nullptr;
}

int model_program_symbols::TypeKind(const ProgramTableHandle& type) {
    const Type* found = FindType(type);
    return found != nullptr ? found->kind : 0;
}

std::uint32_t model_program_symbols::TypeSize(const ProgramTableHandle& type) {
    const Type* found = FindType(type);
    return found != nullptr ? found->size : 0;
}

bool model_program_symbols::TargetType(const ProgramTableHandle& type, ProgramTableHandle& target) {
    const Type* found = FindType(type);
    if (found == nullptr || !found->hasTarget) {
        return false;
    }
    target = found->target;
    return true;
}

std::uint64_t model_program_symbols::ElementCount(const ProgramTableHandle& type) {
    const Type* found = FindType(type);
    return found != nullptr ? found->elements : 0;
}

std::string model_program_symbols::TypeDeclaration(const ProgramTableHandle& type) {
    const Type* found = FindType(type);
    return found != nullptr ? found->declaration : std::string();
}

std::vector<ProgramTableHandle> model_program_symbols::Members(const ProgramTableHandle& type) {
    ++memberQuestions[type];
    const Type* found = FindType(type);
    return found != nullptr && found->kind == 27 ? found->members
                                                 : std::vector<ProgramTableHandle>();
}

std::vector<ProgramTableHandle> model_program_symbols::BaseClasses(const ProgramTableHandle& type) {
    const Type* found = FindType(type);
    return found != nullptr ? found->bases : std::vector<ProgramTableHandle>();
}

std::vector<ProgramTableHandle> model_program_symbols::Enumerators(const ProgramTableHandle& type) {
    const Type* found = FindType(type);
    return found != nullptr && found->kind == 22 ? found->members
                                                 : std::vector<ProgramTableHandle>();
}

void model_program_symbols::AddScopes(std::uint64_t start, std::uint64_t end,
                                      const std::vector<std::vector<ProgramTableHandle>>& scopes) {
    codeScopes_.push_back(CodeScopes{start, end, scopes});
}

bool model_program_symbols::ScopesAt(std::uint64_t address,
                                     std::vector<std::vector<ProgramTableHandle>>& scopes) {
    for (const CodeScopes& code : codeScopes_) {
        if (address >= code.start && address < code.end) {
            scopes = code.scopes;
            return true;
        }
    }
    return false;
}

std::vector<ProgramTableHandle> model_program_symbols::GlobalSymbols() {
    std::vector<ProgramTableHandle> symbols;
    for (const auto& symbol : symbols_) {
        symbols.push_back(ProgramTableHandle{kOwner, symbol.first});
    }
    return symbols;
}

std::vector<SourceFileRecord> model_program_symbols::SourceFiles() {
    std::vector<SourceFileRecord> records;
    for (const auto& file : files_) {
        records.push_back(file.second.record);
    }
    return records;
}

bool model_program_symbols::FileRecord(const ProgramTableHandle& file, SourceFileRecord& record) {
    const auto found = files_.find(file.index);
    if (file.owner != kOwner || found == files_.end()) {
        return false;
    }
    record = found->second.record;
    return true;
}

std::int64_t model_program_symbols::FileLineCount(const ProgramTableHandle& file) {
    const auto found = files_.find(file.index);
    return file.owner != kOwner || found == files_.end() ? -1 : found->second.lineCount;
}

bool model_program_symbols::FirstLineWithCode(const ProgramTableHandle& file, std::uint64_t line,
                                              LineCode& code) {
    const auto found = files_.find(file.index);
    if (file.owner != kOwner || found == files_.end()) {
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

bool model_program_symbols::SourceAt(std::uint64_t address, ProgramTableHandle& file,
                                     std::uint64_t& line) {
    for (const auto& known : files_) {
        for (const auto& code : known.second.code) {
            for (std::uint64_t start : code.second) {
                if (start == address) {
                    file = known.second.record.file;
                    line = code.first;
                    return true;
                }
            }
        }
    }
    return false;
}

bool model_program_symbols::FindFile(const std::string& name, ProgramTableHandle& file) {
    for (const auto& known : files_) {
        if (known.second.record.recordedName == name) {
            file = known.second.record.file;
            return true;
        }
    }
    return false;
}

} // namespace operations_test
