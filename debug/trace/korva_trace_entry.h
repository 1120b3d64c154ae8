#pragma once

// The records of a Korva trace stream. Every record starts with a 16-bit control word whose
// top bits give its kind: a tag record (top bit clear) carries up to eight 16-bit tag values, a
// data record optional PC and tag words and its data words, all little-endian with nothing in
// between. A move or release word names a unit and a register in it, a control record carries
// an eight-bit control code. Decoded records live in the blocks of one pool and go back to it.

#include <boost/shared_ptr.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The control word of a record.
class KorvaTraceHeader {
public:
    // The kinds; bits 15 to 12 of 9 and 12 make no kind (kError).
    enum KindCode : unsigned {
        kTag = 0,
        kControl = 8,
        kMarker = 10,
        kMove = 11,
        kRecord = 13,
        kRelease = 14,
        kAll = 15,
        kError = 255,
    };

    constexpr explicit KorvaTraceHeader(std::uint16_t word = 0) : word_(word) {}

    static constexpr unsigned KindOf(std::uint16_t word) {
        const unsigned top = static_cast<unsigned>(word) >> 12;
        if ((top & 8u) == 0) {
            return kTag;
        }
        return top == 9 || top == 12 ? static_cast<unsigned>(kError) : top;
    }

    void StoreU16(std::uint16_t word) { word_ = word; }
    constexpr std::uint16_t Word() const { return word_; }
    constexpr unsigned Kind() const { return KindOf(word_); }
    // Bits 14 to 8, which the record carries for the event decoder.
    constexpr unsigned Bits14to8() const { return (word_ >> 8) & 0x7Fu; }
    // Bits 11 to 9.
    constexpr unsigned Unit() const { return (word_ >> 9) & 7u; }
    // Bits 8 to 4.
    constexpr unsigned Register() const { return (word_ >> 4) & 0x1Fu; }
    // Bits 11 to 4.
    constexpr unsigned ControlCode() const { return (word_ >> 4) & 0xFFu; }
    // Bits 3 and 2: the hardware thread of a data record.
    constexpr unsigned Thread() const { return (word_ >> 2) & 3u; }
    constexpr bool HasPC() const { return (word_ & 2u) != 0; }
    constexpr bool HasTag() const { return (word_ & 1u) != 0; }
    // Tag value i follows a tag record's control word; false past the eighth.
    constexpr bool TagPresent(unsigned i) const { return i < 8 && ((word_ >> i) & 1u) != 0; }
    unsigned TagCount() const;

    // The four-character names of the trace text.
    const char* KindName() const { return KindName(Kind()); }
    const char* UnitName() const { return UnitName(Unit()); }
    static const char* KindName(unsigned kind);
    static const char* UnitName(unsigned unit);

private:
    std::uint16_t word_;
};

const char* KorvaTraceKindName(unsigned kind);
const char* KorvaTraceUnitName(unsigned unit);

// The 32-bit word would itself read as the control word of a data record (its low half or,
// failing that, its high half): a sign that the stream is out of step.
bool LooksLikeDataHeader(std::uint32_t word);

// A decoded record. Every kind has the size of the largest, so that one pool block fits any.
class KorvaTraceEntry {
public:
    class TraceError : public std::runtime_error {
    public:
        explicit TraceError(const std::string& message) : std::runtime_error(message) {}
    };
    // The stream ended inside a record.
    class LoadError : public TraceError {
    public:
        explicit LoadError(const std::string& message) : TraceError(message) {}
    };
    // A control word of no kind.
    class ParseError : public TraceError {
    public:
        explicit ParseError(const std::string& message) : TraceError(message) {}
    };

    // What looked wrong while decoding; the record is still returned.
    enum AnomalyFlag : std::uint32_t {
        kZeroPC = 0x04,
        kPCLooksLikeHeader = 0x08,
        kTagLooksLikeHeader = 0x10,
        kZeroTagHeader = 0x20,
        kNoTagValues = 0x40,
        kTagValueAbove4095 = 0x80,
        kUnexpectedControlCode = 0x100,
    };

