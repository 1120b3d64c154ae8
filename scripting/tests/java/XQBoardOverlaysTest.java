import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

// XQ's overlay queries from Java over XQ-sim serving the simulated board: the overlay program
// (two OVERLAY statements) loaded onto the board answers them as readelf lists its sections, the
// overlay manager's first overlay of each area is active after the load, an overlay chosen by
// hand is the one an address reads as, an overlay that no debug information names is described by
// its first ELF symbol; and SetOSFeature on the kernel-shaped program answers the thread's
// available feature and hooks no function of another source file.
public class XQBoardOverlaysTest {
    private static final long[] IDCODES = {0x1A5C124FL};
    // LoadProgramFileEx's option that leaves the OS features alone.
    private static final int NO_OS_FEATURES = 0x80;
    private static final long SEMIHOSTING_BREAK = 0x7000007FL;

    private static String fixture(String name) {
        return Path.of(System.getProperty("xq.elf.fixtures")).getParent()
                .resolve("fixtures").resolve(name).toString();
    }

    private static List<String> readelf(String option, String elf) throws IOException {
        Process process = new ProcessBuilder("readelf", option, "-W", elf).start();
        List<String> lines = new ArrayList<>();
        try (BufferedReader out =
                     new BufferedReader(new InputStreamReader(process.getInputStream()))) {
            for (String line = out.readLine(); line != null; line = out.readLine()) {
                lines.add(line);
            }
        }
        return lines;
    }

    // The overlay sections readelf lists: address to the sizes of the overlays there.
    private static Map<Long, List<Long>> overlayAreas(String elf) throws IOException {
        Map<Long, List<Long>> areas = new TreeMap<>();
        for (String[] fields : overlaySections(elf)) {
            areas.computeIfAbsent(Long.parseLong(fields[2], 16), a -> new ArrayList<>())
                    .add(Long.parseLong(fields[4], 16));
        }
        return areas;
    }

    // The names of the overlay sections readelf lists, by address and then in its order.
    private static Map<Long, List<String>> overlayNames(String elf) throws IOException {
        Map<Long, List<String>> names = new TreeMap<>();
        for (String[] fields : overlaySections(elf)) {
            names.computeIfAbsent(Long.parseLong(fields[2], 16), a -> new ArrayList<>())
                    .add(fields[0]);
        }
        return names;
    }

    private static List<String[]> overlaySections(String elf) throws IOException {
        List<String[]> sections = new ArrayList<>();
        for (String line : readelf("-S", elf)) {
            String[] fields = line.replaceAll("^\\s*\\[\\s*\\d+\\]\\s*", "").split("\\s+");
            if (fields.length > 4 && fields[0].startsWith(".overlay_")) {
                sections.add(fields);
            }
        }
        return sections;
    }

    private static long symbol(String elf, String name) throws IOException {
        for (String line : readelf("-s", elf)) {
            String[] fields = line.trim().split("\\s+");
            if (fields.length > 7 && fields[7].equals(name)) {
                return Long.parseLong(fields[1], 16) & 0xFFFFFFFFL;
            }
        }
        throw new IOException("no symbol " + name + " in " + elf);
    }

    private static String info(XQ xq, long address) {
        return Arrays.toString((Object[]) xq.GetOverlayInfoFromAddress(address));
    }

    private static void overlays(JavaChecks checks, XQ xq) throws IOException {
        String elf = fixture("overlays_be.elf");
        xq.LoadProgramFile(elf, false);
        Map<Long, List<Long>> areas = overlayAreas(elf);
        Map<Long, List<String>> names = overlayNames(elf);
        checks.equal(2, areas.size(), "readelf's two areas");
        checks.equal(2, xq.GetOverlayAreaCount(), "two areas");
        int index = 0;
        for (Map.Entry<Long, List<Long>> area : areas.entrySet()) {
            long start = area.getKey();
            long size = area.getValue().stream().mapToLong(Long::longValue).max().getAsLong();
            checks.equal(String.format("0x%x [0x%x]", start, size),
                    xq.GetOverlayAreaString(index), "area " + index);
            checks.equal(area.getValue().size(), xq.GetOverlayCount(index), "overlays of " + index);
            for (int o = 0; o < area.getValue().size(); ++o) {
                // No debug information names it: its first ELF symbol, its section's, does.
                checks.equal(String.format("[0x%x] %s", area.getValue().get(o),
                                     names.get(start).get(o)),
                        xq.GetOverlayString(index, o), "overlay " + index + "." + o);
            }
            checks.equal(0, xq.GetActiveOverlay(index), "the manager's first overlay active");
            checks.equal(0, xq.GetCurrentOverlay(index), "and selected");
            ++index;
        }
        checks.equal("Overlay Area Index 2 out of range [0-1]", xq.GetOverlayAreaString(2),
                "an area past the list");
        checks.equal("Overlay Index 5 out of range [0-2] for Area 1", xq.GetOverlayString(1, 5),
                "an overlay past the list");
        checks.equal(-1, xq.GetOverlayCount(2), "no such area");

        long second = (Long) areas.keySet().toArray()[1];
        xq.SetCurrentOverlay(1, 2);
        checks.equal(2, xq.GetCurrentOverlay(1), "chosen by hand");
        checks.equal("[1, 2]", info(xq, second + 4), "the address reads as the chosen overlay");
        xq.SetCurrentOverlay(1, -1);
        checks.equal(-1, xq.GetCurrentOverlay(1), "any overlay");
        checks.equal("[1, -1]", info(xq, second + 4), "any overlay at the address");
        checks.equal("[-1, -1]", info(xq, symbol(elf, "_start")), "resident code");
    }

    private static void osFeatures(JavaChecks checks, XQ xq, String target) throws IOException {
        String elf = fixture("kernel_be.elf");
        xq.LoadProgramFileEx(elf, false, NO_OS_FEATURES);
        long before = ((Number) xq.ReadLong(symbol(elf, "read"))).longValue();
        checks.equal(0, ((Number) xq.SetOSFeature(target, 6, 0, 1)).intValue(),
                "an available feature that was off");
        checks.equal(1, ((Number) xq.SetOSFeature(target, 6, 0, 1)).intValue(),
                "and is on now");
        long after = ((Number) xq.ReadLong(symbol(elf, "read"))).longValue();
        checks.equal(before, after, "read, of the program's own file, keeps its code");
        checks.check((after & 0xFFFFFFFFL) != SEMIHOSTING_BREAK, "no hook at read");
        checks.equal(0, xq.GetOverlayAreaCount(), "no overlays");
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext overlays-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            xq.EnableAllMemory(identifier);
            Object[] targets = (Object[]) xq.AddTarget(identifier);
            checks.equal(1, targets.length, "scanned");
            xq.Stop();
            overlays(checks, xq);
            osFeatures(checks, xq, (String) targets[0]);
            xq.Disconnect();
        });
        checks.finish();
    }
}
