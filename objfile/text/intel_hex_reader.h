#pragma once

// Intel HEX: ":" records of a byte count, a 16-bit address, a type, the data and a checksum that
// makes the record's bytes sum to 0. Data records (00) go to the current upper address plus
// their own; extended segment (02) and extended linear (04) records set the upper address and
// must have a zero address field; the end-of-file record (01) ends the file, which must have one.
// As srec_cat reads them, a file without extended address records names its start address in
// the end record's address field (0 names none). Start-address records (03, 05) are refused.

#include "objfile/text/text_object_file.h"
#include "objfile/text/text_record_reader.h"

#include <cstddef>

namespace IntelHex {

extern const char* const kUnrecognizedChunkType;
// An extended address record whose own address field is not 0.
extern const char* const kAddressFieldNotZero;

// Decodes the records from the reader's position into its chunks; throws
// CTextRecordReader::Error at the first fault, leaving the chunks read before it.
void ReadRecords(CTextRecordReader& reader);

// The number of chunks; 0, with no chunks kept, when the text is not a whole Intel HEX file.
std::size_t Parse(CTextRecordReader& reader);

} // namespace IntelHex

// An Intel HEX file as the loader reads it.
class CIntelHex : public CTextObjectFile {
public:
    using CTextObjectFile::CTextObjectFile;
    // The number of chunks; 0, with none kept, when the file is not a whole Intel HEX file.
    std::size_t Parse() { return IntelHex::Parse(*this); }
};
