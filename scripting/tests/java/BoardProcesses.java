import com.marlstone.XQscript.XQtiny;
import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;

// The simulated MIPS board and XQ-sim serving it, started as the main command starts them; the
// programs are named by the system properties xq.board and xq.sim.
final class BoardProcesses {
    // How long XQ-sim may take to publish its identifier before the test gives up on it.
    private static final long START_LIMIT_NS = 60_000_000_000L;

    private BoardProcesses() {}

    // A child program whose output is read until it says it is ready.
    static final class Child implements AutoCloseable {
        final Process process;
        final BufferedReader output;

        Child(ProcessBuilder builder) throws IOException {
            builder.redirectError(ProcessBuilder.Redirect.INHERIT);
            process = builder.start();
            output = new BufferedReader(
                    new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
        }

        // The first group of the first line that matches; the program has failed otherwise.
        // What the program writes later is read and dropped, so that it never waits on a full
        // pipe.
        String waitFor(String pattern) throws IOException {
            Pattern wanted = Pattern.compile(pattern);
            for (String line = output.readLine(); line != null; line = output.readLine()) {
                Matcher found = wanted.matcher(line);
                if (found.find()) {
                    Thread drain = new Thread(this::drain);
                    drain.setDaemon(true);
                    drain.start();
                    return found.group(1);
                }
            }
            throw new IOException("no '" + pattern + "' from " + process.info().command());
        }

        private void drain() {
            try {
                while (output.readLine() != null) {
                    continue;
                }
            } catch (IOException e) {
                // The program has gone.
            }
        }

        @Override
        public void close() {
            process.destroyForcibly();
            try {
                process.waitFor();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
    }

    // The simulated board with one big-endian MIPS32 TAP per IDCODE.
    static Child startBoard(long[] idcodes) throws IOException {
        List<String> command = new ArrayList<>();
        command.add(System.getProperty("xq.board"));
        command.add("--port");
        command.add("0");
        command.add("--bitbang-port");
        command.add("0");
        for (long idcode : idcodes) {
            command.add("--tap");
            command.add(String.format("mips32,endian=big,idcode=0x%08x", idcode));
        }
        return new Child(new ProcessBuilder(command));
    }

    static Child startServer(String identifier, String chainPort, Path scratch)
            throws IOException {
        ProcessBuilder builder = new ProcessBuilder(System.getProperty("xq.sim"),
                "-name=" + identifier, "-sim=sockettap:127.0.0.1:" + chainPort,
                "-disconnect-latency=infinite");
        // XQ-sim admits its own user; its settings stay in a scratch directory.
        Map<String, String> environment = builder.environment();
        environment.put("USER", System.getProperty("user.name"));
        environment.put("HOME", scratch.toString());
        environment.put("ZELKIN_USER_CONFIG", scratch.toString());
        return new Child(builder);
    }

    // What a test does while XQ-sim serves the board: given the server and its port.
    interface ServedAction {
        void run(Child server, String port) throws Exception;
    }

    // Starts the board with one TAP per IDCODE and XQ-sim serving it under the identifier (its
    // settings in a scratch directory), runs the action, then ends both and removes the scratch
    // directory.
    static void withServedBoard(String identifier, long[] idcodes, ServedAction action)
            throws Exception {
        Path scratch = Files.createTempDirectory("xq_served_board");
        try (Child board = startBoard(idcodes)) {
            String chainPort = board.waitFor("^ready (\\d+)");
            try (Child server = startServer(identifier, chainPort, scratch)) {
                action.run(server, server.waitFor("Listening on port (\\d+)"));
            }
        } finally {
            try (Stream<Path> paths = Files.walk(scratch)) {
                paths.sorted(Comparator.reverseOrder()).map(Path::toFile).forEach(File::delete);
            }
        }
    }

    // XQ-sim says it listens just before it publishes its identifier: a client that looks the
    // identifier up at once may not find it yet. One that has connected has found it.
    static void awaitIdentifier(String identifier, Child server) {
        long end = System.nanoTime() + START_LIMIT_NS;
        for (;;) {
            try {
                new XQtiny(identifier).delete();
                return;
            } catch (RuntimeException e) {
                boolean unpublished = e.getMessage().startsWith("Failed to find requested device");
                if (!unpublished || !server.process.isAlive() || System.nanoTime() > end) {
                    throw e;
                }
            }
        }
    }

    // The board with one TAP per IDCODE and XQ-sim serving it under the identifier, published
    // and ready for clients; closing ends both and removes XQ-sim's scratch settings.
    static final class Served implements AutoCloseable {
        final String identifier;
        private final Path scratch;
        private final Child board;
        private final Child server;

        Served(String identifier, long[] idcodes) throws IOException {
            this.identifier = identifier;
            scratch = Files.createTempDirectory("xq_board_served");
            board = startBoard(idcodes);
            Child started = null;
            try {
                String chainPort = board.waitFor("^ready (\\d+)");
                started = startServer(identifier, chainPort, scratch);
                started.waitFor("Listening on port (\\d+)");
                awaitIdentifier(identifier, started);
            } catch (IOException | RuntimeException e) {
                if (started != null) {
                    started.close();
                }
                board.close();
                throw e;
            }
            server = started;
        }

        @Override
        public void close() throws IOException {
            server.close();
            board.close();
            try (Stream<Path> paths = Files.walk(scratch)) {
                paths.sorted(Comparator.reverseOrder()).map(Path::toFile).forEach(File::delete);
            }
        }
    }

    // Work done while a board and XQ-sim serving it are up.
    interface ServedWork {
        void run() throws Exception;
    }

    // Starts the board with one TAP per IDCODE and XQ-sim serving it under the identifier, runs
    // the work once the identifier is published, and ends both.
    static void whileServed(long[] idcodes, String identifier, ServedWork work) throws Exception {
        Path scratch = Files.createTempDirectory("xq_board_java");
        try (Child board = startBoard(idcodes)) {
            String chainPort = board.waitFor("^ready (\\d+)");
            try (Child server = startServer(identifier, chainPort, scratch)) {
                server.waitFor("Listening on port (\\d+)");
                awaitIdentifier(identifier, server);
                work.run();
            }
        } finally {
            try (Stream<Path> paths = Files.walk(scratch)) {
                paths.sorted(Comparator.reverseOrder()).map(Path::toFile).forEach(File::delete);
            }
        }
    }

    // What a test does with a served board: the identifier XQ-sim publishes and the scratch
    // directory its settings live in.
    interface ServedBoard {
        void use(String identifier, Path scratch) throws Exception;
    }

    // Starts the board and XQ-sim serving it under an identifier made of the label, waits until
    // the identifier is published, hands both to the test, and stops both and removes the
    // scratch directory afterwards.
    static void withServedBoard(long[] idcodes, String label, ServedBoard test) throws Exception {
        Path scratch = Files.createTempDirectory(label);
        String identifier = "XQ-ext " + label + "-" + ProcessHandle.current().pid();
        try (Child board = startBoard(idcodes)) {
            String chainPort = board.waitFor("^ready (\\d+)");
            try (Child server = startServer(identifier, chainPort, scratch)) {
                server.waitFor("Listening on port (\\d+)");
                awaitIdentifier(identifier, server);
                test.use(identifier, scratch);
            }
        } finally {
            try (Stream<Path> paths = Files.walk(scratch)) {
                paths.sorted(Comparator.reverseOrder()).map(Path::toFile).forEach(File::delete);
            }
        }
    }
}
