#include "objfile/strip/debug_stripper.h"

#include "objfile/elf/elf_definitions.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// The first 24 bytes of every ELF header: identification, type, machine and version.
constexpr std::size_t kStripperIdentSize = 24;

// The failures of preparing the view.
constexpr const char* kStripperNoSignature = "unable to validate ELF signature.";
constexpr const char* kStripperNoByteOrder = "unable to validate endian-ness.";
constexpr const char* kStripperNoClass = "unable to validate address class.";
constexpr const char* kStripperTableUnread = "failed to read header table";
constexpr const char* kStripperStartUnreached = "failed to seek to start of file.";
constexpr const char* kStripperHeaderUnread = "unable to read ELF header.";
constexpr const char* kStripperNamesUnread = "could not read section names section.";
constexpr const char* kStripperUnopened = "could not open.";
constexpr const char* kStripperNoSize = "unable to determine size.";
// And those that name a number; an entry's index is printed in decimal, an offset in
// lower-case hexadecimal.
constexpr const char* kStripperSectionUnread = "could not read section header %llu.";
constexpr const char* kStripperSectionUnwritten = "could not write section header %llu.";
constexpr const char* kStripperProgramUnread = "could not read program header %llu.";
constexpr const char* kStripperSeekFailed = "failed to seek to 0x%llx";

[[noreturn]] void StripFail(const std::string& message) {
    throw DebugStripperFail(message);
}

