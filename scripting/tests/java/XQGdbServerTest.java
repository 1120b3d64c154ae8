import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// A gdbserver target from Java with the deliverable library: qemu-mips's gdb stub on the GDB
// fixture's static MIPS program is added as a gdbserver target; its one thread is a child thread
// of the target's, and a breakpoint by function name is hit as often, at the same PC and with
// the same argument register, as gdb-multiarch hits it on a second server. Then gdbserver --multi,
// with no process, as a second gdbserver target: the fixture's i386 program loaded on it is
// downloaded into the server's folder (mode 0755, the program's bytes up to the end of its loaded
// image as objcopy --strip-debug leaves them) and started, its one thread stopped at the ELF's
// entry point with the program's first instruction bytes there.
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

    // The entry point that readelf reads in the ELF header.
    private static long entryPoint(String program) throws Exception {
        for (String line : ProgramEnvironment.outputLines("readelf", "-h", program)) {
            Matcher found =
                    Pattern.compile("Entry point address:\\s+0x([0-9a-f]+)").matcher(line);
            if (found.find()) {
                return Long.parseUnsignedLong(found.group(1), 16);
            }
        }
        throw new AssertionError("readelf names no entry point of " + program);
    }

    // The end in the file of the loaded segments, as readelf lists them.
    private static int loadedEnd(String program) throws Exception {
        long end = 0;
        for (String line : ProgramEnvironment.outputLines("readelf", "-l", "-W", program)) {
            String[] fields = line.trim().split("\\s+");
            if (fields[0].equals("LOAD")) {
                end = Math.max(end, Long.decode(fields[1]) + Long.decode(fields[4]));
            }
        }
        return (int) end;
    }

    private static void loadThroughGdbServerMulti() throws Exception {
        String program = GdbServers.path("I386_PROGRAM");
        Path folder = Files.createTempDirectory("xq_gdbserver_load_");
        try (GdbServers.Server server =
                        new GdbServers.Server("gdbserver-multi", folder.toString())) {
            XQ xq = XQscript.CreateXQ();
            Map<String, String> options = new TreeMap<>();
            options.put("endian", "little");
            Object[] targets = (Object[]) xq.AddTarget("gdbserver " + server.address(), options);
            checks.equal(1, targets.length, "one target for gdbserver --multi");
            checks.equal(0, ((Object[]) xq.GetChildThreads()).length,
                    "no process before the load");
            xq.LoadProgramFile(program);
            Object[] children = (Object[]) xq.GetChildThreads();
            checks.equal(1, children.length, "the started process");
            xq.SelectTarget((String) children[0]);
            checks.check(!xq.IsRunning(), "the started process is stopped");
            long entry = entryPoint(program);
            checks.equal(entry, word(xq.ReadRegister("pc")), "pc at the entry point");
            byte[] original = Files.readAllBytes(Path.of(program));
            Path made = folder.resolve(Path.of(program).getFileName());
            checks.equal("rwxr-xr-x",
                    PosixFilePermissions.toString(Files.getPosixFilePermissions(made)),
                    "the downloaded file's mode");
            Path stripped = folder.resolve("objcopy-strip-debug");
            ProgramEnvironment.outputLines("objcopy", "--strip-debug", program,
                    stripped.toString());
            byte[] downloaded = Files.readAllBytes(made);
            byte[] byObjcopy = Files.readAllBytes(stripped);
            int end = loadedEnd(program);
            // Past the ELF header, whose section-table fields differ, up to the loaded image's end.
            checks.check(downloaded.length > end && byObjcopy.length > end,
                    "both files hold the image");
            checks.check(Arrays.equals(Arrays.copyOfRange(downloaded, 52, end),
                                 Arrays.copyOfRange(byObjcopy, 52, end)),
                    "the loaded image as objcopy --strip-debug leaves it");
            checks.equal(String.join("\n", ProgramEnvironment.outputLines("readelf", "-l", "-W",
                                 stripped.toString())),
                    String.join("\n", ProgramEnvironment.outputLines("readelf", "-l", "-W",
                            made.toString())),
                    "the program headers");
            // The program's first instruction bytes are at the entry point in the process.
            long entryOffset = -1;
            for (String line : ProgramEnvironment.outputLines("readelf", "-l", "-W", program)) {
                String[] fields = line.trim().split("\\s+");
                if (fields[0].equals("LOAD")) {
                    long offset = Long.decode(fields[1]);
                    long address = Long.decode(fields[2]);
                    if (entry >= address && entry < address + Long.decode(fields[4])) {
                        entryOffset = offset + entry - address;
                    }
                }
            }
            checks.check(entryOffset >= 0, "a loaded segment holds the entry point");
            byte[] expected =
                    Arrays.copyOfRange(original, (int) entryOffset, (int) entryOffset + 8);
            byte[] memory = (byte[]) xq.ReadMemoryBlock(entry, 8, 0);
            checks.check(Arrays.equals(expected, memory), "the bytes at the entry point");
            xq.Disconnect();
        } finally {
            try (var files = Files.list(folder)) {
                for (Path file : (Iterable<Path>) files::iterator) {
                    Files.delete(file);
                }
            }
            Files.delete(folder);
        }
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
        loadThroughGdbServerMulti();
        checks.finish();
    }
}
