import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

import java.util.ArrayList;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// The line of a stop at a loop's last statement, from Java over JNI, on XQ-sim serving the
// simulated board running the loop-lines fixture (testing/expr_fixtures/loop_lines_fixture.c,
// big-endian, DWARF 4, -O2; the system property xq.loop.lines.elf names its board ELF). At the
// address gdb-multiarch's `break` gives the statement's line, llvm-dwarfdump-14 --debug-line
// lists the line's statement row and after it a row of the loop's test that is no statement,
// the row mips-linux-gnu-addr2line names. A breakpoint on the line stops there, and the line of
// the frame (SourceFileInfoAt at FrameDetails' address) is the statement's, as gdb's is (the
// python3 test compares every build of the fixture with gdb's frame on qemu-user).
public class XQBoardLoopLinesTest {
    private static final String SOURCE = "loop_lines_fixture.c";
    private static final Pattern BREAK = Pattern.compile("Breakpoint \\d+ at 0x([0-9a-f]+): file ");
    private static final Pattern ROW = Pattern.compile(
            "^0x([0-9a-f]{16})\\s+(\\d+)\\s+\\d+\\s+\\d+\\s+\\d+\\s+\\d+\\s*(.*)$");

    // gdb's address of a breakpoint on the location, read from the ELF alone; -1 without one.
    private static long gdbBreak(String elf, String location) throws Exception {
        for (String line : ProgramEnvironment.outputLines("gdb-multiarch", "-nx", "-batch", "-ex",
                     "break " + location, elf)) {
            Matcher found = BREAK.matcher(line);
            if (found.find()) {
                return Long.parseLong(found.group(1), 16);
            }
        }
        return -1;
    }

    // The rows llvm-dwarfdump lists at the address, in the program's order: {line, is_stmt}.
    private static List<long[]> rowsAt(String elf, long address) throws Exception {
        List<long[]> rows = new ArrayList<>();
        for (String line : ProgramEnvironment.outputLines("llvm-dwarfdump-14", "--debug-line",
                     elf)) {
            Matcher row = ROW.matcher(line);
            if (row.matches() && Long.parseLong(row.group(1), 16) == address
                    && !row.group(3).contains("end_sequence")) {
                rows.add(new long[] {Long.parseLong(row.group(2)),
                                     row.group(3).contains("is_stmt") ? 1 : 0});
            }
        }
        return rows;
    }

    // addr2line's line at the address.
    private static long addr2line(String elf, long address) throws Exception {
        String place = ProgramEnvironment.outputLines("mips-linux-gnu-addr2line", "-e", elf,
                String.format("0x%08x", address)).get(0).split(" ")[0];
        return Long.parseLong(place.substring(place.lastIndexOf(':') + 1));
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        String elf = System.getProperty("xq.loop.lines.elf");
        String source = System.getProperty("xq.loop.lines.source");
        long line = ExprFixtures.stopLine(source);
        String location = SOURCE + ":" + line;
        long stop = gdbBreak(elf, location);
        checks.check(stop >= 0, "gdb breaks at " + location);
        List<long[]> rows = rowsAt(elf, stop);
        checks.check(rows.size() >= 2, "rows at gdb's address");
        if (rows.size() < 2) {
            checks.finish();
            return;
        }
        long[] last = rows.get(rows.size() - 1);
        long stated = -1;
        for (long[] row : rows) {
            if (row[1] != 0) {
                stated = row[0];
            }
        }
        checks.equal(line, stated, "the last statement row at gdb's address");
        checks.check(last[0] != line && last[1] == 0,
                "a row of another line that is no statement follows it");
        checks.equal(last[0], addr2line(elf, stop), "addr2line names the last row");
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext loop-lines-java-" + ProcessHandle.current().pid();
        String tap = "mips32,endian=big,idcode=0x8a5c124f,elf=" + elf + ",ram=65536";
        BoardProcesses.whileServed(List.of(tap), identifier, served -> {
            try {
                checks.equal("", BoardProcesses.runToLocation(xq, identifier, elf, location),
                        "run to " + location);
                // The register reads at the 32-bit core's own width; the frame's address, as
                // every address XQ answers for it, is that word sign-extended.
                long pc = ((Number) xq.ReadRegister("pc")).longValue();
                checks.equal(stop, pc, "the pc");
                long frame = ((Number) ((Object[]) xq.FrameDetails(0))[0]).longValue();
                checks.equal((long) (int) stop, frame, "the frame's address");
                Object[] info = (Object[]) xq.SourceFileInfoAt(frame);
                checks.equal(source, info[1], "the frame's file");
                checks.equal(line, ((Number) info[3]).longValue(), "the frame's line");
            } finally {
                xq.Disconnect();
            }
        });
        checks.finish();
    }
}
