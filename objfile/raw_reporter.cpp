/*
 * Forwards a reader's reports to the object file behind it: errors, warnings and status go to the
 * file's multiplexer, progress and address questions to the file itself. Abort leaves status 2 on
 * the multiplexer, which is the value IsFatal looks for. CSilentRawReporter has no file and keeps
 * only the rule that Abort throws.
 */
#include "objfile/raw_reporter.h"

#include "objfile/obj_file.h"
#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_messages.h"
#include "objfile/obj_file_mux.h"

std::string CRawReporter::MessageText(int id) {
    return ObjFileMessageText(id);
}

void CObjFileReporter::Abort(int id, const std::string& text, bool fatal) {
    CObjFileMux& mux = file_.ObjFileMux();
    // Report and status come before the throw, as the exception carries no text; the status
    // becomes 2 even when `fatal` is false.
    mux.ReportError(id, text, fatal);
    mux.SetProcessingStatus(2);
    throw ObjFile::processing_aborted(&file_, std::string());
}

void CObjFileReporter::ResetStatus() {
    file_.ObjFileMux().ClearError();
}

void CObjFileReporter::Warning(int id, const std::string& text, const void* object) {
    CObjFileMux& mux = file_.ObjFileMux();
    if (object != nullptr || id == 47074 || id == 47089) {
        // The text is not part of the key, so a repeat with other wording is dropped too;
        // ResetStatus does not empty the set.
        if (!reported_.emplace(id, object).second)
            return;
    }
    mux.ReportWarning(id, text);
}

int CObjFileReporter::OperatingMode() {
    return file_.ObjFileMux().OperatingMode();
}

void CObjFileReporter::StartStage(int id, std::int64_t total, const std::int64_t* step,
                                  const std::int64_t* every_n) {
    file_.Progress().StartStage(id, total, step, every_n);
}

void CObjFileReporter::Advance(int count) {
    file_.Progress().Advance(count);
}

void CObjFileReporter::NoteOverlayBranches() {
    file_.MarkOverlayInfoSeen();
}

void CObjFileReporter::SetStatus(int status) {
    file_.ObjFileMux().SetProcessingStatus(status);
}

bool CObjFileReporter::IsFatal() {
    return file_.ObjFileMux().ProcessingStatus() == 2;
}

std::string CObjFileReporter::FormatAddress(std::uint64_t address) {
    return file_.FormatAddress(address);
}

bool CObjFileReporter::IsInOverlayArea(std::uint64_t address) {
    const TargetAddress at(address, static_cast<std::uint32_t>(file_.address_kind()));
    return file_.OverlayArea(at) != handles::AnyOverlayAreaHandle();
}

void CSilentRawReporter::Abort(int, const std::string&, bool) {
    throw ObjFile::processing_aborted(nullptr, std::string());
}

CRawReporter& SilentRawReporter() {
    // Never deleted, so the reference stays valid during static destruction.
    static CSilentRawReporter* dummy = new CSilentRawReporter;
    return *dummy;
}