    KorvaTraceEntry(const KorvaTraceEntry&) = default;
    KorvaTraceEntry& operator=(const KorvaTraceEntry&) = default;
    virtual ~KorvaTraceEntry();

    virtual bool IsTagRecord() const { return false; }
    virtual bool HasUnit() const { return false; }
    virtual bool HasRegister() const { return false; }
    virtual bool HasControlCode() const { return false; }
    virtual bool HasPCWord() const { return false; }
    virtual bool HasTagWord() const { return false; }
    virtual bool HasDataHigh() const { return false; }
    virtual bool HasDataLow() const { return false; }
    virtual void SetDataHigh(std::uint32_t) {}
    virtual std::uint16_t TagValue(unsigned) const { return 0; }
    virtual std::uint32_t PCWord() const { return 0; }
    virtual std::uint32_t TagWord() const { return 0; }
    virtual std::uint32_t DataHigh() const { return 0; }
    virtual std::uint32_t DataLow() const { return 0; }

    KorvaTraceHeader Header() const { return KorvaTraceHeader(word_); }
    std::uint16_t Word() const { return word_; }
    unsigned Kind() const { return Header().Kind(); }
    std::uint32_t Flags() const { return flags_; }

protected:
    explicit KorvaTraceEntry(std::uint16_t word) : word_(word) {}

    // Reads the next little-endian word of the record; LoadError when the stream ends.
    static std::uint16_t ReadU16(std::istream& in);
    static std::uint32_t ReadU32(std::istream& in);

    std::uint16_t word_;
    std::uint32_t flags_ = 0;
};

// A data record: the PC, tag, data high and data low words (each 0 when the stream had none).
class KorvaTraceDataEntry : public KorvaTraceEntry {
public:
    KorvaTraceDataEntry() : KorvaTraceEntry(0) {}
    // A record made outside a stream, clean of anomalies.
    KorvaTraceDataEntry(std::uint16_t word, std::uint32_t pc, std::uint32_t tag,
                        std::uint32_t dataHigh, std::uint32_t dataLow)
        : KorvaTraceEntry(word), pc_(pc), tag_(tag), dataHigh_(dataHigh), dataLow_(dataLow) {}

    bool HasPCWord() const override { return Header().HasPC(); }
    bool HasTagWord() const override { return Header().HasTag(); }
    void SetDataHigh(std::uint32_t value) override { dataHigh_ = value; }
    std::uint32_t PCWord() const override { return pc_; }
    std::uint32_t TagWord() const override { return tag_; }
    std::uint32_t DataHigh() const override { return dataHigh_; }
    std::uint32_t DataLow() const override { return dataLow_; }

    friend bool operator==(const KorvaTraceDataEntry& a, const KorvaTraceDataEntry& b) {
        return a.Word() == b.Word() && a.pc_ == b.pc_ && a.tag_ == b.tag_ &&
               a.dataHigh_ == b.dataHigh_ && a.dataLow_ == b.dataLow_;
    }

protected:
    // Reads the optional PC and tag words, then the data words the kind has.
    KorvaTraceDataEntry(std::uint16_t word, std::istream& in, unsigned dataWords);

private:
    std::uint32_t pc_ = 0;
    std::uint32_t tag_ = 0;
    std::uint32_t dataHigh_ = 0;
    std::uint32_t dataLow_ = 0;
};

// "TALL": the optional words only.
class TRACEALL : public KorvaTraceDataEntry {
public:
    TRACEALL(std::uint16_t word, std::istream& in) : KorvaTraceDataEntry(word, in, 0) {}
};

// "TMRK": data low, and data high reads as all ones.
class TTMARK : public KorvaTraceDataEntry {
public:
    TTMARK(std::uint16_t word, std::istream& in);
    bool HasDataLow() const override { return true; }
};

// "TCTL": a control code in bits 11 to 4, normally 0xC0 to 0xDF.
class TTCTRL : public KorvaTraceDataEntry {
public:
    TTCTRL(std::uint16_t word, std::istream& in);
    bool HasControlCode() const override { return true; }
    bool HasDataLow() const override { return true; }
};

