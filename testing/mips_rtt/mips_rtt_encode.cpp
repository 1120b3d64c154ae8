// Writes a MIPS real-time trace file from a list of executed PCs, for the script tests:
//   mips_rtt_encode PCS OUT MODEL [version=N] [endian=L|B] [header=0|1] [threads=core:tc:asid,...]
//                   [chunk=N] [mode=N] [counter=N] [ulvix=N] [encoding=new|old] [cut=N]
// PCS holds hexadecimal PCs separated by white space; MODEL receives what a loader must store,
// as JSON (mips_rtt_encoder.h).

#include "mips_rtt_encoder.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

bool Option(const std::string& argument, mips_rtt_stand_in::Scenario& scenario) {
    const std::size_t equals = argument.find('=');
    if (equals == std::string::npos) {
        return false;
    }
    const std::string name = argument.substr(0, equals);
    const std::string value = argument.substr(equals + 1);
    const auto number = [&value] {
        return static_cast<std::uint32_t>(std::stoul(value, nullptr, 0));
    };
    if (name == "version") {
        scenario.version = number();
    } else if (name == "endian") {
        scenario.endian = value.empty() ? 'B' : value[0];
    } else if (name == "header") {
        scenario.header = number() != 0;
    } else if (name == "chunk") {
        scenario.chunk = number();
    } else if (name == "mode") {
        scenario.modeEvery = number();
    } else if (name == "counter") {
        scenario.counterEvery = number();
    } else if (name == "ulvix") {
        scenario.ulvixEvery = number();
    } else if (name == "encoding") {
        scenario.newEncoding = value == "new";
    } else if (name == "cut") {
        scenario.cut = number();
    } else if (name == "threads") {
        scenario.threads.clear();
        std::istringstream list(value);
        std::string item;
        while (std::getline(list, item, ',')) {
            mips_rtt_stand_in::Thread thread;
            char colon1 = 0;
            char colon2 = 0;
            std::istringstream fields(item);
            if (!(fields >> thread.core >> colon1 >> thread.tc >> colon2 >> thread.asid) ||
                colon1 != ':' || colon2 != ':') {
                return false;
            }
            scenario.threads.push_back(thread);
        }
    } else {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: mips_rtt_encode PCS OUT MODEL [option=value ...]\n";
        return 2;
    }
    mips_rtt_stand_in::Scenario scenario;
    for (int i = 4; i < argc; ++i) {
        if (!Option(argv[i], scenario)) {
            std::cerr << "mips_rtt_encode: bad option " << argv[i] << "\n";
            return 2;
        }
    }
    std::ifstream in(argv[1]);
    std::vector<std::uint64_t> pcs;
    std::string word;
    while (in >> word) {
        pcs.push_back(std::strtoull(word.c_str(), nullptr, 16));
    }
    const mips_rtt_stand_in::Encoded encoded = mips_rtt_stand_in::Encode(scenario, pcs);
    std::ofstream out(argv[2], std::ios::binary);
    out << encoded.bytes;
    std::ofstream model(argv[3]);
    model << mips_rtt_stand_in::StoredJson(encoded);
    if (!out || !model) {
        std::cerr << "mips_rtt_encode: cannot write the files\n";
        return 1;
    }
    return 0;
}
