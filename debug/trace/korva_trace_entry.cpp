#include "debug/trace/korva_trace_entry.h"

#include <cstdio>
#include <istream>
#include <new>
#include <ostream>

namespace {

const char* const korva_kind_error_name = "TERR";

const char* const korva_unit_names[] = {"ICRs", "DO  ", "D1  ", "A0  ",
                                        "A1  ", "PC  ", "PORT", "TRIG"};

const char* const korva_tag_column_names[] = {"Time", "P0",   "P1",   "Is",
                                              "Is 0", "Is 1", "Is 2", "Is 3"};

const char* const korva_stream_empty = "Input stream empty\n";
const char* const korva_unknown_entry = "Unknown trace Entry encountered. Packet header = 0x";

// A control record's code normally lies in 0xC0 to 0xDF: bits 11 to 9 are 6.
constexpr unsigned korva_control_unit = 6;
constexpr std::uint16_t korva_tag_value_limit = 4095;

void ReadKorvaBytes(std::istream& in, unsigned char* bytes, std::streamsize size) {
    in.read(reinterpret_cast<char*>(bytes), size);
    if (!in || in.gcount() != size) {
        throw KorvaTraceEntry::LoadError(korva_stream_empty);
    }
}

// A hexadecimal field of the dump, or blanks of its width when the value is absent.
void PutKorvaHex(std::ostream& out, bool present, std::uint32_t value, int width) {
    char text[16];
    if (present) {
        std::snprintf(text, sizeof text, "|%0*x", width, static_cast<unsigned>(value));
    } else {
        std::snprintf(text, sizeof text, "|%*s", width, "");
    }
    out << text;
}

} // namespace

unsigned KorvaTraceHeader::TagCount() const {
    // The bits of each half of the low byte from a table: the build targets processors without
    // a bit-count instruction, for which a bit count is a library call.
    static constexpr unsigned char kNibbleBits[16] = {0, 1, 1, 2, 1, 2, 2, 3,
                                                      1, 2, 2, 3, 2, 3, 3, 4};
    return kNibbleBits[word_ & 0xFu] + kNibbleBits[(word_ >> 4) & 0xFu];
}

const char* KorvaTraceHeader::KindName(unsigned kind) {
    switch (kind) {
    case kTag:
        return "TTAG";
    case kControl:
        return "TCTL";
    case kMarker:
        return "TMRK";
    case kMove:
        return "TMOV";
    case kRecord:
        return "TREC";
    case kRelease:
        return "TREL";
    case kAll:
        return "TALL";
    default:
        return korva_kind_error_name;
    }
}

const char* KorvaTraceHeader::UnitName(unsigned unit) {
    return korva_unit_names[unit & 7u];
}

const char* KorvaTraceKindName(unsigned kind) {
    return KorvaTraceHeader::KindName(kind);
}

const char* KorvaTraceUnitName(unsigned unit) {
    return KorvaTraceHeader::UnitName(unit);
}

bool LooksLikeDataHeader(std::uint32_t word) {
    const auto isData = [](std::uint32_t half) {
        const unsigned kind = KorvaTraceHeader::KindOf(static_cast<std::uint16_t>(half));
        return kind != KorvaTraceHeader::kTag && kind != KorvaTraceHeader::kError;
    };
    return isData(word & 0xFFFFu) || isData(word >> 16);
}

KorvaTraceEntry::~KorvaTraceEntry() = default;

std::uint16_t KorvaTraceEntry::ReadU16(std::istream& in) {
    unsigned char bytes[2];
    ReadKorvaBytes(in, bytes, sizeof bytes);
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t KorvaTraceEntry::ReadU32(std::istream& in) {
    unsigned char bytes[4];
    ReadKorvaBytes(in, bytes, sizeof bytes);
    return KorvaTraceHelpers::LoadU32(bytes);
}

KorvaTraceDataEntry::KorvaTraceDataEntry(std::uint16_t word, std::istream& in, unsigned dataWords)
    : KorvaTraceEntry(word) {
    const KorvaTraceHeader header(word);
    if (header.Kind() == KorvaTraceHeader::kControl && header.Unit() != korva_control_unit) {
        flags_ |= kUnexpectedControlCode;
    }
    if (header.HasPC()) {
        pc_ = ReadU32(in);
        if (pc_ == 0) {
            flags_ |= kZeroPC;
        } else if (LooksLikeDataHeader(pc_)) {
            flags_ |= kPCLooksLikeHeader;
        }
    }
    if (header.HasTag()) {
        tag_ = ReadU32(in);
        if (LooksLikeDataHeader(tag_)) {
            flags_ |= kTagLooksLikeHeader;
        }
    }
    if (dataWords >= 1) {
        dataLow_ = ReadU32(in);
    }
    if (dataWords >= 2) {
        dataHigh_ = ReadU32(in);
    }
}

TTMARK::TTMARK(std::uint16_t word, std::istream& in) : KorvaTraceDataEntry(word, in, 1) {
    SetDataHigh(0xFFFFFFFFu);
}

TTCTRL::TTCTRL(std::uint16_t word, std::istream& in) : KorvaTraceDataEntry(word, in, 1) {}

TRACETAG::TRACETAG(std::uint16_t word, std::istream& in) : KorvaTraceEntry(word) {
    const KorvaTraceHeader header(word);
    if (word == 0) {
        flags_ |= kZeroTagHeader;
        return;
    }
    if (header.TagCount() == 0) {
        flags_ |= kNoTagValues;
        return;
    }
    for (unsigned i = 0; i < kValues; ++i) {
        if (header.TagPresent(i)) {
            values_[i] = ReadU16(in);
            if (values_[i] > korva_tag_value_limit) {
                flags_ |= kTagValueAbove4095;
            }
        }
    }
}

const char* TRACETAG::ColumnName(unsigned index) {
    return index < kValues ? korva_tag_column_names[index] : "";
}

namespace KorvaTraceHelpers {

void ThrowUnknownEntry(std::uint16_t word) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(word));
    throw KorvaTraceEntry::ParseError(std::string(korva_unknown_entry) + digits);
}

