import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// A gdbserver target from Java with the deliverable library: qemu-mips's gdb stub on the GDB
// fixture's static MIPS program is added as a gdbserver target; its one thread is a child thread
// of the target's, and a breakpoint by function name is hit as often, at the same PC and with
// the same argument register, as gdb-multiarch hits it on a second server.
public final class XQGdbServerTest {
    private static final int HITS = 3;
    private static final int SYMBOLS_IN_OWN_CONTAINER = 0x12;
    private static final JavaChecks checks = new JavaChecks();

    private static long word(Object value) {
        if (value instanceof Integer) {
            return Integer.toUnsignedLong((Integer) value);
        }
        return ((Number) value).longValue();
    }

    // The number after "0x" in gdb's answer (a Python string literal).
    private static long hexOf(String answer) {
        Matcher found = Pattern.compile("0x([0-9a-f]+)").matcher(answer);
        checks.check(found.find(), "gdb answered " + answer);
        return Long.parseUnsignedLong(found.group(1), 16);
    }

    private static boolean halts(XQ xq) throws InterruptedException {
        long deadline = System.nanoTime() + 60_000_000_000L;
        while (xq.IsRunning() && System.nanoTime() - deadline < 0) {
            Thread.sleep(10);
        }
        return !xq.IsRunning();
    }

    public static void main(String[] args) throws Exception {
        String qemu = GdbServers.path("QEMU_MIPS");
        String program = GdbServers.path("MIPS_STATIC_PROGRAM");
        List<String> commands = new ArrayList<>(List.of("break *fixture_tick"));
        for (int hit = 0; hit < HITS; ++hit) {
            commands.addAll(List.of("continue", "p/x $pc", "p/x $a0"));
        }
        List<String> gdb;
        try (GdbServers.Server other = new GdbServers.Server("qemu", qemu, program)) {
            gdb = GdbServers.gdbAnswers(program, other.address(), List.of(), commands);
        }
        try (GdbServers.Server server = new GdbServers.Server("qemu", qemu, program)) {
            XQ xq = XQscript.CreateXQ();
            Map<String, String> options = new TreeMap<>();
            options.put("default-target-type", "mips32");
            Object[] targets = (Object[]) xq.AddTarget("gdbserver " + server.address(), options);
            checks.equal(1, targets.length, "one target for the server");
            Object[] children = (Object[]) xq.GetChildThreads();
            checks.equal(1, children.length, "the server's one thread");
            checks.equal(targets[0] + "sw0", children[0], "a child of the target's thread");
            xq.SelectTarget((String) children[0]);
            xq.LoadProgramFileEx(program, false, SYMBOLS_IN_OWN_CONTAINER);
            String made = xq.CreateBreakpoint(0, "fixture_tick");
            for (int hit = 0; hit < HITS; ++hit) {
                checks.check(xq.Run() && halts(xq), "hit " + hit);
                checks.equal(hexOf(gdb.get(2 + 3 * hit)), word(xq.ReadRegister("pc")),
                        "pc at hit " + hit);
                checks.equal(hexOf(gdb.get(3 + 3 * hit)), word(xq.ReadRegister("a0")),
                        "a0 at hit " + hit);
            }
            xq.ClearBreakpoint(made);
            xq.Disconnect();
        }
        checks.finish();
    }
}
