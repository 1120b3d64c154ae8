#include "symbols/dwarf_raw_dumper.h"

#include "objfile/obj_file_errors.h"
#include "objfile/raw_reporter.h"

namespace symbols {

CDWARFRaw::CDWARFRaw(CRawReporter* reporter, bool byteSwap, bool wide)
    : reporter_(reporter != nullptr ? reporter : &SilentRawReporter()), byteSwap_(byteSwap),
      wide_(wide) {}

CDWARFRaw::~CDWARFRaw() = default;

void CDWARFRaw::Progress(int count) {
    reporter_->Advance(count);
}

void CDWARFRaw::Report(int id, const std::string& text, bool fatal) {
    reporter_->Abort(id, text, fatal);
    // A reporter's Abort never returns; should one come back, the processing still ends.
    throw ObjFile::processing_aborted(nullptr, std::string());
}

void CDWARFRaw::Warning(int id, const std::string& text) {
    reporter_->Warning(id, text, nullptr);
}

} // namespace symbols
