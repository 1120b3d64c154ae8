#pragma once

// A program image written as text records, as the loaders see it: the file's whole text read at
// construction, the chunks a reader decodes from it, and their download to a target through a
// downloader that the target side supplies.

#include "foundation/numbers/target_address.h"
#include "objfile/text/text_record_reader.h"

#include <cstdint>
#include <string>

class CTextObjectFile : public CTextRecordReader {
public:
    // Puts the bytes of the image on a target.
    class Downloader {
    public:
        virtual ~Downloader();
        // True when every byte was written successfully.
        virtual bool Write(TargetAddress address, std::uint64_t size, const void* data) = 0;
        // Makes the address the program's entry point.
        virtual void SetEntry(TargetAddress address) = 0;
    };

    // What a download reports: a range of chunks and the number written so far.
    class Progress {
    public:
        virtual ~Progress();
        virtual void SetRange(std::int32_t low, std::int32_t high) = 0;
        virtual void SetPosition(std::int32_t position) = 0;
    };

    // A file that cannot be read gives an empty text, which parses into no chunks.
    explicit CTextObjectFile(const std::string& path);
    ~CTextObjectFile() override;

    // The most bytes one write of chunks that follow each other without a gap carries (a
    // single larger chunk still goes in one write).
    static constexpr std::uint64_t kDownloadRunBytes = 0x80000;

    // Writes the chunks in ascending address order, those that follow each other without a gap
    // together in one write (up to kDownloadRunBytes), the position after each write the number
    // of chunks written; then sets the start address when the file named one. False at once
    // without chunks, and at the first write that fails (the chunks before it stay written, the
    // position stays, the start address is not set).
    virtual bool Download(Downloader& downloader, Progress& progress);
};
