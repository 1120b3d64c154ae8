/*
 * Supplies the register names that the formatters print, from fixed tables of 32 strings. A
 * Mips32RegisterNaming holds pointers to one general and one floating-point table, and a scope
 * object makes it current for the calling thread. GprName, FprName and GprSchemeWord look the
 * current naming up afresh on each call, so a formatter needs no naming argument. The MSA names
 * come straight from their own tables, whatever naming is in force.
 */
#include "disasm/mips32_register_names.h"

namespace disasm {

RegisterNameTable Mips32GprNumericNames = {"$0",  "$1",  "$2",  "$3",  "$4",  "$5",  "$6",  "$7",
                                           "$8",  "$9",  "$10", "$11", "$12", "$13", "$14", "$15",
                                           "$16", "$17", "$18", "$19", "$20", "$21", "$22", "$23",
                                           "$24", "$25", "$26", "$27", "$28", "$29", "$30", "$31"};

RegisterNameTable Mips32GprO32Names = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                       "t0",   "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                       "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                       "t8",   "t9", "k0", "k1", "gp", "sp", "s8", "ra"};

// Differs from o32 only at indexes 8 to 15: register 8 prints "a4" here but "t0" under o32, whose
// "t0" has moved to register 12.
RegisterNameTable Mips32GprN64Names = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                       "a4",   "a5", "a6", "a7", "t0", "t1", "t2", "t3",
                                       "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                       "t8",   "t9", "k0", "k1", "gp", "sp", "s8", "ra"};

RegisterNameTable Mips32FprNumericNames = {
    "$f0",  "$f1",  "$f2",  "$f3",  "$f4",  "$f5",  "$f6",  "$f7",  "$f8",  "$f9",  "$f10",
    "$f11", "$f12", "$f13", "$f14", "$f15", "$f16", "$f17", "$f18", "$f19", "$f20", "$f21",
    "$f22", "$f23", "$f24", "$f25", "$f26", "$f27", "$f28", "$f29", "$f30", "$f31"};

// o32 pairs the registers: the odd one is the even one's high half.
RegisterNameTable Mips32FprO32Names = {"fv0", "fv0f", "fv1", "fv1f", "ft0", "ft0f", "ft1", "ft1f",
                                       "ft2", "ft2f", "ft3", "ft3f", "fa0", "fa0f", "fa1", "fa1f",
                                       "ft4", "ft4f", "ft5", "ft5f", "fs0", "fs0f", "fs1", "fs1f",
                                       "fs2", "fs2f", "fs3", "fs3f", "fs4", "fs4f", "fs5", "fs5f"};

// From index 20 up, the even registers are fs0 to fs5 and the odd ones are temporaries, so
// register 21 is "ft8".
RegisterNameTable Mips32FprN32Names = {"fv0", "ft14", "fv1", "ft15", "ft0", "ft1",  "ft2", "ft3",
                                       "ft4", "ft5",  "ft6", "ft7",  "fa0", "fa1",  "fa2", "fa3",
                                       "fa4", "fa5",  "fa6", "fa7",  "fs0", "ft8",  "fs1", "ft9",
                                       "fs2", "ft10", "fs3", "ft11", "fs4", "ft12", "fs5", "ft13"};

// Here the fs names fill 24 to 31 without gaps. Register 24 is "fs0", while n32 calls it "fs2", so
// the two floating-point tables can't be shared as the general one is.
RegisterNameTable Mips32FprN64Names = {"fv0", "ft12", "fv1", "ft13", "ft0", "ft1", "ft2",  "ft3",
                                       "ft4", "ft5",  "ft6", "ft7",  "fa0", "fa1", "fa2",  "fa3",
                                       "fa4", "fa5",  "fa6", "fa7",  "ft8", "ft9", "ft10", "ft11",
                                       "fs0", "fs1",  "fs2", "fs3",  "fs4", "fs5", "fs6",  "fs7"};

RegisterNameTable MsaVectorRegisterNames = {"w0",  "w1",  "w2",  "w3",  "w4",  "w5",  "w6",  "w7",
                                            "w8",  "w9",  "w10", "w11", "w12", "w13", "w14", "w15",
                                            "w16", "w17", "w18", "w19", "w20", "w21", "w22", "w23",
                                            "w24", "w25", "w26", "w27", "w28", "w29", "w30", "w31"};

