import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;

// nanoMIPS code listed from Java through XQ.DisassembleRaw over XQ-sim serving the board's
// I7200-subset core (little-endian; Config5 bit 21, the nanoMIPS subset): the instructions the
// subset keeps (ADDU[32], MOVE[16], NOP[16], a privileged MFC0) list with their lengths and the
// nanomips ISA, and a DSP instruction is the target's two-byte data directive of its first
// halfword. Taken branches (BC[32], BC[16], BALC[32], BNEZC[16]) list with their targets as
// the address in the last operand, each where qemu's I7200 runs next on the same halfwords, and
// every entry's flag byte is the front end's 0.
public class XQBoardNanomipsListingTest {
    private static final long RAM = 0x80010000L;
    private static final long QEMU_TEXT = 0x500000L;
    // BC[32] over a NOP[32], BC[16] over a NOP[16], BALC[32] over a NOP[32], LI[16] a0, 1 and
    // BNEZC[16] a0 over a NOP[16], and a NOP[16] after.
    private static final int[] BRANCHES = {0x2800, 0x0004, 0x8000, 0xC000, 0x1802, 0x9008, 0x2A00,
            0x0004, 0x8000, 0xC000, 0xD201, 0xBA02, 0x9008, 0x9008};
    private static final int BRANCH_ENTRIES = 10;

    // The offsets from the start at which qemu's I7200 runs the halfwords, one instruction at a
    // time, each with its mnemonic in lower case.
    private static List<Object[]> qemuRun(int[] halfwords, Path scratch) throws Exception {
        StringBuilder source = new StringBuilder("  .text\n  .globl __start\n__start:\n");
        for (int h : halfwords) {
            source.append(String.format("  .hword 0x%04x%n", h));
        }
        Path text = scratch.resolve("code.s");
        Files.write(text, source.toString().getBytes(StandardCharsets.UTF_8));
        String obj = scratch.resolve("code.o").toString();
        String exe = scratch.resolve("code").toString();
        Path log = scratch.resolve("code.log");
        ProgramEnvironment.outputLines("/usr/bin/mips-linux-gnu-as", "-o", obj, text.toString());
        ProgramEnvironment.outputLines("/usr/bin/mips-linux-gnu-ld", "-static", "-e", "__start",
                String.format("-Ttext=0x%x", QEMU_TEXT), "-o", exe, obj);
        Process qemu = ProgramEnvironment.program("/usr/bin/qemu-mips", "-cpu", "I7200",
                "-singlestep", "-d", "in_asm", "-D", log.toString(), exe)
                .redirectOutput(ProcessBuilder.Redirect.DISCARD)
                .redirectError(ProcessBuilder.Redirect.DISCARD).start();
        if (!qemu.waitFor(60, TimeUnit.SECONDS)) {
            qemu.destroyForcibly().waitFor();
        }
        List<Object[]> run = new ArrayList<>();
        for (String line : Files.readAllLines(log, StandardCharsets.UTF_8)) {
            if (line.length() > 11 && line.startsWith("0x") && line.charAt(10) == ':') {
                String[] words = line.substring(11).trim().split("\\s+");
                int k = 0;
                while (k < words.length && words[k].matches("[0-9a-f]{4}")) {
                    ++k;
                }
                run.add(new Object[] {Long.parseLong(line.substring(2, 10), 16) - QEMU_TEXT,
                        k < words.length ? words[k].toLowerCase() : ""});
            }
        }
        return run;
    }

