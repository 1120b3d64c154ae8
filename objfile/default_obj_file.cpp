#include "objfile/default_obj_file.h"

#include "objfile/obj_file_errors.h"

namespace {

template <class T>
std::shared_ptr<T> made_default_table(std::shared_ptr<T> table) {
    if (!table)
        throw ObjFile::internal_processing_error("CDefaultObjFile");
    return table;
}

} // namespace

CDefaultObjFile::CDefaultObjFile(int address_kind, const CSymbolTableMaker& tables)
    : address_kind_(address_kind), section_(std::make_shared<CDefaultSectionTable>(this)),
      linkage_(made_default_table(tables.DefaultLoSymbolTable(*this))),
      dynamic_linkage_(made_default_table(tables.DefaultLoSymbolTable(*this))),
      debug_(made_default_table(tables.DefaultHiSymbolTable(*this))),
      files_(made_default_table(tables.DefaultFileTable(*this))) {}
