import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.Map;

// A Jov thread on a simulator from Java with the deliverable library: XQ-sim starts the SAP
// simulator stand-in, whose Quv target is the chain's Quv system model. On a simulator the
// thread plans its steps: the core runs to a breakpoint planted at the next instruction, which
// is gone once the step is over; a step with no instruction after it fails. Read back from the
// stand-in's state file.
public class XQJovSimulatorTest {
    private static final int START_PC = 4;
    private static final int LAST_CODE_WORD = 0x3FFF;
    private static final String INCREMENT_DP3 = "161:3:1";

    // The stand-in's Quv system state by name (pc, running, steps, code<n>), as text.
    private static Map<String, String> state(Path file) throws IOException {
        Map<String, String> state = new HashMap<>();
        for (String line : Files.readAllLines(file)) {
            String[] pair = line.split("=", 2);
            if (pair.length == 2) {
                state.put(pair[0], pair[1]);
            }
        }
        return state;
    }

    // XQ-sim serving the stand-in's Quv target that starts at the PC; the work runs on it.
    private static void onSimulator(XQ xq, int pc, String name, SimulatorWork work)
            throws Exception {
        Path board = Path.of(System.getProperty("xq.board"));
        Path simulator = board.getParent().getParent().resolve("sap_simulator")
                .resolve("sap_simulator");
        Path scratch = Files.createTempDirectory("xq_jov_simulator");
        String identifier = "Simulator jov-java-" + ProcessHandle.current().pid() + "-" + name;
        Path stateFile = scratch.resolve("state");
        StringBuilder sim = new StringBuilder(simulator.toString()).append(" --targets=quv")
                .append(" --quv-pc=").append(pc).append(" --state=").append(stateFile);
        for (int n = START_PC; n < START_PC + 4; ++n) {
            sim.append(" --quv-code=").append(n).append(":0xa1:3:1");
        }
        Path settings = scratch.resolve("xq.ini");
        Files.writeString(settings, "[" + identifier + "]\nsim=" + sim
                + "\ndisconnect-latency=0s\n");
        ProcessBuilder builder = new ProcessBuilder(System.getProperty("xq.sim"),
                "-name=" + identifier, "-ini=" + settings);
        Map<String, String> environment = builder.environment();
        environment.put("USER", System.getProperty("user.name"));
        environment.put("HOME", scratch.toString());
        environment.put("ZELKIN_USER_CONFIG", scratch.toString());
        try (BoardProcesses.Child server = new BoardProcesses.Child(builder)) {
            server.waitFor("Listening on port (\\d+)");
            // XQ-sim publishes its identifier just after it says it listens.
            long end = System.nanoTime() + 60_000_000_000L;
            Object[] targets;
            for (;;) {
                try {
                    targets = (Object[]) xq.AddTarget(identifier);
                    break;
                } catch (XQscript.FailedToConnectToProbe e) {
                    if (!server.process.isAlive() || System.nanoTime() > end) {
                        throw e;
                    }
                }
            }
            xq.SelectTarget(targets[0].toString());
            work.run(stateFile);
        } finally {
            xq.Disconnect();
            BoardProcesses.removeScratch(scratch);
        }
    }

    // The identifier of the current target, as run-control failures name it.
    private static String identifierOf(XQ xq) {
        return ((Object[]) xq.GetTargetInfo())[0].toString();
    }

    interface SimulatorWork {
        void run(Path stateFile) throws Exception;
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        onSimulator(xq, START_PC, "steps", stateFile -> {
            for (int n = 1; n <= 3; ++n) {
                checks.equal(true, xq.Step(), "step " + n);
                Map<String, String> state = state(stateFile);
                checks.equal(Integer.toString(START_PC + n), state.get("pc"), "model PC " + n);
                checks.equal("0", state.get("steps"), "no hardware single step " + n);
                checks.equal(INCREMENT_DP3, state.get("code" + (START_PC + n)),
                        "the planted word is gone " + n);
                checks.equal((long) START_PC + n,
                        ((Number) xq.ReadRegister("pc")).longValue(), "PC " + n);
            }
        });
        onSimulator(xq, LAST_CODE_WORD, "stuck", stateFile -> {
            checks.throwsStarting(XQscript.Error.class, "Failed to Step target " + identifierOf(xq),
                    () -> xq.Step(), "a step with no instruction after it");
            checks.equal(Integer.toString(LAST_CODE_WORD), state(stateFile).get("pc"),
                    "the core stays");
        });
        xq.delete();
        checks.finish();
    }
}
