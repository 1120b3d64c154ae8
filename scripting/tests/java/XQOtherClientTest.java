import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQtiny;
import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

// XQ from Java beside a script of another process on one probe: an XQtiny in a second JVM, which
// takes no probe lock, sets the board's core going and stops it behind XQ-sim while XQ keeps what
// it read of the core halted. XQ never answers a core that the other process set going as
// halted, whether it is asked at once or after a register read or a thread status, and a Stop it
// is asked for stops the core, as the other process then reads.
public class XQOtherClientTest {
    private static final long[] IDCODES = {0x1A5C124FL};

    private final JavaChecks checks = new JavaChecks();

    // The other process: one command a line ("run", "stop", "state"); after each it prints the
    // command and the state its own inquiry reads.
    private static void otherClient(String identifier) throws IOException {
        XQtiny tiny = new XQtiny(identifier);
        BufferedReader commands =
                new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        System.out.println("ready " + state(tiny));
        for (String command = commands.readLine(); command != null;
             command = commands.readLine()) {
            if (command.equals("run")) {
                tiny.Run();
            } else if (command.equals("stop")) {
                tiny.Stop();
            } else if (!command.equals("state")) {
                throw new IOException("unknown command " + command);
            }
            System.out.println(command + " " + state(tiny));
            System.out.flush();
        }
        tiny.delete();
    }

    private static String state(XQtiny tiny) {
        return String.valueOf(((Object[]) tiny.GetState())[0]);
    }

    // The child JVM, with the library and its environment (sanitizers' variables included).
    private static final class Other implements AutoCloseable {
        final Process process;
        final BufferedReader answers;
        final Writer commands;

        Other(String identifier) throws IOException {
            List<String> command = new ArrayList<>();
            command.add(System.getProperty("java.home") + File.separator + "bin" + File.separator
                        + "java");
            command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
            command.add("-cp");
            command.add(System.getProperty("java.class.path"));
            command.add("XQOtherClientTest");
            command.add(identifier);
            process = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT)
                              .start();
            answers = new BufferedReader(
                    new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
            commands = new OutputStreamWriter(process.getOutputStream(), StandardCharsets.UTF_8);
            expect("ready");
        }

        String expect(String word) throws IOException {
            String line = answers.readLine();
            if (line == null || !line.startsWith(word + " ")) {
                throw new IOException("the other client answered " + line + " to " + word);
            }
            return line.substring(word.length() + 1);
        }

        // The state the other process reads after the command.
        String tell(String command) throws IOException {
            commands.write(command + "\n");
            commands.flush();
            return expect(command);
        }

        @Override
        public void close() throws IOException {
            commands.close();
            try {
                process.waitFor();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
    }

    private interface Action {
        void run();
    }

    private String haltAndKeep(XQ xq, Other other, String name) throws IOException {
        // Every case leaves the core running.
        checks.equal(true, xq.Stop(), name + ": stops");
        checks.equal(false, xq.IsRunning(), name + ": halted");
        checks.equal(false, xq.IsRunning(), name + ": halted, asked again");
        checks.check(!other.tell("state").equals("running"), name + ": halted for the other");
        return String.valueOf(((Object[]) xq.GetThreadStatus())[4]);
    }

    private void cases(XQ xq, Other other) throws IOException {
        String[] names = {"asked at once", "after a register read", "after a thread status"};
        Action[] firsts = {() -> {}, () -> xq.ReadRegister("r27"), () -> xq.GetThreadStatus()};
        for (int i = 0; i < names.length; ++i) {
            String name = names[i];
            String halted = haltAndKeep(xq, other, name);
            checks.equal("running", other.tell("run"), name + ": the other set it going");
            firsts[i].run();
            checks.equal(true, xq.IsRunning(), name + ": running for XQ");
            checks.check(!String.valueOf(((Object[]) xq.GetThreadStatus())[4]).equals(halted),
                         name + ": the thread status is not the halt's");
            checks.equal(true, xq.IsRunning(), name + ": running, asked again");
        }
        haltAndKeep(xq, other, "stop");
        checks.equal("running", other.tell("run"), "stop: the other set it going");
        checks.equal(true, xq.Stop(), "stop: XQ stops it");
        checks.check(!other.tell("state").equals("running"), "stop: stopped for the other");
        checks.equal(false, xq.IsRunning(), "stop: halted for XQ");
    }

    public static void main(String[] args) throws Exception {
        if (args.length == 1) {
            otherClient(args[0]);
            return;
        }
        XQOtherClientTest test = new XQOtherClientTest();
        String identifier = "XQ-ext other-client-java-" + ProcessHandle.current().pid();
        String demo = BoardProcesses.programElf("demo");
        BoardProcesses.whileServed(IDCODES, demo, identifier, served -> {
            XQ xq = XQscript.CreateXQ();
            xq.Disconnect();
            xq.AddTarget(identifier);
            try (Other other = new Other(identifier)) {
                test.cases(xq, other);
            } finally {
                xq.Disconnect();
            }
        });
        test.checks.finish();
    }
}
