#!/usr/bin/env python3
"""Checks the ELF fixtures against what they were built to be, through the oracles.

    check_fixtures.py oracle MANIFEST     every fixture of the manifest: elf_oracle.py must
                                          succeed on it (readelf, nm and pyelftools agree) and
                                          show the manifest's properties and traits
    check_fixtures.py mutations FILE      elf_mutations.py over FILE writes the expected list

Traits: abiflags (.MIPS.abiflags is there and names the architecture level; a MIPS fixture
without the trait has none), micromips / mips16 (functions of that mode beside standard ones),
interp (the loader's name), dynamic (a dynamic segment), debug_relocations (R_MIPS_32, and
R_MIPS_64 in a 64-bit file, relocate the debug sections, to the values the linker patches in).
"""

import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import elf_oracle  # noqa: E402
import elf_relocations  # noqa: E402

ELF_TYPES = {"exec": "ET_EXEC", "shared": "ET_DYN", "relocatable": "ET_REL"}
MACHINES = {"mips": "EM_MIPS", "x86_64": "EM_X86_64"}
# The linker of each MIPS width and byte order, which lays a relocatable file out.
LINKERS = {(32, "be"): "mips-linux-gnu-ld", (32, "le"): "mipsel-linux-gnu-ld",
           (64, "be"): "mipsisa64r6-linux-gnuabi64-ld",
           (64, "le"): "mipsisa64r6el-linux-gnuabi64-ld"}
LINK_ADDRESS = 0x80001000


def run_script(script, *arguments):
    result = subprocess.run([sys.executable, os.path.join(HERE, script), *arguments],
                            capture_output=True, text=True, check=False)
    if result.returncode != 0:
        raise AssertionError(f"{script} {' '.join(arguments)} failed:\n{result.stderr}")
    return result.stdout


def check_modes(description, mode):
    modes = {function["mode"] for function in description["functions"]}
    if mode not in modes or "standard" not in modes:
        return [f"functions of modes {sorted(modes)}, not {mode} beside standard"]
    return []


def check_linked_relocations(fixture, listing, workdir):
    """The values of relocations into allocated sections, as the linker patches them in."""
    linked = os.path.join(workdir, fixture["name"] + ".linked")
    subprocess.run([LINKERS[(fixture["width"], fixture["order"])], "-N", "-e", "_start",
                    f"-Ttext={LINK_ADDRESS:#x}", "-o", linked, fixture["path"]], check=True)
    sections = {section["name"]: section for section in elf_oracle.readelf_sections(linked)}
    places = {section["name"]: sections[section["name"]]["addr"]
              for section in elf_oracle.readelf_sections(fixture["path"])
              if "A" in section["flag_letters"] and section["name"] in sections}
    placed = elf_relocations.relocations(fixture["path"], places=places)
    with open(linked, "rb") as stream:
        contents = stream.read()
    byteorder = "little" if fixture["order"] == "le" else "big"
    errors, compared = [], 0
    for relocation in placed["relocations"]:
        if relocation["symbol_section"] not in places:
            continue
        start = sections[relocation["section"]]["offset"] + relocation["offset"]
        patched = int.from_bytes(contents[start:start + relocation["width"]], byteorder)
        compared += 1
        if patched != relocation["expected"]:
            errors.append(f"{relocation['section']}+{relocation['offset']:#x} "
                          f"({relocation['symbol']}): expected {relocation['expected']:#x}, "
                          f"linked {patched:#x}")
    against_text = sum(relocation["symbol_section"] == ".text"
                       for relocation in listing["relocations"])
    if compared < against_text or against_text == 0:
        errors.append(f"{compared} relocations compared with the linked file, "
                      f"{against_text} against .text")
    return errors


def check_relocations(fixture, workdir):
    listing = json.loads(run_script("elf_relocations.py", fixture["path"]))
    types = {relocation["type"] for relocation in listing["relocations"]}
    expected = {"R_MIPS_32"} | ({"R_MIPS_64"} if fixture["width"] == 64 else set())
    errors = []
    if not expected <= types:
        errors.append(f"debug relocations of types {sorted(types)}, not {sorted(expected)}")
    return errors + check_linked_relocations(fixture, listing, workdir)


