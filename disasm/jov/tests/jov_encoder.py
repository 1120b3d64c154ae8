#!/usr/bin/python3
"""An encoder of Jov DSP instructions, written from the slot layout and opcode rows alone: it
builds instruction words from slots, rows and operand values, and says what the decoder must
give back for them (texts, flags, size). The one lookup it does is the first-match rule, to know
which earlier row of a slot a field of a later row falls to; where it fills bits at random
(combinations of slots, register lists through the short-form maps) it reads the fields back
from the bits it set.

As a module: cases(), core_cases(Core(...), rng) and symbolic_cases() give Case records: the
core (Core: core_id, version_word, ramn_start, and the table and form it decodes with), the
buffer (data, offset, size), the request's address, options and format, and expected(), the
decoder's result. Word, put_row and the Expect models build further words.
As a program: `jov_encoder.py --cases` prints every case, one a line (see Case.line()).
"""

import random
import sys

SLOTS = ["PRILDST", "SECLDST", "PREADD", "MULTIPLIER", "COMBINER", "SCALE", "FUNCTION", "MOVE",
         "LOOP1", "LOOP2", "LOOP3", "LOOPSHO", "CONTROL"]
POSITIONS = [0, 20, 28, 44, 55, 61, 73, 77, 84, 86, 88, 90, 91]
WIDTHS = [20, 8, 16, 11, 6, 12, 4, 7, 2, 2, 2, 1, 5]

# The short forms: form code field (position, width, value) and the slots they place.
ONE_WORD_PRILDST = {"words": 1, "code": (93, 3, 1), "slots": {"PRILDST": 72}}
ONE_WORD_PREADD = {"words": 1, "code": (93, 3, 5), "slots": {"PREADD": 72, "CONTROL": 88}}
TWO_WORD_CONTROL = {"words": 2, "code": (92, 4, 3),
                    "slots": {"PRILDST": 48, "CONTROL": 68, "PREADD": 72, "LOOP1": 88}}
TWO_WORD_SCALE = {"words": 2, "code": (92, 4, 11), "slots": {"PRILDST": 48, "SCALE": 68}}
SHORT_MAPS = [ONE_WORD_PRILDST, ONE_WORD_PREADD, TWO_WORD_CONTROL, TWO_WORD_SCALE]

FLOW_BRANCH = 0x28001
FLOW_CALL = 0x28002
FLOW_RETURN = 0x28004
INVALID = 0x80000000

OPSTRINGS = 0x1
HEXVALS = 0x1
UPPERCASE = 0x2
SYMBOLICS = 0x4

REGLIST = "register list"
# The text of an operand that carries an address for symbolic display.
MARKER = "\xa0"


def imm(width):
    return ("imm", width)


