package orviwin.osgitest;

import java.io.File;
import java.lang.reflect.Method;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.Iterator;
import java.util.List;
import java.util.Map;
import java.util.ServiceLoader;
import org.osgi.framework.Bundle;
import org.osgi.framework.BundleException;
import org.osgi.framework.Constants;
import org.osgi.framework.launch.Framework;
import org.osgi.framework.launch.FrameworkFactory;
import org.osgi.framework.wiring.BundleWiring;
import org.osgi.framework.wiring.FrameworkWiring;

/**
 * Starts whichever OSGi framework is on the class path, as a product built on
 * one does, installs orviwin's jar and the bundles given, and reports in lines
 * that osgi.sh reads:
 *   state NAME STATE          each bundle after the start
 *   native PATH FILE          what the framework gives orviwin for each DLL
 *                             its Bundle-NativeCode names (FILE "none": nothing)
 *   loaded NAME FILE          the DLL NativeLibrary chose, as the framework has it
 * and the test bundle's own lines. Arguments: STORAGE ORVIWIN_JAR FIXTURE_JAR
 * [TEST_BUNDLE_JAR]; without the last, the bundles are only resolved. Each
 * system property orviwin.osgitest.config.KEY sets the framework's KEY.
 */
public final class Launcher {
    private Launcher() {
    }

    public static void main(String[] args) throws Exception {
        Map<String, String> config = new HashMap<String, String>();
        config.put(Constants.FRAMEWORK_STORAGE, args[0]);
        config.put(Constants.FRAMEWORK_STORAGE_CLEAN, Constants.FRAMEWORK_STORAGE_CLEAN_ONFIRSTINIT);
        String prefix = "orviwin.osgitest.config.";
        for (String key : System.getProperties().stringPropertyNames()) {
            if (key.startsWith(prefix)) {
                config.put(key.substring(prefix.length()), System.getProperty(key));
            }
        }
        Iterator<FrameworkFactory> factories = ServiceLoader.load(FrameworkFactory.class).iterator();
        Framework framework = factories.next().newFramework(config);
        framework.start();
        int status = 0;
        try {
            Bundle orviwin = install(framework, args[1]);
            Bundle fixture = install(framework, args[2]);
            List<Bundle> bundles = new ArrayList<Bundle>();
            bundles.add(orviwin);
            bundles.add(fixture);
            framework.adapt(FrameworkWiring.class).resolveBundles(bundles);
            if (args.length > 3) {
                Bundle test = install(framework, args[3]);
                bundles.add(test);
                try {
                    orviwin.start();
                    test.start();
                } catch (BundleException e) {
                    System.out.println("start failed: " + e);
                    status = 1;
                }
            }
            for (Bundle bundle : bundles) {
                System.out.println("state " + bundle.getSymbolicName() + " " + state(bundle.getState()));
            }
            ClassLoader loader = classLoader(orviwin);
            if (loader != null) {
                String header = orviwin.getHeaders().get(Constants.BUNDLE_NATIVECODE);
                for (String clause : header.split(",")) {
                    for (String part : clause.split(";")) {
                        if (part.endsWith(".dll")) {
                            String name = new File(part).getName().replaceAll("\\.dll$", "");
                            System.out.println("native " + part.trim() + " " + found(loader, name));
                        }
                    }
                }
                if (args.length > 3) {
                    Class<?> nativeLibrary = orviwin.loadClass("com.orvi.nalt.pemra.common.win32.NativeLibrary");
                    String name = (String) nativeLibrary.getMethod("name").invoke(null);
                    System.out.println("loaded " + name + " " + found(loader, name));
                }
            }
        } finally {
            framework.stop();
            framework.waitForStop(60000);
        }
        System.out.flush();
        System.exit(status);
    }

    private static Bundle install(Framework framework, String jar) throws BundleException {
        return framework.getBundleContext().installBundle(new File(jar).toURI().toString());
    }

    private static ClassLoader classLoader(Bundle bundle) {
        BundleWiring wiring = bundle.adapt(BundleWiring.class);
        return wiring == null ? null : wiring.getClassLoader();
    }

    /** The file the bundle's class loader gives for the library NAME, or "none". */
    private static String found(ClassLoader loader, String name) throws Exception {
        for (Class<?> type = loader.getClass(); type != ClassLoader.class; type = type.getSuperclass()) {
            try {
                Method method = type.getDeclaredMethod("findLibrary", String.class);
                method.setAccessible(true);
                String path = (String) method.invoke(loader, name);
                return path == null ? "none" : path;
            } catch (NoSuchMethodException e) {
                // declared further up
            }
        }
        return "none";
    }

    private static String state(int state) {
        switch (state) {
            case Bundle.INSTALLED: return "INSTALLED";
            case Bundle.RESOLVED: return "RESOLVED";
            case Bundle.STARTING: return "STARTING";
            case Bundle.ACTIVE: return "ACTIVE";
            case Bundle.STOPPING: return "STOPPING";
            default: return "UNINSTALLED";
        }
    }
}
