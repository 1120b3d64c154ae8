#include "disasm/mips32_formatters.h"

namespace disasm {

int FormatMips32JumpTarget(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                           std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMips32Immediate(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                          std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMips32FpuArith(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                         std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMips32FpuCompare(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                           std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMips32FpuMoveCond(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                            std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMips32FpuMultiplyAdd(std::uint32_t, std::uint32_t, const char*, std::uint64_t,
                               std::string&, std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMips32Register(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                         std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMsaI8(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMsaI5(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMsaMi10(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                  std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMsaBit(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                 std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMsa3R(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMsaElm(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                 std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMsa3RF(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                 std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMsaVec(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                 std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMsa2R(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMsa2RF(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                 std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMsaBranch(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                    std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMips32R6Align(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                        std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMips32R6LoadStore(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                            std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMips32R6PcRelative(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                             std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMips32R6Register(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                           std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMips32R6CompactBranch(std::uint32_t, std::uint32_t, const char*, std::uint64_t,
                                std::string&, std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

int FormatMips32SaveRestore(std::uint32_t, std::uint32_t, const char*, std::uint64_t, std::string&,
                            std::string&, std::uint64_t&, model&) {
    return WalkNoFormatter;
}

} // namespace disasm
