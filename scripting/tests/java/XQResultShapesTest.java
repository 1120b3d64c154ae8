import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

import java.util.Arrays;
import java.util.List;

// The structured results of XQ's methods from Java over XQ-sim serving the simulated board, with
// the deliverable library: a tuple reaches Java as an Object[] of its fixed length whatever its
// elements are, a list of strings as a String[], a list of 32-bit numbers as an int[], and the
// initial data holds exactly what the methods of each of its values answer.
public class XQResultShapesTest {
    private static final long[] IDCODES = {0x1A5C124FL};

    private static Object[] tuple(JavaChecks checks, Object value, int length, String what) {
        checks.check(value instanceof Object[] && !(value instanceof String[]),
                what + " is a tuple: " + JavaChecks.describe(value));
        Object[] elements = value instanceof Object[] ? (Object[]) value : new Object[0];
        checks.equal(length, elements.length, what + " length");
        return elements;
    }

    private static void kinds(JavaChecks checks, Object[] elements, Class<?>[] kinds, String what) {
        for (int i = 0; i < kinds.length && i < elements.length; ++i) {
            checks.check(kinds[i].isInstance(elements[i]),
                    what + " element " + i + " is " + kinds[i].getSimpleName() + ": "
                            + JavaChecks.describe(elements[i]));
        }
    }

    private static void shapes(JavaChecks checks, XQ xq) {
        checks.equal(true, xq.Stop(), "halted");
        Object[] isa = tuple(checks, xq.GetISA(), 2, "GetISA");
        kinds(checks, isa, new Class<?>[] {String.class, String.class}, "GetISA");
        Object[] stepping = tuple(checks, xq.GetSteppingMethods(), 5, "GetSteppingMethods");
        for (Object method : stepping) {
            checks.check(method instanceof Boolean, "stepping method " + method);
        }
        Object[] status = tuple(checks, xq.GetThreadStatus(), 13, "GetThreadStatus");
        kinds(checks, status, new Class<?>[] {Integer.class, Integer.class, Integer.class,
                Integer.class, String.class, String[].class, Number.class, Integer.class,
                Number.class, Boolean.class, Object[].class, Object[].class, Integer.class},
                "GetThreadStatus");
        Object[] supported = (Object[]) xq.GetSupportedBreakpoints();
        checks.equal(4, supported.length, "four mechanisms");
        for (int i = 0; i < supported.length; ++i) {
            Object[] pair = tuple(checks, supported[i], 2, "mechanism " + (i + 1));
            checks.equal(i + 1, pair[0], "mechanism number");
            checks.check(pair[1] instanceof int[], "access codes as int[]: "
                    + JavaChecks.describe(pair[1]));
        }
        Object[] configuration = (Object[]) xq.GetBreakpointConfiguration();
        checks.equal(3, configuration.length, "configuration rows");
        for (Object row : configuration) {
            tuple(checks, row, 7, "configuration row");
        }
        Object[] sizes = (Object[]) xq.GetInstrSizes();
        checks.check(sizes.length > 0, "instruction sizes");
        for (Object size : sizes) {
            checks.equal(4, size, "instruction size");
        }
        Object[] extremes = tuple(checks, xq.GetMinMaxInstrSizesAtAddress(
                ((Number) status[6]).longValue()), 2, "GetMinMaxInstrSizesAtAddress");
        kinds(checks, extremes, new Class<?>[] {Integer.class, Integer.class}, "sizes");
        checks.equal(new Object[] {0, 0}, xq.GetShaderRegBlockSizes(), "no shader blocks");
    }

    private static void initialData(JavaChecks checks, XQ xq) {
        Object[] data = tuple(checks, xq.InitialiseData(), 2, "InitialiseData");
        List<String> keys = Arrays.asList((String[]) data[0]);
        Object[] values = (Object[]) data[1];
        checks.equal(15, keys.size(), "fifteen keys");
        Object[][] expected = {
            {"instr_sizes", xq.GetInstrSizes()},
            {"supported_isa_modes", xq.GetISAs()},
            {"known_areas_isa_mode", ((Object[]) xq.GetISA())[0]},
            {"unknown_areas_isa_mode", ((Object[]) xq.GetISA())[1]},
            {"breakpoint_configuration", xq.GetBreakpointConfiguration()},
            {"supported_breakpoint_mechanisms", xq.GetSupportedBreakpoints()},
            {"supported_breakpoint_access_sizes", xq.GetWatchBreakpointSupportedAccessSizes()},
            {"stepping_methods", xq.GetSteppingMethods()},
            {"startup_options", xq.GetStartupOptions()},
            {"program_file", ""},
        };
        for (Object[] entry : expected) {
            int at = keys.indexOf((String) entry[0]);
            checks.check(at >= 0, "key " + entry[0]);
            if (at >= 0) {
                checks.equal(entry[1], values[at], (String) entry[0]);
            }
        }
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "XQ-ext shapes-java-" + ProcessHandle.current().pid();
        BoardProcesses.whileServed(IDCODES, identifier, served -> {
            checks.equal(1, ((Object[]) xq.AddTarget(identifier)).length, "scanned");
            shapes(checks, xq);
            initialData(checks, xq);
            xq.Disconnect();
        });
        checks.finish();
    }
}
