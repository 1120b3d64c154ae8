// korva_trace_records SCENARIO OUT.raw: writes the scenario's raw trace stream to OUT.raw and its
// register file beside it (OUT.raw.hdr), then prints on standard output, one line each, the
// records the encoder wrote, as the encoder keeps them:
//   tag WORD V0 V1 V2 V3 V4 V5 V6 V7
//   data WORD HAS_PC PC HAS_TAG TAG DATA_WORDS LOW HIGH
// every number in decimal.

#include "testing/korva_trace/korva_trace_scenarios.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    using namespace korva_trace_stand_in;
    if (argc != 3) {
        std::cerr << "usage: korva_trace_records SCENARIO OUT.raw\n";
        return 2;
    }
    Encoder encoder;
    if (!MakeScenario(argv[1], encoder)) {
        std::cerr << "korva_trace_records: no scenario '" << argv[1] << "'\n";
        return 2;
    }
    if (!encoder.Write(argv[2])) {
        std::cerr << "korva_trace_records: cannot write '" << argv[2] << "'\n";
        return 1;
    }
    for (const Record& record : encoder.Records()) {
        if (record.tagRecord) {
            std::cout << "tag " << record.word;
            for (const std::uint16_t value : record.tagValues) {
                std::cout << ' ' << value;
            }
        } else {
            std::cout << "data " << record.word << ' ' << record.hasPC << ' ' << record.pc << ' '
                      << record.hasTag << ' ' << record.tagWord << ' ' << record.dataWords << ' '
                      << record.dataLow << ' ' << record.dataHigh;
        }
        std::cout << '\n';
    }
    return std::cout.good() ? 0 : 1;
}
