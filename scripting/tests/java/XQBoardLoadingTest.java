import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

// Binary files and assertion listeners from Java over XQ-sim serving the simulated board, whose
// MIPS32 core the product's MIPS thread class serves: a file loaded into the board's memory and
// saved again reads back the same, a range past the end of the core's 64-bit address space and a
// missing file are refused, a raw image is no program to load, srec_cat's Intel HEX and S-record
// files of an image load it (the S7 start becomes the PC) while a damaged one writes nothing, the
// demo program loaded from either onto a board that runs none runs from its start, and
// ForceAssertionFailure takes a Java object with on_assert and refuses one without it.
public class XQBoardLoadingTest {
    private static final long[] IDCODES = {0x1A5C124FL};
    private static final long FREE_RAM = 0x80200000L;

    public static final class Listener {
        public boolean on_assert(String target, int address, String message, String file,
                int line) {
            return true;
        }
    }

    private static void transfers(JavaChecks checks, XQ xq, Path scratch) throws Exception {
        byte[] data = new byte[0x2000];
        for (int i = 0; i < data.length; ++i) {
            data[i] = (byte) (i * 5 + 1);
        }
        Path source = scratch.resolve("image.bin");
        Files.write(source, data);
        xq.LoadBinaryFile(source.toString(), FREE_RAM);
        Path saved = scratch.resolve("saved.bin");
        xq.SaveBinaryFile(saved.toString(), FREE_RAM, data.length);
        checks.check(Arrays.equals(data, Files.readAllBytes(saved)), "saved as loaded");

        // From an offset with the default length: the rest of the file.
        xq.LoadBinaryFileEx(source.toString(), FREE_RAM + 0x10000, 0x800);
        xq.SaveBinaryFile(saved.toString(), FREE_RAM + 0x10000, data.length - 0x800);
        checks.check(Arrays.equals(Arrays.copyOfRange(data, 0x800, data.length),
                             Files.readAllBytes(saved)),
                "the rest of the file from the offset");

        checks.throwsStarting(XQscript.InvalidArgError.class,
                "Address 0xfffffffffffff000 with length 0x2000 passes the end"
                        + " of the 64-bit address space",
                () -> {
                    xq.LoadBinaryFile(source.toString(), 0xFFFFFFFFFFFFF000L);
                    return null;
                },
                "range past the end");
        String missing = scratch.resolve("missing.bin").toString();
        checks.throwsExactly(XQscript.InvalidArgError.class,
                "Unable to open file " + missing + " in parameter 'Filename'",
                () -> {
                    xq.LoadBinaryFile(missing, FREE_RAM);
                    return null;
                },
                "missing file");
        // A raw image is no program file.
        checks.throwsExactly(XQscript.LoadProgramFileError.class, "not an ELF",
                () -> {
                    xq.LoadProgramFile(source.toString());
                    return null;
                },
                "no program");
    }

    // What srec_cat writes of the bytes at the address, its input filters and output format
    // given as the arguments after the input's.
    private static Path srecCat(Path scratch, String name, byte[] data, long address,
            String... rest) throws Exception {
        Path image = scratch.resolve(name + ".bin");
        Files.write(image, data);
        Path out = scratch.resolve(name);
        java.util.List<String> command = new java.util.ArrayList<>(Arrays.asList("srec_cat",
                image.toString(), "-binary", "-offset", "0x" + Long.toHexString(address)));
        for (String argument : rest) {
            command.add(argument.equals("OUT") ? out.toString() : argument);
        }
        if (ProgramEnvironment.program(command.toArray(new String[0])).inheritIO().start().waitFor()
                != 0) {
            throw new IllegalStateException("srec_cat failed for " + name);
        }
        return out;
    }

    private static byte[] saved(XQ xq, Path scratch, long address, int size) throws Exception {
        Path saved = scratch.resolve("area.bin");
        xq.SaveBinaryFile(saved.toString(), address, size);
        return Files.readAllBytes(saved);
    }

    private static void textRecords(JavaChecks checks, XQ xq, Path scratch) throws Exception {
        final long at = FREE_RAM + 0x20000;
        final long start = at + 0x40;
        byte[] data = new byte[0x1003];
        for (int i = 0; i < data.length; ++i) {
            data[i] = (byte) (i * 13 + 7);
        }
        Path zeros = scratch.resolve("zeros.bin");
        Files.write(zeros, new byte[data.length]);
        Path hex = srecCat(scratch, "image.hex", data, at, "-o", "OUT", "-intel");
        Path srec = srecCat(scratch, "image.srec", data, at,
                "-execution-start-address=0x" + Long.toHexString(start), "-o", "OUT", "-motorola");
        xq.Stop();
        Object pc = xq.ReadRegister("pc");
        try {
            xq.LoadBinaryFile(zeros.toString(), at);
            xq.LoadHex(hex.toString());
            checks.check(Arrays.equals(data, saved(xq, scratch, at, data.length)), "HEX loaded");
            checks.equal(((Number) pc).longValue(), ((Number) xq.ReadRegister("pc")).longValue(),
                    "HEX leaves the PC");
            xq.LoadBinaryFile(zeros.toString(), at);
            xq.LoadSREC(srec.toString());
            checks.check(Arrays.equals(data, saved(xq, scratch, at, data.length)),
                    "S-records loaded");
            checks.equal(start, ((Number) xq.ReadRegister("pc")).longValue() & 0xFFFFFFFFL,
                    "S7 start in the PC");

            // A checksum digit changed in the middle of the file: nothing is written.
            xq.LoadBinaryFile(zeros.toString(), at);
            String[] lines = Files.readString(hex).split("\n");
            String middle = lines[lines.length / 2];
            lines[lines.length / 2] = middle.substring(0, middle.length() - 1)
                    + (middle.endsWith("0") ? "1" : "0");
            Path damaged = scratch.resolve("damaged.hex");
            Files.writeString(damaged, String.join("\n", lines) + "\n");
            checks.throwsExactly(XQscript.Error.class,
                    "Failed to load hex file " + damaged,
                    () -> {
                        xq.LoadHex(damaged.toString());
                        return null;
                    },
                    "damaged HEX");
            checks.check(Arrays.equals(new byte[data.length], saved(xq, scratch, at, data.length)),
                    "damaged HEX wrote nothing");
        } finally {
            xq.WriteRegister("pc", pc);
            xq.Run();
        }
    }

