package orviwin.osgitest.bundle;

import com.orvi.nalt.pemra.common.communication.win32.WinPipe;
import com.orvi.nalt.pemra.common.win32.Environment;
import com.orvi.nalt.pemra.common.win32.Registry;
import org.osgi.framework.BundleActivator;
import org.osgi.framework.BundleContext;
import org.osgi.framework.FrameworkUtil;

/**
 * A plug-in that imports orviwin's two packages and calls into each as it
 * starts; osgi.sh reads the lines it prints.
 */
public final class Activator implements BundleActivator {
    @Override
    public void start(BundleContext context) {
        System.out.println("call keyExists " + Registry.keyExists(Registry.HKEY_CURRENT_USER, "Software"));
        System.out.println("call getEnvironmentVariable " + Environment.getEnvironmentVariable("ORVIWIN_OSGI_PROBE"));
        String pipe = "\\\\.\\pipe\\orviwin-osgi-absent-" + System.nanoTime();
        System.out.println("call createFile " + WinPipe.createFile(pipe, WinPipe.GENERIC_READ));
        System.out.println("classes from " + FrameworkUtil.getBundle(Registry.class).getSymbolicName());
    }

    @Override
    public void stop(BundleContext context) {
    }
}