# The newest core's rows, slot by slot in table order: mnemonic (None: idle), opcode, opcode
# width, operand keyword sets (imm(n): an n-bit immediate).
NEWEST_ROWS = {
    "PRILDST": [
        (None, 1048575, 20, ()),
        ("CALCADDR", 22, 5, (1, 2, 3)),
        ("CALCADDRBR", 23, 5, (1, 2, 3)),
        ("CALCSWPI", 26, 5, (imm(15),)),
        ("LOG", 972, 10, (4, 5, 6)),
        ("LOGADDRESS", 3892, 12, (5, 1)),
        ("LOGI", 27, 5, (5, imm(12))),
        ("LOAD", 120, 7, (7, 8, 9, 10)),
        ("LOADINDEXED", 0, 3, (7, 11, 12, 9, 13, 14)),
        ("LOADINDEXEDFIFO", 5, 4, (7, 11, 15, 9, 13, 14)),
        ("LOADINDEXEDBR", 1, 3, (7, 11, 12, 9, 13, 14)),
        ("LOADINDEXEDBRFIFO", 7, 4, (7, 11, 15, 9, 13, 14)),
        ("LOADOFFSET", 24, 5, (7, 11, 12, 9, 16, 10)),
        ("LOADOFFSETFIFO", 37, 6, (7, 11, 15, 9, 16, 10)),
        ("LOADOFFSETMOD", 25, 5, (7, 11, 12, 9, 16, 10)),
        ("LOADOFFSETMODFIFO", 39, 6, (7, 11, 15, 9, 16, 10)),
        ("STORE", 242, 8, (7, 6, 9, 10)),
        ("STOREINDEXED", 4, 4, (7, 11, 17, 9, 13, 14)),
        ("STOREINDEXEDBR", 6, 4, (7, 11, 17, 9, 13, 14)),
        ("STOREOFFSET", 36, 6, (7, 11, 17, 9, 16, 10)),
        ("STOREOFFSETMOD", 38, 6, (7, 11, 17, 9, 16, 10)),
        ("LOADADDRESS", 496, 9, (1, 9, 10)),
        ("LOADADDRESSINDEXED", 20, 5, (11, 18, 9, 13, 14)),
        ("STOREADDRESS", 497, 9, (1, 9, 10)),
        ("STOREADDRESSINDEXED", 21, 5, (11, 18, 9, 13, 14)),
        ("COMPLEXTABLELOOKUP2", 56, 6, (7, 12, 9, 9, 16, 19)),
        ("COMPLEXTABLELOOKUP", 8, 4, (7, 12, 9, 9, 10, 19)),
        ("LOADMULTIPLEA", 57, 6, REGLIST),
        ("LOADMULTIPLEVU", 57, 6, REGLIST),
        ("LOADMULTIPLEI", 58, 6, REGLIST),
        ("FENCE", 58, 6, REGLIST),
        ("LOADMULTIPLEARGS", 59, 6, REGLIST),
        ("LOADPERIPH", 122, 7, (7, 8, 9, 10)),
        ("STOREPERIPH", 246, 8, (7, 6, 9, 10)),
        ("LOADADDRESSPERIPH", 498, 9, (1, 9, 10)),
        ("STOREADDRESSPERIPH", 499, 9, (1, 9, 10)),
    ],
    "SECLDST": [
        (None, 255, 8, ()),
        ("LOADSINCOSFRACT", 8, 4, (20, 16, 21)),
        ("LOADSINCOSFRACT4", 22, 5, (22, 16, 21)),
        ("LOADTWIDDLESA", 9, 4, (20, 23, 21)),
        ("LOADTWIDDLESB", 10, 4, (20, 23, 21)),
        ("LOADTWIDDLESAB", 23, 5, (22, 23, 21)),
        ("LOADOFFSETFRACT", 0, 2, (7, 24, 22, 25, 16, 21)),
        ("LOADOFFSETPRBS", 6, 3, (7, 24, 22, 25, 16)),
        ("LOADSHUFFLE", 1, 2, (26, 7, 25, 21)),
    ],
    "PREADD": [
        (None, 65535, 16, ()),
        ("COND", 96, 7, (27, 28, 29, 30)),
        ("DCOND", 97, 7, (27, 31, 29, 30)),
        ("ADD", 432, 9, (29, 32, 30)),
        ("SUB", 433, 9, (29, 32, 30)),
        ("ADDNORM", 434, 9, (29, 32, 30)),
        ("SUBNORM", 435, 9, (29, 32, 30)),
        ("ADDCOND", 0, 5, (27, 28, 32, 30)),
        ("SUBCOND", 1, 5, (27, 28, 32, 30)),
        ("ADDNORMCOND", 2, 5, (27, 28, 32, 30)),
        ("SUBNORMCOND", 3, 5, (27, 28, 32, 30)),
        ("DADD", 436, 9, (29, 32, 30)),
        ("DSUB", 437, 9, (29, 32, 30)),
        ("DADDNORM", 438, 9, (29, 32, 30)),
        ("DSUBNORM", 439, 9, (29, 32, 30)),
        ("DADDCOND", 4, 5, (27, 31, 32, 30)),
        ("DSUBCOND", 5, 5, (27, 31, 32, 30)),
        ("DADDNORMCOND", 6, 5, (27, 31, 32, 30)),
        ("DSUBNORMCOND", 7, 5, (27, 31, 32, 30)),
        ("ABS", 4064, 12, (29, 30)),
        ("ABSCOND", 208, 8, (27, 28, 30)),
        ("DABS", 4065, 12, (29, 30)),
        ("DABSCOND", 209, 8, (27, 31, 30)),
        ("ROTPOSCOND", 8, 5, (27, 28, 32, 30)),
        ("ROTNEGCOND", 9, 5, (27, 28, 32, 30)),
        ("ROTPOSNEGCOND", 10, 5, (27, 28, 32, 30)),
        ("ADDSUBCOND", 11, 5, (27, 28, 32, 30)),
        ("DROTPOSCOND", 12, 5, (27, 31, 32, 30)),
        ("DROTNEGCOND", 13, 5, (27, 31, 32, 30)),
        ("DROTPOSNEGCOND", 14, 5, (27, 31, 32, 30)),
        ("DADDSUBCOND", 15, 5, (27, 31, 32, 30)),
        ("ADDSUBTYPE1", 4066, 12, (29, 32)),
        ("ADDSUBTYPE2", 4067, 12, (29, 32)),
        ("ADDSUBTYPE3", 4068, 12, (29, 32)),
        ("ADDSUBTYPE4", 4069, 12, (29, 32)),
        ("ADDSUBTYPE13", 4070, 12, (29, 32)),
        ("ADDSUBTYPE5", 4071, 12, (29, 32)),
        ("AND", 440, 9, (29, 32, 30)),
        ("OR", 441, 9, (29, 32, 30)),
        ("XOR", 442, 9, (29, 32, 30)),
        ("XNOR", 443, 9, (29, 32, 30)),
        ("MIN", 444, 9, (29, 32, 30)),
        ("MAX", 445, 9, (29, 32, 30)),
        ("DMIN", 446, 9, (29, 32, 30)),
        ("DMAX", 447, 9, (29, 32, 30)),
        ("PACKTYPE1", 16352, 14, (29, 33)),
        ("CORE", 448, 9, (29, 32, 30)),
        ("DCORE", 449, 9, (29, 32, 30)),
        ("ADDCOL", 450, 9, (29, 32, 30)),
        ("SUBCOL", 451, 9, (29, 32, 30)),
        ("DADDWRAP", 452, 9, (29, 32, 30)),
        ("DSUBWRAP", 453, 9, (29, 32, 30)),
        ("FFTSPLITA", 454, 9, (29, 32, 30)),
        ("FFTSPLITB", 455, 9, (29, 32, 30)),
        ("FFTSPLITDCA", 456, 9, (29, 32, 30)),
        ("FFTSPLITDCB", 457, 9, (29, 32, 30)),
    ],
    "MULTIPLIER": [
        (None, 2047, 11, ()),
        ("MULCMPLX", 8, 5, (34, 35)),
        ("MULTYPE1", 24, 5, (34, 35)),
        ("MULTYPE2", 25, 5, (34, 35)),
        ("MULTYPE3", 26, 5, (34, 35)),
        ("MULTYPE4", 29, 5, (34, 35)),
        ("DMULTYPE2", 27, 5, (34, 35)),
        ("DMULTYPE3", 28, 5, (34, 35)),
        ("MACCMPLX", 0, 4, (36, 34, 35)),
        ("MACTYPE1", 5, 4, (36, 34, 35)),
        ("MACTYPE2", 6, 4, (36, 34, 35)),
        ("MACTYPE3", 7, 4, (36, 34, 35)),
        ("MACTYPE4", 10, 4, (36, 34, 35)),
        ("DMACTYPE2", 8, 4, (36, 34, 35)),
        ("DMACTYPE3", 9, 4, (36, 34, 35)),
    ],
    "COMBINER": [
        (None, 63, 6, ()),
        ("COMBINECMPLX", 16, 5, (37,)),
        ("COMBINECMPLXCONJ", 18, 5, (37,)),
        ("COMBINEREALIMAG", 10, 4, (38,)),
        ("COMBINEDPP", 10, 4, (38,)),
        ("COMBINESUM", 0, 2, (39, 38)),
        ("COMBINEDSUM", 0, 2, (39, 38)),
        ("COMBINEACCNULL", 61, 6, ()),
        ("COMBINENULL", 62, 6, ()),
        ("COMBINEIMAGREAL", 11, 4, (38,)),
        ("COMBINESUM2", 12, 4, (40, 37)),
    ],
    "SCALE": [
        (None, 4095, 12, ()),
        ("SCALE", 0, 3, (41, 42, 43)),
        ("SCALEDENORM", 4, 3, (41, 42, 43)),
        ("SCALELOGICAL", 2, 3, (41, 42, 43)),
        ("DSCALE", 1, 3, (41, 42, 43)),
        ("DSCALEDENORM", 5, 3, (41, 42, 43)),
        ("DSCALELOGICAL", 3, 3, (41, 42, 43)),
        ("SCALETYPE2", 12, 4, (41, 44, 43)),
        ("PACKTYPE2", 120, 7, (45, 43)),
        ("PACKTYPE2MS", 123, 7, (45, 43)),
    ],
    "FUNCTION": [
        (None, 15, 4, ()),
        ("SQRT", 0, 4, ()),
        ("RECIPSQRT", 2, 4, ()),
        ("RECIP", 4, 4, ()),
        ("LOG2", 6, 4, ()),
        ("EXP2", 8, 4, ()),
    ],
    "MOVE": [
        (None, 127, 7, ()),
        ("MOV", 0, 1, (15, 17)),
        ("DMOV", 13, 4, (15,)),
        ("MOVTOSCALE", 4, 3, (46, 47)),
        ("MOVL1INDEXED", 12, 4, (15,)),
        ("STORETOFIFOADDR", 29, 5, (48,)),
        ("RESETADDRFIFO", 126, 7, ()),
        ("FIXEDTOFLOAT", 10, 4, (49, 50)),
        ("FLOATTOFIXED", 11, 4, (49, 50)),
    ],
    "LOOP1": [
        (None, 3, 2, ()),
        ("L1START", 0, 2, ()),
        ("L1END", 1, 2, ()),
        ("L1END4", 2, 2, ()),
    ],
    "LOOP2": [
        (None, 3, 2, ()),
        ("L2START", 0, 2, ()),
        ("L2END", 1, 2, ()),
        ("L2END4", 2, 2, ()),
    ],
    "LOOP3": [
        (None, 3, 2, ()),
        ("L3START", 0, 2, ()),
        ("L3END", 1, 2, ()),
        ("L14START", 2, 2, ()),
    ],
    "LOOPSHO": [
        (None, 1, 1, ()),
        ("LSHODEC", 0, 1, ()),
    ],
    "CONTROL": [
        (None, 15, 4, ()),
        ("JUMP", 0, 4, ()),
        ("JUMPC", 1, 4, ()),
        ("JUMPNC", 2, 4, ()),
        ("HALT", 3, 4, ()),
        ("CALL", 4, 4, ()),
        ("CALLC", 5, 4, ()),
        ("CALLNC", 6, 4, ()),
        ("WAIT", 7, 4, ()),
        ("JUMPEXCEPTION", 8, 4, ()),
        ("JUMPEXCEPTIONC", 9, 4, ()),
        ("JUMPEXCEPTIONNC", 10, 4, ()),
        ("SIGNAL", 11, 4, ()),
        ("RETURN", 12, 4, ()),
        ("RETURNC", 13, 4, ()),
        ("RETURNNC", 14, 4, ()),
        ("NOP", 15, 4, ()),
    ],
}

