import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQtiny;
import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;

// The simulated MIPS board and XQ-sim serving it, started as the main command starts them; the
// programs are named by the system properties xq.board and xq.sim, and the directory of the
// programs the board runs by xq.board.programs.
final class BoardProcesses {
    // How long XQ-sim may take to publish its identifier before the test gives up on it.
    private static final long START_LIMIT_NS = 60_000_000_000L;

    private BoardProcesses() {}

    // The chain server with one tap of the description, built beside the board program: its
    // output lines are queued, so that a test reads the answers to the lines it sends.
    static final class ChainServer implements AutoCloseable {
        final Child chain;
        final String port;
        private final LinkedBlockingQueue<String> lines = new LinkedBlockingQueue<>();

        ChainServer(String tap) throws IOException {
            this(new ProcessBuilder(Path.of(System.getProperty("xq.board")).getParent().getParent()
                    .resolve("jtag_chain").resolve("jtag_chain_server").toString(),
                    "--port", "0", "--tap", tap));
        }

        // The simulated board with one TAP per description, which answers its lines ("tcb",
        // ...) as the chain server does.
        static ChainServer board(List<String> taps) throws IOException {
            return new ChainServer(boardCommand(taps));
        }

        private ChainServer(ProcessBuilder command) throws IOException {
            chain = new Child(command);
            BufferedReader output = chain.output;
            String first = output.readLine();
            if (first == null || !first.startsWith("ready ")) {
                chain.close();
                throw new IOException("the chain server did not start: " + first);
            }
            port = first.substring("ready ".length());
            Thread reader = new Thread(() -> {
                try {
                    for (String line = output.readLine(); line != null;
                            line = output.readLine()) {
                        lines.add(line);
                    }
                } catch (IOException e) {
                    // The server has gone.
                }
            });
            reader.setDaemon(true);
            reader.start();
        }

        // Sends the request line; the KEY=VALUE items (from the third word on) of the last line
        // starting with the prefix that the server prints before its "done" line. Items whose
        // key starts with skipped are left out.
        Map<String, Long> ask(String request, String prefix, String skipped, String what)
                throws IOException, InterruptedException {
            OutputStream input = chain.process.getOutputStream();
            input.write((request + "\n").getBytes(StandardCharsets.UTF_8));
            input.flush();
            String found = null;
            for (;;) {
                String line = lines.poll(60, TimeUnit.SECONDS);
                if (line == null) {
                    throw new IOException("the chain server did not tell " + what);
                }
                if (line.startsWith(prefix)) {
                    found = line;
                } else if (line.equals("done " + request)) {
                    break;
                }
            }
            Map<String, Long> state = new HashMap<>();
            String[] items = found.split(" ");
            for (int i = 2; i < items.length; ++i) {
                String[] pair = items[i].split("=");
                if (skipped == null || !pair[0].startsWith(skipped)) {
                    state.put(pair[0], Long.decode(pair[1]));
                }
            }
            return state;
        }

        @Override
        public void close() {
            chain.close();
        }
    }

    // A child program whose output is read until it says it is ready.
    static final class Child implements AutoCloseable {
        final Process process;
        final BufferedReader output;