// A register move of one data word: "TMOV", and "TREC" below.
class TTMOV : public KorvaTraceDataEntry {
public:
    TTMOV(std::uint16_t word, std::istream& in) : KorvaTraceDataEntry(word, in, 1) {}
    bool HasUnit() const override { return true; }
    bool HasRegister() const override { return true; }
    bool HasDataLow() const override { return true; }
};

class MOV_TTREC : public TTMOV {
public:
    using TTMOV::TTMOV;
};

// "TREL": a register move of two data words.
class MOVL_TTREC : public KorvaTraceDataEntry {
public:
    MOVL_TTREC(std::uint16_t word, std::istream& in) : KorvaTraceDataEntry(word, in, 2) {}
    bool HasUnit() const override { return true; }
    bool HasRegister() const override { return true; }
    bool HasDataHigh() const override { return true; }
    bool HasDataLow() const override { return true; }
};

// "TTAG": the tag values whose bits 7 to 0 are set, lowest first; the others 0.
class TRACETAG : public KorvaTraceEntry {
public:
    static constexpr unsigned kValues = 8;

    TRACETAG() : KorvaTraceEntry(0) {}
    TRACETAG(std::uint16_t word, std::istream& in);

    bool IsTagRecord() const override { return true; }
    std::uint16_t TagValue(unsigned index) const override {
        return index < kValues ? values_[index] : 0;
    }
    // The heading of tag value i in the trace dump.
    static const char* ColumnName(unsigned index);

private:
    std::array<std::uint16_t, kValues> values_{};
};

static_assert(sizeof(TRACETAG) == sizeof(MOVL_TTREC) && sizeof(TRACEALL) == sizeof(MOVL_TTREC),
              "every record kind has one size");

// A record's control word and data words without a record object: what a walk through a whole
// stream reads of each record. Its queries answer as the record of the same control word does.
struct KorvaRecordWords {
    std::uint16_t word = 0;
    std::uint32_t pc = 0;
    std::uint32_t tag = 0;
    std::uint32_t dataHigh = 0;
    std::uint32_t dataLow = 0;
    // A tag record's values, those it does not carry 0.
    std::array<std::uint16_t, 8> tagValues{};

    KorvaRecordWords() = default;
    explicit KorvaRecordWords(const KorvaTraceEntry& entry)
        : word(entry.Word()), pc(entry.PCWord()), tag(entry.TagWord()), dataHigh(entry.DataHigh()),
          dataLow(entry.DataLow()) {
        for (unsigned i = 0; i < tagValues.size(); ++i) {
            tagValues[i] = entry.TagValue(i);
        }
    }

    KorvaTraceHeader Header() const { return KorvaTraceHeader(word); }
    unsigned Kind() const { return Header().Kind(); }
    bool IsTagRecord() const { return Kind() == KorvaTraceHeader::kTag; }
    bool HasPCWord() const { return !IsTagRecord() && Header().HasPC(); }
    bool HasTagWord() const { return !IsTagRecord() && Header().HasTag(); }
    bool HasControlCode() const { return Kind() == KorvaTraceHeader::kControl; }
    bool HasDataLow() const {
        return Kind() != KorvaTraceHeader::kTag && Kind() != KorvaTraceHeader::kAll;
    }
    bool HasDataHigh() const { return Kind() == KorvaTraceHeader::kRelease; }
};

// The longest record: a control word and eight tag values, or a control word and four words.
constexpr std::size_t kLongestKorvaTraceRecord = 18;

namespace KorvaTraceHelpers {

// The little-endian word the bytes start with.
inline std::uint32_t LoadU32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) |
           (static_cast<std::uint32_t>(bytes[3]) << 24);
}

// The ParseError of a control word of no kind.
[[noreturn]] void ThrowUnknownEntry(std::uint16_t word);

} // namespace KorvaTraceHelpers

