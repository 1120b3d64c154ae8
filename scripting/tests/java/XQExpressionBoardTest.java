import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// XQ's C expressions from Java over XQ-sim serving the simulated board, with the symbols of the
// demo program built with debug information loaded. Each value is read back through a second
// path: globals by expression against XQ.ReadLong at nm's address, addresses against nm,
// registers against XQ.ReadRegister; a breakpoint at demo.c's first line of demo_tick (the line
// addr2line gives for nm's address) stops there, and the parameter by expression is the register
// the debug information places it in; a malformed text gives the evaluator's message; with the
// core's built-in board description loaded, CP0 Status by its name is the register read.
public class XQExpressionBoardTest {
    private static final long[] IDCODES = {0x3A5C124FL};
    private static final int SYMBOLS = 0x2;

    private static long number(Object value) {
        return ((Number) value).longValue();
    }

    private static long unsigned32(Object value) {
        return number(value) & 0xFFFFFFFFL;
    }

    private static void globals(JavaChecks checks, XQ xq, String elf) throws Exception {
        long counterAddress = BoardProcesses.symbol(elf, "demo_counter");
        long buffer = BoardProcesses.symbol(elf, "demo_buffer");
        long counter = unsigned32(xq.ReadLong(counterAddress));
        long third = unsigned32(xq.ReadLong(buffer + 12));
        long sp = number(xq.ReadRegister("sp"));
        Object[][] cases = {
            {"demo_counter", counter},
            {"demo_counter * 2 + 1", (counter * 2 + 1) & 0xFFFFFFFFL},
            {"(unsigned char)demo_counter", counter & 0xFF},
            {"*&demo_counter", counter},
            {"*(demo_buffer + 3)", third},
            {"&demo_counter", BoardProcesses.coreAddress(counterAddress)},
            {"demo_buffer + 3", BoardProcesses.coreAddress(buffer + 12)},
            {"sizeof(demo_buffer)", 256L},
            {"$sp", sp},
            {"$sp - 8", sp - 8},
        };
        for (Object[] c : cases) {
            String text = (String) c[0];
            long expected = (Long) c[1];
            checks.equal(expected, number(xq.EvaluateSymbol(text)), text);
            // Addresses are unsigned 64-bit numbers of the thread's address width.
            checks.equal(Long.toUnsignedString(expected), xq.EvaluateExpression(text),
                    text + " as text");
        }
        checks.equal(counter, unsigned32(xq.ReadLong("&demo_counter")), "a text argument");
        String message = "Unable to evaluate expression '(demo_counter' : Expected closing ')'";
        checks.equal(message, xq.EvaluateExpression("(demo_counter"), "a malformed text");
        checks.throwsExactly(XQscript.ExpressionEvaluationError.class,
                message + " in parameter 'expression'", () -> xq.EvaluateSymbol("(demo_counter"),
                "a malformed text raised");
    }

    private static void sourceLine(JavaChecks checks, XQ xq, String elf) throws Exception {
        long tick = BoardProcesses.symbol(elf, "demo_tick");
        String place = ProgramEnvironment.outputLines("mips-linux-gnu-addr2line", "-e", elf,
                Long.toHexString(tick)).get(0);
        Matcher line = Pattern.compile("demo\\.c:(\\d+)").matcher(place);
        checks.check(line.find(), "addr2line places demo_tick in demo.c: " + place);
        String location = "demo.c:" + line.group(1);
        checks.equal(BoardProcesses.coreAddress(tick), number(xq.EvaluateSymbol(location)),
                location + " is demo_tick's address");
        String made = xq.CreateBreakpoint(0, location);
        checks.equal("", xq.GetLastBreakpointError(made), "breakpoint at " + location);
        checks.check(xq.Run(), "run to " + location);
        checks.check(BoardProcesses.halts(xq), "halted at " + location);
        checks.equal(tick, unsigned32(xq.ReadRegister("pc")), "the pc");
        long a0 = unsigned32(xq.ReadRegister("a0"));
        checks.equal(a0, number(xq.EvaluateSymbol("round")), "the parameter in $a0");
        checks.equal((a0 * 3 + 1) & 0xFFFFFFFFL, number(xq.EvaluateSymbol("round * 3u + 1u")),
                "the parameter in a sum");
        checks.equal(String.format("%d|%x\n", a0 + 1, a0),
                xq.FormatExpression(made, "\"%d|%x\", round + 1, round", location),
                "a log expression of the parameter");
        xq.ClearAllBreakpoints();
    }

    // The core's built-in board description (the one its PRId chooses) loaded, its CP0 Status
    // register by name and by its coprocessor location is the register XQ.ReadRegister reads.
    private static void boardRegister(JavaChecks checks, XQ xq, String identifier) {
        String description = BoardProcesses.builtinDescription(xq);
        BoardProcesses.loadDescription(xq, identifier, description);
        checks.equal(description, xq.GetZIZFilename(), "the built-in description");
        long status = unsigned32(xq.ReadRegister("status"));
        for (String text : new String[] {"Status", "$cp0.12.0"}) {
            checks.equal(status, unsigned32(xq.EvaluateSymbol(text)), text + " by name");
        }
        checks.equal(status & 0xFF, number(xq.EvaluateSymbol("Status & 0xff")),
                "Status in a C expression");
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        String elf = BoardProcesses.programElf("demo_debug");
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext expressions-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            xq.EnableAllMemory(identifier);
            xq.AddTarget(identifier);
            xq.Stop();
            xq.LoadProgramFileEx(elf, true, SYMBOLS);
            globals(checks, xq, elf);
            boardRegister(checks, xq, identifier);
            sourceLine(checks, xq, elf);
            xq.Disconnect();
        });
        checks.finish();
    }
}