# Keyword sets of the newest core; None is a value without meaning.
NEWEST_SETS = {
    1: ["AP0", "AP1", "AP2", "AP3", "AP4", "AP5", "AP6", "AP7", "AO0", "AO1", "AO2", "AO3", "AO4", "AO5", "AO6", "AO7", "AI0", "AI1", "AI2", "AI3", "AM0", "AM1", "AM2", "AM3", "L1R", "L2R", "L3R", "SHO", "MOD", "SWP", "MHO", "VUEN"],
    2: ["AP0", "AP2", "AP4", "AP6", "AO0", "AO2", "AO4", "AO6", "AI0", "AI2", "AM0", "AM2", "L1R", "L3R", "MOD", "MHO", "CALC_P1", "CALC_N1", "CALC_Z", "CALC_N2"] + [None] * 12,
    3: ["AP1", "AP3", "AP5", "AP7", "AO1", "AO3", "AO5", "AO7", "AI1", "AI3", "AM1", "AM3", "L2R", "SHO", "SWP", "VUEN", "CALC_P1", "CALC_N1", "CALC_Z", "CALC_N2"] + [None] * 12,
    4: ["CMPLX", "TOP", "BOTTOM", "FULL"],
    5: ["VALUE", "STRING", "JOB_QUEUE", "JOB_START", "JOB_END"] + [None] * 3,
    6: ["DP0", "DP1", "DP2", "DP3", "DP4", "DP5", "DP6", "DP7", "DP8", "DP9", "DP10", "DP11", "DP12", "DP13", "DP14", "DP15", "OPADD0", "OPADD1", "OPADD2", "OPADD3", "OPADD4", "OPADD5", "OPADD6", "OPADD7", "OCOMB0", "OCOMB1", "OCOMB2", "OCOMB3", "OSCALE0", "OSCALE1", "OSCALE2", "OSCALE3"],
    7: ["CMPLX", "DBL"],
    8: ["DP0", "DP1", "DP2", "DP3", "DP4", "DP5", "DP6", "DP7", "DP8", "DP9", "DP10", "DP11", "DP12", "DP13", "DP14", "DP15", "DM0", "DM1", "DM2", "DM3", "DM4", "DM5", "DM6", "DM7", "DM8", "DM9", "DM10", "DM11", "DM12", "DM13", "DM14", "DM15", "DS0", "DS1", "DS2", "DS3"] + [None] * 28,
    9: ["AP0", "AP1", "AP2", "AP3", "AP4", "AP5", "AP6", "AP7"],
    10: ["AI0", "AI1", "AI2", "AI3", "INC_Z", "INC_P1", "INC_N1", "INC_P4"],
    11: ["IMM1", "IMM2", "IMM3", "IMM4", "L1", "L2", "L3", None],
    12: ["DP0", "DP4", "DP8", "DP12", "DM0", "DM4", "DM8", "DM12", "DS0"] + [None] * 7,
    13: ["AI0", "AI1", "AI2", "AI3", "L1", "L2", "INC_P4", "INC_N4"],
    14: ["AM0", "AM1", "AM2", "AM3", "MULT_P1", "MULT_N1", "MULT_P4", "MULT_N4"],
    15: ["DP0", "DP4", "DP8", "DP12", "DM0", "DM4", "DM8", "DM12"],
    16: ["AO0", "AO4"],
    17: ["DP0", "DP4", "DP8", "DP12", "OPADD0", "OPADD4", "OCOMB0", "OSCALE0"],
    18: ["AP0", "AP4", "AO0", "AO4", "AI0", "AM0", "L1R", "MOD"],
    19: ["SHIFT0", "SHIFT2", "SHIFT3", "SHIFT4"],
    20: ["DM0", "DM2", "DM4", "DM6"],
    21: ["AI0", "AI2"],
    22: ["DM0", "DM4"],
    23: ["AM0", "AM1"],
    24: ["RPT1", "RPT4"],
    25: ["AP0", "AP1"],
    26: ["TYPE1", "TYPE2", "TYPE3", "TYPE4", "TYPE5", "TYPE6", None, None],
    27: ["CMP_SN", "CMP_EQ", "CMP_NE", "CMP_LT", "CMP_GT", "CMP_LE", "CMP_GE", None],
    28: ["CND_FMT_RI", "CND_FMT_RR", "CND_FMT_II", None],
    29: ["OPADD0", "OPADD4"],
    30: ["DP0", "DP4", "DP8", "DP12", "OPADD0", "OCOMB0", "OSCALE0", None],
    31: ["CND_FMT_EO", "CND_FMT_EE", "CND_FMT_OO", None],
    32: ["DP0", "DP4", "DP8", "DP12", "OPADD0", "ZERO", None, None],
    33: ["OSCALE0", "OSCALE2"],
    34: ["DM0", "DM4", "DM8", "DM12", "OPADD0", "OPADD4", "OCOMB0", None],
    35: ["DM0", "DM4", "DM8", "DM12", "OPADD0", "OPADD4", "OFNS0", "MUL_ONE"],
    36: ["CLEAR", "ACCUM"],
    37: ["OMUL0", "OACC0"],
    38: ["OMUL0", "OACC0", "OCOMB0", None],
    39: ["OCOMB0", "OCOMB1", "OCOMB2", "OCOMB3"],
    40: ["OCOMB0", "OCOMB2"],
    41: ["EN_1000", "EN_0100", "EN_0010", "EN_0001", "EN_1100", "EN_0011", "EN_1110", "EN_1111"],
    42: ["OCOMB0", "OPADD0", "OFNS0", "OSCALE0", "DM12"] + [None] * 3,
    43: ["DS0", "DS1", "DS2", "DS3", "SCALE_N2", "SCALE_N1", "SCALE_Z", "SCALE_P1"],
    44: ["OCOMB0", "OCOMB2", None, None],
    45: ["OSCALE0", "OSCALE1", "OSCALE2", "OSCALE3"],
    46: ["DS0", "DS1", "DS2", "DS3"],
    47: ["OPADD0", "OPADD1", "OPADD2", "OPADD3"],
    48: ["AP0", "AP1", "AP2", "ZERO"],
    49: ["DP0", "OSCALE0"],
    50: ["COL0A", "COL1B", "COL2C", None],
}

