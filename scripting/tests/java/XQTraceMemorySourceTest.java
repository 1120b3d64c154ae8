import com.marlstone.XQscript.TraceThread;
import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

import java.io.InputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;

// XQ's trace memory source from Java on a demonstration target: the reader connects to the
// test's listening socket on a loopback port, its worker waits until Stop and Stop gives 0, and
// a reader deleted while its worker runs stops the worker and closes the connection, which the
// test's side reads as the end of the stream.
public class XQTraceMemorySourceTest {
    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        xq.Disconnect();
        xq.AddTarget("demo mips trace source");
        try (ServerSocket decoder = new ServerSocket(0, 2, InetAddress.getLoopbackAddress())) {
            decoder.setSoTimeout(30000);
            TraceThread stopped = xq.TraceMemorySource(decoder.getLocalPort(), false, "");
            try (Socket first = decoder.accept()) {
                stopped.Start();
                checks.equal(0, stopped.Stop(), "the worker's result");
                checks.equal(0, stopped.Stop(), "the same result again");
                stopped.delete();
                first.setSoTimeout(30000);
                checks.equal(-1, first.getInputStream().read(), "closed with the reader");
            }
            TraceThread dropped = xq.TraceMemorySource(decoder.getLocalPort(), true, "");
            try (Socket second = decoder.accept()) {
                dropped.Start();
                dropped.delete();
                second.setSoTimeout(30000);
                InputStream in = second.getInputStream();
                checks.equal(-1, in.read(), "closed with the running reader");
            }
            // destroy deletes the reader once: the proxy's delete afterwards deletes nothing.
            TraceThread destroyed = xq.TraceMemorySource(decoder.getLocalPort(), false, "");
            try (Socket third = decoder.accept()) {
                destroyed.Start();
                destroyed.destroy();
                third.setSoTimeout(30000);
                checks.equal(-1, third.getInputStream().read(), "closed by destroy");
                destroyed.delete();
            }
        }
        checks.throwsExactly(XQscript.InvalidArgError.class,
                "The port number must be between 1 and 65535",
                () -> xq.TraceMemorySource(70000, false, ""), "no such port");
        xq.Disconnect();
        checks.finish();
    }
}
