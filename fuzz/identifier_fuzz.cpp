// Target, thread and breakpoint names come from scripts: every text gives a value or the
// scripting error of its parser, and every value parsed prints back to a text naming the same
// value.

#include "debug/targets/stpid.h"
#include "fuzz_input.h"
#include "scripting/values/script_error.h"

#include <exception>

namespace {

// Calls parse with no arguments, as each caller's lambda captures its text, and hands the result
// to check. A text refused with one of the two scripting errors ends in an empty handler, so check
// never sees it; parser only labels the failure message.
template <class Parse, class Check>
void Run(const char* parser, Parse parse, Check check) {
    try {
        check(parse());
    } catch (const Scripting::TargetInvalid&) {
    } catch (const Scripting::InvalidArgError&) {
    } catch (const std::exception& e) {
        fuzz::fail(std::string(parser) + " threw a foreign error: " + e.what());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    // The selector byte has to be taken before rest(), which leaves the parser everything after
    // it. The remainder maps any byte to a case: 7 % 5 = 2 picks ParseBreakID.
    const std::uint8_t form = input.byte() % 5;
    const std::string text = input.rest();

    // Built anew for each input, so a failing input replays without numbers left by earlier ones.
    // NumberOf is called here for its effect on the numbering; its results are dropped.
    LegacyTargetNumbering numbering;
    numbering.NumberOf(STPIDCore(VrellSerialNum("ZA-zez 00042"), 0, 1));
    numbering.NumberOf(STPIDCore(VrellSerialNum("gdbserver host"), 2, 3));

    switch (form) {
    case 0:
        Run(
            "ParseThreadName", [&] { return ParseThreadName(text); },
            [](const STPID& id) {
                // Compares values, not texts: the printed name may differ from the input as long
                // as it parses to an equal id.
                fuzz::check(ParseThreadName(id.ToString()) == id,
                            "thread name does not round-trip");
            });
        break;
    case 1:
        Run(
            "ParseCoreName", [&] { return ParseCoreName(text); },
            [](const STPIDCore& core) {
                // SameCore takes STPIDs, so both cores are wrapped with ForCore first.
                fuzz::check(STPID::SameCore(STPID::ForCore(ParseCoreName(FormatCoreName(core))),
                                            STPID::ForCore(core)),
                            "core name does not round-trip");
            });
        break;
    case 2:
        Run(
            "ParseBreakID", [&] { return ParseBreakID(text); },
            [](const BreakpointIdentifier& b) {
                fuzz::check(ParseBreakID(FormatBreakpointName(b)) == b,
                            "breakpoint name does not round-trip");
            });
        break;
    case 3:
        Run(
            "ParseTargetIdentifier", [&] { return ParseTargetIdentifier(numbering, text); },
            [&](const STPID& id) {
                // Printing and parsing again must use the numbering of the first parse, since the
                // legacy numbers have meaning only within it.
                fuzz::check(
                    ParseTargetIdentifier(numbering, FormatTargetIdentifier(numbering, id)) == id,
                    "legacy target identifier does not round-trip");
            });
        break;
    // Reached only by remainder 4.
    default:
        Run(
            "ParseBreakpointIdentifier", [&] { return ParseBreakpointIdentifier(numbering, text); },
            [&](const BreakpointIdentifier& b) {
                fuzz::check(ParseBreakpointIdentifier(
                                numbering, FormatBreakpointIdentifier(numbering, b)) == b,
                            "legacy breakpoint identifier does not round-trip");
            });
        break;
    }
    // Refused texts return 0 too, which lets libFuzzer keep them in its corpus.
    return 0;
}
