import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;

// A program load from Java over XQ-sim serving the simulated board's big-endian MIPS32 core:
// LoadProgramFileEx with a Java progress object (called from the loader's own thread) puts the
// program-load fixture on the core; the PC is readelf's entry, the initialised data reads back
// as the file holds it (readelf gives its address and file offset), the progress object heard
// rising percentages up to 100, the timing line and the processing phases by their texts up to
// the end of the processing, and the loaded file is known by its name.
public class XQBoardProgramLoadTest {
    private static final long[] IDCODES = {0x2A5C124FL};
    // Stop first, symbols, zero .bss, verify.
    private static final int OPTIONS = 0x1 | 0x2 | 0x40 | 0x200;
    // Loads into a program-file container of the load's own, which goes with the load.
    private static final int OWN_CONTAINER = 0x8;

    public static class Progress {
        final List<String> messages = Collections.synchronizedList(new ArrayList<>());
        final List<Float> percentages = Collections.synchronizedList(new ArrayList<>());
        final List<Float> processing = Collections.synchronizedList(new ArrayList<>());

        public boolean should_continue() { return true; }
        public void set_percentage(float percent) { processing.add(percent); }
        public void add_message(String message) { messages.add(message); }
        public void enable_progress(boolean on) {}
        public void set_bin_percentage(float percent) { percentages.add(percent); }
        public void enable_bin_progress(boolean on) {}
    }

    // The readelf output lines of the file for the option.
    private static List<String> readelf(String option, String elf)
            throws IOException, InterruptedException {
        return ProgramEnvironment.outputLines("readelf", option, elf);
    }

    private static long entry(String elf) throws IOException, InterruptedException {
        for (String line : readelf("-h", elf)) {
            if (line.startsWith("Entry point address:")) {
                return Long.parseUnsignedLong(line.replaceAll(".*0x", ""), 16);
            }
        }
        throw new IOException("no entry point in " + elf);
    }

    // Address, file offset and size of a section.
    private static long[] section(String elf, String name)
            throws IOException, InterruptedException {
        for (String line : readelf("-SW", elf)) {
            String[] fields = line.replaceAll("^\\[\\s*\\d+\\]\\s*", "").split("\\s+");
            if (fields.length > 4 && fields[0].equals(name)) {
                return new long[] {Long.parseLong(fields[2], 16), Long.parseLong(fields[3], 16),
                                   Long.parseLong(fields[4], 16)};
            }
        }
        throw new IOException("no section " + name + " in " + elf);
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext program-load-java-" + ProcessHandle.current().pid();
        String elf = BoardProcesses.programElf("download");
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            xq.EnableAllMemory(identifier);
            xq.AddTarget(identifier);
            Progress progress = new Progress();
            xq.LoadProgramFileEx(elf, true, OPTIONS, progress);

            // The MIPS32 core's PC, as its 32 bits.
            checks.equal(entry(elf), ((Number) xq.ReadRegister("pc")).longValue() & 0xFFFFFFFFL,
                    "PC at the entry point");
            long[] data = section(elf, ".data");
            byte[] file = Files.readAllBytes(Path.of(elf));
            byte[] expected = Arrays.copyOfRange(file, (int) data[1], (int) (data[1] + data[2]));
            checks.equal(expected, xq.ReadMemoryBlock(data[0], (int) data[2], 0),
                    "the initialised data as the file holds it");

            List<Float> percentages = new ArrayList<>(progress.percentages);
            List<Float> sorted = new ArrayList<>(percentages);
            Collections.sort(sorted);
            checks.check(!percentages.isEmpty() && percentages.equals(sorted)
                            && percentages.get(percentages.size() - 1) == 100.0f,
                    "percentages rising to 100: " + percentages);
            checks.check(progress.messages.stream().anyMatch(m -> m.matches(
                                 "\\(Binary download and verify completed in \\d+\\.\\d\\d"
                                 + " seconds at \\d+KB/sec\\)")),
                    "the timing line: " + progress.messages);
            // The file's processing: the whole load's phase, then the section phase, by the
            // texts of the phase table, at positions that never go back.
            List<String> phases = new ArrayList<>();
            for (String message : progress.messages) {
                if (message.startsWith("Processing ")) {
                    phases.add(message);
                }
            }
            checks.equal(String.join("|", "Processing Object File",
                                 "Processing Section Information..."),
                    String.join("|", phases.subList(0, Math.min(2, phases.size()))),
                    "the first phases: " + phases);
            checks.check(!phases.contains("Processing unknown phase..."),
                    "no unknown phase: " + phases);
            // Each of the 30 counted phases once after the whole load's phase; the load passes
            // the last one over, and its processing ends complete.
            checks.equal(31, phases.size(), "the phases heard: " + phases);
            checks.equal("Processing Symbol Name Information...Not required",
                    phases.get(phases.size() - 1), "the last phase: " + phases);
            List<Float> processing = new ArrayList<>(progress.processing);
            List<Float> processingSorted = new ArrayList<>(processing);
            Collections.sort(processingSorted);
            checks.check(!processing.isEmpty() && processing.equals(processingSorted)
                            && processing.get(processing.size() - 1) == 100.0f,
                    "processing positions rising to 100: " + processing);
            checks.equal(Path.of(elf).toAbsolutePath().toString(), xq.GetProgramFileName(),
                    "the loaded file's name");
            checks.check(xq.IsSameProgramFile(elf), "the same file");

            // A copy whose data differs, loaded into a container of the load's own (option
            // 0x8): memory holds the copy's data, the thread keeps the program it had.
            byte[] changed = file.clone();
            for (int i = 0; i < data[2]; ++i) {
                changed[(int) data[1] + i] ^= (byte) 0x5A;
            }
            Path copy = Files.createTempFile("program-load-java", ".elf");
            try {
                Files.write(copy, changed);
                xq.LoadProgramFileEx(copy.toString(), true, OPTIONS | OWN_CONTAINER, progress);
                checks.equal(Arrays.copyOfRange(changed, (int) data[1], (int) (data[1] + data[2])),
                        xq.ReadMemoryBlock(data[0], (int) data[2], 0), "the copy's data");
                checks.equal(Path.of(elf).toAbsolutePath().toString(), xq.GetProgramFileName(),
                        "the program kept");
                checks.check(!xq.IsSameProgramFile(copy.toString()), "not the copy");
            } finally {
                Files.deleteIfExists(copy);
            }
            xq.Disconnect();
        });
        checks.finish();
    }
}
