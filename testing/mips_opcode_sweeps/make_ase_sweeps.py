#!/usr/bin/env python3
"""Sweeps the DSP ASE and MSA opcode fields through GNU objdump and GNU as.

For each set the script writes <set>.bin (big-endian raw words) and <set>.txt, one line per word:
"<word in hex>\t<objdump's text>" as `objdump -D -EB -b binary -m mips:<isa> -M no-aliases`
prints it ("" operands included, ".word 0x..." for a word objdump does not decode). The words
cover every selector value of each table path the set reaches, each with a few operand values.

Every decoded line is then assembled again by GNU as with the set's options, and the bytes must
be the words swept: so the listing is also what the assembler accepts under exactly that ASE
set. Branches are left out of the reassembly (objdump prints their targets as addresses, which
as would turn into relocations), and so are "ctcmsa" and "cfcmsa" (objdump names the MSA control
registers, as takes only their numbers); their words still stand in the listing.

<set>.<release 6 machine>.txt lists the same words as objdump prints them for release 6 (see
RELEASE6). <set>.llvm.txt holds the same words as llvm-objdump-14 prints them ("<unknown>" where it does
not decode one), the second oracle for encodings objdump does not know.
"""
import os
import struct
import subprocess
import sys
import tempfile

SPECIAL3 = 0x1F << 26
REGIMM = 0x01 << 26
MSA = 0x1E << 26
COP1 = 0x11 << 26

# Operand values for three-register forms: all zero, small distinct registers, high registers
# (the last one also sets the bits above an accumulator number).
GPR_OPERANDS = [0, (1 << 21) | (2 << 16) | (3 << 11), (31 << 21) | (17 << 16) | (8 << 11)]
# MSA operand fields below the selectors: zero, small, high, and the control-register form of
# the ELM group (bits 21..16 = 0x3E).
MSA_OPERANDS = [0, (2 << 16) | (3 << 11) | (4 << 6), (31 << 16) | (1 << 11) | (31 << 6),
                (0x3E << 16) | (1 << 11) | (2 << 6)]


def dsp_words(functions):
    words = []
    for function in functions:
        for index in range(32):
            for operands in GPR_OPERANDS:
                words.append(SPECIAL3 | operands | (index << 6) | function)
    return words


def dsp32_words():
    words = dsp_words([0x0A, 0x10, 0x11, 0x12, 0x13, 0x18, 0x30, 0x31, 0x38])
    words += [SPECIAL3 | operands | 0x0C for operands in GPR_OPERANDS]  # insv
    words += [REGIMM | (0x1C << 16) | offset for offset in (0, 4, 0xFFFF)]  # bposge32
    return words


def dsp64_words():
    words = dsp_words([0x0A, 0x14, 0x15, 0x16, 0x17, 0x34, 0x3C])
    words += [SPECIAL3 | operands | 0x0D for operands in GPR_OPERANDS]  # dinsv
    words += [REGIMM | (0x1D << 16) | offset for offset in (0, 4, 0xFFFF)]  # bposge64
    return words


def msa_words():
    words = []
    for minor in range(64):
        for high in range(32):  # bits 25..21
            for operands in MSA_OPERANDS:
                words.append(MSA | (high << 21) | operands | minor)
    # The 2R and 2RF groups select on bits 20..17 as well.
    for high in range(6 << 6, 7 << 6):  # bits 25..17 with 25..23 = 6
        for operands in ((3 << 11) | (4 << 6), (1 << 16) | (31 << 11) | (1 << 6)):
            words.append(MSA | (high << 17) | (operands & 0x1FFFF) | 0x1E)
    # The MSA branches in the COP1 table and lsa in SPECIAL.
    for rs in (0x0B, 0x0F, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F):
        words += [COP1 | (rs << 21) | (5 << 16) | offset for offset in (0, 0x10)]
    words += [(1 << 21) | (2 << 16) | (3 << 11) | (sa << 6) | 0x05 for sa in range(4)]
    return words


# The release 6 machine each set's words are also listed for (<set>.<machine>.txt), where the
# 32-bit DSP operations and MSA stay and the 64-bit DSP operations go.
RELEASE6 = {"dsp32": "isa32r6", "dsp64": "isa64r6", "msa": "isa64r6"}

SETS = {
    # name: (objdump machine, as options, llvm-objdump target and processor, words)
    "dsp32": ("isa32r2", ["-mips32r2", "-mdsp", "-mdspr2"], ("mips", "mips32r2", "32"),
              dsp32_words),
    "dsp64": ("isa64r2", ["-mips64r2", "-mabi=64", "-mdsp"], ("mips64", "mips64r2", "64"),
              dsp64_words),
    "msa": ("isa32r2", ["-mips32r2", "-mfp64", "-mmsa"], ("mips", "mips32r2", "32"), msa_words),
}


def objdump_lines(objdump, machine, path, options):
    out = subprocess.run([objdump, "-D", "-EB", "-b", "binary", "-m", "mips:" + machine, "-M",
                          options, path], check=True, capture_output=True, text=True).stdout
    lines = []
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) >= 3 and parts[0].strip().endswith(":"):
            lines.append((int(parts[1].strip(), 16), "\t".join(parts[2:]).strip()))
    return lines


