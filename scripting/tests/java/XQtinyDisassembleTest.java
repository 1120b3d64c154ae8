import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQtiny;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// XQtiny.Disassemble from Java over XQ-sim serving the simulated MIPS board in each byte order,
// on its MIPS32 core and on its MIPS64 release 6 core, each running its demo program: the code at
// demo_tick read through the probe ("auto" and the core's ISA text, and under option texts that
// change no MIPS text) and the program's .text handed in as memory (count -1) list as the MIPS
// objdump lists the program, with the core's mode word; the call demo_loop makes, traced, gives
// its target and delay slot; a block that ends inside an instruction ends with the read-failure
// line, and code at an address the core does not map lists as lines of the read-error text; bad
// texts, options and counts are refused with their messages.
public class XQtinyDisassembleTest {
    private static final JavaChecks checks = new JavaChecks();
    private static final long FLOW = 0x20000L;
    private static final long CALL = 0x2L;
    private static final long NOT_INSTRUCTION = 0x80000000L;
    private static final String READ_ERROR = "Failed to read memory (Memory not configured in MMU)";
    private static final Pattern ROW =
            Pattern.compile("^([0-9a-f]+):\\s+([0-9a-f]{8})\\s+(.*)$");

    // A core of the board: its name in the board's TAP description, the ISA text of its set, the
    // mode word its records carry, and the call its demo program makes with that call's delay
    // slot (release 6's balc has none).
    private record Core(String name, String isa, long mode, String call, long callSlot) {
        String elf(String endian) {
            String suffix = endian.equals("big") ? "be" : "le";
            Path programs = Path.of(System.getProperty("xq.board.programs"));
            return name.equals("mips32")
                    ? programs.resolve("mips_board_demo_" + suffix + ".elf").toString()
                    : programs.resolveSibling("board_programs64")
                              .resolve("mips64_demo_" + suffix + ".elf").toString();
        }
    }

    private static final Core[] CORES = {
        new Core("mips32", "mips32", 0x1000000L, "jal", 4),
        new Core("mips64", "mips64r6", 0x7000000L, "balc", 0),
    };

    // (address, word, text) of each instruction of the program's .text as objdump -d lists it.
    private static List<String[]> objdumpRows(String elf) throws Exception {
        List<String[]> rows = new ArrayList<>();
        for (String line : ProgramEnvironment.outputLines("mips-linux-gnu-objdump", "-d", "-j",
                                                          ".text", elf)) {
            Matcher m = ROW.matcher(line);
            if (m.matches()) {
                rows.add(new String[] {m.group(1), m.group(2), m.group(3)});
            }
        }
        return rows;
    }

    // objdump's text with its <symbol> notes dropped, bare addresses as 0x numbers and no blanks:
    // objdump prints those notes and bare hexadecimal targets where the listing has 0x values,
    // and pads operands with blanks; every other difference stays visible.
    private static String normalised(String text) {
        String t = text.toLowerCase().replaceAll("<[^>]*>", "").trim();
        t = t.replaceAll("(^|[\\s,])([0-9a-f]{16}|[0-9a-f]{8})(?=\\s*$)", "$10x$2");
        String[] parts = t.split("\\s+", 2);
        return parts[0] + (parts.length > 1 ? " " + parts[1].replaceAll("\\s", "") : "");
    }

    private static Object[] record(Object records, int i) {
        return (Object[]) ((Object[]) records)[i];
    }

    private static String text(Object[] record) {
        Object[] line = (Object[]) ((Object[]) record[2])[0];
        Object[] operands = (Object[]) line[1];
        StringBuilder b = new StringBuilder(String.valueOf(line[0]));
        for (int i = 0; i < operands.length; ++i) {
            b.append(i == 0 ? " " : ",").append(operands[i]);
        }
        return b.toString();
    }

    private static String hex(Object[] record) {
        StringBuilder b = new StringBuilder();
        for (byte value : (byte[]) record[3]) {
            b.append(String.format("%02x", value & 0xFF));
        }
        return b.toString();
    }

    private static long number(Object value) {
        return ((Number) value).longValue();
    }

    private static void listsAsObjdump(Object records, List<String[]> rows, int first, int n,
                                       long mode, String what) {
        checks.equal(n, ((Object[]) records).length, what + ": records");
        for (int i = 0; i < n && i < ((Object[]) records).length; ++i) {
            Object[] r = record(records, i);
            String[] row = rows.get(first + i);
            checks.equal(Long.parseUnsignedLong(row[0], 16), number(r[0]), what + " address");
            checks.equal(row[1], hex(r), what + " bytes at " + row[0]);
            checks.equal(normalised(row[2]), normalised(text(r)), what + " text at " + row[0]);
            checks.equal(mode, number(r[7]), what + " mode word at " + row[0]);
        }
    }

