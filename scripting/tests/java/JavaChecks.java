import java.util.Arrays;
import java.util.Objects;

// Checks shared by the Java tests: each failure is reported and counted, and finish() ends the
// program with the count, failing it when any check failed.
final class JavaChecks {
    private int passed;
    private int failed;

    interface Action {
        Object run() throws Exception;
    }

    void check(boolean condition, String what) {
        if (condition) {
            ++passed;
        } else {
            ++failed;
            System.err.println("FAILED: " + what);
        }
    }

    // Equal values, arrays compared element by element and classes compared too.
    void equal(Object expected, Object actual, String what) {
        boolean same;
        if (expected != null && actual != null && expected.getClass().isArray()) {
            same = expected.getClass() == actual.getClass()
                    && Arrays.deepEquals(new Object[] {expected}, new Object[] {actual});
        } else {
            same = Objects.equals(expected, actual)
                    && (expected == null || expected.getClass() == actual.getClass());
        }
        check(same, what + ": expected " + describe(expected) + ", got " + describe(actual));
    }

    // The action throws exactly the class given, with exactly the text given (null: any text).
    void throwsExactly(Class<? extends Throwable> type, String text, Action action, String what) {
        try {
            Object result = action.run();
            check(false, what + ": nothing thrown, result " + describe(result));
        } catch (Throwable thrown) {
            check(thrown.getClass() == type && (text == null || text.equals(thrown.getMessage())),
                  what + ": expected " + type.getName() + " \"" + text + "\", got "
                          + thrown.getClass().getName() + " \"" + thrown.getMessage() + "\"");
        }
    }

    // The action throws a RuntimeException of any class (whichever class carries the refusal to
    // Java) whose text holds the one given.
    void refused(String text, Action action, String what) {
        try {
            action.run();
            check(false, what + ": nothing thrown");
        } catch (RuntimeException thrown) {
            String message = String.valueOf(thrown.getMessage());
            check(message.contains(text), what + ": expected \"" + text + "\", got "
                                                  + thrown.getClass().getName() + " \"" + message
                                                  + "\"");
        } catch (Exception thrown) {
            check(false, what + ": " + thrown);
        }
    }

    // The action throws exactly the class given, with a text that starts as given.
    void throwsStarting(Class<? extends Throwable> type, String start, Action action, String what) {
        try {
            Object result = action.run();
            check(false, what + ": nothing thrown, result " + describe(result));
        } catch (Throwable thrown) {
            String text = thrown.getMessage();
            check(thrown.getClass() == type && text != null && text.startsWith(start),
                  what + ": expected " + type.getName() + " \"" + start + "...\", got "
                          + thrown.getClass().getName() + " \"" + text + "\"");
        }
    }

    static String describe(Object value) {
        if (value == null) {
            return "null";
        }
        String text = value.getClass().isArray() ? Arrays.deepToString(new Object[] {value})
                                                 : String.valueOf(value);
        return value.getClass().getName() + " " + text;
    }

    void finish() {
        System.out.println(passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
