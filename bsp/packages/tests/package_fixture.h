#pragma once

// Package files for the lookup tests: two search directories in a scratch directory, filled
// with small description documents by the test, and helpers to read what a load logged.

#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/tests/support/recording_progress.h"

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace bsp_test {

class package_fixture {
public:
    package_fixture() {
        for (const char* dir : {"d1", "d2"}) {
            const std::string path = scratch_.path() + dir;
            ::mkdir(path.c_str(), 0755);
        }
    }

    // The search directories, without trailing separators.
    std::vector<std::string> directories() const {
        return {scratch_.path() + "d1", scratch_.path() + "d2"};
    }
    // The path of a file in a search directory ("d1/chip.soc").
    std::string path(const std::string& relative) const { return scratch_.path() + relative; }
    // Writes a document whose root element holds body.
    void write(const std::string& relative, const std::string& body) const {
        std::ofstream(path(relative)) << "<?xml version=\"1.0\"?>\n<ioconfig>\n"
                                      << body << "\n</ioconfig>\n";
    }
    // The path with the scratch directory taken off, so that tables of cases can name files.
    std::string relative(const std::string& full) const {
        return full.compare(0, scratch_.path().size(), scratch_.path()) == 0
                   ? full.substr(scratch_.path().size())
                   : full;
    }
    // Every scratch path in the text made relative.
    std::string relative_text(std::string text) const {
        for (std::string::size_type at; (at = text.find(scratch_.path())) != std::string::npos;) {
            text.erase(at, scratch_.path().size());
        }
        return text;
    }
    std::vector<std::string> logged(const test_support::recording_progress& progress,
                                    int level) const {
        std::vector<std::string> lines;
        for (const auto& line : progress.lines) {
            if (line.first == level) {
                lines.push_back(relative_text(line.second));
            }
        }
        return lines;
    }

private:
    test_support::scratch_directory scratch_;
};

} // namespace bsp_test
