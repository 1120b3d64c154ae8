// The MIPS register name tables. The big table is expanded from its register families once,
// during static initialisation, and sorted in strcmp order for the binary search.

#include "targets/register_name_tables.h"

#include "targets/register_name_table_builder.h"

#include <cctype>
#include <string>

namespace targets {

// Rows run by register and then by select, and add_core_registers turns each into a plain and a
// guest_ name. The bound is written out: one row too many fails to compile, while one too few
// leaves a zero-filled row that the loop there would still read as register 0, select 0. Registers
// absent here, such as 22, are still found by number, as cp0.22.0.
const cp0_register_name mips_cp0_register_names[130] = {
    {0, 0, "Index"},          {0, 1, "MVPControl"},
    {0, 2, "MVPConf0"},       {0, 3, "MVPConf1"},
    {1, 0, "Random"},         {1, 1, "VPEControl"},
    {1, 2, "VPEConf0"},       {1, 3, "VPEConf1"},
    {1, 4, "YQMask"},         {1, 5, "VPESchedule"},
    {1, 6, "VPEScheFBack"},   {1, 7, "VPEOpt"},
    {2, 0, "EntryLo0"},       {2, 1, "TCStatus"},
    {2, 2, "TCBind"},         {2, 3, "TCRestart"},
    {2, 4, "TCHalt"},         {2, 5, "TCContext"},
    {2, 6, "TCSchedule"},     {2, 7, "TCScheFBack"},
    {3, 0, "EntryLo1"},       {3, 1, "GlobalNumber"},
    {3, 7, "TCOpt"},          {4, 0, "Context"},
    {4, 1, "ContextConfig"},  {4, 2, "UserLocal"},
    {4, 3, "XContextConfig"}, {4, 4, "DebugContextID"},
    {4, 5, "MMID"},           {5, 0, "PageMask"},
    {5, 1, "PageGrain"},      {5, 2, "SegCtl0"},
    {5, 3, "SegCtl1"},        {5, 4, "SegCtl2"},
    {6, 0, "Wired"},          {6, 1, "SRSConf0"},
    {6, 2, "SRSConf1"},       {6, 3, "SRSConf2"},
    {6, 4, "SRSConf3"},       {6, 5, "SRSConf4"},
    {7, 0, "HWREna"},         {8, 0, "BadVAddr"},
    {8, 1, "BadInstr"},       {8, 2, "BadInstrP"},
    {9, 0, "Count"},          {10, 0, "EntryHi"},
    {10, 4, "GuestCtl1"},     {11, 0, "Compare"},
    {12, 0, "Status"},        {12, 1, "IntCtl"},
    {12, 2, "SRSCtl"},        {12, 3, "SRSMap"},
    {12, 4, "View_IPL"},      {12, 5, "SRSMap2"},
    {12, 6, "GuestCtl0"},     {13, 0, "Cause"},
    {13, 4, "View_RIPL"},     {14, 0, "EPC"},
    {15, 0, "PRId"},          {15, 1, "EBase"},
    {15, 2, "CDMMBase"},      {15, 3, "CMGCRBase"},
    {16, 0, "Config"},        {16, 1, "Config1"},
    {16, 2, "Config2"},       {16, 3, "Config3"},
    {16, 4, "Config4"},       {16, 5, "Config5"},
    {16, 6, "Config6"},       {16, 7, "Config7"},
    {17, 0, "LLAddr"},        {17, 1, "MAAR"},
    {17, 2, "MAARI"},         {18, 0, "WatchLo0"},
    {18, 1, "WatchLo1"},      {18, 2, "WatchLo2"},
    {18, 3, "WatchLo3"},      {18, 4, "WatchLo4"},
    {18, 5, "WatchLo5"},      {18, 6, "WatchLo6"},
    {18, 7, "WatchLo7"},      {19, 0, "WatchHi0"},
    {19, 1, "WatchHi1"},      {19, 2, "WatchHi2"},
    {19, 3, "WatchHi3"},      {19, 4, "WatchHi4"},
    {19, 5, "WatchHi5"},      {19, 6, "WatchHi6"},
    {19, 7, "WatchHi7"},      {20, 0, "XContext"},
    {23, 0, "Debug"},         {23, 1, "TraceControl"},
    {23, 2, "TraceControl2"}, {23, 3, "UserTraceData1"},
    {23, 4, "TraceIBPC"},     {23, 5, "TraceDBPC"},
    {23, 6, "Debug2"},        {24, 0, "DEPC"},
    {24, 2, "TraceControl3"}, {24, 3, "UserTraceData2"},
    {25, 0, "PerfCtl0"},      {25, 1, "PerfCnt0"},
    {25, 2, "PerfCtl1"},      {25, 3, "PerfCnt1"},
    {25, 4, "PerfCtl2"},      {25, 5, "PerfCnt2"},
    {25, 6, "PerfCtl3"},      {25, 7, "PerfCnt3"},
    {26, 0, "ErrCtl"},        {26, 1, "IErrCtl"},
    {27, 0, "CacheErr"},      {28, 0, "ITagLo"},
    {28, 1, "IDataLo"},       {28, 2, "DTagLo"},
    {28, 3, "DDataLo"},       {28, 4, "L23TagLo"},
    {28, 5, "L23DataLo"},     {29, 0, "ITagHi"},
    {29, 1, "IDataHi"},       {29, 2, "DTagHi"},
    {29, 3, "DDataHi"},       {29, 5, "L23DataHi"},
    {30, 0, "ErrorEPC"},      {31, 0, "DESAVE"},
    {31, 2, "KScratch1"},     {31, 3, "KScratch2"},
    {31, 4, "KScratch3"},     {31, 5, "KScratch4"},
    {31, 6, "KScratch5"},     {31, 7, "KScratch6"},
};

// The position is the offset from index 399 in add_core_registers, so the order matters: MSAIR
// becomes msair at 399 and MSAUnmap becomes msaunmap at 406.
const char* const msa_control_register_names[8] = {
    "MSAIR", "MSACSR", "MSAAccess", "MSASave", "MSAModify", "MSARequest", "MSAMap", "MSAUnmap",
};

namespace {

// Sorted by name; listed here by index: o32 zero at v0-v1 a0-a3 t0-t7 s0-s7 t8-t9 k0-k1 gp sp
// s8 ra; n32 turns t0-t3 into a4-a7 and t4-t7 into t0-t3; p32 further names v0-v1 t4-t5 and
// s8 fp.
const register_name_entry o32_rows[32] = {
    {"a0", 4},  {"a1", 5},  {"a2", 6},  {"a3", 7},  {"at", 1},  {"gp", 28}, {"k0", 26}, {"k1", 27},
    {"ra", 31}, {"s0", 16}, {"s1", 17}, {"s2", 18}, {"s3", 19}, {"s4", 20}, {"s5", 21}, {"s6", 22},
    {"s7", 23}, {"s8", 30}, {"sp", 29}, {"t0", 8},  {"t1", 9},  {"t2", 10}, {"t3", 11}, {"t4", 12},
    {"t5", 13}, {"t6", 14}, {"t7", 15}, {"t8", 24}, {"t9", 25}, {"v0", 2},  {"v1", 3},  {"zero", 0},
};
// These rows go to register_name_table as they stand, with no builder to sort them, so a new or
// renamed row must be put in its strcmp place by hand. Digits come before letters, which sets a7
// ahead of at. One name can lead to different registers in different tables: t0 is 12 here and 8
// in o32_rows.
const register_name_entry n32_rows[32] = {
    {"a0", 4},  {"a1", 5},  {"a2", 6},  {"a3", 7},  {"a4", 8},  {"a5", 9},  {"a6", 10}, {"a7", 11},
    {"at", 1},  {"gp", 28}, {"k0", 26}, {"k1", 27}, {"ra", 31}, {"s0", 16}, {"s1", 17}, {"s2", 18},
    {"s3", 19}, {"s4", 20}, {"s5", 21}, {"s6", 22}, {"s7", 23}, {"s8", 30}, {"sp", 29}, {"t0", 12},
    {"t1", 13}, {"t2", 14}, {"t3", 15}, {"t8", 24}, {"t9", 25}, {"v0", 2},  {"v1", 3},  {"zero", 0},
};
// Each register has exactly one name here, so v0, v1 and s8 are absent, and registers 2, 3 and 30
// answer to t4, t5 and fp. In o32_rows t4 is 12, so the right table must be chosen before a name
// is looked up.
const register_name_entry p32_rows[32] = {
    {"a0", 4},  {"a1", 5},  {"a2", 6},  {"a3", 7},  {"a4", 8},  {"a5", 9},  {"a6", 10}, {"a7", 11},
    {"at", 1},  {"fp", 30}, {"gp", 28}, {"k0", 26}, {"k1", 27}, {"ra", 31}, {"s0", 16}, {"s1", 17},
    {"s2", 18}, {"s3", 19}, {"s4", 20}, {"s5", 21}, {"s6", 22}, {"s7", 23}, {"sp", 29}, {"t0", 12},
    {"t1", 13}, {"t2", 14}, {"t3", 15}, {"t4", 2},  {"t5", 3},  {"t8", 24}, {"t9", 25}, {"zero", 0},
};

// First of 256 indexes, 32 registers by 8 selects, which run from 72 to 327; hi1 follows at 328.
constexpr std::uint32_t cp0_base = 72;
// The guest block has the same shape and runs from 431 to 686; ejtag_spare0 follows at 687.
constexpr std::uint32_t guest_cp0_base = 431;

// Works on a copy, so the name tables keep their mixed case: EntryLo0 gives entrylo0, and digits
// and underscores pass unchanged. text must not be null, because a std::string cannot be built
// from a null pointer.
std::string lower(const char* text) {
    std::string result(text);
    for (char& c : result) {
        // tolower accepts only EOF or values that fit an unsigned char, so without the inner cast
        // a negative char would be undefined behaviour.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

// The blocks added here cover indexes 0 to 686 without a gap. Only the CP0 registers get more than
// one name, a numbered one and, where the CP0 table lists them, a lower-case one.
void add_core_registers(register_name_table_builder& t) {
    t.add_family("r", 0, 31, 0);
    t.add_family("f", 0, 31, 32);
    t.add_family("d", 0, 31, 335);
    t.add_family("w", 0, 31, 367);
    for (std::uint32_t reg = 0; reg < 32; ++reg) {
        for (std::uint32_t select = 0; select < 8; ++select) {
            const std::string number = std::to_string(reg) + "." + std::to_string(select);
            // A register's eight selects lie 32 indexes apart, not side by side: cp0.16.1 is 72 +
            // 16 + 32 = 120, and guest_cp0.16.1 is 431 + 48 = 479.
            t.add("cp0." + number, cp0_base + reg + 32 * select);
            t.add("guest_cp0." + number, guest_cp0_base + reg + 32 * select);
        }
    }
    for (const cp0_register_name& cp0 : mips_cp0_register_names) {
        const std::uint32_t offset = cp0.reg + 32u * cp0.select;
        // This is a second name for an index added by the numbered loop, so config1 and cp0.16.1
        // both lead to 120. The offset must keep the same formula as that loop, or the two names
        // would lead to different registers.
        t.add(lower(cp0.name), cp0_base + offset);
        t.add("guest_" + lower(cp0.name), guest_cp0_base + offset);
    }
    static const register_name_entry singles[] = {
        {"hi", 64},   {"lo", 65},   {"pc", 66},   {"fir", 67},
        {"fccr", 68}, {"fexr", 69}, {"fenr", 70}, {"fcsr", 71},
    };
    t.add_rows(singles);
    // The base belongs to number 0, not to the first member: hi1 is 326 + 2 * 1 = 328 and hi3 is
    // 332, with lo1 to lo3 on the odd indexes from 329 to 333. A base of 328 would put hi1 at 330.
    t.add_family("hi", 1, 3, 326, 2);
    t.add_family("lo", 1, 3, 327, 2);
    t.add("dspcontrol", 334);
    for (std::uint32_t n = 0; n < 8; ++n) {
        t.add(lower(msa_control_register_names[n]), 399 + n);
    }
    // Here too the base is that of number 0, so msacontrolspare8 is 399 + 8 = 407, right after
    // msaunmap, and number 31 ends at 430, just before the guest CP0 block.
    t.add_family("msacontrolspare", 8, 31, 399);
}

// The ejtag_ names fill 687 to 1050, then take up again at 7655. The indexes from 7686 to 7713, in
// the middle of that second stretch, belong to add_dbu_and_drseg_registers.
void add_ejtag_registers(register_name_table_builder& t) {
    // Each index is 687 plus the number, so ejtag_spare2 is 689. Numbers 1 and 3 are left out
    // because ejtag_idcode and ejtag_impcode hold 688 and 690.
    t.add_family("ejtag_spare", {0, 2, 4, 5, 6, 7}, 687);
    // Some indexes have two spellings, such as 924 for ejtag_drseg_ift_it_trig_en and
    // ejtag_drseg_it_it_trig_en, and both rows are needed for either name to be found.
    // ejtag_spare1c to ejtag_spare1f carry hexadecimal numbers and so are written out: 687 + 0x1c
    // = 715.
    static const register_name_entry singles[] = {
        {"ejtag_idcode", 688},
        {"ejtag_impcode", 690},
        {"ejtag_address", 695},
        {"ejtag_data", 696},
        {"ejtag_ecr", 697},
        {"ejtag_all", 698},
        {"ejtag_reserved0", 699},
        {"ejtag_reserved1", 700},
        {"ejtag_fastdata", 701},
        {"ejtag_reserved2", 702},
        {"ejtag_tcbcontrola", 703},
        {"ejtag_tcbcontrolb", 704},
        {"ejtag_tcbdata", 705},
        {"ejtag_tcbcontrolc", 706},
        {"ejtag_pcsample", 707},
        {"ejtag_tcbcontrold", 708},
        {"ejtag_tcbcontrole", 709},
        {"ejtag_fdc", 710},
        {"ejtag_reserved3", 711},
        {"ejtag_reserved4", 712},
        {"ejtag_reserved5", 713},
        {"ejtag_reserved6", 714},
        {"ejtag_spare1c", 715},
        {"ejtag_spare1d", 716},
        {"ejtag_spare1e", 717},
        {"ejtag_spare1f", 718},
        {"ejtag_dcr", 719},
        {"ejtag_dev", 720},
        {"ejtag_traceibpc2", 721},
        {"ejtag_ibs", 722},
        {"ejtag_dbs", 813},
        {"ejtag_ldv", 919},
        {"ejtag_drseg_itcb_tw", 920},
        {"ejtag_drseg_itcb_rdp", 921},
        {"ejtag_drseg_itcb_wrp", 922},
        {"ejtag_drseg_itcb_cs", 923},
        {"ejtag_drseg_ift_it_trig_en", 924},
        {"ejtag_drseg_it_it_trig_en", 924},
        {"ejtag_drseg_ift_dt_trig_en", 925},
        {"ejtag_drseg_it_dt_trig_en", 925},
        {"ejtag_drseg_itcb2_cs", 926},
        {"ejtag_drseg_itcb_cs2", 926},
        {"ejtag_cbtc", 927},
        {"ejtag_stctl", 1048},
        {"ejtag_stcnt", 1049},
        {"ejtag_tracedbpc2", 1050},
        {"ejtag_scratch", 7655},
        {"ejtag_tcbconfig", 7714},
        {"ejtag_tcbtw", 7718},
        {"ejtag_tcbrdp", 7719},
        {"ejtag_tcbwrp", 7720},
        {"ejtag_tcbstp", 7721},
    };
    t.add_rows(singles);
    // The instruction and data breakpoint register runs, 15 breakpoints each.
    const char* const instruction_runs[] = {"ejtag_iba", "ejtag_ibm",  "ejtag_ibasid",
                                            "ejtag_ibc", "ejtag_ibcc", "ejtag_ibpc"};
    for (std::uint32_t run = 0; run < 6; ++run) {
        // The list order picks the run of 15: ejtag_ibm0 is 723 + 15 = 738. The six runs end at
        // 812, and ejtag_dbs takes 813.
        t.add_family(instruction_runs[run], 0, 14, 723 + 15 * run);
    }
    const char* const data_runs[] = {"ejtag_dba", "ejtag_dbm",  "ejtag_dbasid", "ejtag_dbc",
                                     "ejtag_dbv", "ejtag_dbcc", "ejtag_dbpc"};
    for (std::uint32_t run = 0; run < 7; ++run) {
        // With run = 3, ejtag_dbc2 is 814 + 45 + 2 = 861. The last of the seven runs ends at 918,
        // just before ejtag_ldv at 919.
        t.add_family(data_runs[run], 0, 14, 814 + 15 * run);
    }
    // Four complex-break condition words per instruction breakpoint, then per data breakpoint.
    const char* const conditions[] = {"ejtag_prcndai", "ejtag_prcndbi", "ejtag_prcndci",
                                      "ejtag_prcnddi", "ejtag_prcndad", "ejtag_prcndbd",
                                      "ejtag_prcndcd", "ejtag_prcnddd"};
    for (std::uint32_t word = 0; word < 8; ++word) {
        // The four words of one breakpoint are neighbours, hence the step of 4. The data words
        // begin after 15 * 4 = 60 instruction words; word itself already counts 4 of these, so 56
        // more are added. ejtag_prcnddi14 is 931 + 56 = 987, and ejtag_prcndad0 follows at 928 + 4
        // + 56 = 988.
        t.add_family(conditions[word], 0, 14, 928 + word + (word >= 4 ? 56 : 0), 4);
    }
    t.add_family("ejtag_dbvs", 0, 14, 7656);
    t.add_family("ejtag_dbcs", 0, 14, 7671);
    // The numbers left out have names of their own: 0 is ejtag_tcbconfig, 4 to 7 are ejtag_tcbtw
    // to ejtag_tcbstp, and 16 to 23 are the ejtag_tcbtrig family. Number 8 is 7714 + 8 = 7722, and
    // number 24 is 7738, right after ejtag_tcbtrig7.
    t.add_family("ejtag_tcbdatareg_reserved",
                 {1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31}, 7714);
    t.add_family("ejtag_tcbtrig", 0, 7, 7730);
}

// These names take 1051 to 1079, directly after ejtag_tracedbpc2, then 7686 to 7713, and two lone
// indexes at 41472 and 41473.
void add_dbu_and_drseg_registers(register_name_table_builder& t) {
    // dbu_drseg_pcs_pc and dbu_drsec_pcs_pc are two spellings of 1069. The drseg_tcb names share
    // endings with ejtag_ rows but have separate indexes: drseg_tcbcontrola is 7699,
    // ejtag_tcbcontrola is 703.
    static const register_name_entry singles[] = {
        {"dbu_idcode", 1051},
        {"dbu_impcode", 1052},
        {"dbu_slaveaddr", 1053},
        {"dbu_clusteraddr", 1054},
        {"dbu_rb_addr", 1055},
        {"dbu_rb_data", 1056},
        {"dbu_vc_boot", 1057},
        {"dbu_control", 1058},
        {"dbu_dxaddr", 1059},
        {"dbu_dxdata", 1060},
        {"dbu_rbheader", 1061},
        {"dbu_rbpayload", 1062},
        {"dbu_rbbuserrinfo", 1063},
        {"dbu_fdc", 1064},
        {"dbu_drseg_vccontrol1", 1065},
        {"dbu_drseg_vccontrol2", 1066},
        {"dbu_drseg_dev", 1067},
        {"dbu_drseg_pcs_control", 1068},
        {"dbu_drseg_pcs_pc", 1069},
        {"dbu_drsec_pcs_pc", 1069},
        {"dbu_drseg_pcs_extensions", 1070},
        {"dbu_drseg_pcs_data", 1071},
        {"dbu_drseg_pcs_contextid", 1072},
        {"dbu_drseg_pcs_addrcycles", 1073},
        {"dbu_drseg_pcs_datacycles", 1074},
        {"dbu_drseg_pcs_addrrand", 1075},
        {"dbu_tf_control", 7686},
        {"dbu_tf_config", 7687},
        {"dbu_tf_writeptr", 7688},
        {"dbu_tf_readptr", 7689},
        {"dbu_tf_stuser", 41472},
        {"dbu_tf_stcontrol", 41473},
        {"drseg_reserved_0", 7698},
        {"drseg_tcbcontrola", 7699},
        {"drseg_tcbcontrolb", 7700},
        {"drseg_reserved_1", 7701},
        {"drseg_ibp0_1_action", 7702},
        {"drseg_dbp0_1_action", 7703},
        {"drseg_reserved_2", 7704},
        {"drseg_ibp2_3_action", 7705},
        {"drseg_reserved_3", 7706},
        {"drseg_dbp2_3_action", 7707},
        {"drseg_tcbcontrolc", 7708},
        {"drseg_tcbcontrold", 7709},
        {"drseg_tcbconfig", 7710},
        {"drseg_tcbcontrole", 7711},
        {"drseg_ibp4_5_action", 7712},
        {"drseg_ibp6_7_action", 7713},
    };
    t.add_rows(singles);
    t.add_family("dbu_drseg_pcs_perfcnt", 0, 3, 1076);
    // Fills the indexes between dbu_tf_readptr at 7689 and drseg_reserved_0 at 7698.
    t.add_family("dbu_tf_data", 0, 7, 7690);
}

// The coherence manager, cluster power controller and interrupt controller registers sit at
// their block's first index plus their byte offset divided by the block's register stride.
void add_memory_mapped_registers(register_name_table_builder& t) {
    // The indexes have holes where an offset has no name, such as 1085 between gcr_access and
    // gcr_rev, so an index cannot be worked out from a row's position.
    static const register_name_entry singles[] = {
        {"gcr_config", 1080},
        {"gcr_base", 1081},
        {"gcr_control", 1082},
        {"gcr_alt_config", 1083},
        {"gcr_access", 1084},
        {"gcr_rev", 1086},
        {"gcr_err_control", 1087},
        {"gcr_err_mask", 1088},
        {"gcr_err_cause", 1089},
        {"gcr_err_address", 1090},
        {"gcr_err_mult", 1091},
        {"gcr_custom_base", 1092},
        {"gcr_custom_status", 1093},
        {"gcr_l2only_sync_base", 1094},
        {"gcr_gic_base", 1096},
        {"gcr_cpc_base", 1097},
        {"gcr_gic_status", 1106},
        {"gcr_cache_rev", 1108},
        {"gcr_cpc_status", 1110},
        {"gcr_iocu_base", 1112},
        {"gcr_iommu_status", 1113},
        {"gcr_csr_access", 1116},
        {"gcr_l2_config", 1118},
        {"gcr_sys_config", 1120},
        {"gcr_sys_config2", 1122},
        {"gcr_sdb_config", 1124},
        {"gcr_reg0_attr_base", 1130},
        {"gcr_reg0_attr_mask", 1131},
        {"gcr_reg1_attr_base", 1132},
        {"gcr_reg1_attr_mask", 1133},
        {"gcr_iocu_rev", 1144},
        {"gcr_dbu_rev", 1145},
        {"gcr_reg2_attr_base", 1146},
        {"gcr_reg2_attr_mask", 1147},
        {"gcr_reg3_attr_base", 1148},
        {"gcr_reg3_attr_mask", 1149},
        {"gcr_bev_base", 1288},
        {"gcr_cl_coherence", 1290},
        {"gcr_cl_config", 1291},
        {"gcr_cl_other", 1292},
        {"gcr_cl_reset_base", 1293},
        {"gcr_cl_id", 1294},
        {"gcr_cl_reset_ext_base", 1295},
        {"gcr_db_tcbcontrolb", 1307},
        {"gcr_db_tcbcontrold", 1308},
        {"gcr_db_tcbcontrole", 1310},
        {"gcr_db_tcbconfig", 1311},
        {"gcr_db_tcbperfcntr", 1312},
        {"gcr_db_tcbsys", 1314},
        {"gcr_db_pc_ctl", 1338},
        {"gcr_db_tcbrdp", 1339},
        {"gcr_db_tcbwrp", 1340},
        {"gcr_db_tcbstp", 1341},
        {"gcr_db_pc_ov", 1342},
        {"gcr_db_pc_event", 1344},
        {"gcr_db_pc_cycl", 1354},
        {"gcr_db_pc_qual0", 1356},
        {"gcr_db_pc_cnt0", 1357},
        {"gcr_db_pc_qual1", 1358},
        {"gcr_db_pc_cnt1", 1359},
        {"gcr_db_tcbtw_lo", 1370},
        {"gcr_db_tcbtw_hi", 1371},
        {"gcr_db_dbg_addr", 1434},
        {"gcr_db_dbg_data", 1436},
        {"cpc_access_reg", 1437},
        {"cpc_seqdel_reg", 1438},
        {"cpc_rail_reg", 1439},
        {"cpc_resetlen_reg", 1440},
        {"cpc_revision_reg", 1441},
        {"cpc_cc_ctl_reg", 1442},
        {"cpc_pwrup_ctl_reg", 1443},
        {"cpc_reserved1", 1444},
        {"cpc_rocc_ctl_reg", 1445},
        {"cpc_cl_cmd_reg", 1446},
        {"cpc_cl_stat_conf_reg", 1447},
        {"cpc_cl_other_reg", 1448},
        {"cpc_cl_cc_ctl_reg", 1449},
        {"cpc_cl_vp_stop_reg", 1450},
        {"cpc_cl_vp_run_reg", 1451},
        {"cpc_cl_vp_running_reg", 1452},
        {"cpc_cl_ram_sleep_reg", 1456},
        {"cpc_prescale_cc_ctl_reg", 41483},
        {"cpc_fault_status", 41487},
        {"cpc_fault_supported", 41488},
        {"cpc_fault_enable", 41489},
        {"cpc_config", 41513},
        {"cpc_sys_config", 41514},
        {"cpc_cl_fault_status", 42511},
        {"cpc_cl_fault_set", 42512},
        {"cpc_cl_fault_clr", 42513},
        {"cpc_cl_config", 42516},
        {"gic_sh_config", 1457},
        {"gic_counter", 1459},
        {"gic_revision", 1461},
        {"gic_sh_dbg_config", 1665},
        {"gic_vb_dint_send", 4529},
        {"gic_sh_ejtag_brk", 4531},
        {"gic_teamid_lo", 4533},
        {"gic_teamid_hi", 4534},
        {"gic_sh_teamid_ext", 4543},
        {"gic_sh_dint_part", 4547},
        {"gic_sh_debugm_status", 4549},
        {"gic_vl_ctl", 4550},
        {"gic_vl_pend", 4551},
        {"gic_vl_mask", 4552},
        {"gic_vl_rmask", 4553},
        {"gic_vl_smask", 4554},
        {"gic_vl_wd_map", 4566},
        {"gic_vl_compare_map", 4567},
        {"gic_vl_timer_map", 4568},
        {"gic_vl_fdc_map", 4569},
        {"gic_vl_perfctr_map", 4570},
        {"gic_vl_swint0_map", 4571},
        {"gic_vl_swint1_map", 4572},
        {"gic_vl_other_address", 4582},
        {"gic_vl_other_address_hi", 4583},
        {"gic_vl_ident", 4584},
        {"gic_vl_ident_hi", 4585},
        {"gic_vl_wd_config", 4586},
        {"gic_vl_wd_count", 4587},
        {"gic_vl_wd_initial", 4588},
        {"gic_vl_wd_initial_hi", 4589},
        {"gic_vl_compare", 4590},
        {"gic_vl_compare_hi", 4591},
        {"gic_vl_coffset", 4678},
        {"gic_vl_dint_part", 7622},
        {"gic_vl_brk_group", 7654},
    };
    t.add_rows(singles);
    // Base and mask alternate: gcr_reg0_base is 1098, gcr_reg0_mask 1099 and gcr_reg1_base 1100,
    // up to 1105. The written gcr_reg0_attr_base and its like are separate entries, from 1130 on.
    t.add_family("gcr_reg", 0, 3, 1098, 2, "_base");
    t.add_family("gcr_reg", 0, 3, 1099, 2, "_mask");
    // Nine members, with the number inside the name: gcr_cl_tcid_0_priority is 1297 and
    // gcr_cl_tcid_8_priority is 1305.
    t.add_family("gcr_cl_tcid_", 0, 8, 1297, 1, "_priority");
    t.add_family("gic_vl_eicss", 0, 63, 4614);
}

// Must run only once, which the static in mips_register_names ensures: the builder is static too,
// so a second call would add every row again on top of the first set. Being static also keeps the
// builder alive after the table is returned. The four add functions may run in any order, but
// finish has to follow the last of them.
register_name_table build_mips_register_names() {
    static register_name_table_builder builder;
    add_core_registers(builder);
    add_ejtag_registers(builder);
    add_dbu_and_drseg_registers(builder);
    add_memory_mapped_registers(builder);
    builder.finish();
    return builder.table();
}

} // namespace

// The first call builds the table, even if it comes from another file's static initialiser ahead
// of tables_ready, and later calls return the same object. The language makes this initialisation
// thread-safe, so two first callers cannot both build.
const register_name_table& mips_register_names() {
    static const register_name_table table = build_mips_register_names();
    return table;
}

// Wraps rows that are already in order, so nothing is expanded or sorted on the first call. The
// table gets a pointer and a count, so the 32 must follow any change in the length of o32_rows.
const register_name_table& o32_gpr_names() {
    static const register_name_table table{o32_rows, 32};
    return table;
}

const register_name_table& n32_gpr_names() {
    static const register_name_table table{n32_rows, 32};
    return table;
}

const register_name_table& p32_gpr_names() {
    static const register_name_table table{p32_rows, 32};
    return table;
}

// The outermost parentheses belong to the raw string, so the pattern has two groups: the name
// before the dot and the digits after it, as in dp0.3, which gives dp0 and 3. The first group
// admits no dot, underscore or upper-case letter, so cp0.12.0 does not match as a whole. The
// pattern is compiled once and then shared.
const zel::regex& thread_register_pattern() {
    static const zel::regex pattern(R"(([a-z0-9]+)\.(\d+))");
    return pattern;
}

namespace {
// Builds everything during static initialisation, so no caller ever waits for it later.
const bool tables_ready = (mips_register_names(), thread_register_pattern(), true);
} // namespace

} // namespace targets