std::string StripFormat(const char* format, unsigned long long value) {
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The ELF class (1 or 2) of identification bytes that pass the checks of signature, data
// encoding and class; true in swap when the file is big-endian.
int CheckStripperIdent(const unsigned char* ident, bool& swap) {
    if (ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F')
        StripFail(kStripperNoSignature);
    if (ident[5] != 1 && ident[5] != 2)
        StripFail(kStripperNoByteOrder);
    if (ident[4] != 1 && ident[4] != 2)
        StripFail(kStripperNoClass);
    swap = ident[5] == 2;
    return ident[4];
}

// Where entry index of a table of entrySize-byte entries starts, when the entry holds a record
// of recordSize bytes and lies wholly within the table; otherwise fails with the index in the
// format.
std::size_t StripperEntryAt(std::size_t tableSize, std::size_t entrySize, std::size_t recordSize,
                            std::size_t index, const char* format) {
    if (entrySize < recordSize || index >= tableSize / entrySize)
        StripFail(StripFormat(format, index));
    return index * entrySize;
}

// Entry index of a header table as its record, checked as StripperEntryAt does.
template <class R>
R StripperEntry(const std::vector<std::uint8_t>& table, std::size_t entrySize, std::size_t index,
                const char* format) {
    R record;
    std::memcpy(&record,
                table.data() +
                    StripperEntryAt(table.size(), entrySize, sizeof record, index, format),
                sizeof record);
    return record;
}

template <class W>
struct StripperRecords;

template <>
struct StripperRecords<unsigned int> {
    using EHdr = ELFDefinitions::Elf32_EHdr;
    using SHdr = ELFDefinitions::Elf32_SHdr;
    using PHdr = ELFDefinitions::Elf32_PHdr;
};

template <>
struct StripperRecords<unsigned long long> {
    using EHdr = ELFDefinitions::Elf64_EHdr;
    using SHdr = ELFDefinitions::Elf64_SHdr;
    using PHdr = ELFDefinitions::Elf64_PHdr;
};

template <class T>
T StripperReversed(T value) {
    if constexpr (sizeof(T) == 2)
        return static_cast<T>(__builtin_bswap16(value));
    else if constexpr (sizeof(T) == 4)
        return static_cast<T>(__builtin_bswap32(value));
    else
        return static_cast<T>(__builtin_bswap64(value));
}

} // namespace

// The engine of one ELF class; W is its offset type. Positions are kept in 64 bits, so that
// the sums of 32-bit offsets and sizes cannot wrap.
template <class W>
class DebugStripper3264 : public DebugStripperImpl {
public:
    using EHdr = typename StripperRecords<W>::EHdr;
    using SHdr = typename StripperRecords<W>::SHdr;
    using PHdr = typename StripperRecords<W>::PHdr;

    DebugStripper3264(std::ifstream& input, bool swap, std::uint64_t fileSize)
        : input_(input), swap_(swap) {
        Prepare(fileSize);
    }

    bool Read(void* buffer, std::uint32_t count) override;
    std::uint32_t LastReadCount() const override { return lastCount_; }
    std::uint64_t Size() const override { return viewSize_; }
    void Rewind() override { position_ = 0; }

private:
    static constexpr std::uint64_t kHeaderSize = sizeof(EHdr);

    // A field in the host's order from the file's, or back.
    template <class T>
    T Order(T value) const {
        return swap_ ? StripperReversed(value) : value;
    }

    void Prepare(std::uint64_t fileSize);
    void ReadTable(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize,
                   std::vector<std::uint8_t>& table);
    SHdr SectionHeader(std::size_t index) const;
    void PutSectionHeader(std::size_t index, const SHdr& header);
    PHdr ProgramHeader(std::size_t index) const;

    std::ifstream& input_;
    bool swap_;
    bool ready_ = false;
    EHdr header_{};
    std::vector<std::uint8_t> sectionHeaders_;
    std::vector<std::uint8_t> programHeaders_;
    std::uint64_t keptLength_ = 0;
    std::uint64_t programHeaderOffset_ = 0;
    std::uint64_t sectionHeaderOffset_ = 0;
    std::uint32_t lastCount_ = 0;
    std::uint64_t viewSize_ = 0;
    std::uint64_t position_ = 0;
    std::vector<std::uint8_t> sectionNames_;
};

template <class W>
void DebugStripper3264<W>::ReadTable(std::uint64_t offset, std::uint64_t size,
                                     std::uint64_t fileSize, std::vector<std::uint8_t>& table) {
    // Checked against the file before anything is allocated for it.
    if (offset > fileSize)
        StripFail(StripFormat(kStripperSeekFailed, offset));
    if (size > fileSize - offset)
        StripFail(kStripperTableUnread);
    if (!input_.seekg(static_cast<std::streamoff>(offset)))
        StripFail(StripFormat(kStripperSeekFailed, offset));
    table.resize(static_cast<std::size_t>(size));
    if (!input_.read(reinterpret_cast<char*>(table.data()), static_cast<std::streamsize>(size)))
        StripFail(kStripperTableUnread);
}

template <class W>
typename DebugStripper3264<W>::SHdr DebugStripper3264<W>::SectionHeader(std::size_t index) const {
    return StripperEntry<SHdr>(sectionHeaders_, Order(header_.e_shentsize), index,
                               kStripperSectionUnread);
}

template <class W>
void DebugStripper3264<W>::PutSectionHeader(std::size_t index, const SHdr& record) {
    std::memcpy(sectionHeaders_.data() + StripperEntryAt(sectionHeaders_.size(),
                                                         Order(header_.e_shentsize), sizeof record,
                                                         index, kStripperSectionUnwritten),
                &record, sizeof record);
}

template <class W>
typename DebugStripper3264<W>::PHdr DebugStripper3264<W>::ProgramHeader(std::size_t index) const {
    return StripperEntry<PHdr>(programHeaders_, Order(header_.e_phentsize), index,
                               kStripperProgramUnread);
}

template <class W>
void DebugStripper3264<W>::Prepare(std::uint64_t fileSize) {
    if (!input_.seekg(0))
        StripFail(kStripperStartUnreached);
    if (!input_.read(reinterpret_cast<char*>(&header_), sizeof header_))
        StripFail(kStripperHeaderUnread);
    bool swap = false;
    CheckStripperIdent(header_.e_ident, swap);

    const std::size_t count = Order(header_.e_shnum);
    const std::size_t entrySize = Order(header_.e_shentsize);
    ReadTable(Order(header_.e_shoff), std::uint64_t{count} * entrySize, fileSize, sectionHeaders_);
    const std::size_t programCount = Order(header_.e_phnum);
    if (programCount != 0)
        ReadTable(Order(header_.e_phoff), std::uint64_t{programCount} * Order(header_.e_phentsize),
                  fileSize, programHeaders_);

    // The headers in the order of their file bytes; the null header, at offset 0, stays first.
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<SHdr> original;
    for (std::size_t i = 0; i < count; ++i)
        original.push_back(SectionHeader(i));
    // Among headers at one offset those without file bytes (.bss before what follows it) come
    // first, so that the cut falls on them whatever the order of the table.
    const auto hasBytes = [&](const SHdr& h) {
        return Order(h.sh_type) != ELFDefinitions::SHT_NOBITS && Order(h.sh_size) != 0;
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const std::uint64_t left = Order(original[a].sh_offset);
        const std::uint64_t right = Order(original[b].sh_offset);
        if (left != right)
            return left < right;
        return !hasBytes(original[a]) && hasBytes(original[b]);
    });

    const std::size_t namesIndex = Order(header_.e_shstrndx);
    if (namesIndex >= count)
        StripFail(StripFormat(kStripperSectionUnread, namesIndex));
    const std::size_t namesSorted =
        static_cast<std::size_t>(std::find(order.begin(), order.end(), namesIndex) - order.begin());
    const SHdr names = original[namesIndex];
    const std::uint64_t namesOffset = Order(names.sh_offset);
    const std::uint64_t namesSize = Order(names.sh_size);
    if (namesOffset > fileSize || !input_.seekg(static_cast<std::streamoff>(namesOffset)))
        StripFail(StripFormat(kStripperSeekFailed, namesOffset));
    if (namesSize > fileSize - namesOffset)
        StripFail(kStripperNamesUnread);
    sectionNames_.resize(static_cast<std::size_t>(namesSize));
    if (!input_.read(reinterpret_cast<char*>(sectionNames_.data()),
                     static_cast<std::streamsize>(namesSize)))
        StripFail(kStripperNamesUnread);

    std::uint64_t segmentEnd = 0;
    for (std::size_t i = 0; i < programCount; ++i) {
        const PHdr segment = ProgramHeader(i);
        segmentEnd = std::max(segmentEnd, std::uint64_t{Order(segment.p_offset)} +
                                              std::uint64_t{Order(segment.p_filesz)});
    }

    std::size_t cut = 0;
    while (cut < count &&
           (cut == namesSorted || Order(original[order[cut]].sh_offset) < segmentEnd))
        ++cut;
    if (cut == count)
        StripFail(StripFormat(kStripperSectionUnread, count));
    const SHdr& cutHeader = original[order[cut]];
    const std::uint64_t kept = Order(cutHeader.sh_offset);
    if (kept < kHeaderSize)
        StripFail(StripFormat(kStripperSectionUnread, cut));
    if (kept > fileSize)
        StripFail(StripFormat(kStripperSeekFailed, kept));
    // The cut section's bytes are not delivered; its header stays only when it has none.
    const bool keepCut = !hasBytes(cutHeader);

    // Where each original header goes in the delivered table; 0 for those dropped.
    std::vector<std::uint32_t> delivered(count, 0);
    std::vector<std::size_t> keptOriginals;
    std::uint64_t movedNames = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i < cut || (i == cut && keepCut) || i == namesSorted) {
            delivered[order[i]] = static_cast<std::uint32_t>(keptOriginals.size());
            keptOriginals.push_back(order[i]);
        }
    }
    sectionHeaders_.resize(keptOriginals.size() * entrySize);
    for (std::size_t j = 0; j < keptOriginals.size(); ++j) {
        SHdr record = original[keptOriginals[j]];
        const std::uint32_t link = Order(record.sh_link);
        if (link != 0 && link < count)
            record.sh_link = Order(delivered[link]);
        const std::uint32_t info = Order(record.sh_info);
        if ((Order(record.sh_flags) & ELFDefinitions::SHF_INFO_LINK) != 0 && info != 0 &&
            info < count)
            record.sh_info = Order(delivered[info]);
        if (keptOriginals[j] == namesIndex && namesSorted > cut) {
            record.sh_offset = Order(static_cast<decltype(record.sh_offset)>(kept));
            movedNames = namesSize;
        }
        PutSectionHeader(j, record);
    }
    if (movedNames == 0)
        sectionNames_.clear();

    keptLength_ = kept;
    sectionHeaderOffset_ = kept + movedNames;
    header_.e_shoff = Order(static_cast<decltype(header_.e_shoff)>(sectionHeaderOffset_));
    header_.e_shnum = Order(static_cast<std::uint16_t>(keptOriginals.size()));
    header_.e_shstrndx = Order(static_cast<std::uint16_t>(delivered[namesIndex]));
    viewSize_ = sectionHeaderOffset_ + sectionHeaders_.size();
    // A table that does not lie wholly within the kept bytes moves whole, also when it starts
    // before the cut.
    if (std::uint64_t{Order(header_.e_phoff)} + programHeaders_.size() > kept) {
        programHeaderOffset_ = viewSize_;
        header_.e_phoff = Order(static_cast<decltype(header_.e_phoff)>(programHeaderOffset_));
        viewSize_ += programHeaders_.size();
    }
    // Views past the class's offsets cannot be described by the header.
    if (viewSize_ > static_cast<W>(~W{0}))
        StripFail(kStripperTableUnread);

    ready_ = true;
    position_ = 0;
    if (!input_.seekg(0))
        input_.close();
}

