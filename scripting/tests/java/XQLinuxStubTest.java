import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

// A Linux system reached through its OS stub, from Java: the stub stand-in program serves its
// threads, registers and the memory of a MIPS Linux program on loopback ports. Each effect is
// read back in the packets the stub logged ("< " requests, "> " replies, in hexadecimal) and the
// program's bytes as objcopy gives them.
public class XQLinuxStubTest {
    private static byte[] hex(String text) {
        byte[] bytes = new byte[text.length() / 2];
        for (int i = 0; i < bytes.length; ++i) {
            bytes[i] = (byte) Integer.parseInt(text.substring(2 * i, 2 * i + 2), 16);
        }
        return bytes;
    }

    private static long big(byte[] packet, int at, int bytes) {
        long value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = value << 8 | (packet[at + i] & 0xFF);
        }
        return value;
    }

    // The logged packets of one direction ('<' or '>') and command.
    private static List<byte[]> packets(Path log, char direction, int command) throws Exception {
        List<byte[]> found = new ArrayList<>();
        for (String line : Files.readAllLines(log)) {
            if (line.length() > 2 && line.charAt(0) == direction) {
                byte[] packet = hex(line.substring(2).trim());
                if ((packet[0] & 0xFF) == command) {
                    found.add(packet);
                }
            }
        }
        return found;
    }

    private static byte[] last(List<byte[]> packets) {
        return packets.get(packets.size() - 1);
    }

    // The reply with the request's sequence number.
    private static byte[] replyTo(Path log, byte[] request) throws Exception {
        byte[] reply = null;
        for (byte[] candidate : packets(log, '>', request[0] & 0xFF)) {
            if (big(candidate, 4, 2) == big(request, 4, 2)) {
                reply = candidate;
            }
        }
        return reply;
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        String server = System.getProperty("xq.linux.stub.server");
        String program = System.getProperty("xq.linux.stub.program");
        String objcopy = System.getProperty("xq.mips.objcopy");
        for (String path : new String[] {server, program, objcopy}) {
            checks.check(path != null && Files.exists(Path.of(path)), "a file named " + path);
        }
        Path directory = Files.createTempDirectory("xq_linux_stub_java_");
        Path scratch = Files.createDirectory(directory.resolve("scratch"));
        Path log = directory.resolve("packets.log");
        Process stub = ProgramEnvironment.program(server, program, scratch.toString(),
                                                  log.toString())
                           .redirectError(ProcessBuilder.Redirect.INHERIT)
                           .start();
        XQ xq = XQscript.CreateXQ();
        try {
            BufferedReader out = new BufferedReader(
                new InputStreamReader(stub.getInputStream(), StandardCharsets.UTF_8));
            String[] words = out.readLine().split(" ");
            checks.equal("port", words[0], "the stub says where it listens");
            String core = "Linux 127.0.0.1:" + words[1] + " s0c0t0";
            Object[] targets = (Object[]) xq.AddTarget("Linux 127.0.0.1:" + words[1]);
            checks.equal(new String[] {core}, targets, "the Linux probe's one core");
            xq.EnableOSDebug(core);
            Object[] threads = (Object[]) xq.GetChildThreads();
            checks.equal(new String[] {core + "sw99", core + "sw100", core + "tc0sw101"}, threads,
                         "the stub's threads 100, 101 and 102 (TC 1)");

            String worker = (String) threads[1];
            xq.SelectTarget(worker);
            checks.check(xq.WriteRegister("a0", 0x0BADF00DL), "a0 written");
            checks.equal(0x0BADF00DL, ((Number) xq.ReadRegister("a0")).longValue(),
                         "a0 read back");
            byte[] written = last(packets(log, '<', 23));
            checks.equal(101L, big(written, 12, 4), "the write names thread 101");
            byte[] block = Arrays.copyOfRange(written, 24, written.length);
            int at = -1;
            for (int i = 0; i + 4 <= block.length; i += 4) {
                if (big(block, i, 4) == 0x0DF0AD0BL) {
                    at = i;
                }
            }
            checks.check(at >= 0, "the block written holds a0, little-endian");
            byte[] read = replyTo(log, last(packets(log, '<', 22)));
            checks.equal(0x0DF0AD0BL, big(read, 20 + at, 4), "the block read back holds it too");

            Path image = directory.resolve("text.bin");
            Process copy = ProgramEnvironment.program(objcopy, "-O", "binary", "-j", ".text",
                                                      program, image.toString())
                               .inheritIO()
                               .start();
            checks.equal(0, copy.waitFor(), "objcopy");
            byte[] text = Files.readAllBytes(image);
            byte[] memory = (byte[]) xq.ReadMemoryBlock(0xBFC00000L, 16, 0);
            checks.equal(Arrays.copyOf(text, 16), memory, "the program's first instructions");

            checks.check(xq.RunTarget(worker), "the thread runs");
            checks.equal(101L, big(last(packets(log, '<', 28)), 12, 4), "resumed: thread 101");
            checks.equal(true, xq.IsTargetRunning(worker), "running");
            checks.check(xq.StopTarget(worker), "the thread stops");
            checks.equal(101L, big(last(packets(log, '<', 6)), 12, 4), "stopped: thread 101");
            checks.equal(false, xq.IsTargetRunning(worker), "stopped");
        } finally {
            xq.Disconnect();
            OutputStream in = stub.getOutputStream();
            in.close();
            stub.waitFor();
        }
        checks.finish();
    }
}
