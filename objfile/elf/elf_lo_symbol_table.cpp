#include "objfile/elf/elf_lo_symbol_table.h"

#include <cstring>

#include "objfile/elf/elf_definitions.h"
#include "objfile/elf/elf_generics.h"
#include "objfile/elf/elf_obj.h"
#include "objfile/support/address_ranges.h"

CELFLoSymbolTable::CELFLoSymbolTable(CELFObj& file, std::shared_ptr<CRawFile> raw,
                                     std::uint32_t section, const std::uint8_t* contents,
                                     std::uint32_t count, bool dynamic)
    : CLoSymbolTable(&file), raw_(std::move(raw)), section_(section), count_(contents ? count : 0),
      record_size_(file.IsELF64() ? sizeof(ELFDefinitions::Elf64_Sym)
                                  : sizeof(ELFDefinitions::Elf32_Sym)),
      dynamic_(dynamic) {
    const std::size_t bytes = std::size_t(count_) * record_size_;
    records_.resize((bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    if (bytes != 0)
        std::memcpy(records_.data(), contents, bytes);
    if (!dynamic_)
        record_code_ranges(file);
}

const void* CELFLoSymbolTable::SymbolRecordAt(std::uint64_t index) const {
    if (index >= count_)
        return nullptr;
    return reinterpret_cast<const std::uint8_t*>(records_.data()) + index * record_size_;
}

void CELFLoSymbolTable::record_code_ranges(CELFObj& file) {
    CELFGenericsBase& g = *file.Generics();
    for (std::uint32_t i = 1; i < count_; ++i) {
        const void* symbol = SymbolRecordAt(i);
        if (g.SymbolType(symbol) != ELFDefinitions::STT_FUNC)
            continue;
        std::uint64_t size = 0;
        try {
            size = g.SymbolSize(symbol);
        } catch (const CELFGenericsBase::size_exception&) {
            continue; // no recorded size: no range to record
        }
        if (g.SymbolSection(symbol, false, true, 0) == 0)
            continue;
        AddressRangeLookup& ranges =
            g.IsCompressedCodeSymbol(symbol) ? file.CompressedCodeRanges() : file.OtherCodeRanges();
        ranges.AddRange(g.SymbolValue(symbol), size);
    }
}
