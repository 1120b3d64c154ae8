import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQtiny;
import java.math.BigInteger;
import java.util.List;

// Raw data is byte[] both ways in Java, over XQ-sim serving the simulated board (a core running
// the channel echo program): each method that returns raw data returns byte[], each that takes
// it takes byte[] and refuses a String by the name of its parameter without touching the
// target; every effect is read back through another method.
public class XQRawDataTest {
    private static final long IDCODE = 0x8A5C124FL;
    private static final long SCRATCH = 0x80800000L;
    private static final int CHANNEL = 1;
    private static final byte[] RAW = {0x01, (byte) 0xFE, 0x00, (byte) 0x80};
    private static final byte[] ZEROS = new byte[4];
    private static final byte[] MARKER = {0x10};
    private static final int IR_LENGTH = 5;
    private static final String RAW_DATA_REFUSED =
            "Raw data must be bytes, a byte buffer or a list of byte values, not a string";

    private static final JavaChecks checks = new JavaChecks();

    interface Write {
        Object run(Object data);
    }

    interface Read {
        Object run();
    }

    // A method that takes raw data: how it writes, how the effect is read back, what it reads.
    record Argument(String method, String parameter, Write write, Read readBack, byte[] expected) {}

    // A method that returns raw data, and what it returns.
    record Result(String method, Read call, byte[] expected) {}

    // The board program echoes each byte written to channel c as the byte plus 1 plus c.
    private static byte[] echoed(byte[] data) {
        byte[] out = new byte[data.length];
        for (int i = 0; i < data.length; ++i) {
            out[i] = (byte) (data[i] + 1 + CHANNEL);
        }
        return out;
    }

    // Memory read one byte at a time, as numbers: a path apart from the block transfers.
    private static byte[] bytesInMemory(XQtiny tiny, long address) {
        byte[] out = new byte[4];
        for (int i = 0; i < out.length; ++i) {
            out[i] = ((Number) tiny.ReadMemory(address + i, 1)).byteValue();
        }
        return out;
    }

    private static void results(XQtiny tiny, XQ xq) {
        tiny.WriteMemoryBlock(SCRATCH, 4, 0, RAW);
        List<Result> cases = List.of(
                new Result("XQtiny.ReadMemoryBlock", () -> tiny.ReadMemoryBlock(SCRATCH, 4, 0), RAW),
                new Result("XQ.ReadMemoryBlock", () -> xq.ReadMemoryBlock(SCRATCH, 4, 0), RAW),
                new Result("XQ.ChannelReadBlock", () -> {
                    xq.ChannelWriteBlock(RAW, CHANNEL, 0);
                    return xq.ChannelReadBlock(CHANNEL, 4, 0, -1);
                }, echoed(RAW)),
                // The board has no trace hardware: no bytes, but byte[] all the same.
                new Result("XQ.CollectTrace", () -> xq.CollectTrace(16), new byte[0]));
        for (Result c : cases) {
            checks.equal(c.expected, c.call.run(), c.method + " gives byte[]");
        }
    }

    private static void arguments(XQtiny tiny, XQ xq) {
        List<Argument> cases = List.of(
                new Argument("XQtiny.WriteMemoryBlock", "data",
                        data -> tiny.WriteMemoryBlock(SCRATCH, 4, 0, data),
                        () -> bytesInMemory(tiny, SCRATCH), RAW),
                new Argument("XQ.WriteMemory", "data", data -> xq.WriteMemory(SCRATCH, 4, 0, data),
                        () -> bytesInMemory(tiny, SCRATCH), RAW),
                new Argument("XQ.WriteMemoryBlock", "data",
                        data -> xq.WriteMemoryBlock(SCRATCH, 4, 0, data),
                        () -> bytesInMemory(tiny, SCRATCH), RAW),
                new Argument("XQ.ChannelWriteBlock", "data",
                        data -> xq.ChannelWriteBlock(data, CHANNEL, 0),
                        () -> xq.ChannelReadBlock(CHANNEL, 4, 0, -1), echoed(RAW)));
        for (Argument c : cases) {
            tiny.WriteMemoryBlock(SCRATCH, 4, 0, ZEROS);
            c.write.run(RAW);
            checks.equal(c.expected, c.readBack.run(), c.method + " takes byte[]");
            tiny.WriteMemoryBlock(SCRATCH, 4, 0, ZEROS);
            checks.throwsExactly(XQscript.InvalidArgError.class,
                    RAW_DATA_REFUSED + " in parameter '" + c.parameter + "'",
                    () -> c.write.run(new String(RAW, java.nio.charset.StandardCharsets.ISO_8859_1)),
                    c.method + " refuses a String");
            // Nothing reached the target: memory is as it was, and the first byte the channel
            // echoes after the refusal is that of a marker sent after it.
            checks.equal(ZEROS, bytesInMemory(tiny, SCRATCH), c.method + ": memory untouched");
            xq.ChannelWriteBlock(MARKER, CHANNEL, 0);
            checks.equal(echoed(MARKER), xq.ChannelReadBlock(CHANNEL, 1, 0, -1),
                    c.method + ": nothing sent on the channel");
        }
    }

    // Last: raw scans move the TAP under the probe's memory accesses.
    private static void scans(XQtiny tiny) {
        byte[] idcode = BigInteger.valueOf(IDCODE).toByteArray();
        byte[] fourBytes = new byte[4];
        System.arraycopy(idcode, idcode.length - 4, fourBytes, 0, 4);
        checks.equal(new byte[] {1}, tiny.IRScan(new byte[] {1}, IR_LENGTH), "IRScan gives byte[]");
        checks.equal(fourBytes, tiny.DRScan(new byte[4]), "DRScan takes and gives byte[]");
        checks.throwsExactly(XQscript.InvalidArgError.class,
                RAW_DATA_REFUSED + " in parameter 'data'", () -> tiny.DRScan("\0\0\0\0"),
                "DRScan refuses a String");
        checks.throwsExactly(XQscript.InvalidArgError.class,
                RAW_DATA_REFUSED + " in parameter 'data'", () -> tiny.IRScan("\1", IR_LENGTH),
                "IRScan refuses a String");
    }

    public static void main(String[] args) throws Exception {
        String identifier = "XQ-ext raw-java-" + ProcessHandle.current().pid();
        String tap = String.format("mips32,endian=big,idcode=0x%08x,elf=%s,ejtag=5", IDCODE,
                BoardProcesses.programElf("fdc_echo"));
        BoardProcesses.whileServed(List.of(tap), identifier, served -> {
            XQtiny tiny = new XQtiny(identifier);
            tiny.GetCoreCount();
            tiny.SetProbeSetting("max fdc channels", 3, "core");
            XQ xq = XQscript.CreateXQ();
            xq.Disconnect();
            xq.EnableAllMemory(identifier);
            xq.AddTarget(identifier);
            results(tiny, xq);
            arguments(tiny, xq);
            xq.Disconnect();
            scans(tiny);
            tiny.Disconnect();
        });
        checks.finish();
    }
}