CONTROL_NAMES = ["JUMP", "JUMPC", "JUMPNC", "HALT", "CALL", "CALLC", "CALLNC", "WAIT",
                 "JUMPEXCEPTION", "JUMPEXCEPTIONC", "JUMPEXCEPTIONNC", "SIGNAL", "RETURN",
                 "RETURNC", "RETURNNC", "NOP"]
CONTROL_OLD_SET = [(None, 30), (None, 31), ("JUMP", 0), ("TRACE0", 1), ("JUMPC", 2),
                   ("TRACE1", 3), ("JUMPNC", 4), ("ENABLEINT", 5), ("HALT", 6),
                   ("DISABLEINT", 7), ("CALL", 8), ("CALLEFC", 9), ("CALLC", 10),
                   ("CALLEFCC", 11), ("CALLNC", 12), ("CALLEFCNC", 13), ("WAIT", 14),
                   ("JUMPEXCEPTION", 16), ("JUMPEXCEPTIONC", 18), ("JUMPEXCEPTIONNC", 20),
                   ("SIGNAL", 22), ("RETURN", 24), ("RETI", 25), ("RETURNC", 26),
                   ("RETURNNC", 28), ("NOP", 31)]
BRANCH_ROWS = {"JUMP", "JUMPC", "JUMPNC", "JUMPEXCEPTION", "JUMPEXCEPTIONC", "JUMPEXCEPTIONNC",
               "L1END", "L1END4", "L2END", "L2END4", "L3END"}
CALL_ROWS = {"CALL", "CALLC", "CALLNC", "CALLEFC", "CALLEFCC", "CALLEFCNC"}
RETURN_ROWS = {"RETURN", "RETURNC", "RETURNNC", "RETI"}
ROW_COUNTS = {1: 183, 2: 176, 3: 188, 4: 183, 5: 182, 6: 183}
MISSING = {
    1: {"LOG", "LOGADDRESS", "LOGI", "LOADINDEXEDFIFO", "LOADINDEXEDBRFIFO", "LOADOFFSETFIFO",
        "LOADOFFSETMODFIFO", "LOADMULTIPLEVU", "LOADSINCOSFRACT4", "LOADTWIDDLESAB",
        "ADDSUBTYPE13", "ADDSUBTYPE5", "STORETOFIFOADDR", "RESETADDRFIFO", "FIXEDTOFLOAT",
        "FLOATTOFIXED"},
    3: {"LOG", "LOGADDRESS", "LOGI", "LOADMULTIPLEVU"},
    4: {"LOADMULTIPLEVU"},
}
MISSING[2] = MISSING[1]
MISSING[5] = MISSING[4]
MISSING[6] = set()
# The stores of tables 1 and 2: opcode, width, index of the source operand, its wider set.
WIDE_STORES = {"STORE": (121, 7, 1, 6), "STOREPERIPH": (123, 7, 1, 6),
               "STOREINDEXED": (2, 3, 2, 17), "STOREINDEXEDBR": (3, 3, 2, 17),
               "STOREOFFSET": (18, 5, 2, 17), "STOREOFFSETMOD": (19, 5, 2, 17)}
ADDRESS_LIST = (["AP%d" % i for i in range(8)] + ["AO%d" % i for i in range(8)] +
                ["AI%d" % i for i in range(4)] + ["AM%d" % i for i in range(4)] +
                ["L1R", "L2R", "L3R", "SHO", "MOD", "SWP", "MHO", "VUEN"])
DATA_LIST = ["DP%d" % i for i in range(16)] + ["DM%d" % i for i in range(16)]
SHORT_SHARED = (["AP%d" % i for i in range(8)] + ["AO%d" % i for i in range(4)] +
                ["AI%d" % i for i in range(4)] + ["AM0", "AM1", "L1R", "L2R", "L3R", "SHO", "MHO",
                                                  "DP0", "DP4", "DP8", "DP12"])
SHORT_NAMES = {23: SHORT_SHARED + ["DS0", "MOD", "DS1", "AM2"],
               31: SHORT_SHARED + ["DS0", "MOD", "DS1", "SWP"],
               15: SHORT_SHARED + ["DS0", "MOD", "DS1", "DM12"],
               7: SHORT_SHARED + ["DS0", "AM2", "AM3", "SWP"]}
REGLIST_WIDTHS = [1, 16, 4, 32, 32]


def set_width(names):
    width = len(names).bit_length() - 1
    assert len(names) == 1 << width, "a keyword set of %d entries" % len(names)
    return width


class Row:
    def __init__(self, mnemonic, slot, opcode, width, operands, sets):
        self.mnemonic = mnemonic
        self.slot = slot
        self.opcode = opcode
        self.width = width
        self.reglist = operands == REGLIST
        # (keyword names or None for an immediate, width)
        self.operands = []
        if self.reglist:
            self.operands = [(sets[7], 1), (sets[9] if mnemonic == "LOADMULTIPLEA" else None, 16),
                             (None, 4), (None, 32), (None, 32)]
        else:
            for op in operands:
                if isinstance(op, tuple):
                    self.operands.append((None, op[1]))
                else:
                    self.operands.append((sets[op], set_width(sets[op])))
        self.flags = (FLOW_BRANCH if mnemonic in BRANCH_ROWS else FLOW_CALL
                      if mnemonic in CALL_ROWS else FLOW_RETURN if mnemonic in RETURN_ROWS else 0)
        used = width + sum(w for _, w in self.operands)
        assert self.reglist or used <= WIDTHS[slot] or (slot == 12 and used <= 5), mnemonic

    def __repr__(self):
        return "%s %s %d/%d" % (SLOTS[self.slot], self.mnemonic or "idle", self.opcode, self.width)


