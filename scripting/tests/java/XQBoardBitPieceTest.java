import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// A structure of bit fields kept in registers, read from Java over JNI on XQ-sim serving the
// simulated board running the big-endian bit-piece fixture (testing/expr_fixtures/
// bit_piece_fixture.c, -O2, DWARF 4; the system property xq.bit.piece.elf names its board ELF):
// stopped at the start of the range where llvm-dwarfdump-14 shows the structure as four
// DW_OP_bit_piece of registers, each field reads as the fixture stores it, and the whole
// structure reads as its four bytes in the target's order, the fields laid out from the most
// significant bit down as a big-endian MIPS compiler lays them out.
public class XQBoardBitPieceTest {
    private static final Pattern RANGE = Pattern.compile("\\[(0x[0-9a-f]+), 0x[0-9a-f]+\\): (.*)");
    private static final Pattern REGISTER_BIT_PIECE =
            Pattern.compile("DW_OP_reg\\d+ \\w+, DW_OP_bit_piece");
    private static final String[] FIELDS = {"mode", "level", "count", "delta"};
    // What the fixture stores, and each field's width.
    private static final long[] STORED = {5, -3, 0xABC, -1930};
    private static final int[] WIDTHS = {3, 5, 12, 12};

    // The ranges of the location list of the variable of that name as llvm-dwarfdump-14 shows
    // them, in order: each range's start and its expression's text.
    static List<Map.Entry<Long, String>> locationRanges(String elf, String name)
            throws Exception {
        List<Map.Entry<Long, String>> ranges = new ArrayList<>();
        for (String line : ProgramEnvironment.outputLines("llvm-dwarfdump-14", "--name=" + name,
                     elf)) {
            Matcher range = RANGE.matcher(line.trim());
            if (range.find()) {
                ranges.add(Map.entry(Long.decode(range.group(1)), range.group(2)));
            }
        }
        return ranges;
    }

    // The start of the structure's range with every field in a register bit piece; -1 if none.
    private static long fourPieceRange(String elf) throws Exception {
        for (Map.Entry<Long, String> range : locationRanges(elf, "s")) {
            Matcher pieces = REGISTER_BIT_PIECE.matcher(range.getValue());
            int count = 0;
            while (pieces.find()) {
                ++count;
            }
            if (count == FIELDS.length) {
                return range.getKey();
            }
        }
        return -1;
    }

    static long number(Object value) {
        return ((Number) value).longValue();
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        String elf = System.getProperty("xq.bit.piece.elf");
        long start = fourPieceRange(elf);
        checks.check(start > 0, "a range with the four fields in registers");
        long whole = 0;
        for (int i = 0; i < FIELDS.length; ++i) {
            whole = (whole << WIDTHS[i]) | (STORED[i] & ((1L << WIDTHS[i]) - 1));
        }
        final long expected = whole;
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext bit-piece-java-" + ProcessHandle.current().pid();
        String tap = "mips32,endian=big,idcode=0x8a5c124f,elf=" + elf;
        BoardProcesses.whileServed(List.of(tap), identifier, served -> {
            checks.equal("", BoardProcesses.runToLocation(xq, identifier, elf,
                    String.format("0x%x", start)), "run to the range");
            checks.equal(start, number(xq.ReadRegister("pc")), "stopped at the range");
            for (int i = 0; i < FIELDS.length; ++i) {
                checks.equal(STORED[i], number(xq.EvaluateSymbol("s." + FIELDS[i])),
                        "s." + FIELDS[i]);
            }
            checks.equal(String.format("0x%08x", expected),
                    String.format("0x%08x", number(xq.EvaluateSymbol("s"))), "the whole of s");
            xq.Disconnect();
        });
        checks.finish();
    }
}
