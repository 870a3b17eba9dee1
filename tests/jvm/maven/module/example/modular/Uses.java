package example.modular;

import com.orvi.nalt.pemra.common.communication.win32.WinPipe;
import com.orvi.nalt.pemra.common.win32.Registry;

/** Names a class of each of the library's packages, so that both must be readable. */
public final class Uses {
    private Uses() {
    }

    public static boolean check() {
        return Registry.keyExists(Registry.HKEY_CURRENT_USER, "Software") && WinPipe.class != null;
    }
}
