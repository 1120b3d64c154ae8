#include "debug/trace/korva_trace_entry.h"

namespace {

const char* const kind_error_name = "TERR";

const char* const unit_names[] = {"ICRs", "DO  ", "D1  ", "A0  ", "A1  ", "PC  ", "PORT", "TRIG"};

} // namespace

const char* KorvaTraceEntry::KindName(unsigned kind) {
    switch (kind) {
    case kTag:
        return "TTAG";
    case kControl:
        return "TCTL";
    case kMarker:
        return "TMRK";
    case kMove:
        return "TMOV";
    case kRecord:
        return "TREC";
    case kRelease:
        return "TREL";
    case kAll:
        return "TALL";
    default:
        return kind_error_name;
    }
}

const char* KorvaTraceEntry::UnitName(unsigned unit) {
    return unit_names[unit & 7u];
}