// Decodes the record the bytes start with into the words; its length in bytes, or 0 when the
// bytes end inside it. A control word of no kind throws ParseError, as ReadKorvaTraceEntry does.
// Inline: a walk through a whole file decodes every record with it.
inline std::size_t DecodeKorvaRecordWords(const unsigned char* bytes, std::size_t size,
                                          KorvaRecordWords& words) {
    if (size < 2) {
        return 0;
    }
    const auto word = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    const KorvaTraceHeader header(word);
    const unsigned kind = header.Kind();
    if (kind == KorvaTraceHeader::kError) {
        KorvaTraceHelpers::ThrowUnknownEntry(word);
    }
    words.word = word;
    if (kind == KorvaTraceHeader::kTag) {
        words.pc = words.tag = words.dataHigh = words.dataLow = 0;
        const std::size_t length = 2 + 2 * std::size_t{header.TagCount()};
        if (length > size) {
            return 0;
        }
        const unsigned char* at = bytes + 2;
        for (unsigned i = 0; i < words.tagValues.size(); ++i) {
            if (header.TagPresent(i)) {
                words.tagValues[i] = static_cast<std::uint16_t>(at[0] | (at[1] << 8));
                at += 2;
            } else {
                words.tagValues[i] = 0;
            }
        }
        return length;
    }
    words.tagValues.fill(0);
    const std::size_t pcBytes = header.HasPC() ? 4 : 0;
    const std::size_t tagBytes = header.HasTag() ? 4 : 0;
    const std::size_t dataWords = kind == KorvaTraceHeader::kAll       ? 0
                                  : kind == KorvaTraceHeader::kRelease ? 2
                                                                       : 1;
    const std::size_t length = 2 + pcBytes + tagBytes + 4 * dataWords;
    if (length > size) {
        return 0;
    }
    const unsigned char* at = bytes + 2;
    words.pc = pcBytes != 0 ? KorvaTraceHelpers::LoadU32(at) : 0;
    at += pcBytes;
    words.tag = tagBytes != 0 ? KorvaTraceHelpers::LoadU32(at) : 0;
    at += tagBytes;
    words.dataLow = dataWords >= 1 ? KorvaTraceHelpers::LoadU32(at) : 0;
    // A mark's data high reads as all ones.
    words.dataHigh = kind == KorvaTraceHeader::kMarker ? 0xFFFFFFFFu
                     : dataWords >= 2                  ? KorvaTraceHelpers::LoadU32(at + 4)
                                                       : 0;
    return length;
}

namespace KorvaTraceHelpers {

// A pool of record blocks of one size for every kind, reused last returned first. Blocks go
// back to the heap only with the pool, so every record's deleter holds a share of it: a record
// may outlive the reader that made it.
class Allocator {
public:
    static constexpr std::size_t kBlockBytes = sizeof(TRACETAG) > sizeof(MOVL_TTREC)
                                                   ? sizeof(TRACETAG)
                                                   : sizeof(MOVL_TTREC);

    class Deallocator {
    public:
        explicit Deallocator(boost::shared_ptr<Allocator> pool) : pool_(std::move(pool)) {}
        // Destroys the record and returns its block.
        void operator()(KorvaTraceEntry* entry) const;

    private:
        boost::shared_ptr<Allocator> pool_;
    };

    Allocator() = default;
    Allocator(const Allocator&) = delete;
    Allocator& operator=(const Allocator&) = delete;
    ~Allocator();

    void* Allocate();
    void Return(void* block);
    // The blocks waiting on the free list.
    std::size_t FreeBlocks() const { return free_.size(); }

private:
    std::vector<void*> free_;
};

} // namespace KorvaTraceHelpers

// Decodes the record at the stream's position into a block of the pool.
boost::shared_ptr<KorvaTraceEntry>
ReadKorvaTraceEntry(const boost::shared_ptr<KorvaTraceHelpers::Allocator>& pool, std::istream& in);

// The heading of the trace dump, above the rows.
extern const char* const kKorvaTraceDumpHeading;

// One dump row, each column opened by "|", without a closing bar or line end.
std::ostream& PrintKorvaTraceEntry(std::ostream& out, const KorvaTraceEntry& entry);
