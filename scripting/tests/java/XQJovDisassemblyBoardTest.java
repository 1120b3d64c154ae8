import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQtiny;
import java.io.IOException;
import java.math.BigInteger;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

// Jov code listed from Java over XQ-sim serving the chain model's Quv system, with the
// deliverable library, in each of the system's generations: code words written into the
// system's code memory list through XQtiny.Disassemble (the Jov engine) and XQ.DisassembleRaw
// (the Quv front end) with the slot lines and flags the words were built for, field by field,
// from the Jov slot layout and opcode rows; with symbolics a register-list load's address operand
// is its data address; a block of memory cannot be listed without the core's registers; and a
// core of core type 16 lists its variable-length code in lines of one, two and four units.
public class XQJovDisassemblyBoardTest {
    private static final int[] VERSIONS = {220, 230, 310, 320, 330, 420, 450, 510, 520};
    private static final BigInteger ALL_ONES = BigInteger.ONE.shiftLeft(96).subtract(BigInteger.ONE);
    private static final long BRANCH = 0x28001L;
    private static final long CALL = 0x28002L;
    private static final long RETURN = 0x28004L;
    private static final String NO_REGISTERS =
            "No registers are available when disassembling in-memory";

    // The 96-bit value with the field at the position (0 the most significant bit).
    private static BigInteger set(BigInteger value, int position, int width, long field) {
        int shift = 96 - position - width;
        BigInteger mask = BigInteger.ONE.shiftLeft(width).subtract(BigInteger.ONE).shiftLeft(shift);
        return value.andNot(mask).or(BigInteger.valueOf(field).shiftLeft(shift).and(mask));
    }

    private static BigInteger control(int version, long code) {
        return set(ALL_ONES, 91, version >= 510 ? 4 : 5, code);
    }

    // The chain model's N:W0:W1:W2 item of a code word, the least significant word first.
    private static String codeItem(int n, BigInteger value) {
        StringBuilder item = new StringBuilder("code=" + n);
        for (int k = 0; k < 3; ++k) {
            item.append(String.format(":0x%x", value.shiftRight(32 * k).longValue() & 0xFFFFFFFFL));
        }
        return item.toString();
    }

    // Lines as text: each line its mnemonic and its operands after a blank, joined by ",";
    // lines joined by "; ".
    private static String lines(Object parts) {
        List<String> out = new ArrayList<>();
        for (Object part : (Object[]) parts) {
            Object[] line = (Object[]) part;
            StringBuilder b = new StringBuilder(String.valueOf(line[0]));
            Object[] operands = (Object[]) line[1];
            for (int i = 0; i < operands.length; ++i) {
                b.append(i == 0 ? " " : ",").append(operands[i]);
            }
            out.add(b.toString());
        }
        return String.join("; ", out);
    }

    private static long number(Object value) {
        return ((Number) value).longValue();
    }

    // (address size lines flags) of each XQtiny record.
    private static String tinyRows(Object records) {
        List<String> rows = new ArrayList<>();
        for (Object r : (Object[]) records) {
            Object[] record = (Object[]) r;
            rows.add(String.format("%d %d %s 0x%x", number(record[0]), number(record[1]),
                    lines(record[2]), number(record[6])));
        }
        return rows.toString();
    }

    // (address bytes lines) of each DisassembleRaw entry.
    private static String rawRows(Object entries) {
        List<String> rows = new ArrayList<>();
        for (Object e : (Object[]) entries) {
            Object[] entry = (Object[]) e;
            rows.add(String.format("%d %d %s", number(entry[0]), number(entry[1]),
                    lines(entry[2])));
        }
        return rows.toString();
    }

    private interface Check {
        void run(XQ xq, XQtiny tiny, String name) throws Exception;
    }

    private static void onBoard(JavaChecks checks, XQ xq, String description, String name,
                                Check check) throws Exception {
        String identifier = "XQ-ext jov-disasm-java-" + ProcessHandle.current().pid() + "-" + name;
        Path scratch = Files.createTempDirectory("xq_jov_disasm");
        try (BoardProcesses.ChainServer chain = new BoardProcesses.ChainServer(description);
             BoardProcesses.Child server =
                     BoardProcesses.startServer(identifier, chain.port, scratch)) {
            server.waitFor("Listening on port (\\d+)");
            BoardProcesses.awaitIdentifier(identifier, server);
            Object[] targets = (Object[]) xq.AddTarget(identifier);
            checks.equal(1, targets.length, name + " targets");
            xq.SelectTarget(targets[0].toString());
            XQtiny tiny = new XQtiny(identifier);
            try {
                check.run(xq, tiny, name);
            } finally {
                tiny.delete();
            }
        } finally {
            xq.Disconnect();
            BoardProcesses.removeScratch(scratch);
        }
    }

