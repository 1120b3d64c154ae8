/*
 * Expands a compact description of the newest opcode table into six finished tables, one per core
 * generation, while the library loads. For each table JovBuildTable first copies and adjusts the
 * keyword sets, then walks the rows in slot order, leaves out those an older core lacks, swaps in
 * older store and CONTROL encodings, and closes with an end row. The sets must be complete before
 * the first row is added, because rows point straight into them. The functions at the end only
 * look up what was built, so the pointers they return stay valid for the life of the program.
 */
#include "disasm/jov/jov_opcode_tables.h"

#include "disasm/jov/jov_external_disassembler.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace disasm {

// Indexed by the slot number of a row, so the order must follow the slot column of jovNewestRows
// and the JovSlot constants of the header: entry 2 is PREADD, entry 5 SCALE, entry 12 CONTROL.
const char* const JovSlotNames[JovSlotCount] = {
    "PRILDST", "SECLDST", "PREADD", "MULTIPLIER", "COMBINER", "SCALE",  "FUNCTION",
    "MOVE",    "LOOP1",   "LOOP2",  "LOOP3",      "LOOPSHO",  "CONTROL"};

// An array rather than a pointer to a literal, so it has an address of its own by which an idle
// row can be told. The header's extern declaration gives this const array external linkage;
// without it the name would be local to this file.
const char JovIdleMnemonic[] = "";