    private static void checkBranches(JavaChecks checks, XQ xq, Path scratch) throws Exception {
        byte[] code = new byte[2 * BRANCHES.length];
        for (int k = 0; k < BRANCHES.length; ++k) {
            code[2 * k] = (byte) BRANCHES[k];
            code[2 * k + 1] = (byte) (BRANCHES[k] >> 8);
        }
        xq.WriteMemory(RAM, code.length, 0, code);
        checks.equal(code, xq.ReadMemoryBlock(RAM, code.length, 0), "branches written");
        Object listed = xq.DisassembleRaw(RAM, BRANCH_ENTRIES);
        List<Object[]> run = qemuRun(BRANCHES, scratch);
        int taken = 0;
        for (int k = 0; k + 1 < run.size(); ++k) {
            String name = (String) run.get(k)[1];
            if (!List.of("bc", "balc", "bnezc").contains(name)) {
                continue;
            }
            long offset = (Long) run.get(k)[0];
            long next = (Long) run.get(k + 1)[0];
            for (int n = 0; n < BRANCH_ENTRIES; ++n) {
                Object[] e = entry(listed, n);
                if (((Number) e[0]).longValue() == RAM + offset) {
                    Object[] operands = (Object[]) ((Object[]) ((Object[]) e[2])[0])[1];
                    String last = String.join(",", Arrays.copyOf(operands, operands.length,
                            String[].class));
                    last = last.substring(last.lastIndexOf(", ") + 1).trim();
                    checks.equal(name + " " + String.format("0x%08x", RAM + next),
                            mnemonic(e) + " " + last, "branch at +" + offset);
                    ++taken;
                }
            }
        }
        checks.equal(4, taken, "taken branches listed");
        for (int n = 0; n < BRANCH_ENTRIES; ++n) {
            checks.equal(0, ((Number) entry(listed, n)[6]).intValue(), "flag byte " + n);
        }
    }

    private static Object[] entry(Object listed, int index) {
        return (Object[]) ((Object[]) listed)[index];
    }

    private static String mnemonic(Object[] entry) {
        return (String) ((Object[]) ((Object[]) entry[2])[0])[0];
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "BusBlaster nanomips-java-" + ProcessHandle.current().pid();
        List<String> taps = List.of("mips32,profile=I7200-subset,endian=little,idcode=0x8a5c124f");
        BoardProcesses.whileServed(taps, identifier, served -> {
            xq.EnableAllMemory(identifier);
            xq.AddTarget(identifier);
            xq.Stop();
            // ADDU[32] v1, a0, a1, MOVE[16] a0, a1, NOP[16], MFC0 v1 (CP0), RDDSP v1 (DSP), and
            // NOPs after it.
            byte[] code = {(byte) 0xA4, 0x20, 0x50, 0x19, (byte) 0x85, 0x10, 0x08, (byte) 0x90,
                    0x6C, 0x20, 0x30, 0x10, 0x6F, 0x20, 0x7F, (byte) 0xC6,
                    0x00, (byte) 0x80, 0x00, (byte) 0xC0, 0x00, (byte) 0x80, 0x00, (byte) 0xC0};
            xq.WriteMemory(RAM, code.length, 0, code);
            checks.equal(code, xq.ReadMemoryBlock(RAM, code.length, 0), "code written");
            Object listed = xq.DisassembleRaw(RAM, 5);
            long[] addresses = {RAM, RAM + 4, RAM + 6, RAM + 8, RAM + 12};
            long[] sizes = {4, 2, 2, 4, 2};
            // The subset refuses the DSP instruction: the target's data directive.
            String[] mnemonics = {"addu", "move", "nop", "mfc0", "dc.w"};
            for (int k = 0; k < addresses.length; ++k) {
                Object[] e = entry(listed, k);
                checks.equal(addresses[k], ((Number) e[0]).longValue(), "address " + k);
                checks.equal(sizes[k], ((Number) e[1]).longValue(), "size " + k);
                checks.equal(mnemonics[k], mnemonic(e), "mnemonic " + k);
                checks.equal("nanomips", e[8], "ISA " + k);
            }
            Object[] word = (Object[]) ((Object[]) entry(listed, 4)[2])[0];
            checks.equal("206F", (String) ((Object[]) word[1])[0], "the directive's halfword");
            Path scratch = Files.createTempDirectory("xq_nanomips_branches");
            try {
                checkBranches(checks, xq, scratch);
            } finally {
                BoardProcesses.removeScratch(scratch);
            }
            xq.Disconnect();
        });
        checks.finish();
    }
}
