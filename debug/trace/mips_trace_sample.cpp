#include "debug/trace/mips_trace_sample.h"

namespace {

struct MipsSampleKindEntry {
    const char* name;
    std::uint32_t attributes;
};

const MipsSampleKindEntry mips_sample_kinds[MipsTraceSampleKind::kKinds] = {
    {"time stamp", 0x2},
    {"pc", 0x1},
    {"instruction", 0x5},
    {"load", 0x8},
    {"store", 0x10},
    {"access", 0x18},
    {"load 8 bits", 0x10008},
    {"store 8 bits", 0x10010},
    {"load 16 bits", 0x20008},
    {"store 16 bits", 0x20010},
    {"load 32 bits", 0x40008},
    {"store 32 bits", 0x40010},
    {"load 64 bits", 0x80008},
    {"store 64 bits", 0x80010},
    {"trace data overflow", 0},
    {"trigger about", 0x40},
    {"trigger info", 0x20},
    {"no trace cycles", 0x200},
    {"backstall cycles", 0x200},
    {"idle cycles", 0x200},
    {"tcb message", 0xA0},
    {"init mode", 0x400},
    {"mode change", 0x400},
    {"user trace info", 0x1800},
    {"instruction killed", 0},
    {"gap in trace data", 0},
    {"performance counter", 0x2000},
    {"generic trace error", 0},
    {"code memory unavailable", 0x1},
    {"bkpt/trigger match", 0x100},
    {"sync", 0x4400},
    {"no instructions executed", 0},
    {"idle slot", 0x200},
    {"unexpected pc delta", 0x8000},
    {"*** unresolved branch ***", 0},
    {"*** trace message buffer limit reached  ***", 0},
    {"*** code memory read error limit reached, dqer process stopped ***", 0},
    {"*** resyncing to trace sync point ***", 0},
    {"interrupted ??", 0x4000},
    {"iflow sync3", 0x400},
};

} // namespace

bool MipsTraceSample::IsExecuted() const {
    return kind != MipsTraceSampleKind::kPerformanceCounter &&
           kind != MipsTraceSampleKind::kUserTraceInfo && (attributes & kExecuted) != 0 &&
           !MipsTraceSampleKind::CarriesMode(kind);
}

bool MipsTraceSample::IsAddressSample() const {
    return kind == MipsTraceSampleKind::kPC || kind == MipsTraceSampleKind::kInstruction ||
           kind == MipsTraceSampleKind::kIdleSlot;
}

namespace MipsTraceSampleKind {

const char* Name(std::uint32_t kind) {
    return kind < kKinds ? mips_sample_kinds[kind].name : "";
}

std::uint32_t Attributes(std::uint32_t kind) {
    return kind < kKinds ? mips_sample_kinds[kind].attributes : 0;
}

} // namespace MipsTraceSampleKind
