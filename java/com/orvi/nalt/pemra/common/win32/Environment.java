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
     * @param name the variable's name
     * @return the value, or null when the variable is not set, is empty, or the
     *         name is null
     */
    public static native String getEnvironmentVariable(String name);
}
