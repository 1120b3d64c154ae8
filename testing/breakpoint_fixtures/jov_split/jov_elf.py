"""Makes an ELF file a Jov program: writes the Jov machine number (52445) into its header, in
the file's own byte order. Usage: jov_elf.py <input> <output>"""
import struct
import sys

JOV_MACHINE = 52445
MACHINE_OFFSET = 18


def main(source, target):
    with open(source, "rb") as f:
        data = bytearray(f.read())
    if data[:4] != b"\x7fELF" or len(data) < MACHINE_OFFSET + 2:
        raise SystemExit("%s is not an ELF file" % source)
    order = "<" if data[5] == 1 else ">"
    data[MACHINE_OFFSET:MACHINE_OFFSET + 2] = struct.pack(order + "H", JOV_MACHINE)
    with open(target, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
