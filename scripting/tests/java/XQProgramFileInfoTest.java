import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

// ProgramFileInfo of program files on disk, from Java, without a target: every ELF fixture of the
// build's manifest gives the processor kind, architecture, ABI, entry point, byte order and
// operating-system kind that readelf and pyelftools (elf_oracle.py, run by python3) read from the
// file; a file that is no program, an empty one and a missing one raise the object-file reader's
// message as ProgramFileError.
public class XQProgramFileInfoTest {
    private static final JavaChecks checks = new JavaChecks();
    private static final Map<String, Long> ARCHITECTURES = Map.ofEntries(
            Map.entry("mips1", 1L), Map.entry("mips2", 2L), Map.entry("mips3", 3L),
            Map.entry("mips4", 4L), Map.entry("mips5", 5L), Map.entry("mips32", 6L),
            Map.entry("mips64", 7L), Map.entry("mips32r2", 8L), Map.entry("mips64r2", 9L),
            Map.entry("mips32r6", 10L), Map.entry("mips64r6", 11L));
    private static final Map<String, Long> ABIS = Map.of("o32", 1L, "o64", 2L, "n32", 3L,
            "n64", 4L, "eabi32", 5L, "eabi64", 6L, "none", 9L);
    private static final long MIPS = 5;
    private static final long X86 = 6;
    private static final long MIPS64 = 9;
    // The operating-system kind of an ELF file: neither an embedded nor a Linux one by itself.
    private static final long ELF_OPERATING_SYSTEM = 2;

    // Prints, for each fixture of the manifest, its name, its width there and the oracle's view
    // of its header: machine, class, data, type, entry, ABI and architecture level, tab-separated.
    private static final String DESCRIBER = """
            import json, sys
            sys.path.insert(0, sys.argv[2])
            import elf_oracle
            for fixture in json.load(open(sys.argv[1], encoding="utf-8")):
                description, disagreements = elf_oracle.describe(fixture["path"])
                if disagreements:
                    sys.exit("the oracle's tools disagree on %s: %s" % (fixture["path"], disagreements))
                h = description["header"]
                print(fixture["name"], fixture["path"], fixture["width"], h["machine"], h["class"],
                      h["data"], h["type"], h["entry"], h["abi"], h["isa"], sep="\\t")
            """;

    private record Fixture(String name, String path, int width, long[] expected) {}

    private static List<Fixture> fixtures() throws IOException, InterruptedException {
        String oracleDirectory = new File(System.getProperty("xq.elf.oracle")).getParent();
        Process describer = ProgramEnvironment.program("/usr/bin/python3", "-c", DESCRIBER,
                        System.getProperty("xq.elf.fixtures"), oracleDirectory)
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        describer.getOutputStream().close();
        List<Fixture> found = new ArrayList<>();
        try (BufferedReader lines = new BufferedReader(
                     new InputStreamReader(describer.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line = lines.readLine(); line != null; line = lines.readLine()) {
                String[] f = line.split("\t");
                found.add(new Fixture(f[0], f[1], Integer.parseInt(f[2]),
                        expected(f[3], Integer.parseInt(f[4]), f[5], f[6], Long.parseUnsignedLong(f[7]),
                                 f[8], f[9])));
            }
        }
        checks.equal(0, describer.waitFor(), "the oracle described every fixture");
        return found;
    }

    // The six words of ProgramFileInfo as the oracle's view of the header gives them.
    private static long[] expected(String machine, int width, String data, String type,
                                   long entry, String abi, String isa) {
        boolean mips = machine.equals("EM_MIPS");
        long kind = mips ? (width == 64 ? MIPS64 : MIPS) : X86;
        checks.check(mips || machine.equals("EM_X86_64") || machine.equals("EM_386"),
                     "a fixture of a known machine: " + machine);
        long architecture = mips ? ARCHITECTURES.get(isa) : 0;
        long big = mips && data.equals("be") ? 1 : 0;
        // A relocatable object has no entry point; the low 32 bits of any other's.
        boolean runs = type.equals("ET_EXEC") || type.equals("ET_DYN");
        return new long[] {kind, architecture, ABIS.get(abi), runs ? entry & 0xFFFFFFFFL : 0, big,
                           ELF_OPERATING_SYSTEM};
    }

    private static long[] information(XQ xq, String path) {
        // Six unsigned 32-bit words, which Java holds as int.
        int[] words = (int[]) xq.ProgramFileInfo(path);
        long[] values = new long[words.length];
        for (int i = 0; i < words.length; ++i) {
            values[i] = Integer.toUnsignedLong(words[i]);
        }
        return values;
    }

    private static void everyFixture(XQ xq) throws IOException, InterruptedException {
        List<Fixture> fixtures = fixtures();
        checks.check(!fixtures.isEmpty(), "fixtures in " + System.getProperty("xq.elf.fixtures"));
        if (fixtures.isEmpty()) {
            return;
        }
        for (Fixture fixture : fixtures) {
            try {
                checks.equal(fixture.expected(), information(xq, fixture.path()), fixture.name());
            } catch (XQscript.ProgramFileError error) {
                checks.check(false, fixture.name() + ": " + JavaChecks.describe(error));
            }
            // A MIPS file's kind carries its width, which the manifest also names.
            if (fixture.expected()[0] != X86) {
                checks.equal(fixture.width() == 64, fixture.expected()[0] == MIPS64,
                             fixture.name() + " is MIPS64 exactly when 64-bit");
            }
        }
    }

    // The program followed by a hole of 64 GiB: only its headers and tables are read.
    private static void hugeFile(XQ xq) throws IOException, InterruptedException {
        List<Fixture> fixtures = fixtures();
        if (fixtures.isEmpty()) {
            return;
        }
        Path directory = Files.createTempDirectory("program_file_info");
        Path huge = directory.resolve("huge.elf");
        try {
            Files.copy(Path.of(fixtures.get(0).path()), huge);
            try (RandomAccessFile file = new RandomAccessFile(huge.toFile(), "rw")) {
                file.setLength(64L << 30);
            }
            checks.equal(information(xq, fixtures.get(0).path()), information(xq, huge.toString()),
                         "a file far larger than memory");
        } finally {
            Files.deleteIfExists(huge);
            Files.delete(directory);
        }
    }

    private static void noPrograms(XQ xq) throws IOException {
        Path directory = Files.createTempDirectory("program_file_info");
        try {
            Path text = Files.writeString(directory.resolve("notes.txt"),
                                          "These are notes, not a program.\n".repeat(4));
            Path empty = Files.createFile(directory.resolve("empty.elf"));
            Object[][] cases = {
                {text, "Object file: not an ELF"},
                {empty, "Object file: empty file"},
                {directory.resolve("missing.elf"), "Object file: non-existent file"},
                {directory, "Object file: non-existent file"},
            };
            for (Object[] c : cases) {
                String path = c[0].toString();
                checks.throwsExactly(XQscript.ProgramFileError.class, (String) c[1],
                                     () -> xq.ProgramFileInfo(path), path);
            }
        } finally {
            for (String name : List.of("notes.txt", "empty.elf")) {
                Files.deleteIfExists(directory.resolve(name));
            }
            Files.delete(directory);
        }
    }

    public static void main(String[] arguments) throws Exception {
        XQ xq = XQscript.CreateXQ();
        everyFixture(xq);
        hugeFile(xq);
        noPrograms(xq);
        checks.finish();
    }
}
