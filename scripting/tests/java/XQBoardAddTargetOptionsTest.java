import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.net.ServerSocket;
import java.util.Map;
import java.util.TreeMap;

// AddTarget's connection options given as a java.util.Map, as a Python script gives a dict: with an
// identifier that names only the host, the port the options name decides whether XQ reaches the
// probe.
public class XQBoardAddTargetOptionsTest {
    private static final long[] IDCODES = {0x1A5C124FL};
    // XQ-sim's host; the probe then reports its own identifier.
    private static final String HOST = "Quillbox 127.0.0.1";

    private static String closedPort() throws Exception {
        try (ServerSocket socket = new ServerSocket(0)) {
            return Integer.toString(socket.getLocalPort());
        }
    }

    private static Map<String, String> options(String port) {
        Map<String, String> options = new TreeMap<>();
        options.put("tcp-port", port);
        options.put("udp-identify-retries", "0");
        return options;
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext options-java-" + ProcessHandle.current().pid();
        String closed = closedPort();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            checks.throwsExactly(XQscript.FailedToConnectToProbe.class,
                                 "Failed to find requested device",
                                 () -> xq.AddTarget(HOST, options(closed)),
                                 "a map naming a port nothing listens on");
            Object[] found = (Object[]) xq.AddTarget(HOST, options(served.port));
            checks.equal(1, found.length, "the map naming XQ-sim's port reaches the core");
            xq.Stop();
            checks.equal(false, xq.IsRunning(), "the core halts through it");
            xq.Disconnect();
        });
        checks.finish();
    }
}
