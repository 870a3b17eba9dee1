package orviwin.jvmtest;

import java.io.ByteArrayOutputStream;
import java.io.InputStream;

/** What the launching script tells the test classes, and small helpers they share. */
public final class Tier {
    private Tier() {
    }

    /** 64 or 32: the width of the DLLs on java.library.path; 0 outside Windows. */
    public static int bits() {
        String bits = System.getProperty("orviwin.test.bits");
        return bits == null ? 0 : Integer.parseInt(bits);
    }

    /** Whether the JVM is the one built from source here rather than one named by the environment. */
    public static boolean builtJvm() {
        return "built".equals(System.getProperty("orviwin.test.jvm"));
    }

    /** A directory of this run's own, as a Windows path without a trailing separator. */
    public static String work() {
        return System.getProperty("orviwin.test.work");
    }

    /** A name no other run or width uses at the same time. */
    public static String unique(String stem) {
        return stem + "-" + bits() + "-" + Long.toHexString(System.nanoTime()) + "-"
                + Integer.toHexString(System.identityHashCode(new Object()));
    }

    /** The result of a Windows program run to its end. */
    public static final class Run {
        public final int status;
        public final String output;

        Run(int status, String output) {
            this.status = status;
            this.output = output;
        }
    }

    /** Runs a Windows program and collects its output (carriage returns dropped). */
    public static Run exec(String... command) throws Exception {
        Process process = Runtime.getRuntime().exec(command);
        process.getOutputStream().close();
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        collect(process.getInputStream(), bytes);
        collect(process.getErrorStream(), bytes);
        int status = process.waitFor();
        return new Run(status, new String(bytes.toByteArray(), "UTF-8").replace("\r", ""));
    }

    private static void collect(InputStream in, ByteArrayOutputStream bytes) throws Exception {
        byte[] buffer = new byte[4096];
        int n;
        while ((n = in.read(buffer)) >= 0) {
            bytes.write(buffer, 0, n);
        }
        in.close();
    }

    /** Whether the run is on the Unicode DLLs ({@code -Dorviwin.text=unicode}). */
    public static boolean unicode() {
        return "unicode".equals(System.getProperty("orviwin.text"));
    }

    /**
     * Text as Windows hands it to the DLL under test: one byte a character
     * (Latin-1 only), or each UTF-16 unit little-endian in the Unicode DLL.
     */
    public static byte[] systemText(String text) {
        int width = unicode() ? 2 : 1;
        byte[] bytes = new byte[text.length() * width];
        for (int i = 0; i < text.length(); ++i) {
            bytes[i * width] = (byte) text.charAt(i);
            if (width == 2) {
                bytes[i * 2 + 1] = (byte) (text.charAt(i) >>> 8);
            }
        }
        return bytes;
    }

    /** The four bytes of a 32-bit number in memory order. */
    public static byte[] littleEndian(int value) {
        return new byte[] {(byte) value, (byte) (value >>> 8), (byte) (value >>> 16), (byte) (value >>> 24)};
    }
}
