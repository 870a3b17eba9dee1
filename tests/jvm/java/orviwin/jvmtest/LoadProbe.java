package orviwin.jvmtest;

import com.orvi.nalt.pemra.common.win32.Registry;

/**
 * One start of a JVM as an application makes it: sets the NAME=VALUE
 * properties given (here, so that no command line has to carry a path beyond
 * ASCII; {uXXXX} in a VALUE is that character), then makes one call of the library.
 * Prints "loaded in N us" and exits 0, or prints the UnsatisfiedLinkError and
 * exits 3. The tier's unpack.sh checks what each start left on disk.
 * With the one argument --facts it prints whether this JVM has java.nio.file.
 */
public final class LoadProbe {
    private LoadProbe() {
    }

    public static void main(String[] args) {
        if (args.length == 1 && args[0].equals("--facts")) {
            // What the loader can do on this JVM: a guard needs java.nio.file.
            boolean nio;
            try {
                Class.forName("java.nio.file.Files");
                nio = true;
            } catch (ClassNotFoundException e) {
                nio = false;
            }
            System.out.println("java.nio.file=" + (nio ? "yes" : "no"));
            return;
        }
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

    /** VALUE with each {uXXXX} replaced by that character. */
    private static String unescape(String text) {
        StringBuilder out = new StringBuilder();
        int i = 0;
        while (i < text.length()) {
            int open = text.indexOf("{u", i);
            if (open < 0 || open + 7 > text.length() || text.charAt(open + 6) != '}') {
                out.append(text.substring(i));
                break;
            }
            out.append(text.substring(i, open)).append((char) Integer.parseInt(text.substring(open + 2, open + 6), 16));
            i = open + 7;
        }
        return out.toString();
    }
}
