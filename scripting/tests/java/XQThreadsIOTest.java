import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.StringWriter;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

// XQ's connection, core and registration operations from Java on a demonstration probe: a
// connection held until DisconnectThread, the exception texts of the core operations, writers and
// readers taken or refused, and a script logger that hears the scans until it is removed.
public class XQThreadsIOTest {
    // A logger with the members of Python's logging.Logger that the library calls.
    public static class Lines {
        final List<String> lines = Collections.synchronizedList(new ArrayList<>());

        public void log(int level, String message) { lines.add(message); }

        public int getEffectiveLevel() { return 0; }

        public Object getChild(String suffix) { return this; }
    }

    public static class Input {
        public String read(int size) { return "x".repeat(size); }
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String probe = "demo ARM java io " + ProcessHandle.current().pid();
        Lines logger = new Lines();
        xq.SetLogger(logger);
        xq.AddTarget(probe);
        checks.check(!logger.lines.isEmpty(), "the logger heard the scan");

        xq.ConnectThread();
        checks.throwsExactly(XQscript.TargetAlreadyConnected.class,
                "The target is already connected, an earlier "
                        + "ConnectThread call was not \n    matched with a corresponding "
                        + "DisconnectThread.",
                () -> {
                    xq.LockThread();
                    return null;
                },
                "second connection");
        xq.UnlockThread();
        xq.ConnectThread();
        xq.DisconnectThread();
        checks.equal(true, xq.IsCoreEnabled(), "core enabled");
        checks.throwsExactly(XQscript.Error.class, "Failed to enable/disable core",
                () -> {
                    xq.EnableCore(false);
                    return null;
                },
                "core switch refused");

        StringWriter out = new StringWriter();
        xq.SetStandardOutput(out);
        xq.SetLogF(out);
        xq.SetStandardOutput(null);
        xq.SetStandardInput(new Input());
        xq.SetStandardInput();
        checks.throwsStarting(XQscript.InvalidArgError.class,
                "A Writer callback needs to be an object with the following "
                        + "members : \n    void write(string data)",
                () -> {
                    xq.SetStandardError(new Input());
                    return null;
                },
                "a reader is no writer");

        // Removed: the next scan is not heard.
        xq.SetLogger(null);
        int heard = logger.lines.size();
        xq.RemoveTarget(probe);
        xq.AddTarget(probe);
        checks.equal(heard, logger.lines.size(), "a removed logger hears nothing");
        xq.Disconnect();
        checks.finish();
    }
}
