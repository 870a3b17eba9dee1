package com.orvi.nalt.pemra.common.win32;

/**
 * Loads the native support library that matches the JVM's data model:
 * {@code orviwin64} in a 64-bit JVM, {@code orviwin32} in a 32-bit one.
 * Every class with native methods calls {@link #load()} from its static
 * initialiser; loading twice is harmless.
 */
public final class NativeLibrary {
    private NativeLibrary() {
    }

    /**
     * The library name without extension, chosen by {@code sun.arch.data.model}.
     *
     * @return {@code "orviwin64"} or {@code "orviwin32"}
     */
    public static String name() {
        return "64".equals(System.getProperty("sun.arch.data.model")) ? "orviwin64" : "orviwin32";
    }

    /** Loads the library with {@link System#loadLibrary(String)}. */
    public static void load() {
        System.loadLibrary(name());
    }
}
