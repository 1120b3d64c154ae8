// The scenario program run as a child: the files it writes against the encoder's bytes, and its
// JSON, read by Boost's JSON reader, against the model's values.

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "testing/korva_trace/korva_counter_model.h"
#include "testing/korva_trace/korva_history_model.h"
#include "testing/korva_trace/korva_trace_scenarios.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using boost::property_tree::ptree;
using namespace korva_trace_stand_in;

// The elements of a JSON list.
std::vector<ptree> ListOf(const ptree& tree, const std::string& key) {
    std::vector<ptree> items;
    // A property tree keeps list elements as children with empty keys, so only the second of each
    // pair matters. A missing key throws, which fails the test, while an empty list gives an empty
    // vector.
    for (const auto& item : tree.get_child(key)) {
        items.push_back(item.second);
    }
    return items;
}

std::uint64_t Number(const ptree& tree, const std::string& key) {
    // The tree stores each scalar as text, so the value is read as a string and converted over the
    // full unsigned 64-bit range. A missing key or text with no leading number throws.
    return std::stoull(tree.get<std::string>(key));
}

TEST(KorvaTraceScenario, FilesAndJsonEqualTheEncoderAndTheModel) {
    // Each scenario is built twice, once in the child process and once here through make(), so the
    // comparison relies on a builder giving the same records each time.
    for (const NamedScenario& scenario : ScriptScenarios()) {
        SCOPED_TRACE(scenario.name);
        test_support::scratch_directory scratch;
        // The file name is appended without a separator, so the scratch path has to end in one.
        const std::string raw = scratch.path() + "trace.raw";
        const test_support::program_result run =
            test_support::run_program({XQ_KORVA_TRACE_SCENARIO, scenario.name, raw});
        // A failed run leaves no files or JSON worth comparing. The assertion ends the whole test,
        // so later scenarios are not run either.
        ASSERT_TRUE(run.succeeded()) << run.status;
        const Encoder encoder = scenario.make();
        const HistoryModel model(encoder);
        EXPECT_EQ(test_support::file_contents(raw), encoder.Stream());
        EXPECT_EQ(test_support::file_contents(raw + ".hdr"), encoder.HeaderText());

        std::istringstream text(run.output);
        ptree json;
        boost::property_tree::read_json(text, json);
        EXPECT_EQ(Number(json, "packet_count"), model.PacketCount());
        const CounterModel counters(encoder);
        const std::vector<ptree> samples = ListOf(json, "samples");
        // The sizes are asserted before the loop because it indexes both lists with the same k.
        // The same holds for the threads, packets, contexts and entries below.
        ASSERT_EQ(samples.size(), counters.Samples().size());
        for (std::size_t k = 0; k < samples.size(); ++k) {
            std::vector<std::uint64_t> values;
            for (const auto& value : samples[k]) {
                values.push_back(std::stoull(value.second.get_value<std::string>()));
            }
            // The model's counters are copied into a vector so that both sides have one type. The
            // comparison then also fails when a sample has too few or too many values.
            EXPECT_EQ(values, std::vector<std::uint64_t>(counters.Samples()[k].begin(),
                                                         counters.Samples()[k].end()))
                << k;
        }
        const std::vector<ptree> threads = ListOf(json, "threads");
        // The JSON leaves out threads without data, so a position in its list is not a thread
        // number. If only threads 0 and 2 were seen, this would hold 0 and 2, and list element 1
        // would be checked against model thread 2.
        std::vector<unsigned> expectedNumbers;
        for (unsigned t = 0; t < 4; ++t) {
            if (model.Threads()[t].seen) {
                expectedNumbers.push_back(t);
            }
        }
        ASSERT_EQ(threads.size(), expectedNumbers.size());
        for (std::size_t i = 0; i < threads.size(); ++i) {
            const unsigned t = expectedNumbers[i];
            const ModelThread& m = model.Threads()[t];
            SCOPED_TRACE("thread " + std::to_string(t));
            EXPECT_EQ(Number(threads[i], "number"), t);
            EXPECT_EQ(Number(threads[i], "os_kind"), m.osKind);
            const std::vector<ptree> packets = ListOf(threads[i], "packets");
            ASSERT_EQ(packets.size(), m.packets.size());
            for (std::size_t p = 0; p < packets.size(); ++p) {
                // The event type and the PC flag are compared with the encoder's record, found
                // through the record index that the model keeps for the packet. That index counts
                // tag records and taken data too, so it can be larger than the packet's own index.
                const Record& record = encoder.Records().at(m.packets[p].record);
                EXPECT_EQ(Number(packets[p], "index"), m.packets[p].index) << p;
                EXPECT_EQ(Number(packets[p], "event_type"), record.eventType) << p;
                // JSON booleans also arrive as text, hence the comparison with words.
                EXPECT_EQ(packets[p].get<std::string>("has_pc"), record.hasPC ? "true" : "false");
                EXPECT_EQ(Number(packets[p], "pc"), m.packets[p].pc) << p;
                // The sample is looked up by record index, not by packet index, as the program
                // does when it prints it.
                EXPECT_EQ(Number(packets[p], "sample"),
                          counters.SampleOfRecord(m.packets[p].record))
                    << p;
            }
            const std::vector<ptree> contexts = ListOf(threads[i], "contexts");
            ASSERT_EQ(contexts.size(), m.contexts.size());
            for (std::size_t c = 0; c < contexts.size(); ++c) {
                EXPECT_EQ(Number(contexts[c], "first_packet"), m.contexts[c].firstPacket) << c;
                EXPECT_EQ(Number(contexts[c], "end_packet"), m.contexts[c].endPacket) << c;
                EXPECT_EQ(Number(contexts[c], "thread_entry"), m.contexts[c].threadEntry) << c;
                EXPECT_EQ(Number(contexts[c], "event_word"), m.contexts[c].eventWord) << c;
            }
            const std::vector<ptree> entries = ListOf(threads[i], "entries");
            ASSERT_EQ(entries.size(), m.entries.size());
            for (std::size_t e = 0; e < entries.size(); ++e) {
                EXPECT_EQ(Number(entries[e], "handle"), m.entries[e].handle) << e;
                EXPECT_EQ(entries[e].get<std::string>("name"), m.entries[e].name) << e;
                EXPECT_EQ(Number(entries[e], "kind"), m.entries[e].kind) << e;
            }
        }
    }
}

TEST(KorvaTraceScenario, AnUnknownScenarioWritesNothing) {
    test_support::scratch_directory scratch;
    const std::string raw = scratch.path() + "trace.raw";
    const test_support::program_result run =
        test_support::run_program({XQ_KORVA_TRACE_SCENARIO, "none", raw});
    // The exit status has a meaning only if the child ended normally and not by a signal, so this
    // is asserted first.
    ASSERT_TRUE(WIFEXITED(run.status));
    // The argument count is right here, so 2 comes from the failed name lookup and not from the
    // usage check.
    EXPECT_EQ(WEXITSTATUS(run.status), 2);
    // The program reports the unknown name on standard error, so the output compared here is
    // standard output alone.
    EXPECT_EQ(run.output, "");
    // The lookup comes before the write, so neither the raw file nor its header file may exist.
    // Listing the folder covers both.
    EXPECT_TRUE(test_support::directory_entries(scratch.path()).empty());
}

} // namespace
