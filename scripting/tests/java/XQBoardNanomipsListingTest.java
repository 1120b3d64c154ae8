import com.marlstone.XQscript.XQ;
import com.marlstone.XQscript.XQscript;
import java.util.List;

// nanoMIPS code listed from Java through XQ.DisassembleRaw over XQ-sim serving the board's
// I7200-subset core (little-endian; Config5 bit 21, the nanoMIPS subset): the instructions the
// subset keeps (ADDU[32], MOVE[16], NOP[16], a privileged MFC0) list with their lengths and the
// nanomips ISA, and a DSP instruction is the target's two-byte data directive of its first
// halfword.
public class XQBoardNanomipsListingTest {
    private static final long RAM = 0x80010000L;

    private static Object[] entry(Object listed, int index) {
        return (Object[]) ((Object[]) listed)[index];
    }

    private static String mnemonic(Object[] entry) {
        return (String) ((Object[]) ((Object[]) entry[2])[0])[0];
    }

    public static void main(String[] args) throws Exception {
        JavaChecks checks = new JavaChecks();
        XQ xq = XQscript.CreateXQ();
        String identifier = "BusBlaster nanomips-java-" + ProcessHandle.current().pid();
        List<String> taps = List.of("mips32,profile=I7200-subset,endian=little,idcode=0x8a5c124f");
        BoardProcesses.whileServed(taps, identifier, served -> {
            xq.EnableAllMemory(identifier);
            xq.AddTarget(identifier);
            xq.Stop();
            // ADDU[32] v1, a0, a1, MOVE[16] a0, a1, NOP[16], MFC0 v1 (CP0), RDDSP v1 (DSP), and
            // NOPs after it.
            byte[] code = {(byte) 0xA4, 0x20, 0x50, 0x19, (byte) 0x85, 0x10, 0x08, (byte) 0x90,
                    0x6C, 0x20, 0x30, 0x10, 0x6F, 0x20, 0x7F, (byte) 0xC6,
                    0x00, (byte) 0x80, 0x00, (byte) 0xC0, 0x00, (byte) 0x80, 0x00, (byte) 0xC0};
            xq.WriteMemory(RAM, code.length, 0, code);
            checks.equal(code, xq.ReadMemoryBlock(RAM, code.length, 0), "code written");
            Object listed = xq.DisassembleRaw(RAM, 5);
            long[] addresses = {RAM, RAM + 4, RAM + 6, RAM + 8, RAM + 12};
            long[] sizes = {4, 2, 2, 4, 2};
            // The subset refuses the DSP instruction: the target's data directive.
            String[] mnemonics = {"addu", "move", "nop", "mfc0", "dc.w"};
            for (int k = 0; k < addresses.length; ++k) {
                Object[] e = entry(listed, k);
                checks.equal(addresses[k], ((Number) e[0]).longValue(), "address " + k);
                checks.equal(sizes[k], ((Number) e[1]).longValue(), "size " + k);
                checks.equal(mnemonics[k], mnemonic(e), "mnemonic " + k);
                checks.equal("nanomips", e[8], "ISA " + k);
            }
            Object[] word = (Object[]) ((Object[]) entry(listed, 4)[2])[0];
            checks.equal("206F", (String) ((Object[]) word[1])[0], "the directive's halfword");
            xq.Disconnect();
        });
        checks.finish();
    }
}
