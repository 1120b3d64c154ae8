import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

// XQ's symbol, type, source line and call frame operations from Java on a demonstration probe
// whose target has no program file: the failures of the operations that need symbol tables, the
// file handles read before them, the answers that need none, and a call stack that cannot be
// walked.
public class XQSymbolsTest {
    private static final String HANDLE = "##0x00000001000000000000002a";
    private static final String NO_PROGRAM_FILE =
            "No program file with symbols is loaded on the target.";

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        xq.Disconnect();
        xq.AddTarget("demo ARM symbols");

        checks.throwsExactly(XQscript.Error.class, NO_PROGRAM_FILE,
                () -> xq.TypeMembers(HANDLE), "type members");
        checks.throwsExactly(XQscript.Error.class, NO_PROGRAM_FILE,
                () -> xq.TypeBases(HANDLE.substring(4)), "base classes, handle without prefix");
        checks.throwsExactly(XQscript.Error.class, NO_PROGRAM_FILE,
                () -> xq.GetSourceLineInformation(HANDLE, 1, 0), "lines of a file");
        checks.throwsExactly(XQscript.Error.class, NO_PROGRAM_FILE,
                () -> xq.SymbolComplete("ma", true), "completion in scope");
        checks.throwsStarting(XQscript.InvalidArgError.class,
                "'" + HANDLE + " ' is a badly formatted handle.",
                () -> xq.MacroValue(HANDLE + " ", 1, "M"), "a handle followed by a blank");
        checks.equal(-1, xq.FindNearestValidSourceLine("main.c", 4), "no line without symbols");
        checks.equal(false, xq.SymbolExists("1 + 2"), "a computed value");
        checks.throwsExactly(XQscript.Error.class, "Unable to find a preceding label.",
                () -> xq.FindEnclosingFunction(0x100), "no enclosing function");

        checks.equal(0, xq.FrameGetCurrent(), "the innermost frame selected");
        checks.equal(1, xq.FrameCount(), "the innermost frame alone");
        checks.throwsExactly(XQscript.Error.class, NO_PROGRAM_FILE,
                () -> xq.FrameLocals(0), "locals without a program file");

        xq.RemoveTarget("demo ARM symbols");
        xq.Disconnect();
        checks.finish();
    }
}
