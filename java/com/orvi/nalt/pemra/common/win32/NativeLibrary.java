package com.orvi.nalt.pemra.common.win32;

/**
 * Loads the native support library that matches the JVM's width:
 * {@code orviwin64} in a 64-bit JVM, {@code orviwin32} in a 32-bit one.
 * Every class with native methods calls {@link #load()} from its static
 * initialiser; loading twice is harmless.
 */
public final class NativeLibrary {
    private static final String LIBRARY_64 = "orviwin64";
    private static final String LIBRARY_32 = "orviwin32";
    private static final String[] ARCHITECTURES_64 = {"amd64", "x86_64"};
    private static final String[] ARCHITECTURES_32 = {"x86", "i386", "i486", "i586", "i686"};

    private NativeLibrary() {
    }

    /**
     * The library name without extension: chosen by {@code sun.arch.data.model}
     * ("64" or "32") when the JVM sets it, otherwise by {@code os.arch}
     * ({@code amd64} and {@code x86_64} are 64-bit; {@code x86}, {@code i386},
     * {@code i486}, {@code i586} and {@code i686} are 32-bit).
     *
     * @return {@code "orviwin64"} or {@code "orviwin32"}
     * @throws UnsatisfiedLinkError when neither property tells the width; the
     *         message names both libraries and the two property values
     */
    public static String name() {
        String dataModel = System.getProperty("sun.arch.data.model");
        String architecture = System.getProperty("os.arch");
        if ("64".equals(dataModel)) {
            return LIBRARY_64;
        }
        if ("32".equals(dataModel)) {
            return LIBRARY_32;
        }
        // Not every JVM sets the data model; os.arch then tells the width.
        if (isOneOf(architecture, ARCHITECTURES_64)) {
            return LIBRARY_64;
        }
        if (isOneOf(architecture, ARCHITECTURES_32)) {
            return LIBRARY_32;
        }
        throw new UnsatisfiedLinkError("Cannot choose between " + LIBRARY_64 + " and " + LIBRARY_32
                + ": sun.arch.data.model=" + dataModel + ", os.arch=" + architecture);
    }

    /** Loads the library with {@link System#loadLibrary(String)}. */
    public static void load() {
        System.loadLibrary(name());
    }

    private static boolean isOneOf(String value, String[] names) {
        if (value == null) {
            return false;
        }
        for (String name : names) {
            if (name.equalsIgnoreCase(value)) {
                return true;
            }
        }
        return false;
    }
}
