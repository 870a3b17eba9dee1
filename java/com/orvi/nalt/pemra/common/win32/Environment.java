package com.orvi.nalt.pemra.common.win32;

/** Environment variables of the running process, as they are at the moment of the call. */
public final class Environment {
    static {
        NativeLibrary.load();
    }

    private Environment() {
    }

    /**
     * The variable's current value, including changes the process made after
     * it started.
     *
     * <p>Text: the name reaches Windows as its modified UTF-8 bytes, read in the
     * ANSI code page, and the value comes back as the ANSI bytes read as modified
     * UTF-8, in the default library; in the Unicode one
     * ({@code orviwin.text=unicode}) both cross as UTF-16 and a name holding
     * U+0000 gives null. A name longer than 32766 bytes (default) or UTF-16
     * characters (Unicode) gives null without reaching Windows, which would
     * read it cut short or fail on it.
     *
     * @param name the variable's name
     * @return the value, or null when the variable is not set, is empty, or the
     *         name is null or longer than 32766
     */
    public static native String getEnvironmentVariable(String name);
}
