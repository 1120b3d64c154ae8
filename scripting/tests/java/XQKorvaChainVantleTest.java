import com.marlstone.XQscript.XQ;
import java.io.IOException;
import java.util.Arrays;
import java.util.Map;

// The Vantle mode of a Korva 2.1 core of the chain model from Java over XQ-sim, with the
// deliverable library: bit 7 of CT.29 (TXPRIVEXT) switches it, written as the register or through
// its memory-mapped copy, and in Vantle mode the Vantle code memory type shows each 16-bit unit,
// which lies packed at the translated address, as a word with 0xFFFF above it. CT.29, the mode
// and the memory words are read back from the chain server, the second path.
public class XQKorvaChainVantleTest {
    private static final int WORDS = 4;
    private static final int VANTLE_CODE = 2;
    private static final long MODE_BIT = 0x80L;
    private static final long MODE_COPY = 0x048000E8L;
    // Vantle code at the start of an 8 MiB window; its units lie at half the offset.
    private static final long VIEW = 0x08000100L;
    private static final long PACKED = 0x08000080L;
    private static final long[] VIEW_WORDS = {0x11223344L, 0x99887766L};
    private static final long PACKED_WORD = 0x5566AABBL;
    private static final long[] SHOWN = {0xFFFFAABBL, 0xFFFF5566L};

    static BoardProcesses.ChainServer korvaChain() throws IOException {
        return new BoardProcesses.ChainServer(String.format(
                "korva,pnp=4,corestatus=3,cap=0:12,mem=0x%x:0x%x,mem=0x%x:0x%x,mem=0x%x:0x%x",
                VIEW, VIEW_WORDS[0], VIEW + 4, VIEW_WORDS[1], PACKED, PACKED_WORD));
    }

    // CT.29 of the core's thread and its Vantle mode bit, as the chain server holds them.
    static Map<String, Long> vantle(BoardProcesses.ChainServer chain)
            throws IOException, InterruptedException {
        return chain.ask("vantle", "vantle ", null, "its Korva core's Vantle mode");
    }

    private static long number(Object value) {
        if (value instanceof Integer) {
            return Integer.toUnsignedLong((Integer) value);
        }
        return ((Number) value).longValue();
    }

    // The words of a block read, taken unsigned.
    private static long[] words(Object block) {
        if (block instanceof long[]) {
            return (long[]) block;
        }
        if (block instanceof int[]) {
            return Arrays.stream((int[]) block).mapToLong(Integer::toUnsignedLong).toArray();
        }
        return Arrays.stream((Object[]) block).mapToLong(XQKorvaChainVantleTest::number).toArray();
    }

    private static long[] codeView(XQ xq) {
        return words(xq.ReadMemoryBlock(VIEW, 2, WORDS, VANTLE_CODE));
    }

    private static void exercise(JavaChecks checks, XQ xq, BoardProcesses.ChainServer chain,
            String identifier) throws Exception {
        XQKorvaChainThreadTest.selectStopped(checks, xq, identifier, "0x00001300(ZOV)",
                "the Korva 2.1 core's type");
        checks.equal(0L, vantle(chain).get("mode"), "the model's mode at the start");
        checks.equal(VIEW_WORDS, codeView(xq), "the code type out of Vantle mode");

        checks.equal(true, xq.WriteRegister("TXPRIVEXT", MODE_BIT), "TXPRIVEXT written");
        checks.equal(MODE_BIT, vantle(chain).get("ct29"), "the model's CT.29");
        checks.equal(1L, vantle(chain).get("mode"), "the model's mode after the write");
        checks.equal(SHOWN, codeView(xq), "the code type in Vantle mode");
        checks.equal(VIEW_WORDS, words(xq.ReadMemoryBlock(VIEW, 2, WORDS)),
                "plain memory in Vantle mode");

        xq.WriteLong(MODE_COPY, 0L);
        checks.equal(0L, vantle(chain).get("ct29"), "the model's CT.29 after the copy's write");
        checks.equal(0L, vantle(chain).get("mode"), "the model's mode after the copy's write");
        checks.equal(VIEW_WORDS, codeView(xq), "the code type after the copy's write");
        checks.equal(0L, number(xq.ReadRegister("TXPRIVEXT")), "TXPRIVEXT after the copy's write");
    }

    public static void main(String[] args) throws Exception {
        BoardProcesses.exerciseOnChain(
                "korva-vantle-java", XQKorvaChainVantleTest::korvaChain, XQKorvaChainVantleTest::exercise);
    }
}
