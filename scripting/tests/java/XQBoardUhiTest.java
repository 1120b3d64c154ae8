import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.StringWriter;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

// The board's UHI program from Java over XQ-sim (big-endian MIPS32): with the file server's root
// in a scratch folder it writes a host file (read back here), prints what a Java reader gave it
// on standard input, stops at an assert that the next call raises as AssertionFailed and
// HandleAssert answers, and exits with its code.
public class XQBoardUhiTest {
    private static final long[] IDCODES = {0x1A5C124FL};

    public static final class Input {
        final List<Integer> sizes = new ArrayList<>();

        public String read(int size) {
            sizes.add(size);
            return "java";
        }
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext uhi-java-" + ProcessHandle.current().pid();
        String elf = BoardProcesses.programElf("uhi");
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            xq.EnableAllMemory(identifier);
            xq.AddTarget(identifier);
            xq.Stop();
            Path root = Files.createDirectory(served.scratch.resolve("root"));
            StringWriter out = new StringWriter();
            StringWriter exit = new StringWriter();
            Input input = new Input();
            xq.SetStandardOutput(out);
            xq.SetThreadExitHandler(exit);
            xq.SetStandardInput(input);
            xq.ForceAssertionFailure(true);
            xq.SetFileServerRoot(root.toString());
            xq.LoadProgramFile(elf, false, "files stdin assert");
            checks.equal(true, xq.Run(), "run");
            checks.throwsStarting(XQscript.AssertionFailed.class,
                    "Assertion failed : target=\"" + identifier + " s0c0t0\" address=",
                    () -> BoardProcesses.halts(xq), "the assert raised");
            checks.check(BoardProcesses.halts(xq), "stopped at the assert");
            xq.HandleAssert(1);
            checks.check(BoardProcesses.halts(xq), "stopped at the exit");
            checks.equal("Thread has exited - return code = 44\n", exit.toString(), "exit");
            checks.equal("[10]", input.sizes.toString(), "input asked for");
            byte[] written = Files.readAllBytes(root.resolve("uhi_out.txt"));
            checks.equal(300, written.length, "file length");
            checks.equal((byte) 'A', written[0], "first byte");
            checks.equal((byte) 'a', written[26], "27th byte");
            checks.equal((byte) '\n', written[299], "last byte");
            checks.equal("files written 300 read 300 equal seek 26 again 4 stat 0 unlink 0\n"
                            + "abcd\nstdin 4 java\nafter assert\n",
                    out.toString(), "standard output");
            xq.ForceAssertionFailure(false);
            xq.SetStandardOutput(null);
            xq.SetThreadExitHandler(null);
            xq.SetStandardInput();
            xq.Disconnect();
        });
        checks.finish();
    }
}
