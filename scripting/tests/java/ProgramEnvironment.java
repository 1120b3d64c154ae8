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
}
