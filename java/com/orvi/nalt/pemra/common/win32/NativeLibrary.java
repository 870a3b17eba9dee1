package com.orvi.nalt.pemra.common.win32;

/**
 * Loads the native support library that matches the JVM's width:
 * {@code orviwin64} in a 64-bit JVM, {@code orviwin32} in a 32-bit one, or
 * their Unicode builds {@code orviwin64u} and {@code orviwin32u} when the
 * system property {@code orviwin.text} is {@code unicode}.
 * Every class with native methods calls {@link #load()} from its static
 * initialiser; loading twice is harmless.
 *
 * <p>The two builds have the same methods, results and failure values and
 * differ only in how text crosses. The default build ({@code orviwin.text}
 * absent or {@code ansi}) hands a string's modified UTF-8 bytes to the ANSI
 * Win32 functions and reads what they return the same way, so only 7-bit
 * ASCII keeps its meaning. The Unicode build ({@code unicode}) hands the
 * string's UTF-16 to the wide functions and makes results from the UTF-16
 * they return, so every character crosses exactly; there a string holding
 * U+0000 is refused as a name Windows cannot take. Registry text in plain
 * ASCII reads back the same through either build; other text written by one
 * reads back differently through the other.
 */
public final class NativeLibrary {
    private static final String LIBRARY_64 = "orviwin64";
    private static final String LIBRARY_32 = "orviwin32";
    private static final String[] ARCHITECTURES_64 = {"amd64", "x86_64"};
    private static final String[] ARCHITECTURES_32 = {"x86", "i386", "i486", "i586", "i686"};
    /** The property that chooses the build: absent, {@code ansi} or {@code unicode}. */
    public static final String TEXT_PROPERTY = "orviwin.text";
    private static final String TEXT_ANSI = "ansi";
    private static final String TEXT_UNICODE = "unicode";
    private static final String UNICODE_SUFFIX = "u";
    private static String loaded;

    private NativeLibrary() {
    }

    /**
     * The library name without extension: the width chosen by
     * {@code sun.arch.data.model} ("64" or "32") when the JVM sets it, otherwise
     * by {@code os.arch} ({@code amd64} and {@code x86_64} are 64-bit;
     * {@code x86}, {@code i386}, {@code i486}, {@code i586} and {@code i686} are
     * 32-bit), and the build by {@code orviwin.text}.
     *
     * @return {@code "orviwin64"} or {@code "orviwin32"}, with {@code "u"}
     *         appended when {@code orviwin.text} is {@code unicode}
     * @throws UnsatisfiedLinkError when {@code orviwin.text} is set to another
     *         value than {@code ansi} or {@code unicode} (the message names the
     *         property and both values), or when neither width property tells
     *         the width (the message names both libraries and the two values)
     */
    public static String name() {
        String text = System.getProperty(TEXT_PROPERTY);
        boolean unicode = TEXT_UNICODE.equals(text);
        if (text != null && !unicode && !TEXT_ANSI.equals(text)) {
            throw new UnsatisfiedLinkError(TEXT_PROPERTY + "=" + text + " is not one of " + TEXT_ANSI + " and "
                    + TEXT_UNICODE);
        }
        String width = widthName();
        return unicode ? width + UNICODE_SUFFIX : width;
    }

    private static String widthName() {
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

    /**
     * Loads the library with {@link System#loadLibrary(String)}. The choice is
     * made once, at the first load: every class then binds to the same build,
     * whatever the properties say later.
     */
    public static synchronized void load() {
        if (loaded == null) {
            String chosen = name();
            System.loadLibrary(chosen);
            loaded = chosen;
        }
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
