#pragma once

// The block writers of a program load: they put the collected sections or segments into target
// memory in writes of up to 512 KiB through the thread's checked memory operations, optionally
// read them back and compare, report progress by bytes and finish with a timing message. They
// run on the load's worker thread.

#include "debug/download/download_section_list.h"

#include <memory>
#include <string>
#include <vector>

class CGenericThread;
class CProgressEx;

// Writes a list of sections. With gap filling a section that starts in the alignment padding
// after the gathered data shares its write, the padding written as zeros. Executable sections
// pass the thread's code check before anything of them is written.
class CSectionDownLoader {
public:
    CSectionDownLoader(CGenericThread& thread, CProgressEx& progress, float byteTotal,
                       bool gapFilling, const std::vector<DownLoadSection>& sections, bool verify,
                       bool write);
    ~CSectionDownLoader();
    CSectionDownLoader(const CSectionDownLoader&) = delete;
    CSectionDownLoader& operator=(const CSectionDownLoader&) = delete;

    // Writes (and verifies) every section. A failed write throws DownLoadException (severity 2),
    // a refusal of the progress object DownLoadCancelled; a failed verify is a progress message.
    void Run();
    // "Binary download and verify", "Verify" or "Binary download".
    std::string Title() const;
    // The verify warnings of the run, joined with "\n"; empty when every verify succeeded (or none
    // ran).
    std::string VerifyWarnings() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// Writes a list of segments; only exactly adjacent segments share a write. With zero fill each
// segment's tail from its file size to its memory size is written as zeros (never verified).
class CSegmentDownLoader {
public:
    CSegmentDownLoader(CGenericThread& thread, CProgressEx& progress, float byteTotal,
                       const std::vector<DownLoadSection>& sections, bool verify, bool zeroFill,
                       bool write);
    ~CSegmentDownLoader();
    CSegmentDownLoader(const CSegmentDownLoader&) = delete;
    CSegmentDownLoader& operator=(const CSegmentDownLoader&) = delete;

    void Run();
    std::string Title() const;
    // The verify warnings of the run, joined with "\n"; empty when every verify succeeded (or none
    // ran).
    std::string VerifyWarnings() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};
