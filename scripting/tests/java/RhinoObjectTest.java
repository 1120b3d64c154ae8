import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.probe.script_values_probe;
import org.mozilla.javascript.Context;
import org.mozilla.javascript.Scriptable;
import org.mozilla.javascript.ScriptableObject;

// Objects of the Rhino JavaScript engine are held as JavaScript values: their functions are
// called and their properties read and written through Rhino, from the script's thread and from
// library threads.
public class RhinoObjectTest {
    private static final JavaChecks checks = new JavaChecks();

    private static double number(Object value) {
        return ((Number) value).doubleValue();
    }

    public static void main(String[] args) {
        Context context = Context.enter();
        try {
            Scriptable scope = context.initStandardObjects();
            Scriptable object = (Scriptable) context.evaluateString(
                    scope,
                    "({ n: 3, greet: function(who) { return 'hi ' + who; },"
                            + " add: function(a, b) { return a + b; },"
                            + " callBack: function(x) { return x * 2; } })",
                    "rhino_object", 1, null);
            checks.equal(0x770700L, script_values_probe.TypeWord(object), "JavaScript object");
            checks.equal("JavaScript object", script_values_probe.TypeText(object), "type text");
            checks.check(script_values_probe.HasJavaMethod(object, "greet", ""),
                         "a JavaScript object has callMethod");
            checks.equal("hi you",
                         String.valueOf(script_values_probe.CallMethod(object, "greet",
                                                                       new Object[] {"you"})),
                         "callMethod with a string");
            checks.equal(5.0, number(script_values_probe.CallMethod(object, "add",
                                                                    new Object[] {2, 3})),
                         "callMethod with numbers");
            checks.equal(42.0, number(script_values_probe.CallObject(object, new Object[] {21})),
                         "a call of the object calls its callBack");
            checks.equal(3.0, number(script_values_probe.GetAttribute(object, "n")), "get");
            script_values_probe.SetAttribute(object, "n", 7);
            checks.equal(7.0, number(ScriptableObject.getProperty(object, "n")), "put");
            script_values_probe.SetAttribute(object, "label", "\u20ac");
            checks.equal("\u20ac", ScriptableObject.getProperty(object, "label"), "put a text");
            Object results = script_values_probe.CallOnWorker(object, "greet",
                                                              new Object[] {"worker"}, 2);
            checks.check(results instanceof Object[] && ((Object[]) results).length == 2
                                 && "hi worker".equals(String.valueOf(((Object[]) results)[1])),
                         "callMethod from a library thread: " + JavaChecks.describe(results));
            checks.throwsStarting(XQscript.CallBackError.class, "Java call: nonesuch raised ",
                                  () -> script_values_probe.CallMethod(object, "nonesuch", null),
                                  "a function the object does not have");
            checks.throwsExactly(XQscript.InvalidConversion.class,
                                 "Java call: the arguments must be a list, not a string in parameter 'arguments'",
                                 () -> script_values_probe.CallMethod(object, "greet", "text"),
                                 "a string as the argument list");
        } finally {
            Context.exit();
        }
        checks.finish();
    }
}
