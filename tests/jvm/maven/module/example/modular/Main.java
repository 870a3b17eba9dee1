package example.modular;

import com.orvi.nalt.pemra.common.communication.win32.WinPipe;
import com.orvi.nalt.pemra.common.win32.Registry;

/**
 * Calls into each of the library's packages from a module of its own and
 * prints what module.sh checks: the module the library's classes are in, and
 * the answers, or the UnsatisfiedLinkError (status 3) where no DLL can load.
 */
public final class Main {
    private Main() {
    }

    public static void main(String[] args) {
        Module library = Registry.class.getModule();
        System.out.println("module " + library.getName() + (library.getDescriptor().isAutomatic() ? " automatic" : " named"));
        try {
            System.out.println("keyExists " + Registry.keyExists(Registry.HKEY_CURRENT_USER, "Software"));
            String pipe = "\\\\.\\pipe\\orviwin-module-absent-" + System.nanoTime();
            System.out.println("createFile " + WinPipe.createFile(pipe, WinPipe.GENERIC_READ));
        } catch (UnsatisfiedLinkError e) {
            System.out.println("UnsatisfiedLinkError: " + e.getMessage());
            System.exit(3);
        }
    }
}
