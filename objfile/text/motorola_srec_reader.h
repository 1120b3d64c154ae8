#pragma once

// Motorola S-records: "S", a type digit, a byte count, an address of 2, 3 or 4 bytes by type,
// the data and the ones' complement of the low byte of the sum of count, address and data. S0 is
// the header, S1/S2/S3 carry data, S5 and S6 count records (16 and 24
// bits), S7/S8/S9 give the start address; S4 and anything else are refused. No termination record
// is needed.

#include "objfile/text/text_object_file.h"
#include "objfile/text/text_record_reader.h"

#include <cstddef>
#include <string>

namespace MotorolaSREC {

extern const char* const kInvalidSRecord;

// Decodes the records from the reader's position to the end of its text into its chunks and
// start address; the text of the last S0 record goes to header. Throws
// CTextRecordReader::Error at the first fault, leaving what was read before it.
void ReadRecords(CTextRecordReader& reader, std::string& header);

// The number of chunks; 0, with no chunks kept, when the text is not a valid S-record file.
std::size_t Parse(CTextRecordReader& reader, std::string& header);

} // namespace MotorolaSREC

// A Motorola S-record file as the loader reads it.
class CMotorolaSREC : public CTextObjectFile {
public:
    using CTextObjectFile::CTextObjectFile;
    // The number of chunks; 0, with none kept, when the file is not a valid S-record file.
    std::size_t Parse() { return MotorolaSREC::Parse(*this, header_); }
    // The text of the last S0 record; empty until one was read.
    const std::string& Header() const { return header_; }

private:
    std::string header_;
};
