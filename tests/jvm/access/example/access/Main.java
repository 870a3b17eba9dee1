package example.access;

import com.orvi.nalt.pemra.common.win32.Registry;

/**
 * A product's first call into the library, which loads its DLL: prints the
 * answer, or what was thrown and status 3, for native_access.sh.
 */
public final class Main {
    private Main() {
    }

    public static void main(String[] args) {
        try {
            System.out.println("keyExists " + Registry.keyExists(Registry.HKEY_CURRENT_USER, "Software"));
        } catch (Throwable e) {
            System.out.println("thrown " + e);
            for (Throwable cause = e.getCause(); cause != null; cause = cause.getCause()) {
                System.out.println("caused by " + cause);
            }
            System.exit(3);
        }
    }
}