namespace {

// Operand codes of the row descriptions: a keyword set by its number, an immediate by minus its
// width, the five operands of the register-list rows by one code.
constexpr int JovRegisterList = 100;
// Negative results keep immediates apart from keyword-set numbers, which are positive, and from
// the 0 that ends an operand list. Immediate(15) gives -15, which JovAddOperands turns back into a
// width of 15; a width of 0 would cut the list short.
constexpr int Immediate(int width) {
    return -width;
}
constexpr int RegisterList = JovRegisterList;

// One row in source form, without the widths and pointers that JovAddOperands works out. Operand
// places left out of an initialiser become 0, so {1, 2, 3} ends itself; a row with six operands
// has no 0 and ends with the array.
struct jov_row_description {
    std::int32_t slot;
    // Null for the slot's idle row.
    const char* mnemonic;
    // Has a meaning only together with opcode_width: in slot 3 the value 8 is MULCMPLX in five
    // bits (01000) and DMACTYPE2 in four (1000).
    std::uint32_t opcode;
    std::uint32_t opcode_width;
    // Operand codes until the first 0.
    int operands[6];
};

// The newest table, row for row in slot order.
const jov_row_description jovNewestRows[] = {
    {0, nullptr, 1048575, 20, {}},
    {0, "CALCADDR", 22, 5, {1, 2, 3}},
    {0, "CALCADDRBR", 23, 5, {1, 2, 3}},
    {0, "CALCSWPI", 26, 5, {Immediate(15)}},
    {0, "LOG", 972, 10, {4, 5, 6}},
    {0, "LOGADDRESS", 3892, 12, {5, 1}},
    {0, "LOGI", 27, 5, {5, Immediate(12)}},
    {0, "LOAD", 120, 7, {7, 8, 9, 10}},
    {0, "LOADINDEXED", 0, 3, {7, 11, 12, 9, 13, 14}},
    {0, "LOADINDEXEDFIFO", 5, 4, {7, 11, 15, 9, 13, 14}},
    {0, "LOADINDEXEDBR", 1, 3, {7, 11, 12, 9, 13, 14}},
    {0, "LOADINDEXEDBRFIFO", 7, 4, {7, 11, 15, 9, 13, 14}},
    {0, "LOADOFFSET", 24, 5, {7, 11, 12, 9, 16, 10}},
    {0, "LOADOFFSETFIFO", 37, 6, {7, 11, 15, 9, 16, 10}},
    {0, "LOADOFFSETMOD", 25, 5, {7, 11, 12, 9, 16, 10}},
    {0, "LOADOFFSETMODFIFO", 39, 6, {7, 11, 15, 9, 16, 10}},
    {0, "STORE", 242, 8, {7, 6, 9, 10}},
    {0, "STOREINDEXED", 4, 4, {7, 11, 17, 9, 13, 14}},
    {0, "STOREINDEXEDBR", 6, 4, {7, 11, 17, 9, 13, 14}},
    {0, "STOREOFFSET", 36, 6, {7, 11, 17, 9, 16, 10}},
    {0, "STOREOFFSETMOD", 38, 6, {7, 11, 17, 9, 16, 10}},
    {0, "LOADADDRESS", 496, 9, {1, 9, 10}},
    {0, "LOADADDRESSINDEXED", 20, 5, {11, 18, 9, 13, 14}},
    {0, "STOREADDRESS", 497, 9, {1, 9, 10}},
    {0, "STOREADDRESSINDEXED", 21, 5, {11, 18, 9, 13, 14}},
    {0, "COMPLEXTABLELOOKUP2", 56, 6, {7, 12, 9, 9, 16, 19}},
    {0, "COMPLEXTABLELOOKUP", 8, 4, {7, 12, 9, 9, 10, 19}},
    {0, "LOADMULTIPLEA", 57, 6, {RegisterList}},
    {0, "LOADMULTIPLEVU", 57, 6, {RegisterList}},
    {0, "LOADMULTIPLEI", 58, 6, {RegisterList}},
    {0, "FENCE", 58, 6, {RegisterList}},
    {0, "LOADMULTIPLEARGS", 59, 6, {RegisterList}},
    {0, "LOADPERIPH", 122, 7, {7, 8, 9, 10}},
    {0, "STOREPERIPH", 246, 8, {7, 6, 9, 10}},
    {0, "LOADADDRESSPERIPH", 498, 9, {1, 9, 10}},
    {0, "STOREADDRESSPERIPH", 499, 9, {1, 9, 10}},
    {1, nullptr, 255, 8, {}},
    {1, "LOADSINCOSFRACT", 8, 4, {20, 16, 21}},
    {1, "LOADSINCOSFRACT4", 22, 5, {22, 16, 21}},
    {1, "LOADTWIDDLESA", 9, 4, {20, 23, 21}},
    {1, "LOADTWIDDLESB", 10, 4, {20, 23, 21}},
    {1, "LOADTWIDDLESAB", 23, 5, {22, 23, 21}},
    {1, "LOADOFFSETFRACT", 0, 2, {7, 24, 22, 25, 16, 21}},
    {1, "LOADOFFSETPRBS", 6, 3, {7, 24, 22, 25, 16}},
    {1, "LOADSHUFFLE", 1, 2, {26, 7, 25, 21}},
    {2, nullptr, 65535, 16, {}},
    {2, "COND", 96, 7, {27, 28, 29, 30}},
    {2, "DCOND", 97, 7, {27, 31, 29, 30}},
    {2, "ADD", 432, 9, {29, 32, 30}},
    {2, "SUB", 433, 9, {29, 32, 30}},
    {2, "ADDNORM", 434, 9, {29, 32, 30}},
    {2, "SUBNORM", 435, 9, {29, 32, 30}},
    {2, "ADDCOND", 0, 5, {27, 28, 32, 30}},
    {2, "SUBCOND", 1, 5, {27, 28, 32, 30}},
    {2, "ADDNORMCOND", 2, 5, {27, 28, 32, 30}},
    {2, "SUBNORMCOND", 3, 5, {27, 28, 32, 30}},
    {2, "DADD", 436, 9, {29, 32, 30}},
    {2, "DSUB", 437, 9, {29, 32, 30}},
    {2, "DADDNORM", 438, 9, {29, 32, 30}},
    {2, "DSUBNORM", 439, 9, {29, 32, 30}},
    {2, "DADDCOND", 4, 5, {27, 31, 32, 30}},
    {2, "DSUBCOND", 5, 5, {27, 31, 32, 30}},
    {2, "DADDNORMCOND", 6, 5, {27, 31, 32, 30}},
    {2, "DSUBNORMCOND", 7, 5, {27, 31, 32, 30}},
    {2, "ABS", 4064, 12, {29, 30}},
    {2, "ABSCOND", 208, 8, {27, 28, 30}},
    {2, "DABS", 4065, 12, {29, 30}},
    {2, "DABSCOND", 209, 8, {27, 31, 30}},
    {2, "ROTPOSCOND", 8, 5, {27, 28, 32, 30}},
    {2, "ROTNEGCOND", 9, 5, {27, 28, 32, 30}},
    {2, "ROTPOSNEGCOND", 10, 5, {27, 28, 32, 30}},
    {2, "ADDSUBCOND", 11, 5, {27, 28, 32, 30}},
    {2, "DROTPOSCOND", 12, 5, {27, 31, 32, 30}},
    {2, "DROTNEGCOND", 13, 5, {27, 31, 32, 30}},
    {2, "DROTPOSNEGCOND", 14, 5, {27, 31, 32, 30}},
    {2, "DADDSUBCOND", 15, 5, {27, 31, 32, 30}},
    {2, "ADDSUBTYPE1", 4066, 12, {29, 32}},
    {2, "ADDSUBTYPE2", 4067, 12, {29, 32}},
    {2, "ADDSUBTYPE3", 4068, 12, {29, 32}},
    {2, "ADDSUBTYPE4", 4069, 12, {29, 32}},
    {2, "ADDSUBTYPE13", 4070, 12, {29, 32}},
    {2, "ADDSUBTYPE5", 4071, 12, {29, 32}},
    {2, "AND", 440, 9, {29, 32, 30}},
    {2, "OR", 441, 9, {29, 32, 30}},
    {2, "XOR", 442, 9, {29, 32, 30}},
    {2, "XNOR", 443, 9, {29, 32, 30}},
    {2, "MIN", 444, 9, {29, 32, 30}},
    {2, "MAX", 445, 9, {29, 32, 30}},
    {2, "DMIN", 446, 9, {29, 32, 30}},
    {2, "DMAX", 447, 9, {29, 32, 30}},
    {2, "PACKTYPE1", 16352, 14, {29, 33}},
    {2, "CORE", 448, 9, {29, 32, 30}},
    {2, "DCORE", 449, 9, {29, 32, 30}},
    {2, "ADDCOL", 450, 9, {29, 32, 30}},
    {2, "SUBCOL", 451, 9, {29, 32, 30}},
    {2, "DADDWRAP", 452, 9, {29, 32, 30}},
    {2, "DSUBWRAP", 453, 9, {29, 32, 30}},
    {2, "FFTSPLITA", 454, 9, {29, 32, 30}},
    {2, "FFTSPLITB", 455, 9, {29, 32, 30}},
    {2, "FFTSPLITDCA", 456, 9, {29, 32, 30}},
    {2, "FFTSPLITDCB", 457, 9, {29, 32, 30}},
    {3, nullptr, 2047, 11, {}},
    {3, "MULCMPLX", 8, 5, {34, 35}},
    {3, "MULTYPE1", 24, 5, {34, 35}},
    {3, "MULTYPE2", 25, 5, {34, 35}},
    {3, "MULTYPE3", 26, 5, {34, 35}},
    {3, "MULTYPE4", 29, 5, {34, 35}},
    {3, "DMULTYPE2", 27, 5, {34, 35}},
    {3, "DMULTYPE3", 28, 5, {34, 35}},
    {3, "MACCMPLX", 0, 4, {36, 34, 35}},
    {3, "MACTYPE1", 5, 4, {36, 34, 35}},
    {3, "MACTYPE2", 6, 4, {36, 34, 35}},
    {3, "MACTYPE3", 7, 4, {36, 34, 35}},
    {3, "MACTYPE4", 10, 4, {36, 34, 35}},
    {3, "DMACTYPE2", 8, 4, {36, 34, 35}},
    {3, "DMACTYPE3", 9, 4, {36, 34, 35}},
    {4, nullptr, 63, 6, {}},
    {4, "COMBINECMPLX", 16, 5, {37}},
    {4, "COMBINECMPLXCONJ", 18, 5, {37}},
    {4, "COMBINEREALIMAG", 10, 4, {38}},
    {4, "COMBINEDPP", 10, 4, {38}},
    {4, "COMBINESUM", 0, 2, {39, 38}},
    {4, "COMBINEDSUM", 0, 2, {39, 38}},
    {4, "COMBINEACCNULL", 61, 6, {}},
    {4, "COMBINENULL", 62, 6, {}},
    {4, "COMBINEIMAGREAL", 11, 4, {38}},
    {4, "COMBINESUM2", 12, 4, {40, 37}},
    {5, nullptr, 4095, 12, {}},
    {5, "SCALE", 0, 3, {41, 42, 43}},
    {5, "SCALEDENORM", 4, 3, {41, 42, 43}},
    {5, "SCALELOGICAL", 2, 3, {41, 42, 43}},
    {5, "DSCALE", 1, 3, {41, 42, 43}},
    {5, "DSCALEDENORM", 5, 3, {41, 42, 43}},
    {5, "DSCALELOGICAL", 3, 3, {41, 42, 43}},
    {5, "SCALETYPE2", 12, 4, {41, 44, 43}},
    {5, "PACKTYPE2", 120, 7, {45, 43}},
    {5, "PACKTYPE2MS", 123, 7, {45, 43}},
    {6, nullptr, 15, 4, {}},
    {6, "SQRT", 0, 4, {}},
    {6, "RECIPSQRT", 2, 4, {}},
    {6, "RECIP", 4, 4, {}},
    {6, "LOG2", 6, 4, {}},
    {6, "EXP2", 8, 4, {}},
    {7, nullptr, 127, 7, {}},
    {7, "MOV", 0, 1, {15, 17}},
    {7, "DMOV", 13, 4, {15}},
    {7, "MOVTOSCALE", 4, 3, {46, 47}},
    {7, "MOVL1INDEXED", 12, 4, {15}},
    {7, "STORETOFIFOADDR", 29, 5, {48}},
    {7, "RESETADDRFIFO", 126, 7, {}},
    {7, "FIXEDTOFLOAT", 10, 4, {49, 50}},
    {7, "FLOATTOFIXED", 11, 4, {49, 50}},
    {8, nullptr, 3, 2, {}},
    {8, "L1START", 0, 2, {}},
    {8, "L1END", 1, 2, {}},
    {8, "L1END4", 2, 2, {}},
    {9, nullptr, 3, 2, {}},
    {9, "L2START", 0, 2, {}},
    {9, "L2END", 1, 2, {}},
    {9, "L2END4", 2, 2, {}},
    {10, nullptr, 3, 2, {}},
    {10, "L3START", 0, 2, {}},
    {10, "L3END", 1, 2, {}},
    {10, "L14START", 2, 2, {}},
    {11, nullptr, 1, 1, {}},
    {11, "LSHODEC", 0, 1, {}},
    {12, nullptr, 15, 4, {}},
    {12, "JUMP", 0, 4, {}},
    {12, "JUMPC", 1, 4, {}},
    {12, "JUMPNC", 2, 4, {}},
    {12, "HALT", 3, 4, {}},
    {12, "CALL", 4, 4, {}},
    {12, "CALLC", 5, 4, {}},
    {12, "CALLNC", 6, 4, {}},
    {12, "WAIT", 7, 4, {}},
    {12, "JUMPEXCEPTION", 8, 4, {}},
    {12, "JUMPEXCEPTIONC", 9, 4, {}},
    {12, "JUMPEXCEPTIONNC", 10, 4, {}},
    {12, "SIGNAL", 11, 4, {}},
    {12, "RETURN", 12, 4, {}},
    {12, "RETURNC", 13, 4, {}},
    {12, "RETURNNC", 14, 4, {}},
    {12, "NOP", 15, 4, {}},
};

// Keyword sets 1 to 50 of the newest table; an empty text is a value without meaning.
const std::vector<std::vector<const char*>> jovKeywordSets = {
    {},
    {"AP0", "AP1", "AP2", "AP3", "AP4", "AP5", "AP6", "AP7", "AO0", "AO1", "AO2",
     "AO3", "AO4", "AO5", "AO6", "AO7", "AI0", "AI1", "AI2", "AI3", "AM0", "AM1",
     "AM2", "AM3", "L1R", "L2R", "L3R", "SHO", "MOD", "SWP", "MHO", "VUEN"},
    {"AP0", "AP2", "AP4", "AP6", "AO0", "AO2",     "AO4",     "AO6",    "AI0",     "AI2", "AM0",
     "AM2", "L1R", "L3R", "MOD", "MHO", "CALC_P1", "CALC_N1", "CALC_Z", "CALC_N2", "",    "",
     "",    "",    "",    "",    "",    "",        "",        "",       "",        ""},
    {"AP1", "AP3", "AP5", "AP7", "AO1",  "AO3",     "AO5",     "AO7",    "AI1",     "AI3", "AM1",
     "AM3", "L2R", "SHO", "SWP", "VUEN", "CALC_P1", "CALC_N1", "CALC_Z", "CALC_N2", "",    "",
     "",    "",    "",    "",    "",     "",        "",        "",       "",        ""},
    {"CMPLX", "TOP", "BOTTOM", "FULL"},
    {"VALUE", "STRING", "JOB_QUEUE", "JOB_START", "JOB_END", "", "", ""},
    {"DP0",    "DP1",    "DP2",    "DP3",    "DP4",     "DP5",     "DP6",     "DP7",
     "DP8",    "DP9",    "DP10",   "DP11",   "DP12",    "DP13",    "DP14",    "DP15",
     "OPADD0", "OPADD1", "OPADD2", "OPADD3", "OPADD4",  "OPADD5",  "OPADD6",  "OPADD7",
     "OCOMB0", "OCOMB1", "OCOMB2", "OCOMB3", "OSCALE0", "OSCALE1", "OSCALE2", "OSCALE3"},
    {"CMPLX", "DBL"},
    {"DP0",  "DP1",  "DP2",  "DP3",  "DP4",  "DP5",  "DP6",  "DP7",  "DP8",  "DP9",  "DP10",
     "DP11", "DP12", "DP13", "DP14", "DP15", "DM0",  "DM1",  "DM2",  "DM3",  "DM4",  "DM5",
     "DM6",  "DM7",  "DM8",  "DM9",  "DM10", "DM11", "DM12", "DM13", "DM14", "DM15", "DS0",
     "DS1",  "DS2",  "DS3",  "",     "",     "",     "",     "",     "",     "",     "",
     "",     "",     "",     "",     "",     "",     "",     "",     "",     "",     "",
     "",     "",     "",     "",     "",     "",     "",     "",     ""},
    {"AP0", "AP1", "AP2", "AP3", "AP4", "AP5", "AP6", "AP7"},
    {"AI0", "AI1", "AI2", "AI3", "INC_Z", "INC_P1", "INC_N1", "INC_P4"},
    {"IMM1", "IMM2", "IMM3", "IMM4", "L1", "L2", "L3", ""},
    {"DP0", "DP4", "DP8", "DP12", "DM0", "DM4", "DM8", "DM12", "DS0", "", "", "", "", "", "", ""},
    {"AI0", "AI1", "AI2", "AI3", "L1", "L2", "INC_P4", "INC_N4"},
    {"AM0", "AM1", "AM2", "AM3", "MULT_P1", "MULT_N1", "MULT_P4", "MULT_N4"},
    {"DP0", "DP4", "DP8", "DP12", "DM0", "DM4", "DM8", "DM12"},
    {"AO0", "AO4"},
    {"DP0", "DP4", "DP8", "DP12", "OPADD0", "OPADD4", "OCOMB0", "OSCALE0"},
    {"AP0", "AP4", "AO0", "AO4", "AI0", "AM0", "L1R", "MOD"},
    {"SHIFT0", "SHIFT2", "SHIFT3", "SHIFT4"},
    {"DM0", "DM2", "DM4", "DM6"},
    {"AI0", "AI2"},
    {"DM0", "DM4"},
    {"AM0", "AM1"},
    {"RPT1", "RPT4"},
    {"AP0", "AP1"},
    {"TYPE1", "TYPE2", "TYPE3", "TYPE4", "TYPE5", "TYPE6", "", ""},
    {"CMP_SN", "CMP_EQ", "CMP_NE", "CMP_LT", "CMP_GT", "CMP_LE", "CMP_GE", ""},
    {"CND_FMT_RI", "CND_FMT_RR", "CND_FMT_II", ""},
    {"OPADD0", "OPADD4"},
    {"DP0", "DP4", "DP8", "DP12", "OPADD0", "OCOMB0", "OSCALE0", ""},
    {"CND_FMT_EO", "CND_FMT_EE", "CND_FMT_OO", ""},
    {"DP0", "DP4", "DP8", "DP12", "OPADD0", "ZERO", "", ""},
    {"OSCALE0", "OSCALE2"},
    {"DM0", "DM4", "DM8", "DM12", "OPADD0", "OPADD4", "OCOMB0", ""},
    {"DM0", "DM4", "DM8", "DM12", "OPADD0", "OPADD4", "OFNS0", "MUL_ONE"},
    {"CLEAR", "ACCUM"},
    {"OMUL0", "OACC0"},
    {"OMUL0", "OACC0", "OCOMB0", ""},
    {"OCOMB0", "OCOMB1", "OCOMB2", "OCOMB3"},
    {"OCOMB0", "OCOMB2"},
    {"EN_1000", "EN_0100", "EN_0010", "EN_0001", "EN_1100", "EN_0011", "EN_1110", "EN_1111"},
    {"OCOMB0", "OPADD0", "OFNS0", "OSCALE0", "DM12", "", "", ""},
    {"DS0", "DS1", "DS2", "DS3", "SCALE_N2", "SCALE_N1", "SCALE_Z", "SCALE_P1"},
    {"OCOMB0", "OCOMB2", "", ""},
    {"OSCALE0", "OSCALE1", "OSCALE2", "OSCALE3"},
    {"DS0", "DS1", "DS2", "DS3"},
    {"OPADD0", "OPADD1", "OPADD2", "OPADD3"},
    {"AP0", "AP1", "AP2", "ZERO"},
    {"DP0", "OSCALE0"},
    {"COL0A", "COL1B", "COL2C", ""},
};

// The keyword-set numbers of the store rows' source operands in the two oldest tables, whose
// source is one bit wider: set 6 and set 17 with as many empty entries again.
constexpr int jovWideSet6 = 51;
// Both numbers are positions that JovBuildTable fills by appending: jovKeywordSets ends at index
// 50, so the first set appended becomes 51 and the second 52. A set added to the list above moves
// both.
constexpr int jovWideSet17 = 52;

// Compares the text, not the pointer. A null mnemonic matches no list, so idle rows pass through
// the tests built on this function without a check of their own.
bool JovNamed(const char* mnemonic, std::initializer_list<const char*> names) {
    return mnemonic != nullptr &&
           std::any_of(names.begin(), names.end(),
                       [mnemonic](const char* name) { return std::strcmp(mnemonic, name) == 0; });
}

// Works from the mnemonic alone, so a row gets the same flags in every table. The L1END to L3END
// rows count as branches, while the START rows, HALT, WAIT and idle rows get 0. CALLEFC, CALLEFCC,
// CALLEFCNC and RETI occur only among the five-bit CONTROL rows.
std::uint32_t JovRowFlags(const char* mnemonic) {
    if (JovNamed(mnemonic, {"JUMP", "JUMPC", "JUMPNC", "JUMPEXCEPTION", "JUMPEXCEPTIONC",
                            "JUMPEXCEPTIONNC", "L1END", "L1END4", "L2END", "L2END4", "L3END"})) {
        return JOV_FLOW_BRANCH;
    }
    if (JovNamed(mnemonic, {"CALL", "CALLC", "CALLNC", "CALLEFC", "CALLEFCC", "CALLEFCNC"})) {
        return JOV_FLOW_CALL;
    }
    if (JovNamed(mnemonic, {"RETURN", "RETURNC", "RETURNNC", "RETI"})) {
        return JOV_FLOW_RETURN;
    }
    return 0;
}

// Whether the newest table's row is absent from an older one.
bool JovRowMissing(int table, const char* mnemonic) {
    // Leaves LOADMULTIPLEVU to table 6. LOADMULTIPLEA has the same opcode, 57 in six bits, and
    // stays in every table.
    if (JovNamed(mnemonic, {"LOADMULTIPLEVU"})) {
        return table <= 5;
    }
    if (JovNamed(mnemonic, {"LOG", "LOGADDRESS", "LOGI"})) {
        return table <= 3;
    }
    // These rows start with table 3. Four of them must be absent from tables 1 and 2 because the
    // shorter store opcodes there cover their codes: STOREINDEXED is 010 in three bits, which
    // takes in 0100 and also 0101, the code of LOADINDEXEDFIFO.
    return table <= 2 &&
           JovNamed(mnemonic,
                    {"LOADINDEXEDFIFO", "LOADINDEXEDBRFIFO", "LOADOFFSETFIFO", "LOADOFFSETMODFIFO",
                     "LOADSINCOSFRACT4", "LOADTWIDDLESAB", "ADDSUBTYPE13", "ADDSUBTYPE5",
                     "STORETOFIFOADDR", "RESETADDRFIFO", "FIXEDTOFLOAT", "FLOATTOFIXED"});
}

// The sixteen operations of the CONTROL slot by code in the newest table; the five-bit tables
// give each the codes 2n and 2n + 1 or the even one alone.
const char* const jovControlNames[16] = {
    "JUMP",          "JUMPC",          "JUMPNC",          "HALT",
    "CALL",          "CALLC",          "CALLNC",          "WAIT",
    "JUMPEXCEPTION", "JUMPEXCEPTIONC", "JUMPEXCEPTIONNC", "SIGNAL",
    "RETURN",        "RETURNC",        "RETURNNC",        "NOP"};

struct jov_control_row {
    // Null for an idle row.
    const char* mnemonic;
    std::uint32_t code;
};

// Takes table numbers 1 to 4, the ones JovBuildTable gives a five-bit CONTROL field. Code 31
// appears twice, as an idle row near the front and as NOP at the very end, so a search from the
// front meets the idle row first. The newest table has the same pair at code 15.
std::vector<jov_control_row> JovFiveBitControlRows(int table) {
    std::vector<jov_control_row> rows;
    if (table == 1) {
        rows.push_back({nullptr, 31});
        // Halving the code finds the operation, since 2n and 2n + 1 share one name: 6 and 7 both
        // give entry 3, HALT. The bound 29 stops at entry 14, RETURNNC, because 30 and 31 get rows
        // of their own.
        for (std::uint32_t code = 1; code <= 29; code += 2) {
            rows.push_back({jovControlNames[code / 2], code});
        }
        rows.push_back({nullptr, 30});
        for (std::uint32_t code = 0; code <= 28; code += 2) {
            rows.push_back({jovControlNames[code / 2], code});
        }
    } else if (table == 4) {
        rows.push_back({nullptr, 30});
        rows.push_back({nullptr, 31});
        // Only even codes are listed, which leaves the odd codes 1 to 29 without a row in table 4.
        for (std::uint32_t code = 0; code <= 28; code += 2) {
            rows.push_back({jovControlNames[code / 2], code});
        }
    } else {
        // Tables 2 and 3 keep the operations at the even codes but give some odd codes a meaning
        // of their own: 4 is JUMPNC and 5 is ENABLEINT. The odd codes 15 to 23, 27 and 29 have no
        // row.
        const jov_control_row named[] = {{nullptr, 30},
                                         {nullptr, 31},
                                         {"JUMP", 0},
                                         {"TRACE0", 1},
                                         {"JUMPC", 2},
                                         {"TRACE1", 3},
                                         {"JUMPNC", 4},
                                         {"ENABLEINT", 5},
                                         {"HALT", 6},
                                         {"DISABLEINT", 7},
                                         {"CALL", 8},
                                         {"CALLEFC", 9},
                                         {"CALLC", 10},
                                         {"CALLEFCC", 11},
                                         {"CALLNC", 12},
                                         {"CALLEFCNC", 13},
                                         {"WAIT", 14},
                                         {"JUMPEXCEPTION", 16},
                                         {"JUMPEXCEPTIONC", 18},
                                         {"JUMPEXCEPTIONNC", 20},
                                         {"SIGNAL", 22},
                                         {"RETURN", 24},
                                         {"RETI", 25},
                                         {"RETURNC", 26},
                                         {"RETURNNC", 28}};
        rows.assign(std::begin(named), std::end(named));
    }
    rows.push_back({"NOP", 31});
    return rows;
}

// The fewest bits that can number all entries: 32 entries give 5, 33 would give 6, and one entry
// or none gives 0. The keyword sets are padded with empty texts to a power of two, so a field of
// this width cannot index past its set.
std::uint32_t JovSetWidth(std::size_t entries) {
    std::uint32_t width = 0;
    while ((std::size_t{1} << width) < entries) {
        ++width;
    }
    return width;
}

// One opcode table with the keyword sets its rows point into.
struct jov_opcode_table {
    // Owns the arrays that operand_names points to. Moving a table keeps those arrays where they
    // are, but in a copy the rows would still point into the sets of the source, and a set must
    // not be resized once rows point into it.
    std::vector<std::vector<const char*>> sets;
    std::vector<JovOpcodeEntry> rows;
};

// The braces zero the whole entry, and JovAddOperands relies on that: it counts up from an
// operand_count of 0 and leaves a null operand_names entry where a value is an immediate. An idle
// row's null mnemonic becomes JovIdleMnemonic, but the flags are worked out from the null, which
// gives 0.
JovOpcodeEntry JovRow(std::int32_t slot, const char* mnemonic, std::uint32_t opcode,
                      std::uint32_t width) {
    JovOpcodeEntry row{};
    row.mnemonic = mnemonic == nullptr ? JovIdleMnemonic : mnemonic;
    row.slot = slot;
    row.opcode = opcode;
    row.opcode_width = width;
    row.flags = JovRowFlags(mnemonic);
    return row;
}

// Turns operand codes into widths and keyword pointers, in field order. The row has to come fresh
// from JovRow, and the table's sets have to be final, since the pointers are taken here and not
// updated later.
void JovAddOperands(jov_opcode_table& table, JovOpcodeEntry& row, const int (&operands)[6]) {
    for (int code : operands) {
        if (code == 0) {
            return;
        }
        if (code == JovRegisterList) {
            // The five widths add up to 85 bits; with the six-bit opcode the register-list form
            // fills 91 bits, far more than the 20 of the slot's other rows.
            const std::uint32_t widths[] = {1, 16, 4, 32, 32};
            row.operand_count = 5;
            std::copy(std::begin(widths), std::end(widths), row.operand_widths);
            row.operand_names[0] = table.sets[7].data();
            if (JovNamed(row.mnemonic, {"LOADMULTIPLEA"})) {
                row.operand_names[1] = table.sets[9].data();
            }
            return;
        }
        const std::uint32_t index = row.operand_count++;
        if (code < 0) {
            row.operand_widths[index] = static_cast<std::uint32_t>(-code);
        } else {
            // The width follows from the size of the set, so set 6 with 32 entries gives a 5-bit
            // field and its widened copy with 64 gives 6. Adding an entry to a full set therefore
            // changes the layout of every row that uses it.
            row.operand_widths[index] = JovSetWidth(table.sets[code].size());
            row.operand_names[index] = table.sets[code].data();
        }
    }
}

jov_opcode_table JovBuildTable(int number) {
    jov_opcode_table table;
    table.sets = jovKeywordSets;
    if (number <= 5) {
        // The text is blanked and not erased: the set keeps its 32 entries, so the field stays
        // five bits wide and the value just loses its meaning.
        table.sets[1][31] = "";
        table.sets[3][15] = "";
    }
    if (number == 1) {
        table.sets[35][7] = "";
    }
    // Appended in this order to land at jovWideSet6 and jovWideSet17. The copies are made for
    // every table, though only the wide stores of tables 1 and 2 use them.
    table.sets.push_back(table.sets[6]);
    table.sets.back().resize(64, "");
    table.sets.push_back(table.sets[17]);
    table.sets.back().resize(16, "");

    // The stores of the two oldest tables: opcode one bit shorter, source one bit wider.
    struct wide_store {
        const char* mnemonic;
        std::uint32_t opcode;
        std::uint32_t width;
        // Serves twice: as the keyword set of the source operand and, through which of the two
        // sets it is, as the clue to that operand's position.
        int source;
    };
    // Each opcode is the newest one without its lowest bit, 242 (11110010) becoming 121 (1111001).
    // The bit goes to the source field, so the row keeps its total: STORE has 8 + 1 + 5 + 3 + 3 =
    // 20 bits in the newest table and 7 + 1 + 6 + 3 + 3 = 20 here.
    const wide_store wideStores[] = {
        {"STORE", 121, 7, jovWideSet6},       {"STOREPERIPH", 123, 7, jovWideSet6},
        {"STOREINDEXED", 2, 3, jovWideSet17}, {"STOREINDEXEDBR", 3, 3, jovWideSet17},
        {"STOREOFFSET", 18, 5, jovWideSet17}, {"STOREOFFSETMOD", 19, 5, jovWideSet17}};

    const bool fiveBitControl = number <= 4;
    for (const auto& description : jovNewestRows) {
        // The newest CONTROL rows are dropped whole, with their idle row, because the five-bit
        // rows appended after the loop bring their own.
        if (JovRowMissing(number, description.mnemonic) ||
            (fiveBitControl && description.slot == JovSlotControl)) {
            continue;
        }
        JovOpcodeEntry row = JovRow(description.slot, description.mnemonic, description.opcode,
                                    description.opcode_width);
        const wide_store* wide = nullptr;
        for (const auto& store : wideStores) {
            if (number <= 2 && JovNamed(description.mnemonic, {store.mnemonic})) {
                wide = &store;
            }
        }
        if (wide == nullptr) {
            JovAddOperands(table, row, description.operands);
        } else {
            row.opcode = wide->opcode;
            row.opcode_width = wide->width;
            // A local copy is needed because the description is shared by all six tables and must
            // keep its original source operand.
            int operands[6];
            std::copy(std::begin(description.operands), std::end(description.operands), operands);
            // The source is the second operand of STORE and STOREPERIPH, the third of the others.
            operands[wide->source == jovWideSet6 ? 1 : 2] = wide->source;
            JovAddOperands(table, row, operands);
        }
        table.rows.push_back(row);
    }
    if (fiveBitControl) {
        // CONTROL is the last slot, so appending its rows here keeps the table in slot order.
        for (const auto& control : JovFiveBitControlRows(number)) {
            table.rows.push_back(JovRow(JovSlotControl, control.mnemonic, control.code, 5));
        }
    }
    // JovRow turns the null into JovIdleMnemonic, which would make the end row look idle, so the
    // next line puts the null back.
    table.rows.push_back(JovRow(JovEndSlot, nullptr, 0, 0));
    table.rows.back().mnemonic = nullptr;
    return table;
}

// Index n - 1 holds table n. Objects in one source file are initialised in the order of their
// definitions, so this array has to stay below jovKeywordSets, which JovBuildTable copies.
const std::array<jov_opcode_table, JovOpcodeTableCount> jovOpcodeTables = {
    JovBuildTable(1), JovBuildTable(2), JovBuildTable(3),
    JovBuildTable(4), JovBuildTable(5), JovBuildTable(6)};

// The register names of the two-word register-list forms: 27 shared, then four of each tag.
const char* const jovShortRegisterNames[4][31] = {
#define XQ_JOV_SHARED_NAMES                                                                        \
    "AP0", "AP1", "AP2", "AP3", "AP4", "AP5", "AP6", "AP7", "AO0", "AO1", "AO2", "AO3", "AI0",     \
        "AI1", "AI2", "AI3", "AM0", "AM1", "L1R", "L2R", "L3R", "SHO", "MHO", "DP0", "DP4", "DP8", \
        "DP12"
    {XQ_JOV_SHARED_NAMES, "DS0", "AM2", "AM3", "SWP"},
    {XQ_JOV_SHARED_NAMES, "DS0", "MOD", "DS1", "DM12"},
    {XQ_JOV_SHARED_NAMES, "DS0", "MOD", "DS1", "AM2"},
    {XQ_JOV_SHARED_NAMES, "DS0", "MOD", "DS1", "SWP"},
#undef XQ_JOV_SHARED_NAMES
};

// Entry n names bit n of the mask, in the same order as keyword set 1. VUEN has to stay last,
// since JovAddressRegisterListName tests for bit 31.
const char* const jovAddressListNames[32] = {
    "AP0", "AP1", "AP2", "AP3", "AP4", "AP5", "AP6", "AP7", "AO0", "AO1", "AO2",
    "AO3", "AO4", "AO5", "AO6", "AO7", "AI0", "AI1", "AI2", "AI3", "AM0", "AM1",
    "AM2", "AM3", "L1R", "L2R", "L3R", "SHO", "MOD", "SWP", "MHO", "VUEN"};

const char* const jovDataListNames[32] = {
    "DP0",  "DP1",  "DP2",  "DP3",  "DP4",  "DP5",  "DP6",  "DP7",  "DP8",  "DP9", "DP10",
    "DP11", "DP12", "DP13", "DP14", "DP15", "DM0",  "DM1",  "DM2",  "DM3",  "DM4", "DM5",
    "DM6",  "DM7",  "DM8",  "DM9",  "DM10", "DM11", "DM12", "DM13", "DM14", "DM15"};

} // namespace

