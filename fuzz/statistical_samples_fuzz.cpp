// Sample-channel bytes, cut into chunks, through the statistical profiler's decoder and into the
// attribution of its samples over a small table of known functions. A framer of the harness's
// own follows the same bytes and the same cuts from the record layouts (an '=' or 'A' record of
// 11 bytes, a 'C' record of the length its second byte gives, a pass that ends at an 'A' record
// or where the bytes left run short) and lists the samples the records hold. Every call must
// keep exactly the bytes the framer leaves undecoded; the decoder must hand over the framer's
// samples, in order and with their fields; and the attribution must count each sample once: in
// total, by frame and address, and, when no two functions of the table overlap without one
// holding the other, in the innermost known function that holds it, the rest in entries outside
// every known function.
//
// Input (the multi-byte numbers of the header little-endian):
//   byte 0        bit 0: the probe sends 'C' records (else '=' and 'A' records); bit 1: their
//                 fields come big-endian; bit 2: '=' samples are 64-bit addresses
//   byte 1        the number of known functions (at most 8 are read), then for each a 4-byte
//                 start and a 4-byte size (a function of size 0 is left out)
//   next byte     the number of chunk lengths, then the lengths, a byte each (0: a call with
//                 no new bytes), used over and over until the bytes are all handed over
//   the rest      the channel's bytes
// Once the bytes are all handed over, calls without new bytes follow while they decode.

#include "fuzz/fuzz_input.h"

#include "scripting/handler/trace/sample_attribution.h"
#include "scripting/handler/trace/statistical_samples.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <ostream>
#include <tuple>
#include <vector>

namespace {

using Scripting::FunctionRange;
using Scripting::ReferenceFrame;
using Scripting::SampleDecoder;
using Scripting::SampleFamily;
using Scripting::StatisticalSharedData;

constexpr std::size_t most_functions = 8;
constexpr std::size_t record_size = 11;

struct Sample {
    std::uint64_t value = 0;
    std::uint32_t kind = 0;
    bool context = false;
    ReferenceFrame frame;
};

bool SameSample(const Sample& a, const Sample& b) {
    return a.value == b.value && a.kind == b.kind && a.context == b.context &&
           a.frame.asid == b.frame.asid && a.frame.tc_id == b.frame.tc_id &&
           a.frame.guest_id == b.frame.guest_id && a.frame.pom == b.frame.pom &&
           a.frame.context_id == b.frame.context_id && a.frame.flags == b.frame.flags;
}

// What makes two frames one: every part, and of the flags only those that change the address
// space (EVA, kernel mode and the bit between them).
auto FrameIdentity(const ReferenceFrame& f) {
    return std::make_tuple(static_cast<std::uint32_t>(f.asid), f.tc_id, f.guest_id, f.pom,
                           static_cast<std::uint32_t>(f.context_id), f.flags & 0x320);
}

// Follows the channel's bytes as the records lay them out; the whole stream stays here, with the
// start of what is still undecoded.
class Framer {
public:
    Framer(bool context, bool bigEndian, std::uint32_t equalsKind)
        : context_(context), bigEndian_(bigEndian), equalsKind_(equalsKind) {}

    // One call's new bytes: the samples that the call decodes go to out.
    void Call(const std::uint8_t* bytes, std::size_t length, std::vector<Sample>& out) {
        stream_.insert(stream_.end(), bytes, bytes + length);
        if (stream_.size() - undecoded_ <= record_size) {
            return;
        }
        // A record starts before the last 11 bytes.
        const std::size_t last = stream_.size() - record_size;
        std::size_t at = undecoded_;
        while (at < last &&
               !(context_ ? stream_[at] == 'C' : stream_[at] == 'A' || stream_[at] == '=')) {
            ++at;
        }
        for (bool pass = true; pass && at < last;) {
            switch (stream_[at]) {
            case 'A':
                at += record_size;
                pass = false;
                break;
            case '=': {
                Sample s;
                s.value = std::uint64_t{stream_[at + 2]} << 24 |
                          std::uint64_t{stream_[at + 3]} << 16 |
                          std::uint64_t{stream_[at + 4]} << 8 | stream_[at + 5];
                s.kind = equalsKind_;
                out.push_back(s);
                at += record_size;
                break;
            }
            case 'C': {
                const std::size_t length = stream_[at + 1];
                const auto flags = static_cast<std::uint16_t>(Field(at + 2, 2));
                std::size_t fields = 4;
                for (const auto& [bit, size] : field_sizes) {
                    fields += (flags & bit) != 0 ? size : 0;
                }
                fields += (flags & 0x1) != 0 ? 4 : 8;
                if (length < fields) {
                    ++at;
                    break;
                }
                if (stream_.size() <= at + length) {
                    pass = false;
                    break;
                }
                out.push_back(ContextSample(at, flags));
                at += length;
                break;
            }
            default:
                ++at;
                break;
            }
        }
        undecoded_ = at;
    }

    std::vector<std::uint8_t> Undecoded() const {
        return {stream_.begin() + static_cast<std::ptrdiff_t>(undecoded_), stream_.end()};
    }

private:
    static constexpr std::pair<std::uint16_t, std::size_t> field_sizes[] = {
        {0x4, 2}, {0x8, 1}, {0x10, 1}, {0x40, 2}, {0x80, 1}, {0x800, 4}};

