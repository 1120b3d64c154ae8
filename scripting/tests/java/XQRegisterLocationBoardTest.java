import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import javax.xml.parsers.DocumentBuilderFactory;
import org.w3c.dom.Element;
import org.w3c.dom.NodeList;

// Where a symbol lives, as FrameEvaluateSymbol describes it from Java (element 6 of the
// description list), on XQ-sim serving the simulated board while it runs the demo: the registers
// of a board description of the test's own against the texts the description gives (read with
// the JDK's DOM reader), the register read through its location text against XQ.ReadRegister,
// a memory-mapped register on the demo's counter against XQ.ReadLong at nm's address; the
// built-in description's CP0 Status at "$cp0.12.0"; a program global at nm's address.
public class XQRegisterLocationBoardTest {
    private static final long[] IDCODES = {0x3A5C124FL};
    private static final int SYMBOLS = 0x2;
    private static final long DESCRIPTION_ONLY = 0xFFFFFFFFL;
    private static final int READ_WHILE_RUNNING = 0x2;
    private static final int LOCATION = 6;

    private static final String DESCRIPTION = "<?xml version=\"1.0\"?>\n"
            + "<ioconfig><p N=\"/.*/i\">\n"
            + " <m N=\"COP_REGISTERS\"><r N=\"Status\"><s>$cp0.12.0</s></r>\n"
            + "  <r N=\"Cause\"><s>$cp0.13.0</s></r></m>\n"
            + " <m N=\"NUMBERED\"><r N=\"ConfigOne\"><s>0xC0</s><mtn>cp</mtn></r></m>\n"
            + " <m N=\"DEMO\"><r N=\"Counter\"><s>COUNTER</s></r></m>\n"
            + "</p></ioconfig>\n";

    private static long unsigned32(Object value) {
        return ((Number) value).longValue() & 0xFFFFFFFFL;
    }

    private static Object[] evaluated(XQ xq, String text) {
        return (Object[]) xq.FrameEvaluateSymbol(0, text, DESCRIPTION_ONLY, 0L, READ_WHILE_RUNNING);
    }

    private static String location(XQ xq, String text) {
        return ((Object[]) evaluated(xq, text)[0])[LOCATION].toString();
    }

    private static String child(Element register, String tag) {
        NodeList found = register.getElementsByTagName(tag);
        return found.getLength() == 0 ? null : found.item(0).getTextContent().trim();
    }

    // The location text the description gives a register.
    private static String described(Element register) {
        String address = child(register, "s");
        if (!address.startsWith("0")) {
            return address;
        }
        long value = Long.decode(address);
        if ("cp".equals(child(register, "mtn"))) {
            return String.format("$cp%d.%d.%d", value >> 18 & 3, value >> 2 & 31, value >> 7 & 7);
        }
        return String.format("@ 0x%08x", value);
    }

    private static void ownDescription(JavaChecks checks, XQ xq, String identifier, String elf,
            Path scratch) throws Exception {
        long counter = BoardProcesses.symbol(elf, "demo_counter");
        File file = scratch.resolve("core.xml").toFile();
        Files.writeString(file.toPath(),
                DESCRIPTION.replace("COUNTER", String.format("0x%08X", counter)));
        BoardProcesses.loadDescription(xq, identifier, file.getPath());
        NodeList registers = DocumentBuilderFactory.newInstance().newDocumentBuilder()
                .parse(file).getElementsByTagName("r");
        checks.check(registers.getLength() == 4, "the description's registers");
        for (int i = 0; i < registers.getLength(); ++i) {
            Element register = (Element) registers.item(i);
            String name = register.getAttribute("N");
            checks.equal(described(register), location(xq, name), name);
        }
        checks.equal(String.format("@ 0x%08x", counter), location(xq, "Counter"), "on the counter");
        checks.equal("$cp0.16.1", location(xq, "ConfigOne"), "by coprocessor number");
        checks.equal(unsigned32(xq.ReadRegister("cause")),
                unsigned32(evaluated(xq, location(xq, "Cause"))[1]), "Cause through its location");
        long before = unsigned32(xq.ReadLong(counter));
        long value = unsigned32(evaluated(xq, "Counter")[1]);
        long after = unsigned32(xq.ReadLong(counter));
        checks.check(before <= value && value <= after,
                "the counter through the register: " + before + " " + value + " " + after);
    }

    private static void builtinStatus(JavaChecks checks, XQ xq, String identifier) {
        String description = BoardProcesses.builtinDescription(xq);
        BoardProcesses.loadDescription(xq, identifier, description);
        String status = location(xq, "Status");
        checks.equal("$cp0.12.0", status, "the built-in Status");
        checks.equal(unsigned32(xq.ReadRegister("status")), unsigned32(evaluated(xq, status)[1]),
                "Status through its location");
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        String elf = BoardProcesses.programElf("demo_debug");
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext register-location-java-" + ProcessHandle.current().pid();
        Path scratch = Files.createTempDirectory("register-location");
        try {
            BoardProcesses.whileServed(IDCODES, identifier, served -> {
                xq.EnableAllMemory(identifier);
                xq.AddTarget(identifier);
                xq.LoadProgramFileEx(elf, true, SYMBOLS);
                // Running: without call stacks a halted core gives the evaluation no frame.
                xq.Run();
                ownDescription(checks, xq, identifier, elf, scratch);
                builtinStatus(checks, xq, identifier);
                long counter = BoardProcesses.symbol(elf, "demo_counter");
                checks.equal(counter, Long.parseUnsignedLong(location(xq, "demo_counter").substring(2), 16) & 0xFFFFFFFFL,
                        "demo_counter at nm's address");
                xq.Disconnect();
            });
        } finally {
            Files.deleteIfExists(scratch.resolve("core.xml"));
            Files.deleteIfExists(scratch);
        }
        checks.finish();
    }
}