// Indexes 8 to 31 have no msa_ name and fall back to "$" and the number, so each masked index
// finds a string.
RegisterNameTable MsaControlRegisterNames = {
    "msa_ir",    "msa_csr", "msa_access", "msa_save", "msa_modify", "msa_request", "msa_map",
    "msa_unmap", "$8",      "$9",         "$10",      "$11",        "$12",         "$13",
    "$14",       "$15",     "$16",        "$17",      "$18",        "$19",         "$20",
    "$21",       "$22",     "$23",        "$24",      "$25",        "$26",         "$27",
    "$28",       "$29",     "$30",        "$31"};

const char* const* Mips32GprTable(std::uint32_t scheme) {
    switch (scheme) {
    case RegisterSchemeNumeric:
        return Mips32GprNumericNames;
    case RegisterSchemeO32:
        return Mips32GprO32Names;
    case RegisterSchemeN32:
    case RegisterSchemeN64:
        return Mips32GprN64Names;
    default:
        return nullptr;
    }
}

const char* const* Mips32FprTable(std::uint32_t scheme) {
    switch (scheme) {
    case RegisterSchemeNumeric:
        return Mips32FprNumericNames;
    case RegisterSchemeO32:
        return Mips32FprO32Names;
    case RegisterSchemeN32:
        return Mips32FprN32Names;
    case RegisterSchemeN64:
        return Mips32FprN64Names;
    default:
        return nullptr;
    }
}

// The fields are stored one at a time, so ERROR can leave a partial change. Select(3, 9) keeps the
// new general table and scheme word 3 but the old floating-point table; Select(7, 1) changes only
// the scheme word, and the 1 is never looked at.
CarbonDisassemblerIF::Status Mips32RegisterNaming::Select(std::uint32_t gprScheme,
                                                          std::uint32_t fprScheme) {
    if (gprScheme == 0)
        return CarbonDisassemblerIF::ERROR;
    schemeWord_ = gprScheme;
    const char* const* gpr = Mips32GprTable(gprScheme);
    if (gpr == nullptr)
        return CarbonDisassemblerIF::ERROR;
    // Stored only after the null check, as is fpr_ below, because Gpr and Fpr index these pointers
    // without testing them.
    gpr_ = gpr;
    const char* const* fpr = Mips32FprTable(fprScheme);
    if (fpr == nullptr)
        return CarbonDisassemblerIF::ERROR;
    fpr_ = fpr;
    return CarbonDisassemblerIF::OK;
}

namespace {

constexpr Mips32RegisterNaming starting_naming;
// Starts null in each thread, which means the starting naming. It holds an address rather than a
// copy, so a naming must outlive the scope that installs it, and a Select on it during the scope
// shows in the next name printed.
thread_local const Mips32RegisterNaming* active_naming = nullptr;

} // namespace

const Mips32RegisterNaming& ActiveRegisterNaming() {
    return active_naming != nullptr ? *active_naming : starting_naming;
}

// The initializer saves the old pointer before the body replaces it, which lets scopes nest.
ActiveRegisterNamingScope::ActiveRegisterNamingScope(const Mips32RegisterNaming& naming)
    : previous_(active_naming) {
    active_naming = &naming;
}

// Scopes must end in reverse order on the thread that made them. With A and then B installed,
// ending B brings A back, and ending A brings back what preceded it.
ActiveRegisterNamingScope::~ActiveRegisterNamingScope() {
    active_naming = previous_;
}

// The result points at a string in a static table, so it stays usable after the scope ends or the
// naming changes.
const char* GprName(std::uint32_t index) {
    return ActiveRegisterNaming().Gpr(index);
}

const char* FprName(std::uint32_t index) {
    return ActiveRegisterNaming().Fpr(index);
}

std::uint32_t GprSchemeWord() {
    return ActiveRegisterNaming().SchemeWord();
}

const char* MsaVectorName(std::uint32_t index) {
    return MsaVectorRegisterNames[index & 31];
}

const char* MsaControlName(std::uint32_t index) {
    return MsaControlRegisterNames[index & 31];
}

} // namespace disasm
