import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

// A conditional breakpoint set and hit from Java over XQ-sim serving the simulated board running
// the breakpoint fixture (testing/breakpoint_fixtures: main calls bp_pass(i) for i = 1, 2, 3 ...):
// at the marked line of bp_pass with the condition "i == 5" the core stops on the fifth pass,
// where i is 5 and the pass counter 5; the condition reads back as set and the breakpoint is
// named as the one that triggered. Given a count of 3 hits instead, the next stop is on the
// third pass after it.
public class XQBreakpointConditionBoardTest {
    private static final long[] IDCODES = {0x1A5C124FL};

    // The number of the source line marked "line:<marker>".
    private static int markerLine(String source, String marker) throws Exception {
        List<String> lines = Files.readAllLines(Path.of(source));
        for (int n = 0; n < lines.size(); ++n) {
            if (lines.get(n).contains("line:" + marker + " ")) {
                return n + 1;
            }
        }
        throw new IllegalStateException("no line is marked " + marker);
    }

    private static long number(Object value) {
        return ((Number) value).longValue();
    }

    private static void conditional(JavaChecks checks, XQ xq, String elf, String location)
            throws Exception {
        long passes = BoardProcesses.symbol(elf, "bp_passes");
        checks.equal(true, xq.Stop(), "stopped");
        xq.LoadProgramFileEx(elf, true, 2);
        // The program runs again from its entry, which clears the pass counter.
        xq.WriteRegister("pc", BoardProcesses.coreAddress(BoardProcesses.symbol(elf, "_start")));
        String made = xq.CreateBreakpoint(0, location);
        checks.equal("", xq.GetLastBreakpointError(made), "made without an error");
        xq.SetBreakpointConditionEx(made, 1, "i == 5", 1, 0);
        checks.equal("[1, i == 5, 1, 0]",
                java.util.Arrays.deepToString((Object[]) xq.GetBreakpointConditionEx(made)),
                "condition read back");
        checks.equal(true, xq.Run(), "runs to the condition");
        checks.check(BoardProcesses.halts(xq), "halted where the condition holds");
        checks.equal(5L, number(xq.EvaluateSymbol("i")), "i at the stop");
        checks.equal(25L, number(xq.EvaluateSymbol("square")), "square at the stop");
        checks.equal(5L, number(xq.ReadLong(passes)), "passes at the stop");
        checks.equal(made, ((Object[]) xq.GetTriggeredBreakpointID())[0], "triggered breakpoint");

        // Three hits counted: the third pass from here.
        xq.SetBreakpointConditionEx(made, 2, "", 3, 0);
        checks.equal(true, xq.Run(), "runs to the third hit");
        checks.check(BoardProcesses.halts(xq), "halted at the third hit");
        checks.equal(8L, number(xq.EvaluateSymbol("i")), "i at the third hit");
        checks.equal(8L, number(xq.ReadLong(passes)), "passes at the third hit");
        checks.equal("[2, , 3, 0]",
                java.util.Arrays.deepToString((Object[]) xq.GetBreakpointConditionEx(made)),
                "count back at 0");
        xq.ClearBreakpoint(made);
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String elf = Path.of(System.getProperty("xq.breakpoint.fixtures"),
                "breakpoint_fixture_be.elf").toString();
        String location = "breakpoint_fixture.c:"
                + markerLine(System.getProperty("xq.breakpoint.source"), "pass");
        String identifier = "XQ-ext breakpoint-condition-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, elf, identifier, served -> {
            xq.EnableAllMemory(identifier);
            Object[] found = (Object[]) xq.AddTarget(identifier);
            checks.equal(1, found.length, "scanned");
            conditional(checks, xq, elf, location);
            xq.Disconnect();
        });
        checks.finish();
    }
}
