import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

import java.math.BigInteger;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.TreeMap;

// Tables of script values from Java over XQ-sim serving the simulated board (big-endian), on the
// deliverable: instruction-set texts set on the thread read back by name or are refused naming
// their fault; one-value reads of each width equal objdump's dump of the running program unpacked
// by ByteBuffer, a byte write narrows a wider value, a float write of text takes the number or
// evaluates the expression; and a progress member's Java exception is parked and raised once.
public class XQValueTablesBoardTest {
    private static final long[] IDCODES = {0x1A5C124FL};
    private static final long SCRATCH = 0x80800000L;
    private static final int LENGTH = 0x4000;

    private static final String[][] PARSED = {
        {"mips32", "mips32"},
        {"mips32+msa+dsp", "mips32+dsp+msa"},
        {"mips32++dsp+", "mips32+dsp"},
        {"mips32+dsp+dsp", "mips32+dsp"},
        {"micromips64r6+mt", "micromips64r6+mt"},
        {"nanomips+nms", "nanomips+nms"},
        {"korva2+vantle+fpu", "korva2+vantle+fpu"},
        {"korva+dsp", "korva2+dsp"},
        {"korva1", "korva1"},
        {"jov+anything", "jov"},
        {"shader+msa", "shader"},
        {"auto", "auto"},
    };

    private static final String[][] REFUSED = {
        {"MIPS32", "Unrecognised ISA MIPS32 in ISA format : MIPS32"},
        {"korva2+msa", "Unrecognised ASE msa in ISA format : korva2+msa"},
        {"mips32+fpu", "Unrecognised ASE fpu in ISA format : mips32+fpu"},
        {"", "Unrecognised ISA  in ISA format : "},
        {"+mips32", "Unrecognised ISA  in ISA format : +mips32"},
    };

    private static final List<String> MIPS_MODES = Arrays.asList("auto", "mips32", "mips32r6", "mips64",
            "mips64r6", "micromips", "micromipsr6", "micromips64", "micromips64r6", "mips16",
            "mips16e2");

    private static List<String> listOf(String... names) {
        return new ArrayList<>(Arrays.asList(names));
    }

    private static List<String> texts(Object list) {
        List<String> names = new ArrayList<>();
        for (Object name : (Object[]) list) {
            names.add(name.toString());
        }
        return names;
    }

    private static void isaTexts(JavaChecks checks, XQ xq) {
        for (String[] c : PARSED) {
            xq.SetISA(c[0], "mips16");
            checks.equal(listOf(c[1], "mips16"), texts(xq.GetISA()), "first " + c[0]);
            xq.SetISA("micromips", c[0]);
            checks.equal(listOf("micromips", c[1]), texts(xq.GetISA()), "second " + c[0]);
        }
        xq.SetISA("mips32+dsp", "micromips");
        for (String[] c : REFUSED) {
            checks.throwsExactly(XQscript.Error.class, c[1], () -> {
                xq.SetISA(c[0], "auto");
                return null;
            }, "refused " + c[0]);
            checks.equal(listOf("mips32+dsp", "micromips"), texts(xq.GetISA()), "kept " + c[0]);
        }
        checks.equal(new ArrayList<>(MIPS_MODES), texts(xq.GetISAs()), "modes");
        Object[] data = (Object[]) xq.InitialiseData();
        List<String> keys = texts(data[0]);
        checks.equal(new ArrayList<>(MIPS_MODES),
                texts(((Object[]) data[1])[keys.indexOf("supported_isa_modes")]), "initial data");
        xq.SetISA("auto", "auto");
    }

    // The program's .text bytes by address, from objdump -s of its ELF.
    private static TreeMap<Long, Byte> objdumpText(String elf) throws Exception {
        TreeMap<Long, Byte> memory = new TreeMap<>();
        for (String line : ProgramEnvironment.outputLines("mips-linux-gnu-objdump", "-s", "-j",
                     ".text", elf)) {
            String[] fields = line.trim().split("\\s+");
            if (fields.length < 2 || !fields[0].matches("[0-9a-f]{8}")) {
                continue;
            }
            long address = Long.parseLong(fields[0], 16);
            for (int group = 1; group <= 4 && group < fields.length; ++group) {
                if (!fields[group].matches("([0-9a-f]{2}){1,4}")) {
                    break;
                }
                for (int i = 0; i < fields[group].length(); i += 2) {
                    memory.put(address++, (byte) Integer.parseInt(
                            fields[group].substring(i, i + 2), 16));
                }
            }
        }
        return memory;
    }

    private static ByteBuffer bytesAt(TreeMap<Long, Byte> memory, long at, int size) {
        ByteBuffer buffer = ByteBuffer.allocate(size).order(ByteOrder.BIG_ENDIAN);
        for (int i = 0; i < size; ++i) {
            buffer.put(memory.get(at + i));
        }
        return buffer.flip();
    }