def reassemble(assembler, objcopy, options, numeric, words, folder):
    source = [".set noat", ".set noreorder", ".text"]
    for (word, text), expected in zip(numeric, words):
        if word != expected:
            raise SystemExit("objdump listed 0x%08x where 0x%08x was swept" % (word, expected))
        mnemonic = text.split()[0]
        if mnemonic in (".word", "ctcmsa", "cfcmsa") or mnemonic.startswith("b"):
            source.append(".word 0x%08x" % word)
        else:
            source.append(text)
    asm = os.path.join(folder, "sweep.s")
    obj = os.path.join(folder, "sweep.o")
    raw = os.path.join(folder, "sweep.raw")
    with open(asm, "w") as out:
        out.write("\n".join(source) + "\n")
    done = subprocess.run([assembler, "-EB", "-O0", "--no-warn"] + options + [asm, "-o", obj],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit("as %s refused the listing:\n%s" % (" ".join(options), done.stderr))
    subprocess.run([objcopy, "-O", "binary", "-j", ".text", obj, raw], check=True)
    with open(raw, "rb") as data:
        got = data.read()
    want = b"".join(struct.pack(">I", w) for w in words)
    if got != want:
        for i in range(len(words)):
            if got[4 * i:4 * i + 4] != want[4 * i:4 * i + 4]:
                raise SystemExit("as %s assembled %r to %s, not 0x%08x" %
                                 (" ".join(options), source[3 + i], got[4 * i:4 * i + 4].hex(),
                                  words[i]))


def llvm_lines(llvm_objdump, objcopy, target, binary, folder):
    """The second oracle: llvm-objdump over the same words, wrapped in an ELF object."""
    triple, processor, bits = target
    obj = os.path.join(folder, "llvm.o")
    subprocess.run([objcopy, "-I", "binary", "-O", "elf%s-tradbigmips" % bits, "-B",
                    "mips:isa%sr2" % bits, "--rename-section",
                    ".data=.text,contents,alloc,load,readonly,code", binary, obj], check=True)
    out = subprocess.run([llvm_objdump, "-d", "-z", "--no-show-raw-insn",
                          "--triple=%s-unknown-linux" % triple, "--mcpu=" + processor,
                          "--mattr=+dsp,+dspr2,+msa", obj],
                         check=True, capture_output=True, text=True).stdout
    lines = []
    for line in out.splitlines():
        address, colon, text = line.partition(":")
        if not colon or not address.strip() or not text.startswith(" "):
            continue
        try:
            offset = int(address.strip(), 16)
        except ValueError:
            continue
        text = text.strip()
        if text.endswith(">") and " <" in text:  # llvm's note of the symbol an operand hits
            text = text[:text.rindex(" <")]
        lines.append((offset, text))
    return lines


def main():
    if len(sys.argv) != 6:
        raise SystemExit("usage: make_ase_sweeps.py OBJDUMP AS OBJCOPY LLVM_OBJDUMP OUTPUT_FOLDER")
    objdump, assembler, objcopy, llvm_objdump, folder = sys.argv[1:]
    os.makedirs(folder, exist_ok=True)
    for name, (machine, options, target, make_words) in SETS.items():
        words = make_words()
        binary = os.path.join(folder, name + ".bin")
        with open(binary, "wb") as out:
            out.write(b"".join(struct.pack(">I", w) for w in words))
        listed = objdump_lines(objdump, machine, binary, "no-aliases")
        if [w for w, _ in listed] != words:
            raise SystemExit("objdump did not list every word of " + name)
        numeric = objdump_lines(objdump, machine, binary, "no-aliases,gpr-names=numeric")
        with tempfile.TemporaryDirectory(dir=folder) as scratch:
            reassemble(assembler, objcopy, options, numeric, words, scratch)
            second = llvm_lines(llvm_objdump, objcopy, target, binary, scratch)
        if [offset for offset, _ in second] != list(range(0, 4 * len(words), 4)):
            raise SystemExit("llvm-objdump did not list every word of " + name)
        with open(os.path.join(folder, name + ".llvm.txt"), "w") as out:
            out.write("# llvm-objdump -d --triple=%s-unknown-linux --mcpu=%s "
                      "--mattr=+dsp,+dspr2,+msa\n" % target[:2])
            for word, (_, text) in zip(words, second):
                out.write("%08x\t%s\n" % (word, text))
        with open(os.path.join(folder, name + ".txt"), "w") as out:
            out.write("# objdump -D -EB -b binary -m mips:%s -M no-aliases %s.bin; as %s\n" %
                      (machine, name, " ".join(options)))
            for word, text in listed:
                out.write("%08x\t%s\n" % (word, text))
        release6 = RELEASE6[name]
        listed = objdump_lines(objdump, release6, binary, "no-aliases")
        if [w for w, _ in listed] != words:
            raise SystemExit("objdump did not list every word of %s for %s" % (name, release6))
        with open(os.path.join(folder, "%s.%s.txt" % (name, release6)), "w") as out:
            out.write("# objdump -D -EB -b binary -m mips:%s -M no-aliases %s.bin\n" %
                      (release6, name))
            for word, text in listed:
                out.write("%08x\t%s\n" % (word, text))


if __name__ == "__main__":
    main()