const JovOpcodeEntry* JovOpcodeTable(int number) {
    if (number < 1 || number > JovOpcodeTableCount) {
        return nullptr;
    }
    return jovOpcodeTables[static_cast<std::size_t>(number - 1)].rows.data();
}

std::size_t JovOpcodeTableRows(int number) {
    if (number < 1 || number > JovOpcodeTableCount) {
        return 0;
    }
    // The subtraction leaves out the end row and cannot wrap, as JovBuildTable always adds that
    // row.
    return jovOpcodeTables[static_cast<std::size_t>(number - 1)].rows.size() - 1;
}

// The valid tags all have their low three bits set, and the bits above pick the name list: 7 is
// 00111 and gives list 0, 23 is 10111 and gives list 2. The result points to 31 names, not 32, so
// index 31 is past its end.
const char* const* JovShortRegisterNames(std::uint32_t tag) {
    switch (tag) {
    case 7:
        return jovShortRegisterNames[0];
    case 15:
        return jovShortRegisterNames[1];
    case 23:
        return jovShortRegisterNames[2];
    case 31:
        return jovShortRegisterNames[3];
    default:
        return nullptr;
    }
}

const char* JovAddressRegisterListName(unsigned bit, bool vuEnable) {
    // Bit 31 is VUEN and has a name only with vuEnable set; a bit above 31 gives null in either
    // case.
    if (bit > 31 || (bit == 31 && !vuEnable)) {
        return nullptr;
    }
    return jovAddressListNames[bit];
}

const char* JovDataRegisterListName(unsigned bit) {
    return bit > 31 ? nullptr : jovDataListNames[bit];
}

} // namespace disasm
