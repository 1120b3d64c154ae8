import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// Raw disassembly of an ARM7 thread from Java with the deliverable library: the thread of a
// demonstration probe whose serial asks for an ARM core decodes the words the program writes to
// its memory (read back first) in the syntax of architecture 4T, and its branch targets, which
// the decoder works out from the instruction's address, are those arm-none-eabi-objdump prints
// for the same bytes at the same address.
public class XQArmDisassemblyTest {
    private static final String OBJDUMP = "/usr/bin/arm-none-eabi-objdump";
    private static final long CODE = 0x8000;
    // The marker byte before a number that may become a symbol is no UTF-8: Java reads it as
    // the replacement character.
    private static final String NUMBER_MARKER = "\uFFFD";

    // Words of each class and their text: mnemonic, then the operands.
    private static final Object[][] CASES = {
        {0xE1A00000L, "mov", new String[] {"r0", "r0"}},
        {0xE1A00021L, "mov", new String[] {"r0", "r1", "lsr #32"}},
        {0x22810E3FL, "addcs/hs", new String[] {"r0", "r1", "#0x3f0"}},
        {0x00910002L, "addeqs", new String[] {"r0", "r1", "r2"}},
        {0xE0203291L, "mla", new String[] {"r0", "r1", "r2", "r3"}},
        {0xE10F0000L, "mrs", new String[] {"r0", "cpsr"}},
        {0xE12FFF1EL, "bx", new String[] {"r14"}},
        {0xE59F0004L, "ldr", new String[] {"r0", "[r15, #0x4]"}},
        {0xE1C100B4L, "strh", new String[] {"r0", "[r1", "#0x4]"}},
        {0xE92D4030L, "stmfd", new String[] {"r13!", "{r4-r5,lr}"}},
        {0xE8FD8030L, "ldmfd", new String[] {"r13!", "{r4-r5,pc}^"}},
        {0xEE110F10L, "mrc", new String[] {"p15", "0", "r0", "c1", "c0", "0"}},
        {0xEF000011L, "swi", new String[] {"0x11"}},
        {0xE6000010L, "undef", new String[] {}},
        {0xE0F000B0L, "dc.l", new String[] {"", "0xe0f000b0"}},
    };
    private static final long[] BRANCHES = {
        0x0A000010L, 0x1AFFFFFEL, 0xEB000000L, 0xEBFFFFF0L, 0x4A7FFFFFL, 0xEA000001L};

    private static byte[] bytesOf(long[] words) {
        ByteBuffer buffer = ByteBuffer.allocate(4 * words.length).order(ByteOrder.LITTLE_ENDIAN);
        for (long word : words) {
            buffer.putInt((int) word);
        }
        return buffer.array();
    }

    private static long word(Object value) {
        if (value instanceof Integer) {
            return Integer.toUnsignedLong((Integer) value);
        }
        return ((Number) value).longValue();
    }

    // The words written at address and read back; DisassembleRaw's entries over them, each
    // checked for its address, size and encoding.
    private static Object[] place(JavaChecks checks, XQ xq, long[] words, long address) {
        byte[] data = bytesOf(words);
        checks.equal((long) data.length, word(xq.WriteMemory(address, data.length, 1, data)),
                "words written");
        checks.equal(data, xq.ReadMemoryBlock(address, data.length, 0), "words read back");
        Object[] listed = (Object[]) xq.DisassembleRaw(address, words.length);
        checks.equal(words.length, listed.length, "entries");
        for (int n = 0; n < listed.length && n < words.length; ++n) {
            Object[] entry = (Object[]) listed[n];
            checks.equal(String.format("0x%x 4 0x%x", address + 4 * n, words[n]),
                    String.format("0x%x %d 0x%x", word(entry[0]), word(entry[1]), word(entry[3])),
                    "entry " + n);
        }
        return listed;
    }

    private static Object[] part(Object entry) {
        return (Object[]) ((Object[]) ((Object[]) entry)[2])[0];
    }

    private static Map<Long, String> objdumpTargets(Path file, long address) throws Exception {
        Process objdump = ProgramEnvironment.program(OBJDUMP, "-D", "-b", "binary", "-m", "arm",
                "-M", "reg-names-raw", String.format("--adjust-vma=0x%x", address),
                file.toString()).redirectErrorStream(true).start();
        objdump.getOutputStream().close();
        String listing = new String(objdump.getInputStream().readAllBytes(),
                StandardCharsets.UTF_8);
        if (objdump.waitFor() != 0) {
            throw new IOException(OBJDUMP + " failed:\n" + listing);
        }
        Map<Long, String> targets = new HashMap<>();
        Pattern line = Pattern.compile("^\\s*([0-9a-f]+):\\t[0-9a-f]{8} \\t\\S+\\s+0x([0-9a-f]+)");
        for (String text : listing.split("\n")) {
            Matcher m = line.matcher(text);
            if (m.find()) {
                targets.put(Long.parseLong(m.group(1), 16),
                        Long.toHexString(Long.parseLong(m.group(2), 16)));
            }
        }
        return targets;
    }

    private static void checkClasses(JavaChecks checks, XQ xq) {
        long[] words = new long[CASES.length];
        for (int n = 0; n < CASES.length; ++n) {
            words[n] = (Long) CASES[n][0];
        }
        Object[] listed = place(checks, xq, words, CODE);
        for (int n = 0; n < CASES.length && n < listed.length; ++n) {
            Object[] decoded = part(listed[n]);
            List<String> operands = new ArrayList<>();
            for (Object operand : (Object[]) decoded[1]) {
                operands.add((String) operand);
            }
            checks.equal(CASES[n][1] + " " + Arrays.asList((String[]) CASES[n][2]),
                    decoded[0] + " " + operands, String.format("0x%08x", words[n]));
            // The decode answer's flag byte, which the ARM front end leaves 0 (flow kinds, such
            // as those of bx, mov pc and ldm with pc, have no place in the entries).
            checks.equal(0, ((Number) ((Object[]) listed[n])[6]).intValue(),
                    String.format("flag byte of 0x%08x", words[n]));
        }
    }

    private static void checkBranches(JavaChecks checks, XQ xq, Path scratch) throws Exception {
        Path file = scratch.resolve("branches.bin");
        Files.write(file, bytesOf(BRANCHES));
        for (long address : new long[] {CODE, 0x100000L}) {
            Object[] listed = place(checks, xq, BRANCHES, address);
            Map<Long, String> oracle = objdumpTargets(file, address);
            for (Object entry : listed) {
                long at = word(((Object[]) entry)[0]);
                String operand = (String) ((Object[]) part(entry)[1])[0];
                // The target layer keeps the number where no symbol names it.
                checks.check(!operand.contains(NUMBER_MARKER), operand + " has no marker");
                long target = Long.parseLong(operand) & 0xFFFFFFFFL;
                checks.equal(oracle.get(at), Long.toHexString(target),
                        String.format("target of the branch at 0x%x", at));
            }
        }
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        Path scratch = Files.createTempDirectory("xq_arm_disassembly");
        String probe = "demo ARM disassembly " + ProcessHandle.current().pid();
        XQ xq = XQscript.CreateXQ();
        try {
            BoardProcesses.onDemoProbe(xq, probe, () -> {
                checkClasses(checks, xq);
                checkBranches(checks, xq, scratch);
            });
        } finally {
            BoardProcesses.removeScratch(scratch);
        }
        xq.delete();
        checks.finish();
    }
}
