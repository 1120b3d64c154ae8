import com.marlstone.XQscript.XQscript;
import com.marlstone.XQscript.probe.script_values_probe;
import java.util.concurrent.atomic.AtomicReference;

// Library failures reach Java as the module's exception classes (XQscript.Error and the classes
// under it), with the text that Python gives them, parameter included; index errors are
// IndexOutOfBoundsException, and the calling-thread check holds.
public class JavaExceptionsTest {
    private static final JavaChecks checks = new JavaChecks();

    private static final String THREAD_INVALID =
            "XQscript or XQtinyscript was called from the wrong system thread.\n\n"
            + "    This exception will only be called when thread checking has been enabled.";

    private static void libraryClasses() {
        String[] classes = {
            "Error", "BreakpointError", "ExecutionStateError", "InvalidArgError",
            "ArgumentNotSuppliedError", "CallBackError", "ExpressionEvaluationError",
            "InvalidConversion", "NotAnELF", "OperationCancelled", "ProfilerError",
            "ProgramFileError", "TargetError", "AssertionFailed", "CoreDisabled", "CoreOffline",
            "FailedToConnectToProbe", "LoadProgramFileError", "LoadProgramFileNonFatalError",
            "ResetOccurred", "TargetAlreadyConnected", "TargetDisconnected", "TargetInvalid",
            "TargetNotFound", "UnrecoverableMemoryFault",
        };
        for (String name : classes) {
            Class<? extends Throwable> expected = XQscript.Error.class;
            try {
                expected = Class.forName("com.marlstone.XQscript.XQscript$" + name)
                                   .asSubclass(Throwable.class);
            } catch (ClassNotFoundException e) {
                checks.check(false, "no class " + name);
            }
            checks.throwsExactly(expected, "went wrong \u20ac in parameter 'address'", () -> {
                script_values_probe.Raise(name, "went wrong \u20ac", "address");
                return null;
            }, name);
            checks.throwsExactly(expected, "went wrong \u20ac", () -> {
                script_values_probe.Raise(name, "went wrong \u20ac", "");
                return null;
            }, name + " naming no parameter");
        }
        checks.throwsExactly(XQscript.NoScriptSupport.class,
                             "NoScriptSupport : Cannot access foreign object "
                                     + "without script support module in parameter 'value'",
                             () -> {
                                 script_values_probe.Raise("NoScriptSupport", "", "value");
                                 return null;
                             },
                             "NoScriptSupport");
        checks.throwsExactly(XQscript.ThreadInvalidError.class, THREAD_INVALID,
                             () -> {
                                 script_values_probe.Raise("ThreadInvalidError", "", "");
                                 return null;
                             },
                             "ThreadInvalidError");
    }

    private static void otherFailures() {
        checks.throwsExactly(IndexOutOfBoundsException.class, "index 9 of 3", () -> {
            script_values_probe.RaiseOutOfRange("index 9 of 3");
            return null;
        }, "std::out_of_range");
        checks.throwsExactly(XQscript.Error.class, "plain failure", () -> {
            script_values_probe.RaiseStandard("plain failure");
            return null;
        }, "std::exception");
        checks.throwsExactly(RuntimeException.class, "unknown exception", () -> {
            script_values_probe.RaiseUnknown();
            return null;
        }, "an exception of no known class");
        checks.throwsExactly(XQscript.Error.class, "no library exception class Nonesuch", () -> {
            script_values_probe.Raise("Nonesuch", "", "");
            return null;
        }, "std::invalid_argument");
        try {
            script_values_probe.RaiseProtocol(200, 7, "probe detail");
            checks.check(false, "protocol error: nothing thrown");
        } catch (RuntimeException e) {
            checks.check(e.getClass() == XQscript.CommsBaseError.class
                                 && e.getMessage().contains("probe detail"),
                         "protocol error text: " + e.getMessage());
        }
        // The module stays usable after each failure.
        checks.equal("after", script_values_probe.EchoText("after"), "a call after the failures");
    }

    // Once a thread is declared, other threads may call only the exempt operations.
    private static void callingThread() throws Exception {
        AtomicReference<Object> before = new AtomicReference<>();
        Thread early = new Thread(() -> before.set(script_values_probe.TypeWord(5)));
        early.start();
        early.join();
        checks.equal(0x128204L, before.get(), "any thread calls before a declaration");

        script_values_probe.SetCallingThread(new String[] {"script_values_probe::EchoText()"});
        checks.equal(0x128204L, script_values_probe.TypeWord(5), "the declared thread calls");
        AtomicReference<Throwable> refused = new AtomicReference<>();
        AtomicReference<String> exempt = new AtomicReference<>();
        Thread other = new Thread(() -> {
            exempt.set(script_values_probe.EchoText("exempt"));
            try {
                script_values_probe.TypeWord(5);
            } catch (Throwable e) {
                refused.set(e);
            }
        });
        other.start();
        other.join();
        checks.equal("exempt", exempt.get(), "an exempt operation from another thread");
        Throwable e = refused.get();
        checks.check(e != null && e.getClass() == XQscript.ThreadInvalidError.class
                             && THREAD_INVALID.equals(e.getMessage()),
                     "another thread is refused: " + e);
    }

    public static void main(String[] args) throws Exception {
        libraryClasses();
        otherFailures();
        callingThread();
        checks.finish();
    }
}
