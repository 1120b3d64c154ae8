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
// threads, registers and the memory of a MIPS Linux program on loopback ports, and starts the
// programs a load copies to it. Each effect is read back in the packets the stub logged ("< "
// requests, "> " replies and reports, in hexadecimal), its scratch directory, and the program's
// bytes as objcopy gives them.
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

    private static int little(byte[] bytes, int at, int count) {
        int value = 0;
        for (int i = count - 1; i >= 0; --i) {
            value = value << 8 | (bytes[at + i] & 0xFF);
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

            // The names the stub's thread list gave, the default one for a record without.
            byte[] listing = replyTo(log, last(packets(log, '<', 115)));
            Object[] infos = (Object[]) xq.GetTargetInfo(threads);
            for (int i = 0; i < threads.length; ++i) {
                int record = 20 + 84 * i;
                int end = record + 20;
                while (listing[end] != 0) {
                    ++end;
                }
                String name = new String(listing, record + 20, end - record - 20,
                                         StandardCharsets.UTF_8);
                if (name.isEmpty()) {
                    name = "Linux Thread " + big(listing, record, 4);
                }
                checks.equal(name, ((Object[]) infos[i])[5], "the name of " + threads[i]);
            }
            checks.equal("Linux Thread 102", ((Object[]) infos[2])[5], "the unnamed thread 102");

            // A program loaded with its image is copied to the target and started there; the
            // load returns once the stub reports the start.
            xq.SelectTarget(core);
            xq.LoadProgramFile(program, false, "-v fast");
            Path copied = scratch.resolve(program.replace('/', '_'));
            byte[] copiedBytes = Files.readAllBytes(copied);
            java.io.ByteArrayOutputStream sent = new java.io.ByteArrayOutputStream();
            for (byte[] write : packets(log, '<', 107)) {
                sent.write(write, 28, write.length - 28);
            }
            checks.equal(copiedBytes, sent.toByteArray(),
                         "the copy is what the file writes carried");
            byte[] original = Files.readAllBytes(Path.of(program));
            checks.check(copiedBytes.length < original.length,
                         "the copy lacks the debug information");
            // The end of the segments' file bytes, from the program headers (ELF32, little-endian).
            int segmentsEnd = 0;
            for (int i = 0; i < little(original, 44, 2); ++i) {
                int header = little(original, 28, 4) + i * little(original, 42, 2);
                segmentsEnd = Math.max(segmentsEnd, little(original, header + 4, 4)
                                                        + little(original, header + 16, 4));
            }
            checks.check(segmentsEnd > 52, "the program's segments end at " + segmentsEnd);
            checks.equal(Arrays.copyOfRange(original, 52, segmentsEnd),
                         Arrays.copyOfRange(copiedBytes, 52, segmentsEnd),
                         "the loaded image's bytes");
            byte[] start = last(packets(log, '<', 110));
            String startData = new String(start, 20, start.length - 20, StandardCharsets.UTF_8);
            checks.equal("\u0001\u0000\u0000\u0000" + program + "\u0000-v fast\u0000", startData,
                         "the start: mode 1, path and arguments");
            List<String> lines = Files.readAllLines(log);
            String reply = null;
            String report = null;
            for (int i = 0; i < lines.size(); ++i) {
                byte[] packet = hex(lines.get(i).substring(2).trim());
                if (lines.get(i).charAt(0) == '>' && (packet[0] & 0xFF) == 110
                    && big(packet, 4, 2) == big(start, 4, 2) && i + 1 < lines.size()) {
                    reply = lines.get(i);
                    report = lines.get(i + 1);
                }
            }
            checks.check(reply != null && report != null && report.startsWith("> f9"),
                         "the stub reported the start after its reply: " + report);
            byte[] reported = hex(report.substring(2).trim());
            checks.equal(0L, big(reported, 6, 2), "the report's status");
            String thread = core + "sw" + (big(reported, 12, 4) - 1);
            checks.check(Arrays.asList((Object[]) xq.GetChildThreads()).contains(thread),
                         "the program's thread " + thread + " is listed");
            checks.equal("stub_program",
                         ((Object[]) ((Object[]) xq.GetTargetInfo(new String[] {thread}))[0])[5],
                         "the program's thread is named after it");

            // Told so, the stub reports the next start failed, then refuses the one after.
            BufferedReader answers = out;
            OutputStream commands = stub.getOutputStream();
            for (String[] c : new String[][] {
                     {"start-failed", "Unable to start program"},
                     {"refuse 110",
                      "Error: Program failed to start, possibly not a valid executable."}}) {
                commands.write((c[0] + "\n").getBytes(StandardCharsets.UTF_8));
                commands.flush();
                checks.equal("ok", answers.readLine(), "the stub took " + c[0]);
                xq.SelectTarget(core);
                checks.throwsExactly(XQscript.LoadProgramFileError.class, c[1], () -> {
                    xq.LoadProgramFile(program, false);
                    return null;
                }, "a load after " + c[0]);
            }
            checks.equal(3, packets(log, '<', 110).size(), "three starts asked for");
        } finally {
            xq.Disconnect();
            OutputStream in = stub.getOutputStream();
            in.close();
            stub.waitFor();
            // The stub's scratch files and log go with the run.
            try (var paths = Files.walk(directory)) {
                paths.sorted(java.util.Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
            }
        }
        checks.finish();
    }
}
