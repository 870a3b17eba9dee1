package orviwin.jvmtest;

import com.orvi.nalt.pemra.common.win32.Registry;

/**
 * One start of a JVM as an application makes it: sets the NAME=VALUE
 * properties given (here, so that no command line has to carry a path beyond
 * ASCII; a VALUE may hold \\uXXXX), then makes one call of the library.
 * Prints "loaded in N us" and exits 0, or prints the UnsatisfiedLinkError and
 * exits 3. The tier's unpack.sh checks what each start left on disk.
 */
public final class LoadProbe {
    private LoadProbe() {
    }

    public static void main(String[] args) {
        for (String arg : args) {
            int equals = arg.indexOf('=');
            System.setProperty(arg.substring(0, equals), unescape(arg.substring(equals + 1)));
        }
        long start = System.nanoTime();
        try {
            // Class initialisation loads the DLL; the call shows its natives are bound.
            boolean found = Registry.keyExists(Registry.HKEY_CURRENT_USER, "Software");
            long micros = (System.nanoTime() - start) / 1000;
            System.out.println(found ? "loaded in " + micros + " us" : "loaded, but HKCU\\Software is missing");
            System.out.flush();
            System.exit(found ? 0 : 1);
        } catch (UnsatisfiedLinkError e) {
            System.out.println("UnsatisfiedLinkError: " + e.getMessage());
            System.out.flush();
            System.exit(3);
        }
    }

    private static String unescape(String text) {
        StringBuilder out = new StringBuilder();
        for (int i = 0; i < text.length(); i++) {
            if (text.startsWith("\\u", i) && i + 6 <= text.length()) {
                out.append((char) Integer.parseInt(text.substring(i + 2, i + 6), 16));
                i += 5;
            } else {
                out.append(text.charAt(i));
            }
        }
        return out.toString();
    }
}
