package orviwin.jvmtest;

import com.orvi.nalt.pemra.common.win32.TerminalServer;

/** TerminalServer against the session tests' stand-in wtsapi32.dll, as Java sees its answers. */
public class SessionStandInTest implements AutoCloseable {
    public SessionStandInTest() {
        // Class initialisation loads the library, which loads the stand-in.
        TerminalServer.isTerminalServer();
    }

    @Override
    public void close() {
        Helper.answerSessionQuery(false, new byte[0]);
    }

    private static void answer(boolean result, byte[] data) {
        Check.isTrue(Helper.answerSessionQuery(result, data), "the stand-in wtsapi32.dll is loaded");
    }

    /**
     * The kernel knows the session of the process, so the session query, which
     * answers only where the kernel cannot, is not what getSessionId gives
     * (the native tests show that fallback and its unsigned widening).
     */
    @Case
    public void theSessionIdIsTheKernelsAnswer() {
        answer(true, Tier.littleEndian(0x80000005));
        Check.equal(Helper.processSessionId(), TerminalServer.getSessionId(),
                "getSessionId beside a query that answers 0x80000005");
    }

    @Case
    public void theClientNameArrivesAsAJavaString() throws Exception {
        answer(true, Tier.systemText("JVM-CLIENT-7\0"));
        Check.equal("JVM-CLIENT-7", TerminalServer.getClientName(), "getClientName");
        if (Tier.unicode()) {
            answer(true, Tier.systemText("B\u00DCRO-PC \u65E5\u672C\0"));
            Check.equal("B\u00DCRO-PC \u65E5\u672C", TerminalServer.getClientName(), "getClientName beyond ASCII");
        }
        // No client: an empty name, and a failed query.
        answer(true, Tier.systemText("\0"));
        Check.equal(null, TerminalServer.getClientName(), "getClientName of an empty name");
        answer(false, new byte[0]);
        Check.equal(null, TerminalServer.getClientName(), "getClientName of a failed query");
    }
}