def build_table(number):
    sets = {n: list(names) for n, names in NEWEST_SETS.items()}
    if number <= 5:
        sets[1][31] = None
        sets[3][15] = None
    if number == 1:
        sets[35][7] = None
    table = {}
    for slot_name, rows in NEWEST_ROWS.items():
        slot = SLOTS.index(slot_name)
        built = []
        if slot_name == "CONTROL" and number <= 4:
            if number == 1:
                control = ([(None, 31)] + [(CONTROL_NAMES[c // 2], c) for c in range(1, 30, 2)] +
                           [(None, 30)] + [(CONTROL_NAMES[c // 2], c) for c in range(0, 29, 2)])
                control.append(("NOP", 31))
            elif number == 4:
                control = ([(None, 30), (None, 31)] +
                           [(CONTROL_NAMES[c // 2], c) for c in range(0, 29, 2)] + [("NOP", 31)])
            else:
                control = CONTROL_OLD_SET
            built = [Row(m, slot, code, 5, (), sets) for m, code in control]
        else:
            for mnemonic, opcode, width, operands in rows:
                if mnemonic in MISSING[number]:
                    continue
                if number <= 2 and mnemonic in WIDE_STORES:
                    opcode, width, index, base = WIDE_STORES[mnemonic]
                    wide = 100 + base
                    sets[wide] = sets[base] + [None] * len(sets[base])
                    operands = operands[:index] + (wide,) + operands[index + 1:]
                built.append(Row(mnemonic, slot, opcode, width, operands, sets))
        table[slot] = built
    count = sum(len(rows) for rows in table.values())
    assert count == ROW_COUNTS[number], "table %d has %d rows" % (number, count)
    return table


TABLES = {n: build_table(n) for n in range(1, 7)}


def first_row(table, slot, field, width):
    """The row that a slot field belongs to: the first of the slot whose opcode leads it."""
    for row in TABLES[table][slot]:
        if row.width and field >> (width - row.width) == row.opcode:
            return row
    return None


class Core:
    """A core by its identity, with what its generation decodes."""

    def __init__(self, core_id, version_word=0, ramn_start=None):
        self.core_id = core_id
        self.version_word = version_word
        self.ramn_start = ramn_start
        self.variant = core_id & 0xFFFF
        if version_word:
            major = (version_word >> 16) & 0xFF
            minor = (version_word >> 8) & 0xFF
            self.version = major * 100 + minor * 10 + 110
        else:
            self.version = {2: 230, 3: 310, 4: 320, 5: 330, 6: 410}.get(self.variant, 220)
        v = self.version
        self.table = 1 if v < 310 else 2 if v == 310 else 3 if v < 450 else (
            (4 if self.variant < 16 else 5) if v < 510 else 6)
        self.variable = self.table == 5 or (self.table == 6 and self.variant >= 16)
        self.control_width = 4 if self.table >= 5 else 5
        self.vuen = self.table == 6

    def width(self, slot):
        return self.control_width if slot == 12 else WIDTHS[slot]

    def __repr__(self):
        return "core %#x version word %#x (version %d, table %d%s)" % (
            self.core_id, self.version_word, self.version, self.table,
            ", variable length" if self.variable else "")


class Word:
    """A 96-bit instruction value being built, position 0 its top bit. Every field put must agree
    with the fields already put where they overlap; bits past position 95 must be 0."""

    def __init__(self):
        self.value = 0
        self.known = 0

    def put(self, position, width, field):
        assert 0 <= field < 1 << width, (position, width, field)
        for i in range(width):
            bit = (field >> (width - 1 - i)) & 1
            at = position + i
            if at >= 96:
                assert bit == 0, "bit past the instruction at %d" % at
                continue
            mask = 1 << (95 - at)
            if self.known & mask:
                assert bool(self.value & mask) == bool(bit), "bit %d put twice" % at
            self.known |= mask
            if bit:
                self.value |= mask

    def fill(self, rng):
        """Random bits wherever nothing was put."""
        self.value |= rng.getrandbits(96) & ~self.known & ((1 << 96) - 1)
        self.known = (1 << 96) - 1

    def field(self, position, width):
        """The bits put at position onwards (past position 95: 0)."""
        field = 0
        for i in range(width):
            at = position + i
            field = field << 1 | (at < 96 and (self.value >> (95 - at)) & 1)
        return field

    def bytes(self, words):
        out = bytearray()
        for i in range(words):
            w = (self.value >> (24 * i)) & 0xFFFFFF
            out += bytes([w & 0xFF, (w >> 8) & 0xFF, w >> 16])
        assert self.value >> (24 * words) == 0
        return bytes(out)


def put_row(word, core, row, position, values, rng=None):
    """A row's opcode and operands at a slot position; bits of the slot left over get random
    values when rng is given (they mean nothing)."""
    word.put(position, row.width, row.opcode)
    at = position + row.width
    for (_, width), value in zip(row.operands, values):
        word.put(at, width, value)
        at += width
    end = position + core.width(row.slot)
    if rng is not None and at < end and not row.reglist:
        word.put(at, end - at, rng.getrandbits(end - at))


def idle_row(core, slot):
    return next(r for r in TABLES[core.table][slot] if r.mnemonic is None)


# --- Expected results: instruction models rendered under options and format. ---

def number(value, fmt, padded=False):
    if fmt & HEXVALS:
        return "#0x%04x" % value if padded else "#0x%x" % value
    return "#%d" % value


class Expect:
    """What the decoder must give back, as models that render under options and format."""

    def __init__(self, ok=True, size=0, words=0, next_units=0):
        self.ok = ok
        self.size = size
        self.next_units = next_units
        self.models = []

    def result(self, core, options, fmt, address):
        """What the decoder gives back: ok, size, flags, next address and the instructions as
        (mnemonic, [(operand text, [(value text, width, hint)])]), texts in the format's case."""
        text = bool(options & OPSTRINGS)
        instructions = []
        flags = 0
        for model in self.models:
            got, f = model(core, text, fmt)
            instructions += got
            flags |= f
        if self.ok and not instructions:
            instructions.append(("NOP", []))
        upper = fmt & UPPERCASE

        def case(t):
            return t.upper() if upper else t.lower()

        out = []
        for instruction in instructions:
            mnemonic, operands = instruction[:2]
            # The CALL of the short register-list forms keeps its text without opstrings.
            if not text and len(instruction) < 3:
                mnemonic = ""
                operands = [("", []) for _ in operands]
            out.append((case(mnemonic), [(case(t), values) for t, values in operands]))
        return {"ok": self.ok, "size": self.size, "flags": flags,
                "next": (address + self.next_units) & (1 << 64) - 1 if self.size else 0,
                "instructions": out}

    def render(self, core, options, fmt, address):
        """The result in one line, as the C++ tests print the decoder's."""
        result = self.result(core, options, fmt, address)
        out = "ok=%d size=%d flags=%#x next=%#x" % (result["ok"], result["size"], result["flags"],
                                                    result["next"])
        for mnemonic, operands in result["instructions"]:
            out += " | %s/%d " % (mnemonic, len(operands))
            out += ",".join(t.replace(MARKER, "<A0>") +
                            "".join("{%s:%d:%d:1}" % v for v in values) for t, values in operands)
        return out


def generic(row, values):
    def model(core, text, fmt):
        flags = row.flags
        operands = []
        immediate_last = row.mnemonic in ("CALCSWPI", "LOGI")
        for i, ((names, width), value) in enumerate(zip(row.operands, values)):
            if names is None or (immediate_last and i == len(row.operands) - 1):
                operands.append((number(value, fmt), []))
            elif names[value] is None:
                operands.append((number(value, fmt), []))
                flags |= INVALID
            else:
                operands.append((names[value], []))
        return [(row.mnemonic, operands)], flags
    return model


def invalid(slot):
    def model(core, text, fmt):
        return [("INVALID " + SLOTS[slot], [])], INVALID
    return model


def fence():
    def model(core, text, fmt):
        return [("FENCE", [])], 0
    return model


def address_operand(address, raw, width, hint, text, fmt):
    if fmt & SYMBOLICS:
        return (MARKER, [(str(address), width, hint)] if text else [])
    return (number(raw, fmt, padded=True), [])


def reglist(row, k, r, d, data_mask, address_mask):
    def model(core, text, fmt):
        keyword = row.operands[0][0][k]
        if (row.mnemonic == "LOADMULTIPLEI" and keyword == "CMPLX" and r == 0xFFFF and d == 0 and
                data_mask == 0 and address_mask == 0):
            return [("FENCE", [])], 0
        flags = 0
        names = []
        for bit in range(32):
            if address_mask >> bit & 1:
                if bit == 31 and not core.vuen:
                    names.append("XXX")
                    flags |= INVALID
                else:
                    names.append(ADDRESS_LIST[bit])
        names += [DATA_LIST[b] for b in range(32) if data_mask >> b & 1]
        names += ["DS%d" % b for b in range(4) if d >> b & 1]
        count = len(names)
        mnemonic = row.mnemonic
        address = r
        if mnemonic in ("LOADMULTIPLEA", "LOADMULTIPLEVU"):
            mnemonic = "LOADMULTIPLEVU" if r & 0x8000 else "LOADMULTIPLEA"
            address = r & 0x7FFF
        if mnemonic == "LOADMULTIPLEA":
            if address <= 7:
                operand = ("AP%d" % address, [])
            else:
                operand = ("XXX", [])
                flags |= INVALID
        elif mnemonic == "LOADMULTIPLEI":
            full = r | 0x10000 if r & 0x8000 else r
            hint = 8
            if core.ramn_start is not None:
                hint = 10 if full >= 0x1F000 else 8 if full < core.ramn_start else 9
            operand = address_operand(full, r, count, hint, text, fmt)
        elif mnemonic == "LOADMULTIPLEARGS":
            operand = address_operand(r, r, 0, 0, text, fmt)
        else:
            operand = (number(address, fmt, padded=True), [])
        return [(mnemonic, [(keyword, []), operand, ("|".join(names), [])])], flags
    return model


def short_list(tag, r, mask):
    def model(core, text, fmt):
        names = "|".join(SHORT_NAMES[tag][b] for b in range(31) if mask >> b & 1)
        count = bin(mask).count("1")
        if tag == 7:
            return [("LOADMULTIPLEA", [("DBL", []), ("AP%d" % r, []), (names, [])])], 0
        if tag in (23, 31):
            got = [("LOADMULTIPLEI", [("DBL", []), address_operand(r, r, count, 8, text, fmt),
                                      (names, [])])]
        else:
            got = [("LOADMULTIPLEARGS", [("DBL", []), address_operand(r, r, 0, 0, text, fmt),
                                         (names, [])])]
        if tag == 23:
            return got, 0
        return got + [("CALL", [], "kept")], FLOW_CALL
    return model


# --- Cases: words with the result each option set must give. ---

SHADOWS = {("NOP", None), ("COMBINEDPP", "COMBINEREALIMAG"), ("COMBINEDSUM", "COMBINESUM"),
           ("FENCE", "LOADMULTIPLEI"), ("LOADMULTIPLEVU", "LOADMULTIPLEA")}
EXTRA_OPTIONS = [(0, 0), (OPSTRINGS, HEXVALS), (OPSTRINGS, UPPERCASE),
                 (OPSTRINGS | 6, SYMBOLICS), (2, SYMBOLICS),
                 (OPSTRINGS, SYMBOLICS | HEXVALS | UPPERCASE), (OPSTRINGS | 8, 0x18)]
ADDRESSES = [0x1234, 0, 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF]

# Cores that every row, operand value and form is decoded on, one per table and form.
FULL_CORES = [Core(1), Core(3), Core(6), Core(1, 0x030400, 0x1A000), Core(16, 0x030400),
              Core(1, 0x040000, 0x4000), Core(0x10, 0x050100)]
# Cores that show the table and form each identity selects.
IDENTITY_CORES = [Core(0), Core(2), Core(4), Core(5), Core(7), Core(16), Core(0x0F010001),
                  Core(0x11, 0x020000), Core(1, 0x010900), Core(1, 0x020100), Core(1, 0x030300),
                  Core(1, 0x030900), Core(0x20, 0x030900), Core(0xF, 0x040000),
                  Core(0xFFFF0001, 0xFF0400FF)]


class Case:
    def __init__(self, label, core, data, expect, offset=0, size=None, address=0x1234,
                 options=OPSTRINGS, fmt=0):
        self.label = label
        self.core = core
        self.data = data
        self.expect = expect
        self.offset = offset
        self.size = len(data) if size is None else size
        self.address = address
        self.options = options
        self.fmt = fmt

    def with_options(self, options, fmt):
        return Case(self.label, self.core, self.data, self.expect, self.offset, self.size,
                    self.address, options, fmt)

    def expected(self):
        """The decoder's result for the case's options (see Expect.result)."""
        return self.expect.result(self.core, self.options, self.fmt, self.address)

    def text(self):
        return self.expect.render(self.core, self.options, self.fmt, self.address)

    def line(self):
        """label, core_id, version word, RAMN_START ("-": unreadable), options, format, address,
        offset, size (hexadecimal numbers), the buffer in hexadecimal, the expected result."""
        ramn = "-" if self.core.ramn_start is None else "%#x" % self.core.ramn_start
        return "\t".join([self.label, "%#x" % self.core.core_id, "%#x" % self.core.version_word,
                          ramn, "%#x" % self.options, "%#x" % self.fmt, "%#x" % self.address,
                          "%#x" % self.offset, "%#x" % self.size, self.data.hex() or "-",
                          self.text()])


class Layout:
    """Where the slots sit in one form of instruction, and the bits the form fixes."""

    def __init__(self, core, name, positions, words, fixed=()):
        self.core = core
        self.name = name
        self.positions = positions
        self.words = words
        self.fixed = fixed

    def word(self):
        word = Word()
        # The words a short instruction lacks are 0.
        if self.words < 4:
            word.put(0, 96 - 24 * self.words, 0)
        for position, width, value in self.fixed:
            word.put(position, width, value)
        return word

    def expect(self):
        return Expect(True, 3 * self.words, self.words, self.words if self.core.variable else 1)


def layouts(core):
    positions = dict(enumerate(POSITIONS))
    if not core.variable:
        return [Layout(core, "fixed", positions, 4)]
    out = [Layout(core, "long", positions, 4, [(95, 1, 0)])]
    for name, form in zip(["one-word PRILDST", "one-word PREADD", "two-word CONTROL",
                           "two-word SCALE"], SHORT_MAPS):
        placed = {SLOTS.index(s): p for s, p in form["slots"].items()}
        out.append(Layout(core, name, placed, form["words"], [form["code"]]))
    return out


def slot_model(core, word, slot, position):
    """The model of a slot field the encoder put (or left random)."""
    width = core.width(slot)
    row = first_row(core.table, slot, word.field(position, width), width)
    if row is None:
        return invalid(slot)
    if row.mnemonic is None:
        return None
    values = []
    at = position + row.width
    for _, w in row.operands:
        values.append(word.field(at, w))
        at += w
    return generic(row, values)


def put_idle(word, core, slot, position, rng):
    row = idle_row(core, slot)
    if slot == 12 and core.control_width == 5:
        word.put(position, 5, rng.choice([30, 31]))
    else:
        word.put(position, row.width, row.opcode)


def operand_values(row, j, rng):
    values = []
    for names, width in row.operands:
        if names is None:
            samples = [0, 1, 5, (1 << width) - 1, rng.getrandbits(width)]
            values.append(samples[j % len(samples)])
        else:
            values.append(j % (1 << width))
    return values


def value_count(row):
    counts = [5 if names is None else 1 << width for names, width in row.operands]
    return max(counts + [1])


def resolved(core, row):
    found = first_row(core.table, row.slot, row.opcode << (core.width(row.slot) - row.width),
                      core.width(row.slot))
    if found is not row:
        assert (row.mnemonic, found.mnemonic) in SHADOWS, (row, found)
        assert [w for _, w in row.operands] == [w for _, w in found.operands]
    return found


def row_cases(core, layout, rng, light):
    """Every row of every placed slot with each value of each operand, the other slots idle."""
    for slot, position in sorted(layout.positions.items()):
        for row in TABLES[core.table][slot]:
            if row.reglist:
                continue
            found = resolved(core, row)
            count = value_count(row)
            for j in ([0, count - 1] if light else range(count)):
                values = operand_values(row, j, rng)
                word = layout.word()
                for other, at in layout.positions.items():
                    if other != slot:
                        put_idle(word, core, other, at, rng)
                put_row(word, core, row, position, values)
                word.fill(rng)
                expect = layout.expect()
                if found.mnemonic is not None:
                    expect.models.append(generic(found, values))
                yield Case("%s %s %r %s" % (core, layout.name, row, values), core,
                           word.bytes(layout.words), expect)


def unmatched_fields(core, slot, rng, limit=6):
    width = core.width(slot)
    found = []
    head = min(width, 12)
    for prefix in range(1 << head):
        field = prefix << (width - head) | rng.getrandbits(width - head) if width > head else prefix
        if first_row(core.table, slot, field, width) is None:
            found.append(field)
    rng.shuffle(found)
    return sorted(found[:limit])


def invalid_cases(core, layout, rng):
    for slot, position in sorted(layout.positions.items()):
        for field in unmatched_fields(core, slot, rng):
            word = layout.word()
            for other, at in layout.positions.items():
                if other != slot:
                    put_idle(word, core, other, at, rng)
            word.put(position, core.width(slot), field)
            word.fill(rng)
            expect = layout.expect()
            expect.models.append(invalid(slot))
            yield Case("%s %s unmatched %s field %#x" % (core, layout.name, SLOTS[slot], field),
                       core, word.bytes(layout.words), expect)


def combination_cases(core, layout, rng, count):
    """Words with every placed slot busy or idle at random (register lists aside)."""
    for n in range(count):
        word = layout.word()
        expect = layout.expect()
        for slot, position in sorted(layout.positions.items()):
            rows = [r for r in TABLES[core.table][slot] if not r.reglist]
            choice = rng.random()
            if choice < 0.1:
                fields = unmatched_fields(core, slot, rng, 1)
                if fields:
                    word.put(position, core.width(slot), fields[0])
                    continue
            if choice < 0.3:
                put_idle(word, core, slot, position, rng)
                continue
            row = rng.choice(rows)
            put_row(word, core, row, position,
                    operand_values(row, rng.randrange(value_count(row)), rng))
        word.fill(rng)
        for slot, position in sorted(layout.positions.items()):
            model = slot_model(core, word, slot, position)
            if model is not None:
                expect.models.append(model)
        yield Case("%s %s combination %d" % (core, layout.name, n), core,
                   word.bytes(layout.words), expect)


def reglist_values(rng):
    """k, r, d, data mask, address mask: each bit alone, FENCE's fields, edges and random."""
    rs = [0, 1, 5, 7, 8, 9, 0x7FFF, 0x8000, 0x8005, 0x9000, 0xF000, 0xF800, 0xFFFF, 0x3FFF,
          0x4000]
    out = [(0, 0xFFFF, 0, 0, 0), (1, 0xFFFF, 0, 0, 0), (0, 0, 0, 0, 0), (0, 0xFFFF, 1, 0, 0),
           (0, 0xFFFF, 0, 1, 0), (0, 0xFFFF, 0, 0, 1 << 31)]
    for bit in range(32):
        out.append((bit & 1, rs[bit % len(rs)], 0, 1 << bit, 0))
        out.append((bit & 1, rs[(bit + 3) % len(rs)], 0, 0, 1 << bit))
    for bit in range(4):
        out.append((1, rs[bit], 1 << bit, 0, 0))
    for r in rs:
        out.append((rng.getrandbits(1), r, rng.getrandbits(4), rng.getrandbits(32),
                    rng.getrandbits(32)))
    out.append((1, 0x1234, 15, 0xFFFFFFFF, 0xFFFFFFFF))
    return out


def reglist_cases(core, layout, rng, light):
    """The register-list rows in PRILDST of the four-word form, CONTROL after them."""
    rows = [r for r in TABLES[core.table][0] if r.reglist]
    controls = TABLES[core.table][12]
    for row in rows:
        found = resolved(core, row)
        values = reglist_values(rng)
        for n, (k, r, d, data_mask, address_mask) in enumerate(values[:8] if light else values):
            word = layout.word()
            put_row(word, core, row, 0, [k, r, d, data_mask, address_mask])
            control = controls[n % len(controls)]
            put_row(word, core, control, 91, [])
            word.fill(rng)
            expect = layout.expect()
            expect.models.append(reglist(found, k, r, d, data_mask, address_mask))
            model = slot_model(core, word, 12, 91)
            if model is not None:
                expect.models.append(model)
            yield Case("%s %s %r %r" % (core, layout.name, row, (k, r, d, data_mask, address_mask)),
                       core, word.bytes(layout.words), expect)


def short_reglist_cases(core, layout, rng):
    """Register-list rows through a short-form map: their fields run past the instruction's last
    bit, and read as 0 there."""
    if 0 not in layout.positions:
        return
    position = layout.positions[0]
    for opcode in (57, 58, 59):
        if layout.words == 1 and opcode == 58:
            continue
        for n in range(24):
            word = layout.word()
            word.put(position, 6, opcode)
            word.fill(rng)
            row = first_row(core.table, 0, word.field(position, 20), 20)
            at = position + 6
            fields = [word.field(at + sum(REGLIST_WIDTHS[:i]), w)
                      for i, w in enumerate(REGLIST_WIDTHS)]
            expect = layout.expect()
            expect.models.append(reglist(row, *fields))
            if 12 in layout.positions:
                model = slot_model(core, word, 12, layout.positions[12])
                if model is not None:
                    expect.models.append(model)
            yield Case("%s %s register list %d, %d" % (core, layout.name, opcode, n), core,
                       word.bytes(layout.words), expect)


def fence_cases(core, rng):
    """The one-word FENCE: form code 1 with PRILDST opcode 58, then its CONTROL field."""
    for row in TABLES[core.table][12]:
        word = Word()
        word.put(0, 72, 0)
        word.put(93, 3, 1)
        word.put(72, 6, 58)
        put_row(word, core, row, 88, [])
        word.fill(rng)
        expect = Expect(True, 3, 1, 1)
        expect.models.append(fence())
        model = slot_model(core, word, 12, 88)
        if model is not None:
            expect.models.append(model)
        yield Case("%s one-word FENCE %r" % (core, row), core, word.bytes(1), expect)


def tag_cases(core, rng):
    """The two-word register-list forms by tag."""
    masks = [0, (1 << 31) - 1] + [1 << b for b in range(31)] + [rng.getrandbits(31)
                                                                  for _ in range(4)]
    for tag in (7, 15, 23, 31):
        rs = list(range(8)) if tag == 7 else [0, 1, 5, 0x800, 0xFFF, rng.getrandbits(12)]
        for n, mask in enumerate(masks):
            r = rs[n % len(rs)]
            word = Word()
            word.put(91, 5, tag)
            word.put(48, 12, r)
            word.put(60, 31, mask)
            expect = Expect(True, 6, 2, 2)
            expect.models.append(short_list(tag, r, mask))
            yield Case("%s two-word tag %d r %#x mask %#x" % (core, tag, r, mask), core,
                       word.bytes(2), expect)
    for r in (8, 9, 0x800, 0xFFF):
        word = Word()
        word.put(91, 5, 7)
        word.put(48, 12, r)
        word.put(60, 31, rng.getrandbits(31))
        yield Case("%s two-word tag 7 with register %#x" % (core, r), core, word.bytes(2),
                   Expect(False, 6, 2, 2))


def buffer_cases(core, rng):
    """Instructions that the buffer ends inside of, and instructions at an offset."""
    for layout in layouts(core):
        word = layout.word()
        for slot, position in layout.positions.items():
            put_idle(word, core, slot, position, rng)
        word.fill(rng)
        data = word.bytes(layout.words)
        for cut in range(len(data)):
            yield Case("%s %s cut to %d bytes" % (core, layout.name, cut), core, data[:cut],
                       Expect(False))
        before = bytes(rng.getrandbits(8) for _ in range(5))
        after = bytes(rng.getrandbits(8) for _ in range(7))
        expect = layout.expect()
        yield Case("%s %s at offset 5" % (core, layout.name), core, before + data + after,
                   expect, offset=5)
        yield Case("%s %s at offset 5, nothing after" % (core, layout.name), core, before + data,
                   expect, offset=5)
        yield Case("%s %s at offset 5, a byte short" % (core, layout.name), core,
                   before + data[:-1], Expect(False), offset=5)
    data = bytes(rng.getrandbits(8) for _ in range(8))
    for offset in (8, 9, 0x7FFFFFFF, 0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFF):
        yield Case("%s offset %#x past an 8-byte buffer" % (core, offset), core, data,
                   Expect(False), offset=offset)


def core_cases(core, rng, light=False, combinations=150):
    """The cases of one core: every row of its table in each form it decodes (with each operand
    value, or only the first and last when light), unmatched fields, random combinations, the
    register-list rows, and, unless light, its short forms and cut buffers."""
    out = []
    for layout in layouts(core):
        out += row_cases(core, layout, rng, light)
        out += invalid_cases(core, layout, rng)
        out += combination_cases(core, layout, rng, combinations)
        if layout.name in ("fixed", "long"):
            out += reglist_cases(core, layout, rng, light)
        elif not light:
            out += short_reglist_cases(core, layout, rng)
    if core.variable and not light:
        out += fence_cases(core, rng)
        out += tag_cases(core, rng)
    if not light:
        out += buffer_cases(core, rng)
    return out


def cases(seed=136):
    rng = random.Random(seed)
    out = []
    for core in FULL_CORES:
        out += core_cases(core, rng)
    for core in IDENTITY_CORES:
        out += core_cases(core, rng, light=True, combinations=20)
    # Every case with text and without options; a share of them with each other option set, at
    # each kind of address.
    result = []
    for n, case in enumerate(out):
        case.address = ADDRESSES[n % len(ADDRESSES)]
        result.append(case)
        if n % 3 == 0:
            options, fmt = EXTRA_OPTIONS[(n // 3) % len(EXTRA_OPTIONS)]
            result.append(case.with_options(options, fmt))
    return result


def symbolic_cases():
    """LOADMULTIPLEI's address hints from RAMN_START, by core."""
    out = []
    for ramn in (None, 0x4000, 0x1A000):
        for core in (Core(1, 0, ramn), Core(1, 0x040000, ramn), Core(0x10, 0x050100, ramn)):
            row = next(r for r in TABLES[core.table][0] if r.mnemonic == "LOADMULTIPLEI")
            for r in (0x0, 0x3FFF, 0x4000, 0x9000, 0xEFFF, 0xF000, 0xF800, 0xFFFF):
                word = Word()
                put_row(word, core, row, 0, [1, r, 1, 3, 0])
                put_row(word, core, idle_row(core, 12), 91, [])
                layout = layouts(core)[0]
                for position, width, value in layout.fixed:
                    word.put(position, width, value)
                expect = layout.expect()
                expect.models.append(reglist(row, 1, r, 1, 3, 0))
                case = Case("%s LOADMULTIPLEI at %#x" % (core, r), core, word.bytes(4), expect)
                out += [case.with_options(OPSTRINGS, SYMBOLICS),
                        case.with_options(OPSTRINGS, SYMBOLICS | HEXVALS | UPPERCASE),
                        case.with_options(OPSTRINGS, 0), case.with_options(0, SYMBOLICS)]
    return out


def main():
    if sys.argv[1:] != ["--cases"]:
        sys.stderr.write("usage: jov_encoder.py --cases\n")
        return 2
    out = sys.stdout
    for case in cases() + symbolic_cases():
        out.write(case.line() + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
