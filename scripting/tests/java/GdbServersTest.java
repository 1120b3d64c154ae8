import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

// The Java face of the GDB fixture's server helpers: qemu-mips's stub and gdbserver on the
// fixture's programs, read back through gdb-multiarch, and each server's end when its object
// closes.
public final class GdbServersTest {
    private static final JavaChecks checks = new JavaChecks();

    private static boolean ended(long pid) throws Exception {
        Path stat = Path.of("/proc/" + pid + "/stat");
        if (!Files.exists(stat)) {
            return true;
        }
        String text = Files.readString(stat);
        return text.substring(text.lastIndexOf(')') + 2).startsWith("Z");
    }

    private static boolean endsWithin(long pid, long millis) throws Exception {
        long end = System.nanoTime() + millis * 1_000_000L;
        while (!ended(pid)) {
            if (System.nanoTime() > end) {
                return false;
            }
            Thread.sleep(10);
        }
        return true;
    }

    public static void main(String[] args) throws Exception {
        String mips = GdbServers.path("MIPS_STATIC_PROGRAM");
        long qemuPid;
        try (GdbServers.Server server =
                     new GdbServers.Server("qemu", GdbServers.path("QEMU_MIPS"), mips)) {
            qemuPid = server.pid;
            List<String> answers = GdbServers.gdbAnswers(mips, server.address(), List.of(),
                    List.of("break fixture_tick", "continue", "continue",
                            "print fixture_ticks"));
            checks.equal(4, answers.size(), "answers");
            checks.check(answers.get(2).contains("Breakpoint 1, fixture_tick (n=2)"),
                    "second tick: " + answers.get(2));
            checks.equal("'$1 = 1\\n'", answers.get(3), "ticks");
        }
        checks.check(endsWithin(qemuPid, 10000), "qemu-mips ends with its object");

        String i386 = GdbServers.path("I386_PROGRAM");
        long gdbserverPid;
        try (GdbServers.Server server = new GdbServers.Server("gdbserver", i386)) {
            gdbserverPid = server.pid;
            checks.check(server.serverOutput().contains("Listening on port " + server.port),
                    "gdbserver's output");
            List<String> answers = GdbServers.gdbAnswers(i386, server.address(),
                    List.of("set remote noack-packet off"),
                    List.of("continue", "print/x $ebx"));
            checks.equal("'$1 = 0x11223344\\n'", answers.get(1), "ebx at the trap");
        }
        checks.check(endsWithin(gdbserverPid, 10000), "gdbserver ends with its object");
        checks.finish();
    }
}
