#include "debug/targets/register_symbol_table.h"

#include "library/processor_type_codes.h"
#include "objfile/obj_file_mux.h"
#include "symbols/default_hi_symbol_table.h"

CIOSymbolTable::CIOSymbolTable(std::shared_ptr<CObjFileMux> objectFile, std::uint32_t registerSet,
                               std::shared_ptr<const bsp::RegMap> registerDescription)
    : objectFile_(std::move(objectFile)), registerSet_(registerSet),
      registerDescription_(std::move(registerDescription)),
      table_(std::make_unique<symbols::CDefaultHiSymbolTable>(objectFile_.get())) {}

CIOSymbolTable::~CIOSymbolTable() = default;

std::uint32_t RegisterSetOf(std::uint32_t processorType) {
    switch (ProcessorFamilyOf(processorType)) {
    case 3:
        return 3;
    case 4:
        return 12;
    case 5:
        return 4;
    default:
        return 0;
    }
}
