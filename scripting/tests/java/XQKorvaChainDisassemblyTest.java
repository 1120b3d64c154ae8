import com.marlstone.XQscript.XQ;
import java.io.IOException;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

// XQ.DisassembleRaw from Java over XQ-sim on the chain model's Korva 2.1 core, with the
// deliverable library: the core's memory holds words the test assembler (testing/korva_asm) made
// from instruction texts, and the listing at the halted PC shows each as its text, the mnemonic
// behind the eight prefix columns of the line and the operands as one column; words of the DSP
// and floating-point groups, which the core lacks, list as "DWORD" lines. The words are read back
// from the chain server, the second path. The same texts as the python3 test of the listing.
public class XQKorvaChainDisassemblyTest {
    private static final long CODE = 0x10000000L;
    private static final String[] SOURCE = {
        "ADD D0Re0,D0Re0,D0Re0", "ADD D0Re0,D0Re0,#-0x8000", "ADD D1Re0,D0Re0,#0x0",
        "ADD A0StP,A0StP,CPC0", "NOP", "MOVBA D0Re0,RD", "CPRDA D0Re0,CP.0",
        "MOVRA D0Re0,A0IReg", "LOCK2", "SETB [--A1GbP], D0Re0", "SETB [A1GbP++], D0Re0",
        "GETL A1GbP,A0StP,[A1GbP+#0x0]", "SWITCH #0x123456", "RTI",
    };
    private static final long[] UNDECODABLE = {0x90000000L, 0xF0000000L};
    private static final String PREFIX_COLUMNS = "        ";
    private static long[] words;

    // The words of the texts at consecutive addresses from CODE, as the assembler gives them.
    static long[] assembled() throws IOException, InterruptedException {
        Process process = ProgramEnvironment.program(System.getProperty("xq.korva.asm.words"),
                "02010000", Long.toHexString(CODE)).redirectError(ProcessBuilder.Redirect.INHERIT)
                .start();
        try (Writer in = new OutputStreamWriter(process.getOutputStream(),
                StandardCharsets.UTF_8)) {
            in.write(String.join("\n", SOURCE) + "\n");
        }
        String[] out = new String(process.getInputStream().readAllBytes(),
                StandardCharsets.UTF_8).trim().split("\n");
        if (process.waitFor() != 0 || out.length != SOURCE.length
                || Arrays.asList(out).contains("none")) {
            throw new IOException("the assembler read not every text: " + Arrays.toString(out));
        }
        long[] all = new long[SOURCE.length + UNDECODABLE.length];
        for (int k = 0; k < out.length; ++k) {
            all[k] = Long.parseLong(out[k].substring(2), 16);
        }
        System.arraycopy(UNDECODABLE, 0, all, SOURCE.length, UNDECODABLE.length);
        return all;
    }

    // The chain server with one Korva 2.1 core halted at CODE, where the words lie.
    static BoardProcesses.ChainServer korvaChain() throws IOException {
        StringBuilder tap = new StringBuilder("korva,pnp=4,corestatus=3,cap=0:12");
        for (int k = 0; k < words.length; ++k) {
            tap.append(String.format(",mem=0x%x:0x%x", CODE + 4 * k, words[k]));
        }
        tap.append(String.format(",reg=0:5:0:0x%x", CODE));
        return new BoardProcesses.ChainServer(tap.toString());
    }

    private static List<String> parts(Object[] record) {
        List<String> parts = new ArrayList<>();
        for (Object line : (Object[]) record[2]) {
            Object[] part = (Object[]) line;
            parts.add("[" + part[0]);
            for (Object operand : (Object[]) part[1]) {
                parts.add(operand.toString());
            }
            parts.add("]");
        }
        return parts;
    }

    private static void exercise(JavaChecks checks, XQ xq, BoardProcesses.ChainServer chain,
            String identifier) throws Exception {
        XQKorvaChainThreadTest.selectStopped(
                checks, xq, identifier, "0x00001300(ZOV)", "the core's own type");
        checks.equal(CODE, XQKorvaChainThreadTest.number(xq.ReadRegister("PC")), "PC");
        Object[] records = (Object[]) xq.DisassembleRaw(CODE, words.length);
        checks.equal(words.length, records.length, "one record per word");
        for (int k = 0; k < Math.min(words.length, records.length); ++k) {
            Object[] record = (Object[]) records[k];
            long address = CODE + 4 * k;
            String what = String.format("0x%x", address);
            checks.equal(words[k], XQKorvaChainThreadTest.core(chain, address).get("word"),
                    "the core's word at " + what);
            checks.equal(address, XQKorvaChainThreadTest.number(record[0]), "address " + what);
            checks.equal(4L, XQKorvaChainThreadTest.number(record[1]), "size at " + what);
            checks.equal(words[k], XQKorvaChainThreadTest.number(record[3]), "word at " + what);
            List<String> expected = new ArrayList<>();
            if (k < SOURCE.length) {
                String[] text = SOURCE[k].split(" ", 2);
                expected.add("[" + PREFIX_COLUMNS + text[0]);
                if (text.length > 1) {
                    expected.add(text[1]);
                }
            } else {
                expected.add("[DWORD");
                expected.add(String.format("0x%08x", words[k]));
            }
            expected.add("]");
            checks.equal(expected, parts(record), "line at " + what);
        }
    }

    public static void main(String[] args) throws Exception {
        words = assembled();
        BoardProcesses.exerciseOnChain("korva-disassembly-java",
                XQKorvaChainDisassemblyTest::korvaChain, XQKorvaChainDisassemblyTest::exercise);
    }
}
