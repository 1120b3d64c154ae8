import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.lang.reflect.Array;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

// XQ's source lines from Java over XQ-sim serving the simulated board running the demo, with the
// symbols of the demo built with debug information loaded (the same code at the same addresses):
// GetSourceLineInformation gives an address for line 10 of demo.c (in demo_tick), the line the
// Python test of the source lines asks too; mips-linux-gnu-addr2line reads the same line there; a
// software breakpoint at that address is hit with the PC there, where SourceFileInfoAt names
// demo.c (the full path addr2line gives) and line 10, and FindEnclosingFunction the function
// that addr2line -f gives. While the debug information gives no such answer, the checks fail
// saying what was missing.
public class XQBoardSourceLinesTest {
    private static final long[] IDCODES = {0x3A5C124FL};
    private static final int SYMBOLS = 0x2;
    private static final int SOFTWARE = 0;
    private static final String SOURCE = "demo.c";
    private static final int LINE = 10;

    // The numbers of a line entry, whatever the width the target's addresses give them.
    private static List<Long> numbers(Object entry) {
        List<Long> values = new ArrayList<>();
        for (int i = 0; i < Array.getLength(entry); ++i) {
            values.add(((Number) Array.get(entry, i)).longValue() & 0xFFFFFFFFL);
        }
        return values;
    }

    // addr2line -f at the address: the function, then file:line.
    private static List<String> addr2line(String elf, long address) throws Exception {
        return ProgramEnvironment.outputLines("mips-linux-gnu-addr2line", "-f", "-e", elf,
                String.format("0x%08x", address));
    }

    private static String handleOfDemo(JavaChecks checks, XQ xq) {
        String handle = null;
        for (Object file : (Object[]) xq.GetAllSourceFiles()) {
            Object[] fields = (Object[]) file;
            if (Path.of((String) fields[1]).getFileName().toString().equals(SOURCE)) {
                handle = (String) fields[0];
            }
        }
        checks.check(handle != null, "the program's source files name " + SOURCE);
        return handle;
    }

    private static void atTheLine(JavaChecks checks, XQ xq, String elf) throws Exception {
        String handle = handleOfDemo(checks, xq);
        if (handle == null) {
            return;
        }
        Object[] entries;
        try {
            entries = (Object[]) xq.GetSourceLineInformation(handle, LINE, LINE);
        } catch (XQscript.Error e) {
            checks.check(false, "GetSourceLineInformation of " + SOURCE + ":" + LINE + ": "
                    + e.getMessage());
            return;
        }
        checks.equal(1, entries.length, "entries for " + SOURCE + ":" + LINE);
        if (entries.length != 1 || numbers(entries[0]).size() < 3) {
            checks.check(false, "no address for " + SOURCE + ":" + LINE);
            return;
        }
        List<Long> entry = numbers(entries[0]);
        checks.equal((long) LINE, entry.get(0), "the entry's line");
        long address = entry.get(2);
        List<String> oracle = addr2line(elf, address);
        String place = oracle.get(1).split(" ")[0];
        String path = place.substring(0, place.lastIndexOf(':'));
        checks.equal(SOURCE + ":" + LINE,
                Path.of(path).getFileName() + place.substring(place.lastIndexOf(':')),
                "addr2line at the line's address");

        xq.CreateBreakpoint(SOFTWARE, address);
        checks.check(xq.Run(), "run to " + SOURCE + ":" + LINE);
        checks.check(BoardProcesses.halts(xq), "halted at " + SOURCE + ":" + LINE);
        xq.ClearAllBreakpoints();
        long pc = ((Number) xq.ReadRegister("pc")).longValue();
        checks.equal(address, pc & 0xFFFFFFFFL, "the pc");
        Object[] info = (Object[]) xq.SourceFileInfoAt(pc);
        checks.equal(Path.of(path).normalize().toString(),
                Path.of((String) info[1]).normalize().toString(), "the file at the pc");
        checks.equal(Long.valueOf(LINE), ((Number) info[3]).longValue(), "the line at the pc");
        try {
            checks.equal(oracle.get(0), xq.FindEnclosingFunction(pc), "the function at the pc");
        } catch (XQscript.Error e) {
            checks.check(false, "FindEnclosingFunction at the pc: " + e.getMessage());
        }
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        String board = BoardProcesses.programElf("demo");
        String elf = BoardProcesses.programElf("demo_debug");
        String identifier = "XQ-ext source-lines-java-" + ProcessHandle.current().pid();
        XQ xq = XQscript.CreateXQ();
        BoardProcesses.whileServed(IDCODES, board, identifier, served -> {
            xq.Disconnect();
            xq.EnableAllMemory(identifier);
            xq.AddTarget(identifier);
            try {
                xq.Stop();
                xq.LoadProgramFileEx(elf, true, SYMBOLS);
                atTheLine(checks, xq, elf);
            } finally {
                xq.ClearAllBreakpoints();
                xq.Disconnect();
            }
        });
        checks.finish();
    }
}
