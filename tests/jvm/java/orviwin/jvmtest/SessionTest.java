package orviwin.jvmtest;

import com.orvi.nalt.pemra.common.win32.Environment;
import com.orvi.nalt.pemra.common.win32.TerminalServer;

/** Environment and TerminalServer with Wine's own wtsapi32.dll. */
public class SessionTest {
    @Case
    public void environmentVariablesAsTheProcessHasThem() {
        // The run sets ORVIWIN_JVM_PROBE, and ORVIWIN_JVM_LONG to 5000 characters: longer than a first read takes.
        String[][] rows = {
            {"ORVIWIN_JVM_PROBE", "probe-value"},
            {"ORVIWIN_JVM_LONG", RegistryTest.repeat('v', 5000)},
            {"ORVIWIN_JVM_NOT_SET", null},
            {"", null},
        };
        for (String[] row : rows) {
            Check.equal(row[1], Environment.getEnvironmentVariable(row[0]), "getEnvironmentVariable " + row[0]);
        }
        Check.equal(System.getenv("PATH"), Environment.getEnvironmentVariable("PATH"), "PATH as the JVM has it");
    }

    @Case
    public void aNamePast32766CharactersFindsNothing() {
        // Windows would read it as its first 32766 (the Unicode DLL) or fault
        // inside itself (the default x86-64 DLL), ending the JVM.
        for (int length : new int[] {32767, 32768, 65534}) {
            String name = "PATH" + RegistryTest.repeat('q', length - 4);
            Check.equal(null, Environment.getEnvironmentVariable(name), "getEnvironmentVariable of " + length);
        }
    }

    /** The session id is the kernel's, which Wine knows; its terminal services tell nothing else. */
    @Case
    public void wineTellsTheSessionIdAndNoOtherSessionFact() {
        Check.isTrue(!TerminalServer.isTerminalServer(), "isTerminalServer");
        long session = Helper.processSessionId();
        Check.isTrue(session > 0, "Wine runs the process in session 1, not 0: " + session);
        Check.equal(session, TerminalServer.getSessionId(), "getSessionId");
        Check.equal(null, TerminalServer.getClientName(), "getClientName");
    }
}