        Child(ProcessBuilder builder) throws IOException {
            ProgramEnvironment.program(builder).redirectError(ProcessBuilder.Redirect.INHERIT);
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

    interface ProbeAction {
        void run() throws Exception;
    }

    // The action with the XQ on a demonstration probe of its own (the serial text picks the
    // core), added for it and removed after it.
    static void onDemoProbe(XQ xq, String probe, ProbeAction action) throws Exception {
        xq.Disconnect();
        xq.AddTarget(probe);
        try {
            action.run();
        } finally {
            xq.Disconnect();
            xq.RemoveTarget(probe);
        }
    }

    // Whether the core comes to a halt on its own within a minute.
    static boolean halts(XQ xq) {
        long deadline = System.nanoTime() + START_LIMIT_NS;
        while (xq.IsRunning() && System.nanoTime() - deadline < 0) {
            continue;
        }
        return !xq.IsRunning();
    }

    // A big-endian board program ("demo", ...) as the build made it.
    static String programElf(String name) {
        return Path.of(System.getProperty("xq.board.programs"), "mips_board_" + name + "_be.elf")
                .toString();
    }

    // The address of a symbol of a board program's ELF as the MIPS nm reads it, as the 32-bit
    // cores see it.
    // A 32-bit address of the board's MIPS32 core as its thread reports addresses: the 64-bit
    // MIPS thread class serves that core, its addresses 64-bit with a 32-bit address
    // sign-extended (kseg0 0x80001000 reads 0xffffffff80001000).
    static long coreAddress(long address) {
        return (long) (int) address;
    }

    // The name of the core's built-in board description: the one the implementation byte of its
    // PRId chooses.
    static String builtinDescription(XQ xq) {
        long prid = 0;
        for (Object entry : (Object[]) xq.CpuInfo()) {
            Object[] pair = (Object[]) entry;
            if ("prid".equals(pair[0].toString())) {
                prid = ((Number) pair[1]).longValue();
            }
        }
        return String.format("?internal?_MIPS core 0x%02x.xml", (prid >> 8) & 0xFF);
    }

    // Loads the board description file (or built-in description) for the probe's targets.
    static void loadDescription(XQ xq, String identifier, String name) {
        xq.SetZIZSettings(identifier, true, new String[] {name});
        xq.ReloadZIZFiles(identifier, null);
    }

    // An address as the messages of a target with 64-bit addressing print a number the script
    // gave: the 64-bit value, 16 lower-case digits.
    static String addressText(long address) {
        return String.format("0x%016x", address);
    }

    static long symbol(String elf, String name) throws IOException, InterruptedException {
        for (Map.Entry<Long, Map<String, Character>> at : symbols(elf).entrySet()) {
            if (at.getValue().containsKey(name)) {
                return at.getKey();
            }
        }
        throw new IOException("no symbol " + name + " in " + elf);
    }

    // Every symbol the MIPS nm lists in a board program's ELF, by address as the 32-bit cores
    // see it, each name with its type letter; the absolute ones are left out.
    static Map<Long, Map<String, Character>> symbols(String elf)
            throws IOException, InterruptedException {
        Process nm = ProgramEnvironment.program("mips-linux-gnu-nm", "--defined-only", elf)
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        Map<Long, Map<String, Character>> found = new TreeMap<>();
        try (BufferedReader listing = new BufferedReader(
                     new InputStreamReader(nm.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line = listing.readLine(); line != null; line = listing.readLine()) {
                String[] fields = line.trim().split("\\s+");
                if (fields.length == 3 && fields[1].length() == 1
                        && !fields[1].equalsIgnoreCase("a")) {
                    long address = Long.parseUnsignedLong(fields[0], 16) & 0xFFFFFFFFL;
                    found.computeIfAbsent(address, a -> new TreeMap<>())
                            .put(fields[2], fields[1].charAt(0));
                }
            }
        }
        if (nm.waitFor() != 0 || found.isEmpty()) {
            throw new IOException("no symbols in " + elf);
        }
        return found;
    }

    // The simulated board with one big-endian MIPS32 TAP per IDCODE, running no program.
    static Child startBoard(long[] idcodes) throws IOException {
        return startBoard(idcodes, null);
    }

    // The simulated board with one big-endian MIPS32 TAP per IDCODE, each core running the
    // program's ELF, or no program when it is null.
    static Child startBoard(long[] idcodes, String elf) throws IOException {
        return startBoardWithTaps(mips32Taps(idcodes, elf));
    }

    // One big-endian MIPS32 TAP description per IDCODE, each core running the program's ELF, or
    // no program when it is null.
    static List<String> mips32Taps(long[] idcodes, String elf) {
        List<String> taps = new ArrayList<>();
        for (long idcode : idcodes) {
            taps.add(String.format("mips32,endian=big,idcode=0x%08x", idcode)
                    + (elf == null ? "" : ",elf=" + elf));
        }
        return taps;
    }

    // The simulated board with one TAP per description ("mips32,...", "cm", ...).
    static Child startBoardWithTaps(List<String> taps) throws IOException {
        return new Child(boardCommand(taps));
    }

    private static ProcessBuilder boardCommand(List<String> taps) {
        List<String> command = new ArrayList<>();
        command.add(System.getProperty("xq.board"));
        command.add("--port");
        command.add("0");
        command.add("--bitbang-port");
        command.add("0");
        for (String tap : taps) {
            command.add("--tap");
            command.add(tap);
        }
        return new ProcessBuilder(command);
    }

    static Child startServer(String identifier, String chainPort, Path scratch)
            throws IOException {
        ProcessBuilder builder = new ProcessBuilder(System.getProperty("xq.sim"),
                "-name=" + identifier, "-sim=sockettap:127.0.0.1:" + chainPort,
                "-disconnect-latency=infinite",
                // The board's cores settle at once after a reset.
                "-settle-after-reset=false");
        // XQ-sim admits its own user; its settings stay in a scratch directory.
        Map<String, String> environment = builder.environment();
        environment.put("USER", System.getProperty("user.name"));
        environment.put("HOME", scratch.toString());
        environment.put("ZELKIN_USER_CONFIG", scratch.toString());
        return new Child(builder);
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

    // The board with one TAP per IDCODE (each core running the program's ELF, or none when it is
    // null) and XQ-sim serving it under the identifier, published
    // and ready for clients: the server, the port it listens on and the scratch directory its
    // settings live in. Closing ends both and removes the scratch directory.
    static final class Served implements AutoCloseable {
        final String identifier;
        final Path scratch;
        final Child server;
        final String port;
        private final Child board;

        Served(String identifier, long[] idcodes) throws IOException {
            this(identifier, idcodes, null);
        }

        Served(String identifier, long[] idcodes, String elf) throws IOException {
            this(identifier, mips32Taps(idcodes, elf));
        }

        // The board with one TAP per description.
        Served(String identifier, List<String> taps) throws IOException {
            this.identifier = identifier;
            scratch = Files.createTempDirectory("xq_board_served");
            Child startedBoard = null;
            Child started = null;
            String listening = null;
            try {
                startedBoard = startBoardWithTaps(taps);
                String chainPort = startedBoard.waitFor("^ready (\\d+)");
                started = startServer(identifier, chainPort, scratch);
                listening = started.waitFor("Listening on port (\\d+)");
                awaitIdentifier(identifier, started);
            } catch (IOException | RuntimeException e) {
                if (started != null) {
                    started.close();
                }
                if (startedBoard != null) {
                    startedBoard.close();
                }
                removeScratch(scratch);
                throw e;
            }
            board = startedBoard;
            server = started;
            port = listening;
        }

        @Override
        public void close() throws IOException {
            server.close();
            board.close();
            removeScratch(scratch);
        }
    }

    static void removeScratch(Path scratch) throws IOException {
        try (Stream<Path> paths = Files.walk(scratch)) {
            paths.sorted(Comparator.reverseOrder()).map(Path::toFile).forEach(File::delete);
        }
    }

    // Starts a chain server.
    interface ChainMaker {
        ChainServer start() throws IOException;
    }

    // What a program checks with its XQ while XQ-sim serves a chain under the identifier.
    interface ChainExercise {
        void run(JavaChecks checks, XQ xq, ChainServer chain, String identifier) throws Exception;
    }

    // The whole run of a chain program: a new XQ exercised while XQ-sim serves the chain under
    // an identifier of the name and this process; XQ-sim, the chain server and XQ-sim's scratch
    // directory end afterwards, and the checks are reported.
    static void exerciseOnChain(String name, ChainMaker maker, ChainExercise exercise)
            throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext " + name + "-" + ProcessHandle.current().pid();
        Path scratch = Files.createTempDirectory("xq_" + name + "_served");
        try (ChainServer chain = maker.start();
             Child server = startServer(identifier, chain.port, scratch)) {
            server.waitFor("Listening on port (\\d+)");
            awaitIdentifier(identifier, server);
            exercise.run(checks, xq, chain, identifier);
        } finally {
            xq.Disconnect();
            removeScratch(scratch);
        }
        xq.delete();
        checks.finish();
    }

    // Work done while a board and XQ-sim serving it are up.
    interface ServedWork {
        void run(Served served) throws Exception;
    }

    // Serves the board under the identifier (as Served does), runs the work, and ends both.
    static void whileServed(long[] idcodes, String identifier, ServedWork work) throws Exception {
        whileServed(idcodes, null, identifier, work);
    }

    // As above, each core running the program's ELF (none when it is null).
    static void whileServed(long[] idcodes, String elf, String identifier, ServedWork work)
            throws Exception {
        whileServed(mips32Taps(idcodes, elf), identifier, work);
    }

    // As above, the board with one TAP per description.
    static void whileServed(List<String> taps, String identifier, ServedWork work)
            throws Exception {
        try (Served served = new Served(identifier, taps)) {
            work.run(served);
        }
    }

    // Connects XQ to the served board, loads the program's symbols, runs the program from its
    // entry to a software breakpoint at the location and clears the breakpoint: "" when it stops
    // there, else what went wrong.
    static String runToLocation(XQ xq, String identifier, String elf, String location)
            throws Exception {
        xq.EnableAllMemory(identifier);
        xq.AddTarget(identifier);
        xq.Stop();
        xq.LoadProgramFileEx(elf, true, 0x2);
        xq.WriteRegister("pc", coreAddress(symbol(elf, "_start")));
        String made = xq.CreateBreakpoint(0, location);
        String error = xq.GetLastBreakpointError(made);
        if (!error.isEmpty()) {
            return "the breakpoint: " + error;
        }
        if (!xq.Run() || !halts(xq)) {
            return "no halt at " + location;
        }
        xq.ClearAllBreakpoints();
        return "";
    }

    // The name the child's announcement (event 15) gave, from its record in GetThreadStatus.
    static String announcedName(Object[] record) {
        for (Object event : (Object[]) record[10]) {
            Object[] fields = (Object[]) event;
            if (((Number) fields[0]).intValue() == 15) {
                return (String) fields[2];
            }
        }
        return null;
    }
}