    private static void onBoard(Core core, String endian) throws Exception {
        String elf = core.elf(endian);
        List<String[]> rows = objdumpRows(elf);
        long tickLow = BoardProcesses.symbol(elf, "demo_tick");
        int first = 0;
        while ((Long.parseUnsignedLong(rows.get(first)[0], 16) & 0xFFFFFFFFL) != tickLow) {
            ++first;
        }
        // The address as the core sees it: a 64-bit core's kseg0 is sign-extended.
        long tick = Long.parseUnsignedLong(rows.get(first)[0], 16);
        String where = core.isa + " " + endian;
        String identifier = "XQ-ext disassemble-java-" + core.name + "-" + endian + "-"
                + ProcessHandle.current().pid();
        List<String> taps =
                List.of(core.name + ",endian=" + endian + ",idcode=0x1a5c124f,elf=" + elf);
        final int tickRow = first;
        BoardProcesses.whileServed(taps, identifier, served -> {
            XQtiny tiny = new XQtiny(identifier);
            try {
                tiny.Stop();
                for (String isa : new String[] {"auto", core.isa}) {
                    listsAsObjdump(tiny.Disassemble(tick, 8, isa), rows, tickRow, 8, core.mode,
                                   where + " " + isa);
                }
                // Option texts of keywords that change no MIPS text.
                for (String options : new String[] {"defaults+opstrings", "hexvals|symbolics",
                                                    " show_isa ", "uppercase"}) {
                    listsAsObjdump(tiny.Disassemble(tick, 8, "auto", "auto", null, options), rows,
                                   tickRow, 8, core.mode, where + " options " + options);
                }
                // The whole .text as memory, its words big-endian as a memory block holds them:
                // a block for each stretch of rows of words (the 32-bit demo's MIPS16e function,
                // whose rows show 16-bit units, lies between two).
                for (int from = 0, next; from < rows.size(); from = next) {
                    long base = Long.parseUnsignedLong(rows.get(from)[0], 16);
                    List<Object> code = new ArrayList<>();
                    for (next = from; next < rows.size()
                            && Long.parseUnsignedLong(rows.get(next)[0], 16) == base + 4L * (next - from);
                            ++next) {
                        long w = Long.parseLong(rows.get(next)[1], 16);
                        for (int shift = 24; shift >= 0; shift -= 8) {
                            code.add((int) ((w >> shift) & 0xFF));
                        }
                    }
                    listsAsObjdump(tiny.Disassemble(base, -1, core.isa, "auto", code.toArray()),
                                   rows, from, next - from, core.mode, where + " memory");
                }
                // The call, traced: its target as objdump prints it, and its delay slot.
                boolean called = false;
                for (String[] row : rows) {
                    if (row[2].startsWith(core.call + "\t")) {
                        Object[] r = record(tiny.Disassemble(Long.parseUnsignedLong(row[0], 16), 1,
                                                             "auto", "auto", null, "tracing"),
                                            0);
                        checks.equal(FLOW | CALL, number(r[6]), where + " call flags");
                        checks.equal(core.callSlot, number(r[5]), where + " call delay slot");
                        checks.equal(Long.parseUnsignedLong(row[2].split("[\\t ]")[1], 16),
                                     number(r[4]), where + " call target");
                        called = true;
                        break;
                    }
                }
                checks.check(called, where + ": the program makes a " + core.call);
                Object short6 = tiny.Disassemble(0x1000, -1, core.isa, "auto",
                                                 new Object[] {0x3c, 0x1c, 0, 2, 0x27, 0x9c});
                Object[] last = record(short6, 1);
                checks.equal("Partial instruction found", text(last), where + " partial");
                checks.equal(NOT_INSTRUCTION, number(last[6]), where + " partial flags");
                // Address 0 lies in the user segment, which no TLB entry of the core maps: the
                // probe's own read fails, and each instruction lists as the read-error text.
                checks.throwsExactly(XQscript.CommsTargetMmuAddressNotMappedError.class, null,
                                     () -> tiny.ReadMemoryBlock(0, 1, 4), where + " read at 0");
                Object unread = tiny.Disassemble(0, 2, core.isa);
                checks.equal(2, ((Object[]) unread).length, where + " unmapped records");
                for (int i = 0; i < 2 && i < ((Object[]) unread).length; ++i) {
                    Object[] r = record(unread, i);
                    checks.equal(4L * i, number(r[0]), where + " unmapped address");
                    checks.equal(4L, number(r[1]), where + " unmapped size");
                    checks.equal(READ_ERROR, text(r), where + " unmapped text");
                    checks.equal("", hex(r), where + " unmapped bytes");
                    checks.equal(NOT_INSTRUCTION, number(r[6]), where + " unmapped flags");
                }
                String upper = core.isa.toUpperCase();
                checks.refused("Unrecognised ISA " + upper + " in ISA format : " + upper,
                        () -> tiny.Disassemble(tick, 1, upper), where + " ISA text");
                checks.refused("Unrecognised ASE fpu in ISA format : " + core.isa + "+fpu",
                        () -> tiny.Disassemble(tick, 1, core.isa + "+fpu"), where + " ASE text");
                checks.refused("count of -1 is only valid when memory is specified",
                        () -> tiny.Disassemble(tick, -1), where + " count");
                checks.refused("unknown ISA format : shader specified",
                        () -> tiny.Disassemble(tick, 1, "shader"), where + " shader");
                checks.refused("Unrecognised disassembler option loud specified in : loud",
                        () -> tiny.Disassemble(tick, 1, "auto", "auto", null, "loud"),
                        where + " option");
                checks.refused("no disassembler options specified",
                        () -> tiny.Disassemble(tick, 1, "auto", "auto", null, "+,|"),
                        where + " no option");
            } finally {
                tiny.Run();
                tiny.delete();
            }
        });
    }

    public static void main(String[] args) throws Exception {
        for (Core core : CORES) {
            onBoard(core, "big");
            onBoard(core, "little");
        }
        checks.finish();
    }
}