    private static void fixedCode(JavaChecks checks, XQ xq, int generation) throws Exception {
        int version = VERSIONS[generation - 1];
        long call = version >= 510 ? 4 : 8;
        long ret = version >= 510 ? 12 : 24;
        BigInteger load = control(version, 0);
        long[][] fields = {{0, 6, 58}, {6, 1, 1}, {7, 16, 0x9000}, {23, 4, 0}, {27, 32, 1 << 3},
                           {59, 32, 1}};
        for (long[] f : fields) {
            load = set(load, (int) f[0], (int) f[1], f[2]);
        }
        BigInteger[] words = {ALL_ONES, load, control(version, call), control(version, ret)};
        StringBuilder description = new StringBuilder(String.format(
                "quv,generation=%d,pnp=3,corestatus=3,pc=4", generation));
        for (int n = 0; n < words.length; ++n) {
            description.append(',').append(codeItem(4 + n, words[n]));
        }
        String engineAddress = version >= 320 ? "0x7f9000" : "0x19000";
        String threadAddress = version >= 320 ? "0x007f9000" : "0x00019000";
        onBoard(checks, xq, description.toString(), "JOV" + version, (x, tiny, name) -> {
            checks.equal(String.format("[4 1 nop 0x0, 5 1 loadmultiplei dbl,#36864,ap0|dp3; jump "
                                       + "0x%x, 6 1 call 0x%x, 7 1 return 0x%x]", BRANCH, CALL,
                                       RETURN),
                    tinyRows(tiny.Disassemble(4, 4, "auto")), name + " engine");
            checks.equal(String.format("[5 1 loadmultiplei dbl,%s,ap0|dp3; jump 0x%x]",
                                       engineAddress, BRANCH),
                    tinyRows(tiny.Disassemble(5, 1, "auto", "auto", null, "opstrings+symbolics")),
                    name + " engine symbolics");
            checks.equal(String.format("[4 12 nop, 5 12 loadmultiplei dbl,%s,ap0|dp3; jump, "
                                       + "6 12 call, 7 12 return]", threadAddress),
                    rawRows(x.DisassembleRaw(4, 4)), name + " front end");
            byte[] block = new byte[12];
            checks.throwsExactly(XQscript.Error.class, NO_REGISTERS,
                    () -> tiny.Disassemble(4, 1, "jov", "auto", block), name + " memory block");
        });
    }

    private static void variableCode(JavaChecks checks, XQ xq, int generation) throws Exception {
        // A one-word nop, a two-word jump, a one-word nop in code word 4; a four-word nop in 5.
        BigInteger word4 = BigInteger.valueOf(0xFFFFF1L)
                .or(BigInteger.valueOf(0xFFFFC3L).shiftLeft(24))
                .or(BigInteger.valueOf(0xFFFFF0L).shiftLeft(48))
                .or(BigInteger.valueOf(0xFFFFF1L).shiftLeft(72));
        BigInteger word5 = ALL_ONES.clearBit(0);
        String description = String.format(
                "quv,generation=%d,coretype=16,pnp=3,corestatus=3,pc=16,%s,%s", generation,
                codeItem(4, word4), codeItem(5, word5));
        int version = VERSIONS[generation - 1];
        onBoard(checks, xq, description, "JOV" + version + " variable", (x, tiny, name) -> {
            checks.equal(String.format("[16 1 nop 0x0, 17 2 jump 0x%x, 19 1 nop 0x0, 20 4 nop 0x0]",
                                       BRANCH),
                    tinyRows(tiny.Disassemble(16, 4, "auto")), name + " engine");
            checks.equal("[16 3 nop, 17 6 jump, 19 3 nop, 20 12 nop]",
                    rawRows(x.DisassembleRaw(16, 4)), name + " front end");
        });
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        try {
            xq.Disconnect();
            for (int generation = 1; generation <= VERSIONS.length; ++generation) {
                fixedCode(checks, xq, generation);
            }
            for (int generation = 7; generation <= VERSIONS.length; ++generation) {
                variableCode(checks, xq, generation);
            }
        } finally {
            xq.delete();
        }
        checks.finish();
    }
}
