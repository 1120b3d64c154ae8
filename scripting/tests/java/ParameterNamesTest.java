import com.marlstone.XQscript.IMipsTrigger;
import com.marlstone.XQscript.NamedNodeMap;
import com.marlstone.XQscript.Node;
import com.marlstone.XQscript.NodeList;
import com.marlstone.XQscript.RealTimeTraceData;
import com.marlstone.XQscript.StatisticalProfiler;
import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.XQtiny;
import java.lang.reflect.Executable;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.lang.reflect.Parameter;
import java.math.BigInteger;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// The glue classes keep their parameters' names: reflection sees the names the library's messages
// quote for each argument, the same names the Python docstrings show.
public class ParameterNamesTest {
    private static final Class<?>[] CLASSES = {XQ.class, XQtiny.class, RealTimeTraceData.class,
            StatisticalProfiler.class, IMipsTrigger.class, Node.class, NodeList.class,
            NamedNodeMap.class, XQscript.class};
    // The proxies' own bookkeeping, which takes no script arguments.
    private static final Set<String> PLUMBING = Set.of("getCPtr", "swigRelease", "delete",
            "finalize", "swigTakeOwnership", "swigReleaseOwnership");
    private static final BigInteger TOO_LARGE = BigInteger.ONE.shiftLeft(200);
    private static final Pattern QUOTED = Pattern.compile(" in parameter '(\\w+)'$");

    // One bad argument: the method, its parameter types, the arguments, which one is bad and the
    // name the documentation gives it.
    record Case(Class<?> owner, String method, Class<?>[] types, Object[] arguments,
                int position, String documented) {
    }

    static Class<?>[] types(Class<?>... types) {
        return types;
    }

    static Object[] values(Object... values) {
        return values;
    }

    static String normalised(String name) {
        return name.replace("_", "").replace(" ", "").toLowerCase(Locale.ROOT);
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        int counted = 0;
        for (Class<?> owner : CLASSES) {
            List<Executable> members = new ArrayList<>(Arrays.asList(owner.getDeclaredMethods()));
            members.addAll(Arrays.asList(owner.getDeclaredConstructors()));
            for (Executable member : members) {
                if (!Modifier.isPublic(member.getModifiers())
                        || PLUMBING.contains(member.getName())) {
                    continue;
                }
                ++counted;
                for (Parameter parameter : member.getParameters()) {
                    boolean named = parameter.isNamePresent()
                            && !parameter.getName().matches("arg\\d+");
                    checks.check(named, owner.getSimpleName() + "." + member.getName()
                                                + ": parameter " + parameter.getName()
                                                + " has no name of its own");
                }
            }
        }
        checks.check(counted > 400, "the walk found " + counted + " methods");

        Class<?> any = Object.class;
        Class<?> text = String.class;
        Case[] cases = {
            new Case(XQ.class, "ReadMemoryBlock", types(any, any), values(0, TOO_LARGE), 1,
                     "count"),
            new Case(XQ.class, "ReadMemoryBlock", types(any, any, int.class, any, any),
                     values(0, 4, 4, 0, TOO_LARGE), 4, "address space"),
            new Case(XQ.class, "WriteMemoryBlock", types(any, any, int.class, any, any, any),
                     values(0, 1, 4, new long[] {0}, TOO_LARGE, 0), 4, "memory type"),
            new Case(XQ.class, "ReadString", types(any, any), values(0, TOO_LARGE), 1, "length"),
            new Case(XQ.class, "CopyData", types(text, any, int.class, int.class, text, any),
                     values("a", TOO_LARGE, 4, 1, "b", 0), 1, "source address"),
            new Case(XQ.class, "SetOSFeature", types(text, any, int.class, int.class),
                     values("t", TOO_LARGE, 1, 1), 1, "osTypes"),
            new Case(XQtiny.class, "ReadMemoryBlock", types(any, long.class), values(0, -1L), 1,
                     "Count"),
            new Case(XQtiny.class, "ReadMemoryBlock", types(any, long.class, long.class, any, any),
                     values(0, 1L, 4L, 0, TOO_LARGE), 4, "ASID"),
            new Case(XQtiny.class, "WriteMemoryBlock", types(any, long.class, long.class, any),
                     values(0, -1L, 4L, new byte[0]), 1, "ElementCount"),
        };
        XQ xq = XQscript.CreateXQ();
        XQtiny tiny = XQscript.CreateXQtiny();
        for (Case c : cases) {
            Object target = c.owner() == XQ.class ? xq : tiny;
            Method method = c.owner().getMethod(c.method(), c.types());
            String what = c.owner().getSimpleName() + "." + c.method() + " argument "
                    + c.position();
            String name = method.getParameters()[c.position()].getName();
            checks.equal(normalised(c.documented()), normalised(name),
                         what + " against the documentation");
            try {
                method.invoke(target, c.arguments());
                checks.check(false, what + ": the bad argument was taken");
            } catch (java.lang.reflect.InvocationTargetException thrown) {
                String message = String.valueOf(thrown.getCause().getMessage());
                Matcher quoted = QUOTED.matcher(message);
                checks.check(thrown.getCause() instanceof XQscript.InvalidArgError && quoted.find(),
                             what + ": " + thrown.getCause());
                if (quoted.find(0)) {
                    checks.equal(name, quoted.group(1), what + " against its message");
                }
            }
        }
        xq.Disconnect();
        checks.finish();
    }
}
