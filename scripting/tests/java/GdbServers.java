import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

// Servers of the GDB remote protocol for the Java tests (gdbserver, gdbserver --multi, qemu's
// stub on the GDB fixture's programs) and gdb-multiarch against them as the oracle, through the
// fixture's Python helper (testing/gdb_fixture/gdb_servers.py, named by the system property
// xq.gdb.servers, with the fixture's generated paths in the folder xq.gdb.fixture.paths). The
// helper keeps each server on a free loopback port until its input closes, so a server goes
// with its object and with the test, however it ends.
final class GdbServers {
    private GdbServers() {}

    // A path of the fixture (a name of testing/gdb_fixture's generated module, such as
    // I386_PROGRAM or QEMU_MIPS).
    static String path(String name) throws IOException, InterruptedException {
        List<String> lines = ProgramEnvironment.outputLines("python3", "-c",
                "import sys; sys.path.insert(0, sys.argv[1]); import gdb_fixture_paths; "
                        + "print(getattr(gdb_fixture_paths, sys.argv[2]))",
                System.getProperty("xq.gdb.fixture.paths"), name);
        return lines.get(0);
    }

    static final class Server implements AutoCloseable {
        final Process process;
        final int port;
        final long pid;
        private final BufferedReader output;

        // arguments: "gdbserver PROGRAM ARGUMENT...", "gdbserver-multi" or
        // "qemu EMULATOR PROGRAM OPTION... [-- ARGUMENT...]".
        Server(String... arguments) throws IOException {
            List<String> command = new ArrayList<>(List.of("python3",
                    System.getProperty("xq.gdb.servers")));
            command.addAll(List.of(arguments));
            ProcessBuilder builder = ProgramEnvironment.program(new ProcessBuilder(command));
            builder.environment().put("XQ_GDB_FIXTURE_PATHS",
                    System.getProperty("xq.gdb.fixture.paths"));
            process = builder.redirectError(ProcessBuilder.Redirect.INHERIT).start();
            output = new BufferedReader(
                    new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
            String ready = output.readLine();
            if (ready == null || !ready.startsWith("ready ")) {
                close();
                throw new IOException("the server did not start: " + ready);
            }
            String[] words = ready.split(" ");
            port = Integer.parseInt(words[1]);
            pid = Long.parseLong(words[2]);
        }

        // "127.0.0.1:PORT", as AddTarget("gdbserver ...") and `target remote` take it.
        String address() {
            return "127.0.0.1:" + port;
        }

        // What the server has printed so far (as a Python string literal).
        String serverOutput() throws IOException {
            OutputStream input = process.getOutputStream();
            input.write("output\n".getBytes(StandardCharsets.UTF_8));
            input.flush();
            return output.readLine();
        }

        @Override
        public void close() {
            try {
                process.getOutputStream().close();
                process.waitFor();
            } catch (IOException e) {
                process.destroyForcibly();
            } catch (InterruptedException e) {
                process.destroyForcibly();
                Thread.currentThread().interrupt();
            }
        }
    }

    // gdb-multiarch's answer to each command (its Python string literal as the helper prints
    // it), after `file elf`, the settings and `target remote address`.
    static List<String> gdbAnswers(String elf, String address, List<String> settings,
            List<String> commands) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>(List.of("python3",
                System.getProperty("xq.gdb.servers"), "gdb", elf, address));
        for (String setting : settings) {
            command.add("--setting");
            command.add(setting);
        }
        command.add("--");
        command.addAll(commands);
        ProcessBuilder builder = ProgramEnvironment.program(new ProcessBuilder(command));
        builder.environment().put("XQ_GDB_FIXTURE_PATHS",
                System.getProperty("xq.gdb.fixture.paths"));
        Process process = builder.redirectError(ProcessBuilder.Redirect.INHERIT).start();
        List<String> answers = new ArrayList<>();
        try (BufferedReader out = new BufferedReader(
                     new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line = out.readLine(); line != null; line = out.readLine()) {
                answers.add(line);
            }
        }
        if (process.waitFor() != 0) {
            throw new IOException("gdb_servers.py gdb failed");
        }
        return answers;
    }
}
