import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.nio.file.Path;

// The ABI a program load gives the board's big-endian MIPS32 core, from Java over XQ-sim: the
// core's 64-bit thread class takes o64 for an o32 program, whose names are o32's (t4 is r12, the
// n64 name a4 is refused), and a file that is no program returns it to its configured n64.
public class XQBoardProgramAbiTest {
    private static final long[] IDCODES = {0x3A5C124FL};
    private static final int SYMBOLS_ONLY = 0x2;

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext program-abi-java-" + ProcessHandle.current().pid();
        String o32 = Path.of(System.getProperty("xq.board.programs"), "..", "abi_programs",
                             "abi_o32_be.elf").normalize().toString();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            xq.EnableAllMemory(identifier);
            xq.AddTarget(identifier);
            xq.Stop();
            checks.equal("n64", xq.GetABI(), "the configured ABI");
            xq.LoadProgramFileEx(o32, false, SYMBOLS_ONLY);
            checks.equal("o64", xq.GetABI(), "the ABI of the o32 program");
            xq.WriteRegister("r12", 0x4321);
            checks.equal(0x4321L, ((Number) xq.ReadRegister("t4")).longValue(), "t4 is r12");
            checks.throwsStarting(XQscript.InvalidArgError.class, "Invalid register names : a4",
                    () -> xq.ReadRegisters(new String[] {"a4"}), "the n64 name refused");
            checks.throwsStarting(XQscript.LoadProgramFileError.class, "",
                    () -> {
                        xq.LoadProgramFileEx(System.getProperty("xq.expr.source"), false,
                                             SYMBOLS_ONLY);
                        return null;
                    },
                    "a file that is no program");
            checks.equal("n64", xq.GetABI(), "the configured ABI again");
            xq.Disconnect();
        });
        checks.finish();
    }
}
