#pragma once

// The Korva disassembly benchmarks' image and front end: 1 MiB of words of every form of the test
// assembler's table (testing/korva_asm) with random fields, the words that decode on a Korva 2.1
// core, and Dis_Korva over a model Korva 2 thread with the image as its request buffer.

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/korva/dis_korva.h"
#include "debug/threads/korva/korva_qlv1_thread.h"
#include "korvasim/korva_disasm.h"
#include "library/korva_config.h"
#include "testing/korva_asm/korva_asm.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace xq_bench {

constexpr std::uint32_t kKorva2Mode = 0x200;
constexpr std::uint32_t kKorva2Type = 0x1300;
constexpr std::uint32_t kKorvaImageBase = 0x40000000;
constexpr std::size_t kKorvaImageWords = (1u << 20) / 4;

// Words of every form, round after round, that the disassembler takes as valid on the core.
inline std::vector<std::uint32_t> KorvaImage() {
    const unsigned revision = korva_asm::RevisionOf(0x02010000);
    korvadisasm::Disasm disasm;
    std::mt19937 random(138);
    std::vector<std::uint32_t> image;
    std::uint32_t window[8] = {};
    while (image.size() < kKorvaImageWords) {
        for (std::size_t form = 0; form < korva_asm::FormCount() && image.size() < kKorvaImageWords;
             ++form) {
            if ((korva_asm::FormRevisions(form) & revision) == 0)
                continue;
            window[4] = korva_asm::Generate(form, random);
            // Pair prefixes would make the next word the second half of an 8-byte instruction.
            if (window[4] == korvadisasm::kPairPrefix)
                continue;
            const korvadisasm::DisassemblyRecord record =
                disasm.Disassemble(window, TargetAddress(kKorvaImageBase, TargetAddress::kind_32),
                                   kKorva2Mode, 0, korvadisasm::RegisterReader());
            if ((record.flags & korvadisasm::kRecordNotDisassembled) == 0)
                image.push_back(window[4]);
        }
    }
    return image;
}

// Dis_Korva over a model Korva 2 thread, each word of the image a request at its offset.
class KorvaFrontEnd {
public:
    KorvaFrontEnd(const std::vector<std::uint32_t>& image, std::uint32_t options)
        : thread_(STPID::ForThread(xq_test::model_thread::DefaultId().corePart, 0),
                  boost::make_shared<xq_test::model_comms>(), Processor(), nullptr, nullptr),
          frontEnd_(thread_), bytes_(image.size() * 4) {
        std::memcpy(bytes_.data(), image.data(), bytes_.size());
        request_.address = TargetAddress(kKorvaImageBase, TargetAddress::kind_32);
        request_.buffer = bytes_.data();
        request_.length = static_cast<std::uint32_t>(bytes_.size());
        request_.options = options;
    }

    // The word at the index, disassembled.
    DisassemblyResult Disassemble(std::size_t at) {
        request_.offset = static_cast<std::uint32_t>(4 * at);
        DisassemblyResult result;
        frontEnd_.Disassemble(request_, result);
        return result;
    }

private:
    static ProcessorEntry Processor() {
        ProcessorEntry processor;
        processor.processorType = kKorva2Type;
        processor.cpuInfo = boost::make_shared<targets::korva::config>(0x01019000, 0, 0, 0, 4);
        return processor;
    }

    CThreadQLV1 thread_;
    Dis_Korva frontEnd_;
    std::vector<std::uint8_t> bytes_;
    DisassemblyRequest request_;
};

} // namespace xq_bench
