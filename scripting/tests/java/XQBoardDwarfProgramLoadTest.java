import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

// Symbol loads of a program with DWARF debug information from Java over XQ-sim serving the
// simulated board: the program gcc built with DWARF 4 loads its symbols (main named at nm's
// address) with no warning heard by the progress object; a copy whose .debug_info claims 2 GiB,
// in a sparse tail of the file, loads its linkage symbols too, and the progress object hears the
// warning that refuses its debug information.
public class XQBoardDwarfProgramLoadTest {
    private static final long[] IDCODES = {0x2A5C124FL};
    // Read the program file's symbols only.
    private static final int SYMBOLS = 0x2;
    private static final String REFUSED =
            "Object file: debug section size exceeds 2GB limit\n.debug_info";
    private static final String SOURCE = "int counter;\n"
            + "static int twice(int v) { return v * 2; }\n"
            + "int main(void) {\n"
            + "    for (int i = 0; i < 4; ++i)\n"
            + "        counter += twice(i);\n"
            + "    return counter;\n"
            + "}\n";

    // The index of the section, as readelf numbers it.
    private static int sectionIndex(String elf, String name)
            throws IOException, InterruptedException {
        for (String line : ProgramEnvironment.outputLines("readelf", "-SW", elf)) {
            if (line.matches("^\\[\\s*\\d+\\]\\s+" + name.replace(".", "\\.") + "\\s.*")) {
                return Integer.parseInt(line.replaceAll("^\\[\\s*(\\d+)\\].*", "$1"));
            }
        }
        throw new IOException("no section " + name + " in " + elf);
    }

    // A copy whose .debug_info header claims 2 GiB from a 16-aligned offset past the file's
    // bytes, the file extended sparsely to hold it (a 32-bit big-endian ELF file).
    private static Path withHugeDebugInfo(String elf, Path folder) throws Exception {
        byte[] bytes = Files.readAllBytes(Path.of(elf));
        ByteBuffer view = ByteBuffer.wrap(bytes).order(ByteOrder.BIG_ENDIAN);
        int header = view.getInt(0x20) + 40 * sectionIndex(elf, ".debug_info");
        long offset = (bytes.length + 15) & ~15L;
        view.putInt(header + 16, (int) offset);
        view.putInt(header + 20, 0x80000000);
        Path copy = folder.resolve("huge.elf");
        Files.write(copy, bytes);
        try (RandomAccessFile file = new RandomAccessFile(copy.toFile(), "rw")) {
            file.setLength(offset + 0x80000000L);
        }
        return copy;
    }

    private static List<String> loadSymbols(JavaChecks checks, XQ xq, String elf, String what)
            throws Exception {
        XQBoardProgramLoadTest.Progress progress = new XQBoardProgramLoadTest.Progress();
        xq.LoadProgramFileEx(elf, false, SYMBOLS, progress);
        checks.equal(Path.of(elf).toAbsolutePath().toString(), xq.GetProgramFileName(),
                what + ": the loaded file's name");
        checks.equal("main", xq.LookUpSymbol(BoardProcesses.coreAddress(BoardProcesses.symbol(elf, "main"))),
                what + ": main at nm's address");
        return new ArrayList<>(progress.messages);
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext dwarf-load-java-" + ProcessHandle.current().pid();
        Path folder = Files.createTempDirectory("dwarf-load-java");
        try {
            Path source = folder.resolve("dwarf_program.c");
            Files.writeString(source, SOURCE);
            String elf = folder.resolve("dwarf_program.elf").toString();
            ProgramEnvironment.outputLines("mips-linux-gnu-gcc", "-mabi=32", "-march=mips32r2", "-O0", "-gdwarf-4",
                    "-nostdlib", "-ffreestanding", "-static", "-fno-pic", "-mno-abicalls",
                    "-Wl,-e,main", "-Wl,--build-id=none", "-o", elf, source.toString());
            String huge = withHugeDebugInfo(elf, folder).toString();
            BoardProcesses.whileServed(IDCODES, identifier, served -> {
                xq.AddTarget(identifier);
                xq.Stop();
                List<String> plain = loadSymbols(checks, xq, elf, "the program");
                checks.check(plain.stream().noneMatch(
                        m -> m.startsWith("Warning: ") || m.startsWith("Object file: ")),
                        "no warning: " + plain);
                List<String> refused = loadSymbols(checks, xq, huge, "the 2 GiB copy");
                checks.check(refused.contains(REFUSED), "the refusal heard: " + refused);
                xq.Disconnect();
            });
        } finally {
            for (String name : new String[] {"huge.elf", "dwarf_program.elf", "dwarf_program.c"}) {
                Files.deleteIfExists(folder.resolve(name));
            }
            Files.deleteIfExists(folder);
        }
        checks.finish();
    }
}
