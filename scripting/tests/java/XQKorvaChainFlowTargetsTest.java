import com.marlstone.XQscript.XQ;
import java.io.IOException;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.util.Map;

// Where Korva steps go, from Java over XQ-sim on the chain model's Korva 2.1 core described with
// isa=parts, with the deliverable library: the program of the python3 test (words of the test
// assembler) with the software stepping method, each step running to a breakpoint where the
// traced disassembly says the instruction goes on the live registers: the branch taken on the
// flags and the one not taken, the jump through a register, the CALLR and the return idiom; a
// step over the call idiom runs the callee and stops at the call's return address. Where the
// core stands, its registers and the words it took are read from the chain server, the second
// path.
public class XQKorvaChainFlowTargetsTest {
    private static final long CODE = 0x10000000L;
    // The program by offset from CODE, as the python3 test has it: the callee at 0x40 adds 1 to
    // D0Ar6 and returns.
    private static final Object[][] SOURCE = {
        {0x00, "CMP D0Ar6,D0Ar4"},
        {0x04, "BEQ " + target(0x04, 0x10)},
        {0x08, "NOP"},
        {0x0C, "NOP"},
        {0x10, "SWAPA PC,D1RtP"},
        {0x14, "JUMP A0.3,#0x0"},
        {0x20, "CMP D0Ar6,D0Ar4"},
        {0x24, "BEQ " + target(0x24, 0x30)},
        {0x28, "MOVA D1RtP,PC"},
        {0x2C, "ADD D1RtP,D1RtP,#0x8"},
        {0x30, "CALLR D1RtP," + target(0x30, 0x40)},
        {0x34, "NOP"},
        {0x40, "ADD D0Ar6,D0Ar6,#0x1"},
        {0x44, "MOVA PC,D1RtP"},
    };
    // D0Ar6, D0Ar4, D1RtP and A0.3 as (unit, index, value) of the chain server's description.
    private static final long[][] REGISTERS = {
        {1, 1, 5}, {1, 2, 5}, {2, 4, CODE + 0x40}, {3, 3, CODE + 0x20},
    };
    // The steps: (offset, true for a step over, offset after it, D0Ar6 after it, the words the
    // core took: the instructions run and the break word that stopped it).
    private static final Object[][] STEPS = {
        {0x00, false, 0x04, 5L, 2L},
        {0x04, false, 0x10, 5L, 2L},
        {0x10, true, 0x14, 6L, 4L},
        {0x14, false, 0x20, 6L, 2L},
        {0x20, false, 0x24, 6L, 2L},
        {0x24, false, 0x28, 6L, 2L},
        {0x28, false, 0x2C, 6L, 2L},
        {0x2C, false, 0x30, 6L, 2L},
        {0x30, false, 0x40, 6L, 2L},
        {0x40, false, 0x44, 7L, 2L},
        {0x44, false, 0x34, 7L, 2L},
    };
    private static final long[] words = new long[SOURCE.length];

    private static String target(int offset, int at) {
        return String.format("#%+d      ; bytes -> 0x%x", at - offset, CODE + at);
    }

    // The word of the text at the address, as the assembler gives it.
    static long assembled(String text, long address) throws IOException, InterruptedException {
        Process process = ProgramEnvironment.program(System.getProperty("xq.korva.asm.words"),
                "02010000", Long.toHexString(address))
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        try (Writer in = new OutputStreamWriter(process.getOutputStream(),
                StandardCharsets.UTF_8)) {
            in.write(text + "\n");
        }
        String out = new String(process.getInputStream().readAllBytes(),
                StandardCharsets.UTF_8).trim();
        if (process.waitFor() != 0 || !out.startsWith("0x")) {
            throw new IOException("the assembler did not read " + text + ": " + out);
        }
        return Long.parseLong(out.substring(2), 16);
    }

    private static long wordAt(int offset) {
        for (int k = 0; k < SOURCE.length; ++k) {
            if ((int) SOURCE[k][0] == offset) {
                return words[k];
            }
        }
        throw new IllegalArgumentException("no word at " + offset);
    }

    static BoardProcesses.ChainServer korvaChain() throws IOException {
        StringBuilder tap = new StringBuilder("korva,pnp=4,corestatus=3,cap=0:12,isa=parts");
        for (int k = 0; k < SOURCE.length; ++k) {
            tap.append(String.format(",mem=0x%x:0x%x", CODE + (int) SOURCE[k][0], words[k]));
        }
        for (long[] r : REGISTERS) {
            tap.append(String.format(",reg=0:%d:%d:0x%x", r[0], r[1], r[2]));
        }
        tap.append(String.format(",reg=0:5:0:0x%x", CODE));
        return new BoardProcesses.ChainServer(tap.toString());
    }

    // The chain server's view of thread 0 with the words it took and D0Ar6 and D1RtP.
    private static Map<String, Long> thread(BoardProcesses.ChainServer chain, long address)
            throws IOException, InterruptedException {
        return chain.ask(String.format("korva 0x%x executed 1:1 2:4", address), "korva ", null,
                "its Korva core");
    }

    private static void exercise(JavaChecks checks, XQ xq, BoardProcesses.ChainServer chain,
            String identifier) throws Exception {
        XQKorvaChainThreadTest.selectStopped(
                checks, xq, identifier, "0x00001300(ZOV)", "the core's own type");
        xq.SetUserSteppingMethod(true);
        Object[] methods = (Object[]) xq.GetSteppingMethods();
        checks.equal(true, methods[3], "the software method chosen");
        checks.equal(true, methods[4], "the thread steps by software");
        for (Object[] step : STEPS) {
            int at = (int) step[0];
            boolean over = (boolean) step[1];
            long to = CODE + (int) step[2];
            String what = String.format("%s at 0x%x", over ? "step over" : "step", CODE + at);
            Map<String, Long> before = thread(chain, to);
            checks.equal(CODE + at, before.get("pc"), what + ": where the core stands");
            checks.equal(true, over ? xq.StepOver() : xq.Step(), what);
            checks.check(BoardProcesses.halts(xq), what + ": the script sees the stop");
            Map<String, Long> after = thread(chain, to);
            checks.equal(to, after.get("pc"), what + ": where the core stopped");
            checks.equal(0L, after.get("running"), what + ": the core stopped");
            checks.equal(to, XQKorvaChainThreadTest.number(xq.ReadRegister("PC")), what + ": PC");
            checks.equal(step[3], after.get("r1:1"), what + ": D0Ar6");
            checks.equal(step[4], after.get("executed") - before.get("executed"),
                    what + ": the words the core took");
            checks.equal(wordAt((int) step[2]), after.get("word"), what + ": the word back");
            if (over) {
                checks.equal(to, after.get("r2:4"), what + ": the return address in D1RtP");
            }
            checks.equal(String.format("%s to 0x%08x-COMPLETED [SOFT-BREAK]",
                    over ? "STEP OVER" : "SINGLE STEP", to),
                    ((Object[]) xq.GetThreadStatus())[4], what + ": stop text");
        }
    }

    public static void main(String[] args) throws Exception {
        for (int k = 0; k < SOURCE.length; ++k) {
            words[k] = assembled((String) SOURCE[k][1], CODE + (int) SOURCE[k][0]);
        }
        BoardProcesses.exerciseOnChain("korva-flow-targets-java",
                XQKorvaChainFlowTargetsTest::korvaChain, XQKorvaChainFlowTargetsTest::exercise);
    }
}
