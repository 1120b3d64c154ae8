#include "debug/download/download_exception.h"

#include "objfile/obj_file.h"

const char* const program_file_generic_error =
    "Error: Program File error - possible reasons:\nError:   Not executable\nError:   Not of "
    "recognized type\nError:   File is corrupt\n  Symbol/debug analysis was aborted";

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
