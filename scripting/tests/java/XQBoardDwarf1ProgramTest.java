import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

// Programs with DWARF version 1 debug information through XQ from Java over XQ-sim serving the
// simulated board: each hand-written DWARF 1 fixture (the manifest xq.dwarf1.fixtures names them,
// both byte orders, a GNU producer and another one) is loaded onto a board of its byte order and
// run to a breakpoint at the line label of line 23 of dwarf1_demo.c (nm's address), inside main's
// block. There the PC read back is the label's address, SourceFileInfoAt names the hand-written
// file and line, FindEnclosingFunction names main, and the global counter has its C type.
public class XQBoardDwarf1ProgramTest {
    private static final long IDCODE = 0x3A5C124FL;
    // Stop first, symbols, zero .bss, verify.
    private static final int FULL_LOAD = 0x1 | 0x2 | 0x40 | 0x200;
    private static final int SOFTWARE = 0;
    private static final String SOURCE = "/work/dwarf1/dwarf1_demo.c";
    private static final String LABEL = "dwarf1_demo_line_23";
    private static final long LINE = 23;

    private static void atTheLabel(JavaChecks checks, XQ xq, String name, String elf)
            throws Exception {
        long address = BoardProcesses.symbol(elf, LABEL);
        xq.LoadProgramFileEx(elf, true, FULL_LOAD);
        checks.equal(BoardProcesses.symbol(elf, "_start"),
                ((Number) xq.ReadRegister("pc")).longValue() & 0xFFFFFFFFL, name + ": the entry");
        xq.CreateBreakpoint(SOFTWARE, BoardProcesses.coreAddress(address));
        checks.check(xq.Run(), name + ": run to " + LABEL);
        checks.check(BoardProcesses.halts(xq), name + ": halted at " + LABEL);
        xq.ClearAllBreakpoints();
        long pc = ((Number) xq.ReadRegister("pc")).longValue();
        checks.equal(address, pc & 0xFFFFFFFFL, name + ": the pc");
        Object[] info = (Object[]) xq.SourceFileInfoAt(pc);
        checks.equal(SOURCE, Path.of((String) info[1]).normalize().toString(),
                name + ": the file at the pc");
        checks.equal(LINE, ((Number) info[3]).longValue(), name + ": the line at the pc");
        try {
            checks.equal("main", xq.FindEnclosingFunction(pc), name + ": the function at the pc");
        } catch (XQscript.Error e) {
            checks.check(false, name + ": FindEnclosingFunction at the pc: " + e.getMessage());
        }
        String counter = null;
        for (Object global : (Object[]) xq.AllGlobals()) {
            Object[] fields = (Object[]) global;
            if ("counter".equals(fields[1])) {
                counter = (String) fields[0];
            }
        }
        checks.equal("int", counter, name + ": the type of counter");
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        List<String[]> programs = new ArrayList<>();
        for (String line : Files.readAllLines(Path.of(System.getProperty("xq.dwarf1.fixtures")))) {
            String[] fields = line.trim().split("\\s+");
            if (fields.length == 4) {
                programs.add(fields);
            }
        }
        checks.equal(4, programs.size(), "the DWARF 1 fixtures");
        for (String order : new String[] {"be", "le"}) {
            String identifier = "XQ-ext dwarf1-java-" + order + "-" + ProcessHandle.current().pid();
            String tap = String.format("mips32,endian=%s,idcode=0x%08x",
                    order.equals("be") ? "big" : "little", IDCODE);
            XQ xq = XQscript.CreateXQ();
            BoardProcesses.whileServed(List.of(tap), identifier, served -> {
                xq.Disconnect();
                xq.EnableAllMemory(identifier);
                xq.AddTarget(identifier);
                try {
                    xq.WriteXQSetting("reset duration", 0);
                    for (String[] program : programs) {
                        if (program[2].equals(order)) {
                            atTheLabel(checks, xq, program[0], program[1]);
                        }
                    }
                } finally {
                    xq.ClearAllBreakpoints();
                    xq.Disconnect();
                }
            });
        }
        checks.finish();
    }
}