    private static void typedMemory(JavaChecks checks, XQ xq, String elf) throws Exception {
        TreeMap<Long, Byte> text = objdumpText(elf);
        checks.check(text.size() >= 64, "objdump listed the program's text");
        long start = text.firstKey();
        for (long offset : new long[] {0, 8, 24, 40}) {
            long at = start + offset;
            checks.equal(Byte.toUnsignedLong(bytesAt(text, at, 1).get()),
                    ((Number) xq.ReadByte(at)).longValue(), "byte " + offset);
            checks.equal(Short.toUnsignedLong(bytesAt(text, at, 2).getShort()),
                    ((Number) xq.ReadWord(at)).longValue(), "word " + offset);
            checks.equal(Integer.toUnsignedLong(bytesAt(text, at, 4).getInt()),
                    ((Number) xq.ReadLong(at)).longValue(), "long " + offset);
            checks.equal(new BigInteger(1, bytesAt(text, at, 8).array()),
                    new BigInteger(xq.ReadQuad(at).toString()), "quad " + offset);
            checks.equal(Float.floatToRawIntBits(bytesAt(text, at, 4).getFloat()),
                    Float.floatToRawIntBits(((Number) xq.ReadFloat(at)).floatValue()),
                    "float " + offset);
            checks.equal(Double.doubleToRawLongBits(bytesAt(text, at, 8).getDouble()),
                    Double.doubleToRawLongBits(((Number) xq.ReadDouble(at)).doubleValue()),
                    "double " + offset);
        }

        // A byte write keeps the low 8 bits of what the argument conversion gives.
        Object[][] bytes = {{0x1234, 0x34}, {-1, 0xFF}, {0x1FFL, 0xFF}, {"300", 0x2C},
                            {"0x100 + 5", 0x05}, {300.0, 0x2C}};
        for (Object[] c : bytes) {
            xq.WriteMemory(SCRATCH, 2, 0, new byte[] {(byte) 0xEE, (byte) 0xEE});
            xq.WriteByte(SCRATCH, c[0]);
            checks.equal(new byte[] {(byte) (int) (Integer) c[1], (byte) 0xEE},
                    xq.ReadMemoryBlock(SCRATCH, 2, 0), "byte write " + c[0]);
        }
        // A float write of a text takes the number, or the expression's value.
        Object[][] floats = {{"2.5", 2.5f}, {"1.0/8", 0.125f}, {"3*2", 6.0f}};
        for (Object[] c : floats) {
            xq.WriteFloat(SCRATCH, c[0]);
            byte[] expected = ByteBuffer.allocate(4).order(ByteOrder.BIG_ENDIAN)
                    .putFloat((Float) c[1]).array();
            checks.equal(expected, xq.ReadMemoryBlock(SCRATCH, 4, 0), "float write " + c[0]);
        }
        xq.WriteDouble(SCRATCH, "1.0/4");
        checks.equal(ByteBuffer.allocate(8).putDouble(0.25).array(),
                xq.ReadMemoryBlock(SCRATCH, 8, 0), "double write of an expression");
    }

    // Records each member call; the member named `failing` throws `failure`.
    public static class Progress {
        final List<String> calls = new ArrayList<>();
        final String failing;
        final RuntimeException failure;

        Progress(String failing, RuntimeException failure) {
            this.failing = failing;
            this.failure = failure;
        }

        private void called(String name) {
            calls.add(name);
            if (name.equals(failing)) {
                throw failure;
            }
        }

        public boolean should_continue() {
            called("should_continue");
            return true;
        }

        public void set_percentage(float percent) { called("set_percentage"); }
        public void add_message(String message) { called("add_message"); }
        public void enable_progress(boolean on) { called("enable_progress"); }
    }

    private static void progress(JavaChecks checks, XQ xq) throws Exception {
        Path folder = Files.createTempDirectory("xq-progress-java");
        try {
            byte[] image = new byte[LENGTH];
            for (int i = 0; i < LENGTH; ++i) {
                image[i] = (byte) (i * 7 + 3);
            }
            Path source = folder.resolve("image.bin");
            Files.write(source, image);
            Progress willing = new Progress("", null);
            xq.LoadBinaryFileEx(source.toString(), SCRATCH, 0, LENGTH, willing);
            checks.equal(image, xq.ReadMemoryBlock(SCRATCH, LENGTH, 0), "image written");
            // A Java exception of a member is parked as a callback error naming the member and
            // the exception, and no member is called after it.
            Object[][] cases = {
                {"set_percentage", new IllegalStateException("no state"),
                 listOf("set_percentage")},
                {"should_continue", new ArithmeticException("by zero"),
                 listOf("set_percentage", "should_continue")},
                {"add_message", new UnsupportedOperationException("no messages"),
                 listOf("set_percentage", "should_continue", "set_percentage", "add_message")},
            };
            for (Object[] c : cases) {
                String member = (String) c[0];
                RuntimeException failure = (RuntimeException) c[1];
                Progress failing = new Progress(member, failure);
                checks.throwsExactly(XQscript.CallBackError.class,
                        "Java call: " + member + " raised " + failure.getClass().getName() + ": "
                                + failure.getMessage() + " in parameter '<during call to progress."
                                + member + ">'",
                        () -> {
                            xq.LoadBinaryFileEx(source.toString(), SCRATCH, 0, LENGTH, failing);
                            return null;
                        },
                        member + " raises");
                checks.equal(c[2], failing.calls, member + " calls");
                xq.WriteLong(SCRATCH, 0x01020304);
                checks.equal(0x01020304L, ((Number) xq.ReadLong(SCRATCH)).longValue(),
                        member + " next call");
            }
        } finally {
            BoardProcesses.removeScratch(folder);
        }
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String elf = BoardProcesses.programElf("demo");
        String identifier = "XQ-ext values-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, elf, identifier, served -> {
            xq.EnableAllMemory(identifier);
            checks.equal(1, ((Object[]) xq.AddTarget(identifier)).length, "scanned");
            isaTexts(checks, xq);
            typedMemory(checks, xq, elf);
            progress(checks, xq);
            xq.Disconnect();
        });
        checks.finish();
    }
}
