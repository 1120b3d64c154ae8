import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;

// XQ's expression operations from Java on a demonstration probe: numeric texts and C sums as text
// and as numbers, and the texts of the failures of a text naming nothing (the demonstration
// probe's program has no symbols) and of a time limit without a target.
public class XQExpressionsTest {
    private static final String REASON = "Unknown symbol encountered";

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        xq.Disconnect();
        xq.AddTarget("demo ARM board");

        checks.equal("-1", xq.EvaluateExpression("-1"), "negative in base 10");
        checks.equal("0xffffffff", xq.EvaluateExpressionInternal("-1", 16), "negative in base 16");
        checks.equal("0b11111111", xq.EvaluateExpressionInternal("255", 2), "base 2");
        checks.equal("010", xq.EvaluateExpressionInternal(8, 8), "a number in base 8");
        String message = "Unable to evaluate expression 'main + 4' : " + REASON;
        checks.equal(message, xq.EvaluateExpression("main + 4"), "the failure as the answer");
        checks.throwsExactly(XQscript.ExpressionEvaluationError.class,
                message + " in parameter 'expression'",
                () -> xq.EvaluateSymbol("main + 4"), "the failure raised");
        checks.equal(16, xq.EvaluateSymbol("0x10"), "a numeric text's value");
        checks.equal(42, xq.EvaluateSymbol("(0x10 + 5) * 2"), "a C sum's value");
        checks.equal("0x2a", xq.EvaluateExpressionInternal("(0x10 + 5) * 2", 16), "a C sum's text");
        checks.equal(true, xq.SetExpressionFunctionCallTimeout(3), "time limit set");

        xq.Disconnect();
        checks.equal("Invalid Target", xq.EvaluateExpression("1"), "without a target");
        checks.throwsExactly(XQscript.Error.class, "Failed to set function call timeout",
                () -> xq.SetExpressionFunctionCallTimeout(3), "time limit without a target");
        checks.finish();
    }
}
