import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

// The environment of the programs that the Java tests start. The .sanitized runs of the tests
// load the sanitized library into the JVM with clang's AddressSanitizer runtime preloaded and the
// sanitizers' options set (see xq_add_java_test in cmake/xq.cmake); the programs that a test
// starts (XQ-sim, the simulated board, the binutils, xmllint) are built without the sanitizers
// and get the environment without those variables. A child JVM that loads the library keeps them.
final class ProgramEnvironment {
    static final List<String> SANITIZER_VARIABLES = List.of(
            "LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC");

    private ProgramEnvironment() {}

    // The builder, its environment without the sanitizers' variables.
    static ProcessBuilder program(ProcessBuilder builder) {
        builder.environment().keySet().removeAll(SANITIZER_VARIABLES);
        return builder;
    }

    static ProcessBuilder program(String... command) {
        return program(new ProcessBuilder(command));
    }

    // The lines the program writes, trimmed; its errors go to the test's. A program that fails
    // fails the call.
    static List<String> outputLines(String... command) throws IOException, InterruptedException {
        Process process = program(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
        List<String> lines = new ArrayList<>();
        try (BufferedReader out = new BufferedReader(
                     new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line = out.readLine(); line != null; line = out.readLine()) {
                lines.add(line.trim());
            }
        }
        if (process.waitFor() != 0) {
            throw new IOException(String.join(" ", command) + " failed");
        }
        return lines;
    }
}
