#include "objfile/default_obj_file.h"

CDefaultObjFile::CDefaultObjFile(int address_kind)
    : address_kind_(address_kind), section_(std::make_shared<CDefaultSectionTable>(this)),
      linkage_(std::make_shared<CDefaultLoSymbolTable>(this)),
      dynamic_linkage_(std::make_shared<CDefaultLoSymbolTable>(this)),
      debug_(std::make_shared<CDefaultHiSymbolTable>(this)),
      files_(std::make_shared<CDefaultFileTable>(this)) {}
