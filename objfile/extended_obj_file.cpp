#include "objfile/extended_obj_file.h"

#include "objfile/default_obj_file.h"
#include "objfile/obj_file_mux.h"

CExtendedObjFile::CExtendedObjFile(CObjFileMux& mux, std::uint32_t identifier)
    : CObjFile(mux), identifier_(identifier), mux_(mux),
      section_(mux.DefaultFile().SharedSectionTable()),
      linkage_(mux.DefaultFile().SharedLoSymbolTable()),
      dynamic_linkage_(mux.DefaultFile().SharedDynamicLoSymbolTable()),
      debug_(std::make_unique<CExtendedHiSymbolTable>(this)),
      files_(std::make_unique<CExtendedFileTable>(this)) {}

CExtendedObjFile::CExtendedObjFile(CObjFileMux& mux, std::uint32_t identifier, CExtendedObjFile&)
    : CExtendedObjFile(mux, identifier) {}

int CExtendedObjFile::address_kind() {
    return mux_.address_kind();
}

int CExtendedObjFile::SetupTables() {
    if (!files_set_up_) {
        files_set_up_ = true;
        files_result_ = files_->Setup();
    }
    return files_result_;
}
