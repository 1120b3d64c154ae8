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

CExtendedHiSymbolTable::CExtendedHiSymbolTable(CExtendedObjFile* file)
    : CHiSymbolTable(file), file_(*file) {}

CExtendedHiSymbolTable::CExtendedHiSymbolTable(CExtendedObjFile* file,
                                               const CExtendedHiSymbolTable& previous)
    : CHiSymbolTable(file), file_(*file), descriptions_(previous.descriptions_) {}

bool CExtendedHiSymbolTable::Gather() {
    if (gathered_)
        return false;
    gathered_ = true;
    CObjFileMux& mux = file_.ObjFileMux();
    for (CObjFile* m = mux.FirstFile(); m != mux.EndFile(); m = mux.NextFile(m))
        if (m->AsExtendedObjFile() == nullptr)
            m->GiveExtendedDescriptions(*this);
    return true;
}

CExtendedFileTable::CExtendedFileTable(CExtendedObjFile* file) : CFileTable(file) {}

CExtendedFileTable::CExtendedFileTable(CExtendedObjFile* file, const CExtendedFileTable& previous)
    : CFileTable(file), files_(previous.files_) {}

CExtendedObjFile::CExtendedObjFile(CObjFileMux& mux, std::uint32_t identifier)
    : CObjFile(mux), identifier_(identifier), section_(mux.DefaultSectionTable()),
      linkage_(mux.DefaultLoSymbolTable()), dynamic_linkage_(mux.DefaultDynamicLoSymbolTable()),
      debug_(std::make_unique<CExtendedHiSymbolTable>(this)),
      files_(std::make_unique<CExtendedFileTable>(this)) {}

CExtendedObjFile::CExtendedObjFile(CObjFileMux& mux, std::uint32_t identifier,
                                   CExtendedObjFile& previous)
    : CObjFile(mux), identifier_(identifier), section_(mux.DefaultSectionTable()),
      linkage_(mux.DefaultLoSymbolTable()), dynamic_linkage_(mux.DefaultDynamicLoSymbolTable()),
      debug_(std::make_unique<CExtendedHiSymbolTable>(this, *previous.debug_)),
      files_(std::make_unique<CExtendedFileTable>(this, *previous.files_)) {}

CExtendedObjFile::~CExtendedObjFile() = default;

int CExtendedObjFile::address_kind() {
    return ObjFileMux().address_kind();
}

int CExtendedObjFile::SetupTables() {
    debug_->Gather();
    if (!files_set_up_) {
        files_set_up_ = true;
        files_result_ = files_->Setup();
    }
    return files_result_;
}
