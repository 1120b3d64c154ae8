// The sample-channel decoder over bytes queued in a model comms' channel 4 and read back through
// the comms in two chunks cut at every offset: whatever the cut, every record of the stream is
// decoded once, in order, with the fields its bytes hold.

#include "debug/tests/support/model_comms.h"
#include "scripting/handler/trace/statistical_samples.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Scripting::ReferenceFrame;
using Scripting::SampleDecoder;
using Scripting::SampleFamily;

// Each sample as a line of text: "= <address> <kind>" or "C <address> <kind> a t g p c f".
class RecordingCounter : public Scripting::SampleCounter {
public:
    std::vector<std::string> samples;

    void CountSample(const TargetAddress& address) override {
        samples.push_back("= " + address.ToString() + " " + std::to_string(address.kind));
    }
    void CountContextSample(const TargetAddress& address, const ReferenceFrame& context) override {
        char text[96];
        std::snprintf(text, sizeof text, " %u %d %u %u %u %d 0x%04x", address.kind, context.asid,
                      context.tc_id, context.guest_id, context.pom, context.context_id,
                      context.flags);
        samples.push_back("C " + address.ToString() + text);
    }
};

// A stream and the samples its records hold.
struct Stream {
    const char* name;
    SampleFamily family;
    bool bigEndian;
    Bytes bytes;
    std::vector<std::string> samples;
};

// Bytes after the stream let its last record be decoded (a record needs bytes after it); none of
// them begins a record.
const Bytes tail(12, 0);

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