    // The demo program's loadable bytes as objcopy extracts them, as srec_cat's Intel HEX file
    // (no start address) and S-records (S7 naming _start), loaded over wiped memory where the
    // demo is linked onto the board, which runs no program: the words read back equal the
    // image, the S7 start (for the HEX file the PC written) is _start, and the program runs from
    // there: its start clears demo_counter, which then grows.
    private static void demoRuns(JavaChecks checks, XQ xq, Path scratch) throws Exception {
        String elf = BoardProcesses.programElf("demo");
        long start = BoardProcesses.symbol(elf, "_start");
        long counter = BoardProcesses.symbol(elf, "demo_counter");
        Path binary = scratch.resolve("demo.bin");
        if (ProgramEnvironment.program("mips-linux-gnu-objcopy", "-O", "binary", elf,
                    binary.toString()).inheritIO().start().waitFor() != 0) {
            throw new IllegalStateException("objcopy failed for " + elf);
        }
        byte[] image = Files.readAllBytes(binary);
        int[] words = new int[image.length / 4];
        java.nio.ByteBuffer.wrap(image).order(java.nio.ByteOrder.BIG_ENDIAN).asIntBuffer()
                .get(words);
        Path zeros = scratch.resolve("demo_zeros.bin");
        Files.write(zeros, new byte[image.length]);
        Path hex = srecCat(scratch, "demo.hex", image, start, "-o", "OUT", "-intel",
                "-address-length=4");
        Path srec = srecCat(scratch, "demo.srec", image, start,
                "-execution-start-address=0x" + Long.toHexString(start), "-o", "OUT",
                "-motorola", "-address-length=4");
        for (Path file : new Path[] {hex, srec}) {
            boolean records = file == srec;
            String kind = records ? "S-records" : "HEX";
            xq.Stop();
            xq.LoadBinaryFile(zeros.toString(), start);
            xq.WriteRegister("pc", BoardProcesses.coreAddress(start + image.length));
            if (records) {
                xq.LoadSREC(file.toString());
            } else {
                xq.LoadHex(file.toString());
            }
            checks.check(Arrays.equals(words, (int[]) xq.ReadMemoryBlock(start, words.length)),
                    "the demo's words read back after its " + kind);
            if (!records) {
                checks.equal(start + image.length,
                        ((Number) xq.ReadRegister("pc")).longValue() & 0xFFFFFFFFL,
                        "HEX leaves the PC");
                xq.WriteRegister("pc", BoardProcesses.coreAddress(start));
            }
            checks.equal(start, ((Number) xq.ReadRegister("pc")).longValue() & 0xFFFFFFFFL,
                    "the PC at _start after the " + kind);
            xq.WriteLong(counter, 0xC0DE0000L);
            xq.Run();
            long first = countOnceMoved(xq, counter, 0xC0DE0000L);
            long second = countOnceMoved(xq, counter, first);
            xq.Stop();
            checks.check(first < second && second < 0xC0DE0000L,
                    "the demo runs from its " + kind + ": " + first + " -> " + second);
        }
    }

    // The demo's counter once it differs from the value (bounded wait).
    private static long countOnceMoved(XQ xq, long counter, long from) {
        long deadline = System.nanoTime() + 30_000_000_000L;
        long now = ((Number) xq.ReadLong(counter)).longValue() & 0xFFFFFFFFL;
        while (now == from && System.nanoTime() - deadline < 0) {
            now = ((Number) xq.ReadLong(counter)).longValue() & 0xFFFFFFFFL;
        }
        return now;
    }

    private static void assertions(JavaChecks checks, XQ xq) {
        xq.ForceAssertionFailure(new Listener());
        checks.throwsStarting(XQscript.InvalidArgError.class,
                "A AssertHandler callback needs to be an object with the "
                        + "following members",
                () -> {
                    xq.ForceAssertionFailure(new Object());
                    return null;
                },
                "object without on_assert");
        xq.ForceAssertionFailure(true);
        xq.ForceAssertionFailure(false);
        checks.equal("", xq.GetProgramFileName(), "no program file");
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext loading-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            // XQ-sim's probe is hardware: its default memory map holds the boot vector page only.
            xq.EnableAllMemory(identifier);
            xq.AddTarget(identifier);
            transfers(checks, xq, served.scratch);
            textRecords(checks, xq, served.scratch);
            demoRuns(checks, xq, served.scratch);
            assertions(checks, xq);
            xq.Disconnect();
        });
        checks.finish();
    }
}
