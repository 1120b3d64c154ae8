// Reading a generated 20 MB document into a tree, beside xmllint --noout on the same file. The
// goal is at most three times xmllint's time; after the runs a line per document gives the ratio.
// Two documents: the tests' generator, whose names are random (libxml2's name dictionary slows
// down on so many distinct names), and one with the small vocabulary of real description files.

#include "xml/parser.h"
#include "xml/tests/support/generated_documents.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "bench/scratch_directory.h"

namespace {

constexpr std::size_t document_size = 20 << 20;

// Nested elements from a fixed set of names, with attributes in either quote, text with entity
// and numeric references, comments and CDATA sections.
void vocabulary_element(std::mt19937& random, std::string& out, int depth) {
    static const char* const names[] = {"board",  "core",   "register", "field",
                                        "memory", "region", "option",   "value"};
    static const char* const texts[] = {"reset &amp; run", "0x1F &lt; 0x20", "&#65;&#x42;C",
                                        "plain text", "&quot;quoted&quot; &apos;too&apos;"};
    const char* name = names[random() % 8];
    out += '<';
    out += name;
    for (unsigned i = random() % 4; i > 0; --i) {
        const char quote = random() % 2 == 0 ? '"' : '\'';
        out += std::string(" ") + names[random() % 8] + std::to_string(i) + "=" + quote +
               std::to_string(random() % 100000) + quote;
    }
    out += '>';
    for (unsigned i = random() % 6; i > 0; --i) {
        switch (depth < 6 ? random() % 5 : 0) {
        case 0:
            out += texts[random() % 5];
            break;
        case 1:
            out += "<!-- note " + std::to_string(random() % 1000) + " -->";
            break;
        case 2:
            out += "<![CDATA[a < b && c > d]]>";
            break;
        default:
            out += "\n";
            vocabulary_element(random, out, depth + 1);
        }
    }
    out += "</";
    out += name;
    out += '>';
}

std::string vocabulary_document(std::size_t size) {
    std::mt19937 random(36);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<descriptions>\n";
    while (out.size() < size) {
        vocabulary_element(random, out, 1);
        out += '\n';
    }
    return out + "</descriptions>\n";
}

struct sample_files {
    sample_files() : directory("xml-parse-bench") {
        paths[0] = directory.path() + "/random_names.xml";
        std::ofstream(paths[0], std::ios::binary)
            << xml_test::DocumentGenerator(20).large(document_size).bytes;
        paths[1] = directory.path() + "/vocabulary.xml";
        std::ofstream(paths[1], std::ios::binary) << vocabulary_document(document_size);
    }
    xq_bench::scratch_directory directory;
    std::string paths[2];
};

const std::string& sample(std::int64_t index) {
    static const sample_files files;
    return files.paths[index];
}

const char* const sample_names[] = {"random names", "small vocabulary"};
double ours_seconds[2] = {0, 0};
double xmllint_seconds[2] = {0, 0};

void BM_Parse(benchmark::State& state) {
    const std::string& path = sample(state.range(0));
    auto start = std::chrono::steady_clock::now();
    std::int64_t runs = 0;
    for (auto _ : state) {
        auto document = xml::parse(path);
        benchmark::DoNotOptimize(document.get());
        ++runs;
    }
    ours_seconds[state.range(0)] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(runs);
    state.SetBytesProcessed(runs * static_cast<std::int64_t>(document_size));
}
BENCHMARK(BM_Parse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_Xmllint(benchmark::State& state) {
    const std::string command = "xmllint --noout " + sample(state.range(0));
    auto start = std::chrono::steady_clock::now();
    std::int64_t runs = 0;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("xmllint refused the document");
            return;
        }
        ++runs;
    }
    xmllint_seconds[state.range(0)] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(runs);
    state.SetBytesProcessed(runs * static_cast<std::int64_t>(document_size));
}
// The work happens in a child process, so only the wall clock measures it.
BENCHMARK(BM_Xmllint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (int i = 0; i < 2; ++i) {
        if (ours_seconds[i] > 0 && xmllint_seconds[i] > 0) {
            std::printf("%s: parse takes %.2f times xmllint's time (goal: at most 3)\n",
                        sample_names[i], ours_seconds[i] / xmllint_seconds[i]);
        }
    }
    benchmark::Shutdown();
    return 0;
}