const std::vector<Stream>& Streams() {
    static const std::vector<Stream> streams = {
        {"equals records after garbage, a pause record between",
         SampleFamily::equals,
         false,
         Joined({{0x11, 0x22, 0x43},
                 {'=', 0x99, 0x80, 0x00, 0x10, 0x04, 1, 2, 3, 4, 5},
                 {'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                 {'=', 0, 0x00, 0x40, 0x02, 0xfc, 9, 9, 9, 9, 9},
                 {0x07},
                 {'=', 0, 0xff, 0xff, 0xff, 0xfe, 0, 0, 0, 0, 0}}),
         {"= 0x80001004 1", "= 0x004002fc 1", "= 0xfffffffe 1"}},
        {"little-endian context records",
         SampleFamily::context,
         false,
         Joined({{0x3d, 0x41},
                 // PC 32-bit, ASID 5, TC 1.
                 {'C', 11, 0x0d, 0x00, 0x00, 0x10, 0x00, 0x80, 0x05, 0x00, 0x01},
                 // PC 64-bit and every field, the 8-bit guest id replaced by the 16-bit one; the
                 // length passes the fields.
                 {'C',  27,   0xdc, 0x08, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03,
                  0x02, 0x01, 0x34, 0x12, 0x07, 0x99, 0xcd, 0xab, 0x02, 0x78,
                  0x56, 0x34, 0x12, 0,    0,    0,    0,    0,    0},
                 {0x00},
                 // The 32-bit PC and an 8-bit guest id, and a flag without a field.
                 {'C', 9, 0x11, 0x02, 0xfc, 0xff, 0xff, 0xbf, 0x2a, 0x00, 0x00}}),
         {"C 0x80001000 1 5 1 65535 255 -1 0x000d",
          "C 0x0102030405060708 2 4660 7 43981 2 305419896 0x08dc",
          "C 0xbffffffc 1 -1 255 42 255 -1 0x0211"}},
        {"big-endian context records",
         SampleFamily::context,
         true,
         Joined({{'C', 14, 0x00, 0x04, 0x80, 0x00, 0x20, 0x00, 0x12, 0x34, 0x56, 0x78, 0x00, 0x07},
                 {'C', 10, 0x00, 0x05, 0x00, 0x40, 0x00, 0x20, 0x00, 0x09}}),
         {"C 0x8000200012345678 2 7 255 65535 255 -1 0x0004",
          "C 0x00400020 1 9 255 65535 255 -1 0x0005"}},
        // A length below the head and the flagged fields is no record: its byte is skipped and the
        // bytes after it are read as records again.
        {"context records whose length is too short",
         SampleFamily::context,
         false,
         Joined({{'C', 0, 0x01, 0x00},
                 {'C', 8, 0x05, 0x00, 0x10, 0x00, 0x00, 0x80, 0x05, 0x00},
                 {'C', 3, 0x01, 0x00},
                 {'C', 8, 0x01, 0x00, 0x20, 0x00, 0x00, 0x80}}),
         {"C 0x80000020 1 -1 255 65535 255 -1 0x0001"}},
    };
    return streams;
}

// Reads the channel in two chunks, the first of cut bytes, decoding each, then decodes with no
// new bytes until nothing more is decoded.
std::vector<std::string> DecodedAtCut(const Stream& stream, std::size_t cut, std::size_t& counted,
                                      xq_test::model_comms& comms) {
    const Bytes bytes = Joined({stream.bytes, tail});
    comms.channels[4].assign(bytes.begin(), bytes.end());
    RecordingCounter counter;
    SampleDecoder decoder;
    counted = 0;
    for (const std::size_t size : {cut, bytes.size() - cut}) {
        Bytes chunk(size + 1);
        std::uint32_t count = 0;
        EXPECT_TRUE(comms.ReadChannel(STPID(), 4, static_cast<std::uint32_t>(size), count,
                                      chunk.data(), false, 5000));
        EXPECT_EQ(count, size);
        counted += decoder.Decode(chunk.data(), count, stream.family, stream.bigEndian,
                                  TargetAddress::kind_32, counter);
    }
    for (int pass = 0; pass < 16; ++pass) {
        counted += decoder.Decode(nullptr, 0, stream.family, stream.bigEndian,
                                  TargetAddress::kind_32, counter);
    }
    return counter.samples;
}

TEST(StatisticalSamplesTest, EveryCutDecodesEveryRecordOnce) {
    xq_test::model_comms comms;
    for (const Stream& stream : Streams()) {
        const std::size_t length = stream.bytes.size() + tail.size();
        for (std::size_t cut = 0; cut <= length; ++cut) {
            SCOPED_TRACE(std::string(stream.name) + ", cut at " + std::to_string(cut));
            std::size_t counted = 0;
            EXPECT_EQ(DecodedAtCut(stream, cut, counted, comms), stream.samples);
            EXPECT_EQ(counted, stream.samples.size());
            EXPECT_TRUE(comms.channels[4].empty());
        }
    }
}

TEST(StatisticalSamplesTest, ShortPendingBytesAndTheLastRecordWait) {
    RecordingCounter counter;
    SampleDecoder decoder;
    const Bytes record = {'=', 0, 0x80, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0};
    // A whole record and nothing after it: kept.
    EXPECT_EQ(decoder.Decode(record.data(), record.size(), SampleFamily::equals, false,
                             TargetAddress::kind_64, counter),
              0u);
    EXPECT_EQ(decoder.Pending(), record);
    // One byte after it decodes it; the byte stays.
    const std::uint8_t one = 0x55;
    EXPECT_EQ(decoder.Decode(&one, 1, SampleFamily::equals, false, TargetAddress::kind_64, counter),
              1u);
    EXPECT_EQ(counter.samples, std::vector<std::string>{"= 0x0000000080000004 2"});
    EXPECT_EQ(decoder.Pending(), Bytes{0x55});
}

TEST(StatisticalSamplesTest, ProbeKindsChooseTheRecordFamily) {
    for (std::int32_t kind = 0; kind <= 3; ++kind) {
        EXPECT_EQ(Scripting::SampleFamilyOfProbeKind(kind), SampleFamily::equals) << kind;
    }
    for (std::int32_t kind = 4; kind <= 16; ++kind) {
        EXPECT_EQ(Scripting::SampleFamilyOfProbeKind(kind), SampleFamily::context) << kind;
    }
}

} // namespace
