import com.marlstone.XQscript.XQtiny;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// XQtiny.Disassemble from Java over XQ-sim serving the simulated MIPS board in each byte order,
// running the demo program: the code at demo_tick read through the probe ("auto" and "mips32")
// and the program's .text handed in as memory (count -1) list as the MIPS objdump lists the
// program; a jal traced gives its target and delay slot; a block that ends inside an instruction
// ends with the read-failure line; bad texts and counts are refused with their messages.
public class XQtinyDisassembleTest {
    private static final JavaChecks checks = new JavaChecks();
    private static final long FLOW = 0x20000L;
    private static final long CALL = 0x2L;
    private static final long NOT_INSTRUCTION = 0x80000000L;
    private static final Pattern ROW = Pattern.compile("^([0-9a-f]+):\\s+([0-9a-f]{8})\\s+(.*)$");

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
        t = t.replaceAll("(^|[\\s,])([0-9a-f]{8})(?=\\s*$)", "$10x$2");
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
                                       String what) {
        checks.equal(n, ((Object[]) records).length, what + ": records");
        for (int i = 0; i < n && i < ((Object[]) records).length; ++i) {
            Object[] r = record(records, i);
            String[] row = rows.get(first + i);
            checks.equal(Long.parseLong(row[0], 16), number(r[0]), what + " address");
            checks.equal(row[1], hex(r), what + " bytes at " + row[0]);
            checks.equal(normalised(row[2]), normalised(text(r)), what + " text at " + row[0]);
        }
    }

    private static void onBoard(String endian) throws Exception {
        String elf = Path.of(System.getProperty("xq.board.programs"),
                             "mips_board_demo_" + (endian.equals("big") ? "be" : "le") + ".elf")
                .toString();
        List<String[]> rows = objdumpRows(elf);
        long tick = BoardProcesses.symbol(elf, "demo_tick");
        int first = 0;
        while (Long.parseLong(rows.get(first)[0], 16) != tick) {
            ++first;
        }
        String identifier = "XQ-ext disassemble-java-" + endian + "-" + ProcessHandle.current().pid();
        List<String> taps = List.of("mips32,endian=" + endian + ",idcode=0x1a5c124f,elf=" + elf);
        final int tickRow = first;
        BoardProcesses.whileServed(taps, identifier, served -> {
            XQtiny tiny = new XQtiny(identifier);
            try {
                tiny.Stop();
                for (String isa : new String[] {"auto", "mips32"}) {
                    listsAsObjdump(tiny.Disassemble(tick, 8, isa), rows, tickRow, 8,
                                   endian + " " + isa);
                }
                // The whole .text as memory, its words big-endian as a memory block holds them.
                List<Object> code = new ArrayList<>();
                for (String[] row : rows) {
                    long w = Long.parseLong(row[1], 16);
                    for (int shift = 24; shift >= 0; shift -= 8) {
                        code.add((int) ((w >> shift) & 0xFF));
                    }
                }
                long base = Long.parseLong(rows.get(0)[0], 16);
                listsAsObjdump(tiny.Disassemble(base, -1, "mips32", "auto", code.toArray()), rows,
                               0, rows.size(), endian + " memory");
                // A jal, traced: its target as objdump prints it, a delay slot of 4.
                for (String[] row : rows) {
                    if (row[2].startsWith("jal\t")) {
                        Object[] r = record(tiny.Disassemble(Long.parseLong(row[0], 16), 1, "auto",
                                                             "auto", null, "tracing"), 0);
                        checks.equal(FLOW | CALL, number(r[6]), endian + " jal flags");
                        checks.equal(4L, number(r[5]), endian + " jal delay slot");
                        checks.equal(Long.parseLong(row[2].split("[\\t ]")[1], 16), number(r[4]),
                                     endian + " jal target");
                        break;
                    }
                }
                Object short6 = tiny.Disassemble(0x1000, -1, "mips32", "auto",
                                                 new Object[] {0x3c, 0x1c, 0, 2, 0x27, 0x9c});
                Object[] last = record(short6, 1);
                checks.equal("Partial instruction found", text(last), endian + " partial");
                checks.equal(NOT_INSTRUCTION, number(last[6]), endian + " partial flags");
                checks.refused("Unrecognised ISA MIPS32 in ISA format : MIPS32",
                        () -> tiny.Disassemble(tick, 1, "MIPS32"), endian + " ISA text");
                checks.refused("count of -1 is only valid when memory is specified",
                        () -> tiny.Disassemble(tick, -1), endian + " count");
                checks.refused("unknown ISA format : shader specified",
                        () -> tiny.Disassemble(tick, 1, "shader"), endian + " shader");
                checks.refused("Unrecognised disassembler option loud specified in : loud",
                        () -> tiny.Disassemble(tick, 1, "auto", "auto", null, "loud"),
                        endian + " option");
            } finally {
                tiny.Run();
                tiny.delete();
            }
        });
    }

    public static void main(String[] args) throws Exception {
        onBoard("big");
        onBoard("little");
        checks.finish();
    }
}