void Allocator::Deallocator::operator()(KorvaTraceEntry* entry) const {
    if (entry == nullptr) {
        return;
    }
    entry->~KorvaTraceEntry();
    pool_->Return(entry);
}

Allocator::~Allocator() {
    for (void* block : free_) {
        ::operator delete(block);
    }
}

void* Allocator::Allocate() {
    if (free_.empty()) {
        return ::operator new(kBlockBytes);
    }
    void* block = free_.back();
    free_.pop_back();
    return block;
}

void Allocator::Return(void* block) {
    free_.push_back(block);
}

} // namespace KorvaTraceHelpers

namespace {

template <typename Record>
KorvaTraceEntry* BuildKorvaRecord(void* block, std::uint16_t word, std::istream& in) {
    static_assert(sizeof(Record) <= KorvaTraceHelpers::Allocator::kBlockBytes,
                  "every record fits a pool block");
    return new (block) Record(word, in);
}

} // namespace

boost::shared_ptr<KorvaTraceEntry>
ReadKorvaTraceEntry(const boost::shared_ptr<KorvaTraceHelpers::Allocator>& pool, std::istream& in) {
    unsigned char bytes[2];
    ReadKorvaBytes(in, bytes, sizeof bytes);
    const auto word = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    const unsigned kind = KorvaTraceHeader::KindOf(word);
    if (kind == KorvaTraceHeader::kError) {
        KorvaTraceHelpers::ThrowUnknownEntry(word);
    }
    void* block = pool->Allocate();
    KorvaTraceEntry* entry = nullptr;
    try {
        switch (kind) {
        case KorvaTraceHeader::kTag:
            entry = BuildKorvaRecord<TRACETAG>(block, word, in);
            break;
        case KorvaTraceHeader::kControl:
            entry = BuildKorvaRecord<TTCTRL>(block, word, in);
            break;
        case KorvaTraceHeader::kMarker:
            entry = BuildKorvaRecord<TTMARK>(block, word, in);
            break;
        case KorvaTraceHeader::kMove:
            entry = BuildKorvaRecord<TTMOV>(block, word, in);
            break;
        case KorvaTraceHeader::kRecord:
            entry = BuildKorvaRecord<MOV_TTREC>(block, word, in);
            break;
        case KorvaTraceHeader::kRelease:
            entry = BuildKorvaRecord<MOVL_TTREC>(block, word, in);
            break;
        default:
            entry = BuildKorvaRecord<TRACEALL>(block, word, in);
            break;
        }
    } catch (...) {
        // The constructor has undone what it built; only the block is left to give back.
        pool->Return(block);
        throw;
    }
    return boost::shared_ptr<KorvaTraceEntry>(entry,
                                              KorvaTraceHelpers::Allocator::Deallocator(pool));
}

const char* const kKorvaTraceDumpHeading =
    "|    |T|CTRL|UnSp|Rg|   PC   |  Tag   |DATA LOW|DATAHIGH|Time| P0 | P1 | Is |Is 0|Is 1|Is "
    "2|Is 3|";

std::ostream& PrintKorvaTraceEntry(std::ostream& out, const KorvaTraceEntry& entry) {
    const KorvaTraceHeader header = entry.Header();
    out << '|' << header.KindName();
    PutKorvaHex(out, true, entry.IsTagRecord() ? 0u : header.Thread(), 1);
    PutKorvaHex(out, true, header.Word(), 4);
    out << '|' << (entry.HasUnit() ? header.UnitName() : "    ");
    PutKorvaHex(out, entry.HasRegister() || entry.HasControlCode(), header.Register(), 2);
    PutKorvaHex(out, entry.HasPCWord(), entry.PCWord(), 8);
    PutKorvaHex(out, entry.HasTagWord(), entry.TagWord(), 8);
    PutKorvaHex(out, entry.HasDataLow(), entry.DataLow(), 8);
    PutKorvaHex(out, entry.HasDataHigh(), entry.DataHigh(), 8);
    for (unsigned i = 0; i < TRACETAG::kValues; ++i) {
        PutKorvaHex(out, entry.IsTagRecord(), entry.TagValue(i), 4);
    }
    return out;
}
