#include "debug/download/download_exception.h"

#include "library/message_catalogue.h"
#include "objfile/obj_file.h"

std::string ProgramFileGenericError() {
    return Messages[msg::kProgramFileError].str();
}

DownLoadException::~DownLoadException() = default;

DownLoadCancelled::DownLoadCancelled()
    : DownLoadException(kCancelled, "download cancelled by user") {}
DownLoadCancelled::~DownLoadCancelled() = default;

DownLoadDebugWarned::~DownLoadDebugWarned() = default;

std::string ComposeProgramFileError(CObjFile& file, const std::string& fallback) {
    std::string text = file.ErrorText();
    if (text.empty())
        text = fallback;
    const std::string& detail = file.ErrorDetail();
    if (!detail.empty())
        text += ":\n" + detail;
    return text;
}
