#include "objfile/obj_file.h"

#include <cstdio>

#include "objfile/obj_file_errors.h"
#include "objfile/obj_file_messages.h"
#include "objfile/obj_file_mux.h"
#include "objfile/obj_file_progress.h"
#include "objfile/raw_file.h"
#include "objfile/raw_reporter.h"

CObjFileBase::~CObjFileBase() = default;

CObjFileMux& CObjFileBase::ObjFileMux() const {
    if (mux_ == nullptr)
        throw ObjFile::internal_processing_error("CObjFileBase::ObjFileMux()");
    return *mux_;
}

std::ostream& operator<<(std::ostream& out, const ObjFileDescription& d) {
    static const char* const families[] = {
        "undef", "hitachi", "arm",       "korva",  "quv",
        "",      "i386",    "gdbserver", "shader", "custom register block"};
    if (d.family == 5) {
        if (d.extensions & 0x2)
            out << "micromips";
        else if (d.extensions & 0x4)
            out << "mips16e";
        else if (d.extensions & 0x1)
            out << "nanomips";
        else
            out << "mips" << (d.extensions & 0x8 ? "+mdmx" : "");
    } else if (d.family >= 0 && d.family < 10) {
        out << families[d.family];
    }
    out << ' ';
    if (d.address_kind == 1)
        out << "32bit";
    else if (d.address_kind == 2)
        out << "64bit";
    else if (d.address_kind == 0)
        out << "unknown";
    out << ' ';
    if (d.byte_order == 0)
        out << "little";
    else if (d.byte_order == 1)
        out << "big";
    return out;
}

CObjFile::CObjFile()
    : settings_(std::make_shared<setting_s>()), progress_(DummyBrenmoorProgress()) {}

CObjFile::CObjFile(CObjFileMux& owner)
    : settings_(owner.Settings()), progress_(DummyBrenmoorProgress()) {
    SetObjFileMux(&owner);
}

CObjFile::CObjFile(std::shared_ptr<CRawFile> raw, CObjFileMux& mux)
    : CObjFileBase(std::move(raw)), settings_(mux.Settings()), progress_(DummyBrenmoorProgress()),
      stepper_(std::make_unique<CObjFileProgress>(*this, obj_file_progress_base)),
      reporter_(std::make_unique<CObjFileReporter>(*this)) {}

CObjFile::~CObjFile() = default;

const ObjFileWarnings& CObjFile::Warnings() {
    static const ObjFileWarnings none;
    return none;
}

const std::string& CObjFile::ErrorText() {
    static const std::string empty;
    return empty;
}

const std::string& CObjFile::ErrorDetail() {
    return ErrorText();
}

const char* CObjFile::SimpleName() {
    return RawFile() ? RawFile()->Name() : nullptr;
}

int CObjFile::Time() {
    return RawFile() ? static_cast<int>(RawFile()->Time()) : 0;
}

void CObjFile::SetProgress(CBrenmoorProgress* progress) {
    progress_ = progress ? progress : DummyBrenmoorProgress();
}

std::uint64_t CObjFile::StartAddressImpl() {
    return ObjFileMux().BaseAddressOf(this);
}

CObjFileProgress& CObjFile::Progress() {
    if (!stepper_)
        stepper_ = std::make_unique<CObjFileProgress>(*this, obj_file_progress_base);
    return *stepper_;
}

CRawReporter& CObjFile::Reporter() {
    return reporter_ ? *reporter_ : SilentRawReporter();
}

bool CObjFile::IDAddress(const handles::SectionHandle& h, TargetAddress& out) {
    std::uint64_t scratch = 0;
    const bool found = IDAddressImpl(h, scratch);
    out = address(scratch);
    return found;
}

std::string CObjFile::FormatAddress(std::uint64_t value) {
    char text[24];
    if (address_kind() == 2)
        std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
    else
        std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value & 0xFFFFFFFFu));
    return text;
}