template <class W>
bool DebugStripper3264<W>::Read(void* buffer, std::uint32_t count) {
    lastCount_ = 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint64_t namesEnd = keptLength_ + sectionNames_.size();
    const std::uint64_t sectionsEnd = sectionHeaderOffset_ + sectionHeaders_.size();
    while (lastCount_ < count && ready_) {
        const std::uint64_t wanted = count - lastCount_;
        const std::uint8_t* from = nullptr;
        std::uint64_t available = 0;
        if (position_ < kHeaderSize) {
            from = reinterpret_cast<const std::uint8_t*>(&header_) + position_;
            available = kHeaderSize - position_;
        } else if (position_ < keptLength_) {
            const std::uint64_t n = std::min(wanted, keptLength_ - position_);
            if (!input_.is_open())
                return false;
            input_.clear();
            if (!input_.seekg(static_cast<std::streamoff>(position_)))
                return false;
            input_.read(reinterpret_cast<char*>(out + lastCount_), static_cast<std::streamsize>(n));
            const std::uint64_t got = static_cast<std::uint64_t>(input_.gcount());
            position_ += got;
            lastCount_ += static_cast<std::uint32_t>(got);
            if (got < n)
                return false;
            continue;
        } else if (position_ < namesEnd) {
            from = sectionNames_.data() + (position_ - keptLength_);
            available = namesEnd - position_;
        } else if (position_ < sectionsEnd) {
            from = sectionHeaders_.data() + (position_ - sectionHeaderOffset_);
            available = sectionsEnd - position_;
        } else if (programHeaderOffset_ != 0 && position_ < viewSize_) {
            from = programHeaders_.data() + (position_ - programHeaderOffset_);
            available = viewSize_ - position_;
        } else {
            return false;
        }
        const std::uint64_t n = std::min(wanted, available);
        std::memcpy(out + lastCount_, from, static_cast<std::size_t>(n));
        position_ += n;
        lastCount_ += static_cast<std::uint32_t>(n);
    }
    return lastCount_ == count;
}

