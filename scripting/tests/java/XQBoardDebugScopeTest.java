import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// A stop found by name in the debug information, from Java over XQ-sim serving the simulated
// board, with the symbols of the demo program built with debug information loaded. gdb-multiarch
// reading the same ELF file is the oracle: demo_tick is found once by its name
// (StaticGlobalChoices) and LookUpSymbol names the address of gdb's "info address demo_tick"; a
// breakpoint there stops with the PC and the status's stop address at it; at the stop the
// function around the PC is demo_tick and the names in scope hold those of gdb's
// "info scope demo_tick".
public class XQBoardDebugScopeTest {
    private static final long[] IDCODES = {0x2A5C124FL};
    private static final int SYMBOLS = 0x2;
    private static final String FUNCTION = "demo_tick";

    // gdb-multiarch's output for the command over the ELF file, as one text.
    private static String gdb(String elf, String command) throws Exception {
        return String.join("\n", ProgramEnvironment.outputLines("gdb-multiarch", "-nx", "-batch",
                "-ex", command, elf));
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        String elf = BoardProcesses.programElf("demo_debug");
        Matcher at = Pattern.compile("is a function at address 0x([0-9a-f]+)")
                             .matcher(gdb(elf, "info address " + FUNCTION));
        checks.check(at.find(), "gdb knows the address of " + FUNCTION);
        long address = Long.parseUnsignedLong(at.group(1), 16);
        List<String> scope = new ArrayList<>();
        Matcher symbol = Pattern.compile("(?m)^Symbol (\\S+) is ")
                                 .matcher(gdb(elf, "info scope " + FUNCTION));
        while (symbol.find()) {
            scope.add(symbol.group(1));
        }
        checks.check(!scope.isEmpty(), "gdb lists the symbols of " + FUNCTION);
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext debug-scope-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            xq.EnableAllMemory(identifier);
            xq.AddTarget(identifier);
            xq.Stop();
            xq.LoadProgramFileEx(elf, true, SYMBOLS);
            Object[] choices = (Object[]) xq.StaticGlobalChoices(FUNCTION);
            checks.equal(1, choices.length, "the choices of " + FUNCTION);
            checks.equal(FUNCTION, ((Object[]) choices[0])[0], "the name found");
            long core = BoardProcesses.coreAddress(address);
            checks.equal(FUNCTION, xq.LookUpSymbol(core), "the name at gdb's address");

            xq.CreateBreakpoint(0, core);
            checks.check(xq.Run(), "run to " + FUNCTION);
            checks.check(BoardProcesses.halts(xq), "halted at " + FUNCTION);
            long pc = ((Number) xq.ReadRegister("pc")).longValue() & 0xFFFFFFFFL;
            checks.equal(address, pc, "the pc");
            Object[] status = (Object[]) xq.GetThreadStatus();
            checks.check(status[6] instanceof Number && ((Number) status[6]).longValue() == core,
                    "the stop address: " + JavaChecks.describe(status));
            checks.equal(FUNCTION, xq.FindEnclosingFunction(core), "the function at the pc");
            List<String> names = XQBoardSymbolChoicesTest.group(xq.SymbolComplete("", true), 2);
            checks.check(names.containsAll(scope), "in scope " + names + ", gdb " + scope);
            checks.check(names.containsAll(Arrays.asList(FUNCTION, "demo_counter")),
                    "the file's names in scope: " + names);
            xq.ClearAllBreakpoints();
        });
        checks.finish();
    }
}
