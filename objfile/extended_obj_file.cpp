#include "objfile/extended_obj_file.h"

#include <algorithm>

#include "objfile/default_obj_file.h"
#include "objfile/obj_file_mux.h"

bool ExtendedDescriptions::Add(const std::string& description) {
    if (std::find(all_.begin(), all_.end(), description) != all_.end())
        return false;
    all_.push_back(description);
    return true;
}

CExtendedObjFile::CExtendedObjFile(CObjFileMux& mux, std::uint32_t identifier)
    : CObjFile(mux), identifier_(identifier), section_(mux.DefaultSectionTable()),
      linkage_(mux.DefaultLoSymbolTable()), dynamic_linkage_(mux.DefaultDynamicLoSymbolTable()),
      tables_(mux.SymbolTables()), debug_(tables_->ExtendedHiSymbolTable(*this, nullptr)),
      files_(tables_->ExtendedFileTable(*this, nullptr)) {}

CExtendedObjFile::CExtendedObjFile(CObjFileMux& mux, std::uint32_t identifier,
                                   CExtendedObjFile& previous)
    : CObjFile(mux), identifier_(identifier), section_(mux.DefaultSectionTable()),
      linkage_(mux.DefaultLoSymbolTable()), dynamic_linkage_(mux.DefaultDynamicLoSymbolTable()),
      descriptions_(previous.descriptions_), file_descriptions_(previous.file_descriptions_),
      tables_(mux.SymbolTables()), debug_(tables_->ExtendedHiSymbolTable(*this, &previous)),
      files_(tables_->ExtendedFileTable(*this, &previous)) {}

bool CExtendedObjFile::Gather() {
    if (gathered_)
        return false;
    gathered_ = true;
    CObjFileMux& mux = ObjFileMux();
    for (CObjFile* m = mux.FirstFile(); m != mux.EndFile(); m = mux.NextFile(m))
        if (m->AsExtendedObjFile() == nullptr)
            m->GiveExtendedDescriptions(descriptions_);
    return true;
}

CExtendedObjFile::~CExtendedObjFile() = default;

int CExtendedObjFile::address_kind() {
    return ObjFileMux().address_kind();
}

int CExtendedObjFile::SetupTables() {
    Gather();
    if (!files_set_up_) {
        files_set_up_ = true;
        files_result_ = tables_->SetupExtendedFileTable(*files_);
    }
    return files_result_;
}
