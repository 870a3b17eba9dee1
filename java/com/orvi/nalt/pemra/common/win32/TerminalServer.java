package com.orvi.nalt.pemra.common.win32;

/** Facts about the terminal-server (remote desktop) session of this process. Nothing here throws. */
public final class TerminalServer {
    static {
        NativeLibrary.load();
    }

    private TerminalServer() {
    }

    /**
     * Whether the machine is a terminal server; false when it cannot be told.
     *
     * @return true for a terminal server
     */
    public static native boolean isTerminalServer();

    /**
     * The identifier of the session this process runs in, an unsigned 32-bit
     * number (never negative), as the kernel gives it for the process, or else
     * as the terminal services tell it; 0 when it cannot be had, which is also
     * a valid session.
     *
     * @return the session identifier, 0 to 4294967295
     */
    public static native long getSessionId();

    /**
     * The name of the connected client machine.
     *
     * <p>Text: the name comes back as the ANSI bytes Windows gives, read as
     * modified UTF-8, in the default library, and as the UTF-16 Windows gives in
     * the Unicode one ({@code orviwin.text=unicode}).
     *
     * @return the client's name, or null when there is none or it cannot be had
     */
    public static native String getClientName();
}