    std::uint64_t Field(std::size_t at, std::size_t size) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t shift = 8 * (bigEndian_ ? size - 1 - i : i);
            value |= std::uint64_t{stream_[at + i]} << shift;
        }
        return value;
    }

    Sample ContextSample(std::size_t at, std::uint16_t flags) const {
        Sample s;
        s.context = true;
        s.frame.flags = flags;
        std::size_t field = at + 4;
        const auto take = [&](std::size_t size) {
            const std::uint64_t value = Field(field, size);
            field += size;
            return value;
        };
        if ((flags & 0x1) != 0) {
            s.value = take(4);
            s.kind = TargetAddress::kind_32;
        } else {
            s.value = take(8);
            s.kind = TargetAddress::kind_64;
        }
        if ((flags & 0x4) != 0)
            s.frame.asid = static_cast<std::int32_t>(take(2));
        if ((flags & 0x8) != 0)
            s.frame.tc_id = static_cast<std::uint8_t>(take(1));
        if ((flags & 0x10) != 0)
            s.frame.guest_id = static_cast<std::uint16_t>(take(1));
        if ((flags & 0x40) != 0)
            s.frame.guest_id = static_cast<std::uint16_t>(take(2));
        if ((flags & 0x80) != 0)
            s.frame.pom = static_cast<std::uint8_t>(take(1));
        if ((flags & 0x800) != 0)
            s.frame.context_id = static_cast<std::int32_t>(take(4));
        return s;
    }

    bool context_;
    bool bigEndian_;
    std::uint32_t equalsKind_;
    std::vector<std::uint8_t> stream_;
    std::size_t undecoded_ = 0;
};

// Keeps each sample the decoder hands over and charges it as the collector's attribution does.
class ChargingCounter : public Scripting::SampleCounter {
public:
    explicit ChargingCounter(StatisticalSharedData& shared) : shared_(shared), quiet_(&nothing_) {}

    void CountSample(const TargetAddress& address) override {
        Sample s;
        s.value = address.value;
        s.kind = address.kind;
        samples.push_back(s);
        shared_.AddSample(address, -1);
    }
    void CountContextSample(const TargetAddress& address, const ReferenceFrame& frame) override {
        Sample s;
        s.value = address.value;
        s.kind = address.kind;
        s.context = true;
        s.frame = frame;
        samples.push_back(s);
        shared_.AddFrameSample(address, frame, quiet_);
    }
    // A chunk is kept sample by sample and charged at once, as the attribution charges it.
    void CountSamples(const Scripting::DecodedSample* decoded, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            Sample s;
            s.value = decoded[i].address.value;
            s.kind = decoded[i].address.kind;
            s.context = decoded[i].framed;
            if (s.context) {
                s.frame = decoded[i].frame;
            }
            samples.push_back(s);
        }
        shared_.AddDecoded(decoded, count, quiet_);
    }

    std::vector<Sample> samples;

private:
    StatisticalSharedData& shared_;
    fuzz::null_buffer nothing_;
    std::ostream quiet_;
};

struct Function {
    std::uint64_t start;
    std::uint64_t end;
};

// No two functions overlap unless one holds the other.
bool Nested(const std::vector<Function>& functions) {
    for (const Function& a : functions) {
        for (const Function& b : functions) {
            const bool overlap = a.start < b.end && b.start < a.end;
            const bool holds =
                (a.start <= b.start && b.end <= a.end) || (b.start <= a.start && a.end <= b.end);
            if (overlap && !holds) {
                return false;
            }
        }
    }
    return true;
}

// The smallest function that holds the value; null when none does.
const Function* Innermost(const std::vector<Function>& functions, std::uint64_t value) {
    const Function* inner = nullptr;
    for (const Function& f : functions) {
        if (f.start <= value && value < f.end &&
            (inner == nullptr || f.end - f.start < inner->end - inner->start)) {
            inner = &f;
        }
    }
    return inner;
}

