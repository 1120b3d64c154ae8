import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.util.Arrays;
import java.util.stream.Collectors;

// XQ's command-list, data-request and channel operations from Java over XQ-sim serving the
// simulated board, with the deliverable library: a command list on an event set to run once
// copies one word into a host channel that a block read takes back, a started data request
// sends its header there and collects registers by name, and the refusals reach Java with their
// classes.
public class XQBoardCommandListsTest {
    private static final long[] IDCODES = {0x1A5C124FL};
    // Board RAM that the program leaves alone.
    private static final long SCRATCH = 0x80800000L;
    // How long the test waits for XQ-sim to run a list (an upper bound only, never a pause).
    private static final long ARRIVAL_LIMIT_NS = 60_000_000_000L;

    private static String decimalWords(String assembled) {
        return Arrays.stream(assembled.split(","))
                .map(word -> Long.toString(Long.parseLong(word.substring(2), 16)))
                .collect(Collectors.joining(","));
    }

    private static void exercise(JavaChecks checks, XQ xq, String identifier) {
        xq.AddTarget(identifier);
        String target = xq.GetCurrentTarget();
        String assembled =
                (String) xq.DCLAssembleCommandList("host_channel h(1)\ncopy h, 0x1234@32");
        checks.check(assembled.startsWith("0x"), "assembled " + assembled);
        Object list = xq.DCLSetupCommandList(decimalWords(assembled));
        Object event = xq.DCLSetupTimedEvent(1000, 1);
        xq.DCLAttachCommandList(list, event);
        checks.equal(new int[] {0x1234}, xq.ChannelReadBlock(1, 1, 4, -1), "copied word");
        // That event runs its list once: while a 20 ms event without repeat counts its runs in
        // board RAM up to five (XQ-sim has let 100 ms pass, a hundred periods of the first),
        // nothing more arrives in the channel.
        xq.EnableAllMemory(identifier);
        xq.WriteMemory(SCRATCH, 1, 4, new int[] {0});
        Object counting = xq.DCLSetupCommandList(decimalWords(
                (String) xq.DCLAssembleCommandList(String.format("inc *0x%08x@32", SCRATCH))));
        xq.DCLAttachCommandList(counting, xq.DCLSetupTimedEvent(20000, 0));
        long limit = System.nanoTime() + ARRIVAL_LIMIT_NS;
        while (((int[]) xq.ReadMemoryBlock(SCRATCH, 1))[0] < 5 && System.nanoTime() < limit) {
        }
        int runs = ((int[]) xq.ReadMemoryBlock(SCRATCH, 1))[0];
        checks.check(runs >= 5, "runs of the event without repeat: " + runs);
        checks.equal(0L, xq.ChannelDataReady(1), "bytes after the single run");
        xq.DCLFlushAll();
        xq.ChannelFlush(1);

        checks.equal(true, xq.DTMRequestSetup(target, 9, 1000, 1, 1, 0, 0), "request set up");
        checks.equal(true, xq.DTMStartAllRequests(target), "requests started");
        checks.equal(new int[] {9, 0}, xq.ChannelReadBlock(1, 2, 4, -1), "request header");
        checks.equal(true, xq.DTMStopAllRequests(target), "requests stopped");
        xq.ChannelFlush(1);
        // Register items by name, on the target's thread and on thread 0 named after "@", and
        // one sized to the register's four bytes: the header counts the twelve bytes.
        xq.Stop();
        xq.WriteRegister("r8", 0x600DF00DL);
        int r8 = (int) ((Number) xq.ReadRegister("r8")).longValue();
        xq.DTMDeleteAllRequests(target);
        xq.DTMRequestSetup(target, 10, 1000, 1, 1, 0, 0);
        checks.equal(true, xq.DTMAddDataRequest(target, 10, 0, 1, 1, "r8", 0), "register item");
        xq.DTMAddDataRequest(target, 10, 0, 1, 1, "r8@0", 0);
        xq.DTMAddDataRequest(target, 10, 1, 1, 1, "r8", 4);
        xq.DTMStartAllRequests(target);
        checks.equal(new int[] {10, 12, r8, r8, r8}, xq.ChannelReadBlock(1, 5, 4, -1),
                "register items");
        xq.DTMStopAllRequests(target);
        xq.DTMDeleteAllRequests(target);
        xq.DTMRequestSetup(target, 9, 1000, 1, 1, 0, 0);
        xq.ChannelFlush(1);

        checks.throwsExactly(XQscript.InvalidConversion.class,
                "Can't convert 0x10 to an unsigned 32-bit integer in parameter 'CommandList'",
                () -> xq.DCLSetupCommandList("0x10"), "hexadecimal word");
        checks.throwsExactly(XQscript.Error.class,
                "Failed DTMRequestSetup : ID 0x00000009 already exists",
                () -> xq.DTMRequestSetup(target, 9, 1, 1, 1, 0, 0), "second setup");
        checks.throwsExactly(XQscript.InvalidArgError.class,
                "The requested channel (300) has not been reserved. in parameter 'ChannelNo'",
                () -> xq.ChannelDataReady(300), "unknown channel");
        checks.throwsExactly(XQscript.Error.class,
                "Asked for 0x100000000 bytes from Channel 1 : Max is 0x4000",
                () -> xq.ChannelReadBlock(1, 0x40000000L, 4), "block beyond 32 bits");
        xq.Disconnect();
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext board-dcl-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> exercise(checks, xq, identifier));
        checks.finish();
    }
}
