#!/usr/bin/env python3
"""The program information of ELF files as Debian's tools read them (readelf -h -A and
pyelftools, through elf_oracle.py): the fields of a ProgramInfo record and the entry point.

    program_info_oracle.py FILE...

prints one tab-separated line per file: the path, the entry point (decimal), then address, kind,
abi, endian, cpu, architecture_ase, entry_point, has_debug_information and
segment_virtual_physical_addresses_differ (the flags as 0 or 1)."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import elf_oracle  # noqa: E402  (beside this file)

FIELDS = ("address", "kind", "abi", "endian", "cpu", "architecture_ase", "entry_point",
          "has_debug_information", "segment_virtual_physical_addresses_differ")
# The ABI names of program_info by the oracle's names.
ABIS = {"o32": "o32", "o64": "o64", "n32": "n32", "n64": "n64", "eabi32": "o32",
        "eabi64": "o64", "none": "unknown"}
# The instruction sets of program_info by the architecture level readelf names; MIPS I to V
# and MIPS32 release 1 run the MIPS32 set.
ISAS = {"mips1": "mips32", "mips2": "mips32", "mips3": "mips32", "mips4": "mips32",
        "mips5": "mips32", "mips32": "mips32", "mips64": "mips64", "mips32r2": "mips32",
        "mips64r2": "mips64", "mips32r6": "mips32r6", "mips64r6": "mips64r6"}


def oracle(path):
    description, disagreements = elf_oracle.describe(path)
    if disagreements:
        raise AssertionError("the oracle's tools disagree on %s: %s" % (path, disagreements))
    return description


def readelf_ases(path):
    """The ASE names that readelf -A lists for the file's .MIPS.abiflags."""
    listing = subprocess.run(["readelf", "-A", "-W", path], check=True, stdout=subprocess.PIPE,
                             text=True, env={"LC_ALL": "C"}).stdout
    for line in listing.splitlines():
        if line.strip().startswith("ASEs:"):
            continue
        if line.startswith("\t") and "ASE" in line:
            yield line.strip()


def expected_info(path):
    """program_info's fields as the oracle reads the file's header and abiflags."""
    description = oracle(path)
    header = description["header"]
    width = 64 if header["class"] == 64 else 32
    expected = {"address": "%dbit" % width, "kind": "",
                "endian": "big" if header["data"] == "be" else "little",
                "segment_virtual_physical_addresses_differ": False,
                "has_debug_information": any(section["name"] in (".debug_info", ".debug")
                                             for section in description["sections"])}
    entry = header["entry"] if header["type"] in ("ET_EXEC", "ET_DYN") else 0
    expected["entry_point"] = "0x%0*x" % (width // 4, entry)
    if header["machine"] == "EM_MIPS":
        expected["cpu"] = "mips"
        expected["abi"] = ABIS[header["abi"]]
        mask = (description.get("abiflags") or {}).get("ases", 0)
        ases = [name for bit, name in elf_oracle.MIPS_ASES.items() if mask & bit]
        if header.get("mips16") or "MIPS16 ASE" in ases:
            isa = "mips16"
        elif header.get("micromips") or "MICROMIPS ASE" in ases:
            isa = {"mips64": "micromips64", "mips64r2": "micromips64",
                   "mips32r6": "micromipsr6", "mips64r6": "micromips64r6"}.get(
                       header["isa"], "micromips")
        else:
            isa = ISAS[header["isa"]]
        if "DSP ASE" in ases or "DSP R2 ASE" in ases or "DSP R3 ASE" in ases:
            isa += "+dsp"
        expected["architecture_ase"] = isa
    else:
        expected["cpu"] = "x86"
        expected["abi"] = "unknown"
        expected["architecture_ase"] = "auto"
    return expected, entry


def main(paths):
    for path in paths:
        expected, entry = expected_info(path)
        fields = [str(int(expected[name])) if isinstance(expected[name], bool) else expected[name]
                  for name in FIELDS]
        print("\t".join([path, str(entry)] + fields))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
