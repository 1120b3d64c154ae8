import com.marlstone.XQscript.XQtiny;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// XQtiny.Disassemble of nanoMIPS code from Java, over memory blocks, against XQ-sim serving the
// simulated board in each byte order: 16-, 32- and 48-bit instructions with the texts qemu's
// nanoMIPS model (I7200) logs for them, lower case and with "uppercase" upper case, under
// "nanomips" and "nanomips64"; a reserved word as ".word" of its first halfword; a 48-bit
// instruction the block's end cuts as the read-failure line.
public class XQtinyNanoMipsDisassembleTest {
    private static final JavaChecks checks = new JavaChecks();
    private static final long NANOMIPS = 0xD000000L;
    private static final long NANOMIPS64 = 0xE000000L;
    private static final long NOT_INSTRUCTION = 0x80000000L;
    private static final long BASE = 0x80002000L;
    // SAVE[32], ADDIU[R2], ADDIU[32], ADDU, MOVE, LW[U12], RESTORE.JRC[16], JRC.
    private static final int[][] ROUTINE = {
        {0x83c3, 0x3010}, {0x9085}, {0x0080, 0x0004}, {0x2085, 0x3150},
        {0x1085},         {0x8483, 0x8004}, {0x1d13}, {0xdbe0},
    };
    // LI[48] a0 with the immediate 0x12345678, its low half in the second halfword.
    private static final int[] LI48 = {0x6080, 0x5678, 0x1234};
    private static final Pattern LOGGED = Pattern.compile("^0x00500000:  (?:[0-9a-f]{4} )+ *(.*?)\\s*$");
    // qemu names registers 2, 3 and 12 to 15 otherwise than the listing does.
    private static final Map<String, String> QEMU_NAMES = Map.of(
            "v0", "t4", "v1", "t5", "r12", "t0", "r13", "t1", "r14", "t2", "r15", "t3");

    // What qemu logs for a word at the start of a program, with the listing's register names.
    private static String qemuText(int[] word) throws Exception {
        Path dir = Files.createTempDirectory("nanomips");
        try {
            StringBuilder source = new StringBuilder(" .text\n .globl __start\n__start:\n");
            for (int h : word) {
                source.append(String.format(" .hword 0x%04x\n", h));
            }
            Path s = dir.resolve("code.s");
            Files.writeString(s, source.toString());
            ProgramEnvironment.outputLines("mips-linux-gnu-as", "-o", dir.resolve("code.o").toString(),
                                           s.toString());
            ProgramEnvironment.outputLines("mips-linux-gnu-ld", "-Ttext=0x500000", "-o",
                                           dir.resolve("code").toString(),
                                           dir.resolve("code.o").toString());
            // The program goes wherever the word takes it: only the log of its first block counts.
            Process qemu = ProgramEnvironment.program("qemu-mips", "-cpu", "I7200", "-d", "in_asm",
                                                      dir.resolve("code").toString())
                                   .redirectErrorStream(true)
                                   .start();
            String text = null;
            try (BufferedReader out = new BufferedReader(
                         new InputStreamReader(qemu.getInputStream(), StandardCharsets.UTF_8))) {
                for (String line = out.readLine(); line != null; line = out.readLine()) {
                    Matcher m = LOGGED.matcher(line);
                    if (text == null && m.matches()) {
                        text = m.group(1);
                    }
                }
            }
            qemu.waitFor();
            if (text == null) {
                throw new AssertionError("qemu logged nothing for the word");
            }
            Matcher names = Pattern.compile("\\b(v0|v1|r1[2-5])\\b").matcher(text);
            StringBuilder b = new StringBuilder();
            while (names.find()) {
                names.appendReplacement(b, QEMU_NAMES.get(names.group(1)));
            }
            names.appendTail(b);
            return b.toString();
        } finally {
            for (String f : new String[] {"code.s", "code.o", "code"}) {
                Files.deleteIfExists(dir.resolve(f));
            }
            Files.delete(dir);
        }
    }