void CheckAttribution(const StatisticalSharedData& shared, const std::vector<Sample>& samples,
                      const std::vector<Function>& functions) {
    fuzz::check(shared.sampleCount == static_cast<std::int32_t>(samples.size()),
                "the sample count differs from the records decoded");

    // Frame ids in the order the frames first appear; -1 for '=' samples.
    std::map<decltype(FrameIdentity(ReferenceFrame())), std::int32_t> frames;
    std::map<std::pair<std::int32_t, std::uint64_t>, std::int32_t> byAddress;
    std::map<std::tuple<std::int32_t, std::uint64_t, std::uint64_t>, std::int32_t> inFunctions;
    std::map<std::int32_t, std::int32_t> outside;
    const bool nested = Nested(functions);
    for (const Sample& s : samples) {
        std::int32_t id = -1;
        if (s.context) {
            id = frames.emplace(FrameIdentity(s.frame), static_cast<std::int32_t>(frames.size()))
                     .first->second;
        }
        ++byAddress[{id, s.value}];
        if (const Function* f = Innermost(functions, s.value)) {
            ++inFunctions[{id, f->start, f->end}];
        } else {
            ++outside[id];
        }
    }
    fuzz::check(shared.referenceFrames.size() == frames.size(),
                "the frames differ from the records' contexts");

    std::map<std::pair<std::int32_t, std::uint64_t>, std::int32_t> counted;
    for (const auto& [frame, addresses] : shared.addressCounts) {
        for (const auto& [address, count] : addresses) {
            counted[{frame, address.value}] += count;
        }
    }
    fuzz::check(counted == byAddress, "the counts by address differ from the samples");

    if (!nested) {
        return;
    }
    std::map<std::tuple<std::int32_t, std::uint64_t, std::uint64_t>, std::int32_t> charged;
    std::map<std::int32_t, std::int32_t> chargedOutside;
    for (const auto& [key, range] : shared.hitFunctions.Entries()) {
        if (range.name == Scripting::kOutsideKnownFunctions) {
            chargedOutside[range.frame] += range.count;
        } else {
            charged[{range.frame, range.start.value, range.end.value}] += range.count;
        }
    }
    if (charged != inFunctions || chargedOutside != outside) {
        for (const auto& [key, range] : shared.hitFunctions.Entries()) {
            std::fprintf(stderr, "charged: frame %d %s [%llx, %llx) %d\n", range.frame,
                         range.name.c_str(), static_cast<unsigned long long>(range.start.value),
                         static_cast<unsigned long long>(range.end.value), range.count);
        }
        for (const auto& [key, count] : inFunctions) {
            std::fprintf(stderr, "innermost: frame %d [%llx, %llx) %d\n", std::get<0>(key),
                         static_cast<unsigned long long>(std::get<1>(key)),
                         static_cast<unsigned long long>(std::get<2>(key)), count);
        }
        for (const auto& [frame, count] : outside) {
            std::fprintf(stderr, "outside: frame %d %d\n", frame, count);
        }
        fuzz::check(charged == inFunctions,
                    "samples are not charged to the innermost known function that holds them");
        fuzz::fail("samples outside the known functions are not all charged outside them");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    const std::uint8_t options = input.byte();
    const bool context = (options & 1) != 0;
    const bool bigEndian = (options & 2) != 0;
    const std::uint32_t equalsKind =
        (options & 4) != 0 ? TargetAddress::kind_64 : TargetAddress::kind_32;

    StatisticalSharedData shared;
    std::vector<Function> functions;
    const std::size_t functionCount = std::min<std::size_t>(input.byte(), most_functions);
    for (std::size_t i = 0; i < functionCount; ++i) {
        const std::uint64_t start = input.word();
        const std::uint64_t length = input.word();
        // A table function ends within the 32-bit addresses.
        const std::uint64_t end = std::min<std::uint64_t>(start + length, 0xFFFFFFFFu);
        if (end <= start) {
            continue;
        }
        functions.push_back({start, end});
        shared.knownFunctions.Insert(
            "f" + std::to_string(i), TargetAddress(start, TargetAddress::kind_32),
            TargetAddress(end, TargetAddress::kind_32), -1, 0, TargetAddress());
    }
    shared.knownFunctions.LinkNested();

    std::vector<std::size_t> cuts(input.byte());
    for (std::size_t& cut : cuts) {
        cut = input.byte();
    }
    const std::string channel = input.rest();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(channel.data());

    SampleDecoder decoder;
    Framer framer(context, bigEndian, equalsKind);
    ChargingCounter counter(shared);
    std::vector<Sample> expected;
    const SampleFamily family = context ? SampleFamily::context : SampleFamily::equals;
    std::size_t decoded = 0;
    const auto call = [&](std::size_t from, std::size_t length) {
        const std::size_t before = decoder.Pending().size() + length;
        framer.Call(bytes + from, length, expected);
        decoded += decoder.Decode(bytes + from, length, family, bigEndian, equalsKind, counter);
        fuzz::check(decoder.Pending() == framer.Undecoded(),
                    "the decoder keeps other bytes than the records leave");
        fuzz::check(decoded == expected.size(), "a call answers another count than it decodes");
        return decoder.Pending().size() != before;
    };
    std::size_t at = 0;
    for (std::size_t i = 0; at < channel.size();
         i = (i + 1) % std::max<std::size_t>(cuts.size(), 1)) {
        // Without lengths, or with lengths that are all 0 once around, the rest goes at once.
        std::size_t length = channel.size() - at;
        if (!cuts.empty() &&
            std::any_of(cuts.begin(), cuts.end(), [](std::size_t c) { return c != 0; })) {
            length = std::min(cuts[i], length);
        }
        call(at, length);
        at += length;
    }
    // Each 'A' record ends a pass; the calls that follow decode the bytes after it, until one
    // leaves the undecoded bytes as they are.
    while (call(at, 0)) {
    }

    fuzz::check(counter.samples.size() == expected.size(), "the decoder hands over another count");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        fuzz::check(SameSample(counter.samples[i], expected[i]),
                    "a sample differs from its record's fields");
    }
    CheckAttribution(shared, expected, functions);
    return 0;
}
