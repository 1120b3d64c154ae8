// The file vector of the trace stores appending 10^7 records of 24 bytes and reading them back
// in order, beside dd writing the same number of bytes in blocks of 64512 (the 21 pages of 128
// records a long run of appends writes at once) and reading them in blocks of 3072 (the page a
// read fetches). The goal is at most three times dd's time. Both work on the host's page
// cache in a scratch directory below /tmp; each side runs three rounds and the best counts.
// For scale, one round of appends that each seek to the end and write one record.
//   build/release/bench/file_vector_bench [records]

#include "debug/trace/file_vector.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "bench/scratch_directory.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct Record {
    std::array<std::uint32_t, 6> words;
};
static_assert(sizeof(Record) == 24, "the record of an event list");

using RecordVector = CFileVector<Record, unsigned int, 8, 128, 1>;

double SecondsSince(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

struct Times {
    double write = 0;
    double read = 0;
    double total() const { return write + read; }
};

Times RunVector(std::uint64_t records) {
    Times times;
    std::uint64_t sum = 0;
    {
        RecordVector vector;
        auto start = clock_type::now();
        for (std::uint64_t i = 0; i < records; ++i) {
            const auto w = static_cast<std::uint32_t>(i);
            if (!vector.Append(Record{{w, w + 1, w + 2, w + 3, w + 4, w + 5}})) {
                std::fprintf(stderr, "append %llu refused\n", static_cast<unsigned long long>(i));
                std::exit(1);
            }
        }
        if (!vector.Flush()) {
            std::fprintf(stderr, "the last page was not written\n");
            std::exit(1);
        }
        times.write = SecondsSince(start);
        start = clock_type::now();
        for (std::uint64_t i = 0; i < records; ++i) {
            const Record& record = vector.At(static_cast<unsigned int>(i));
            sum += record.words[0] + record.words[5];
        }
        times.read = SecondsSince(start);
    }
    std::uint64_t wanted = 0;
    for (std::uint64_t i = 0; i < records; ++i) {
        wanted += 2 * static_cast<std::uint32_t>(i) + 5;
    }
    if (sum != wanted) {
        std::fprintf(stderr, "the records read back differ from those appended\n");
        std::exit(1);
    }
    return times;
}

double RunCommand(const std::string& command) {
    const auto start = clock_type::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return SecondsSince(start);
}

Times RunDd(std::uint64_t records) {
    const std::uint64_t blocks = (records * sizeof(Record) + 64511) / 64512;
    Times times;
    times.write = RunCommand(
        "dd if=/dev/zero of=dd_records bs=64512 count=" + std::to_string(blocks) + " status=none");
    times.read = RunCommand("dd if=dd_records of=/dev/null bs=3072 status=none");
    ::unlink("dd_records");
    return times;
}

double RunSeekAndWriteEach(std::uint64_t records) {
    const boost::shared_ptr<CLargeFile> file = CreateLargeFile("");
    const auto start = clock_type::now();
    for (std::uint64_t i = 0; i < records; ++i) {
        const auto w = static_cast<std::uint32_t>(i);
        const Record record{{w, w + 1, w + 2, w + 3, w + 4, w + 5}};
        if (!file->seek(0, 2) || file->write(&record, sizeof record) != sizeof record) {
            std::fprintf(stderr, "write %llu failed\n", static_cast<unsigned long long>(i));
            std::exit(1);
        }
    }
    return SecondsSince(start);
}

Times Best(const Times& a, const Times& b) {
    return a.total() <= b.total() ? a : b;
}

} // namespace

int main(int argc, char** argv) {
    const std::uint64_t records = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
    xq_bench::scratch_directory scratch("file-vector");
    if (::chdir(scratch.path().c_str()) != 0) {
        std::fprintf(stderr, "cannot change to %s\n", scratch.path().c_str());
        return 1;
    }
    Times vector{1e9, 1e9};
    Times dd{1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
        vector = Best(vector, RunVector(records));
        dd = Best(dd, RunDd(records));
    }
    const double eachSeconds = RunSeekAndWriteEach(records);
    std::printf("%llu records of 24 bytes (%.0f MB)\n", static_cast<unsigned long long>(records),
                records * 24 / 1e6);
    std::printf("file vector: append %.3f s, read %.3f s, total %.3f s\n", vector.write,
                vector.read, vector.total());
    std::printf("dd:          write  %.3f s (bs=64512), read %.3f s (bs=3072), total %.3f s\n",
                dd.write, dd.read, dd.total());
    std::printf("a seek and a write per record: append %.3f s\n", eachSeconds);
    std::printf("the file vector takes %.2f times dd's time (goal: at most 3)\n",
                vector.total() / dd.total());
    return 0;
}