    private static Object[] block(int[]... words) {
        List<Object> bytes = new ArrayList<>();
        for (int[] word : words) {
            for (int h : word) {
                bytes.add((h >> 8) & 0xFF);
                bytes.add(h & 0xFF);
            }
        }
        return bytes.toArray();
    }

    private static Object[] record(Object records, int i) {
        return (Object[]) ((Object[]) records)[i];
    }

    private static String text(Object[] record) {
        Object[] line = (Object[]) ((Object[]) record[2])[0];
        Object[] operands = (Object[]) line[1];
        checks.check(operands.length <= 1, "all operands in one operand text");
        return line[0] + (operands.length == 1 ? " " + operands[0] : "");
    }

    private static long number(Object value) {
        return ((Number) value).longValue();
    }

    private static void onBoard(String endian, List<String> expected) throws Exception {
        String identifier =
                "XQ-ext nanomips-java-" + endian + "-" + ProcessHandle.current().pid();
        List<String> taps = List.of("mips32,endian=" + endian + ",idcode=0x1a5c124f");
        BoardProcesses.whileServed(taps, identifier, served -> {
            XQtiny tiny = new XQtiny(identifier);
            try {
                int[][] words = new int[ROUTINE.length + 1][];
                System.arraycopy(ROUTINE, 0, words, 0, ROUTINE.length);
                words[ROUTINE.length] = LI48;
                for (String isa : new String[] {"nanomips", "nanomips64"}) {
                    for (boolean upper : new boolean[] {false, true}) {
                        Object records = upper
                                ? tiny.Disassemble(BASE, -1, isa, "auto", block(words), "uppercase")
                                : tiny.Disassemble(BASE, -1, isa, "auto", block(words));
                        String what = endian + " " + isa + (upper ? " uppercase" : "");
                        checks.equal(words.length, ((Object[]) records).length, what + " records");
                        long address = BASE;
                        for (int i = 0; i < words.length && i < ((Object[]) records).length; ++i) {
                            Object[] r = record(records, i);
                            String want = expected.get(i);
                            checks.equal(upper ? want.toUpperCase() : want.toLowerCase(), text(r),
                                         what + " text " + i);
                            checks.equal(address, number(r[0]), what + " address " + i);
                            checks.equal(2L * words[i].length, number(r[1]), what + " size " + i);
                            checks.equal(isa.equals("nanomips") ? NANOMIPS : NANOMIPS64,
                                         number(r[7]), what + " mode " + i);
                            address += 2L * words[i].length;
                        }
                    }
                }
                // A reserved word, then a 48-bit instruction cut by the block's end.
                Object[] cut = block(new int[] {0x5a5b}, new int[] {LI48[0], LI48[1]});
                Object records = tiny.Disassemble(BASE, -1, "nanomips", "auto", cut);
                checks.equal(2, ((Object[]) records).length, endian + " cut records");
                checks.equal(".word 0x5a5b", text(record(records, 0)), endian + " reserved");
                checks.equal(2L, number(record(records, 0)[1]), endian + " reserved size");
                checks.equal("Partial instruction found", text(record(records, 1)),
                             endian + " cut");
                checks.equal(4L, number(record(records, 1)[1]), endian + " cut size");
                checks.equal(NOT_INSTRUCTION, number(record(records, 1)[6]), endian + " cut flags");
            } finally {
                tiny.delete();
            }
        });
    }

    public static void main(String[] args) throws Exception {
        List<String> expected = new ArrayList<>();
        for (int[] word : ROUTINE) {
            expected.add(qemuText(word));
        }
        // qemu reads the 48-bit immediate's halves otherwise; its value is 305419896.
        expected.add("LI a0, 305419896");
        onBoard("big", expected);
        onBoard("little", expected);
        checks.finish();
    }
}