def check_fixture(fixture, workdir):
    """The differences between a fixture and what the manifest says it is."""
    description = json.loads(run_script("elf_oracle.py", fixture["path"]))
    header = description["header"]
    errors = []
    for what, seen, wanted in (
            ("class", header["class"], fixture["width"]),
            ("byte order", header["data"], fixture["order"]),
            ("type", header["type"], ELF_TYPES[fixture["kind"]]),
            ("machine", header["machine"], MACHINES[fixture["machine"]]),
            ("ABI", header["abi"], fixture["abi"]),
            ("architecture level", header["isa"], fixture["isa"]),
            ("EF_MIPS_ABI2", bool(header["flags"] & elf_oracle.EF_MIPS_ABI2),
             fixture["abi"] == "n32")):
        if seen != wanted:
            errors.append(f"{what} {seen!r}, not {wanted!r}")
    traits = set(fixture["traits"])
    abiflags = description.get("abiflags")
    if fixture["machine"] == "mips" and (abiflags is not None) != ("abiflags" in traits):
        errors.append(f".MIPS.abiflags {'present' if abiflags else 'missing'}")
    if abiflags is not None:
        level = f"mips{abiflags['isa_level']}r{abiflags['isa_rev']}"
        if level != fixture["isa"]:
            errors.append(f".MIPS.abiflags names {level}, not {fixture['isa']}")
    if "micromips" in traits:
        errors += check_modes(description, "micromips")
    if "mips16" in traits:
        errors += check_modes(description, "mips16")
    if ("interp" in traits) != (description["loader"] is not None):
        errors.append(f"loader {description['loader']!r}")
    elif "interp" in traits and description["loader"] != "/lib/ld.so.1":
        errors.append(f"loader {description['loader']!r}, not /lib/ld.so.1")
    segment_types = {segment["type"] for segment in description["segments"]}
    if ("dynamic" in traits) != ("DYNAMIC" in segment_types):
        errors.append(f"segments {sorted(segment_types)}")
    if "debug_relocations" in traits:
        errors += check_relocations(fixture, workdir)
    return errors


def check_oracle(manifest_path):
    with open(manifest_path) as stream:
        manifest = json.load(stream)
    failures = 0
    with tempfile.TemporaryDirectory() as workdir:
        for fixture in manifest:
            try:
                errors = check_fixture(fixture, workdir)
            except (AssertionError, elf_oracle.OracleError, subprocess.CalledProcessError) as error:
                errors = [str(error)]
            for error in errors:
                print(f"{fixture['name']} ({fixture['path']}): {error}")
            failures += bool(errors)
            print(f"{fixture['name']}: {'FAILED' if errors else 'ok'}")
    print(f"{len(manifest) - failures} of {len(manifest)} fixtures as built")
    return 1 if failures or not manifest else 0


def check_mutations(path):
    description = json.loads(run_script("elf_oracle.py", path))
    header = description["header"]
    has_symtab = any(section["type"] == "SYMTAB" for section in description["sections"])
    expected = (["cut_elf_header"] +
                [f"cut_program_header_{i}" for i in range(header["phnum"])] +
                ["cut_section_headers_start"] +
                [f"cut_section_header_{i}" for i in range(header["shnum"])] +
                ["cut_string_table", "shentsize_small", "shentsize_large", "shentsize_zero"] +
                (["phentsize_small", "phentsize_large"] if header["phnum"] else []) +
                ["shstrndx_out_of_range"] +
                (["sh_link_out_of_range", "symtab_entsize_odd", "symtab_entsize_zero"]
                 if has_symtab else []) +
                ["sh_name_past_strtab", "sh_name_at_strtab_end", "dirty_null_section",
                 "type_core", "unknown_machine"])
    with open(path, "rb") as stream:
        original = stream.read()
    errors = []
    with tempfile.TemporaryDirectory() as outdir:
        run_script("elf_mutations.py", path, outdir)
        with open(os.path.join(outdir, "mutations.json")) as stream:
            manifest = json.load(stream)
        kinds = [entry["kind"] for entry in manifest]
        if kinds != expected:
            errors.append(f"mutations {kinds}, expected {expected}")
        for entry in manifest:
            with open(os.path.join(outdir, entry["file"]), "rb") as stream:
                data = stream.read()
            if len(data) != entry["size"] or data == original:
                errors.append(f"{entry['file']}: {len(data)} bytes, listed {entry['size']}, "
                              f"{'same as' if data == original else 'differs from'} the original")
            cut = entry["kind"].startswith("cut_")
            if cut != (len(data) < len(original)) or (not cut and len(data) != len(original)):
                errors.append(f"{entry['file']}: {len(data)} bytes of {len(original)}")
    for error in errors:
        print(error)
    print(f"{len(manifest)} mutations of {path}: {'FAILED' if errors else 'ok'}")
    return 1 if errors else 0


def main(argv):
    if len(argv) != 3 or argv[1] not in ("oracle", "mutations"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    return check_oracle(argv[2]) if argv[1] == "oracle" else check_mutations(argv[2])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