DebugStripper::DebugStripper(const std::string& path) : path_(path) {
    try {
        input_.open(path, std::ios::binary);
        if (!input_)
            StripFail(kStripperUnopened);
        std::streamoff end = -1;
        if (input_.seekg(0, std::ios::end))
            end = static_cast<std::streamoff>(input_.tellg());
        if (end < 0)
            StripFail(kStripperNoSize);
        if (!input_.seekg(0))
            StripFail(kStripperStartUnreached);
        unsigned char ident[kStripperIdentSize];
        if (!input_.read(reinterpret_cast<char*>(ident), sizeof ident))
            StripFail(kStripperHeaderUnread);
        bool swap = false;
        const std::uint64_t size = static_cast<std::uint64_t>(end);
        if (CheckStripperIdent(ident, swap) == 2)
            engine_ = std::make_shared<DebugStripper3264<unsigned long long>>(input_, swap, size);
        else
            engine_ = std::make_shared<DebugStripper3264<unsigned int>>(input_, swap, size);
    } catch (const DebugStripperFail& failure) {
        throw DebugStripperFail(path_ + ": " + failure.what());
    }
}

DebugStripper::~DebugStripper() {
    engine_.reset();
}

void DebugStripper::Close() {
    input_.close();
}

std::string DebugStripper::DefaultStrippedPath(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t leaf = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of('.');
    // A leading dot names a hidden file, not an extension.
    if (dot == std::string::npos || dot <= leaf)
        return path + "_stripped";
    return path.substr(0, dot) + "_stripped" + path.substr(dot);
}

std::string DebugStripper::WriteStrippedCopy(const std::string& outputPath) {
    const std::string target = outputPath.empty() ? DefaultStrippedPath(path_) : outputPath;
    const std::string partial = target + "." + std::to_string(::getpid()) + ".partial";
    const auto fail = [&](const std::string& message, std::FILE* file) {
        if (file != nullptr)
            std::fclose(file);
        std::remove(partial.c_str());
        throw DebugStripperFail(path_ + ": " + message);
    };
    // Made anew, never through a name that already exists.
    std::FILE* file = std::fopen(partial.c_str(), "wbx");
    if (file == nullptr)
        fail("could not create " + partial + ".", nullptr);
    engine_->Rewind();
    std::vector<char> buffer(1 << 16);
    std::uint64_t written = 0;
    for (;;) {
        const bool full = engine_->Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        const std::size_t delivered = engine_->LastReadCount();
        if (delivered != 0 && std::fwrite(buffer.data(), 1, delivered, file) != delivered)
            fail("could not write " + partial + ".", file);
        written += delivered;
        if (!full)
            break;
    }
    if (written != engine_->Size())
        fail("could not read the input's bytes.", file);
    if (std::fclose(file) != 0)
        fail("could not write " + partial + ".", nullptr);
    if (std::rename(partial.c_str(), target.c_str()) != 0)
        fail("could not rename " + partial + " to " + target + ".", nullptr);
    return target;
}

template class DebugStripper3264<unsigned int>;
template class DebugStripper3264<unsigned long long>;
