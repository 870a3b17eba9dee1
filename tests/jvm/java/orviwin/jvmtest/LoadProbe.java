package orviwin.jvmtest;

import com.orvi.nalt.pemra.common.win32.Registry;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;

/**
 * One start of a JVM as an application makes it: sets the NAME=VALUE
 * properties given (here, so that no command line has to carry a path beyond
 * ASCII; {uXXXX} in a VALUE is that character), then makes one call of the library.
 * Prints "loaded in N us" and exits 0, or prints the UnsatisfiedLinkError and
 * exits 3. The tier's unpack.sh checks what each start left on disk.
 * With the one argument --facts it prints whether this JVM has java.nio.file,
 * and its java.home. Before the properties, --security-manager installs a
 * security manager first, --two-loaders makes the call from two class
 * loaders of their own that each define orviwin's classes from the jar, and
 * --fake-bundle FILE does so from one loader that claims to be an OSGi
 * bundle's and names FILE for every library.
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
            System.out.println("java.home=" + System.getProperty("java.home"));
            return;
        }
        int first = 0;
        boolean secured = false;
        String named = null;
        int loaders = 0;
        if (args.length > 0 && args[0].equals("--security-manager")) {
            secured = true;
            first = 1;
        } else if (args.length > 0 && args[0].equals("--two-loaders")) {
            loaders = 2;
            first = 1;
        } else if (args.length > 1 && args[0].equals("--fake-bundle")) {
            named = args[1];
            loaders = 1;
            first = 2;
        }
        for (int i = first; i < args.length; i++) {
            String arg = args[i];
            int equals = arg.indexOf('=');
            System.setProperty(arg.substring(0, equals), unescape(arg.substring(equals + 1)));
        }
        if (secured) {
            System.setSecurityManager(new SecurityManager());
        }
        long start = System.nanoTime();
        if (loaders > 0) {
            try {
                StringBuilder found = new StringBuilder();
                for (int i = 0; i < loaders; i++) {
                    Class<?> registry = (named == null ? new JarLoader() : new BundleLoader(named)).loadClass(Registry.class.getName());
                    Object answer = registry.getMethod("keyExists", int.class, String.class)
                            .invoke(null, Integer.valueOf(Registry.HKEY_CURRENT_USER), "Software");
                    found.append(' ').append(answer);
                }
                long micros = (System.nanoTime() - start) / 1000;
                System.out.println("loaded in " + micros + " us by each loader:" + found);
                System.out.flush();
                System.exit(0);
            } catch (java.lang.reflect.InvocationTargetException e) {
                Throwable cause = e.getCause();
                if (cause instanceof ExceptionInInitializerError && cause.getCause() != null) {
                    cause = cause.getCause();
                }
                System.out.println(cause instanceof UnsatisfiedLinkError ? "UnsatisfiedLinkError: " + cause.getMessage()
                        : "failed: " + cause);
                System.out.flush();
                System.exit(cause instanceof UnsatisfiedLinkError ? 3 : 1);
            } catch (Exception e) {
                System.out.println("failed: " + e);
                System.out.flush();
                System.exit(1);
            }
        }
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

    /**
     * A class loader that defines orviwin's classes itself, from the jar on
     * the class path, finding their resources there too; with NAMED, it also claims to be an
     * OSGi bundle's and names that file for every library.
     */
    private static class JarLoader extends ClassLoader {
        JarLoader() {
            super(LoadProbe.class.getClassLoader());
        }

        @Override
        protected synchronized Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
            if (!name.startsWith("com.orvi.nalt.pemra.common.")) {
                return super.loadClass(name, resolve);
            }
            Class<?> type = findLoadedClass(name);
            if (type == null) {
                byte[] bytes = entry(name.replace('.', '/') + ".class");
                if (bytes == null) {
                    throw new ClassNotFoundException(name);
                }
                type = defineClass(name, bytes, 0, bytes.length);
            }
            return type;
        }

        @Override
        public InputStream getResourceAsStream(String name) {
            byte[] bytes = entry(name);
            return bytes == null ? null : new java.io.ByteArrayInputStream(bytes);
        }

        @Override
        public java.net.URL getResource(String name) {
            return getParent().getResource(name);
        }

        private byte[] entry(String name) {
            InputStream in = getParent().getResourceAsStream(name);
            if (in == null) {
                return null;
            }
            try {
                ByteArrayOutputStream out = new ByteArrayOutputStream();
                byte[] buffer = new byte[65536];
                int n;
                while ((n = in.read(buffer)) >= 0) {
                    out.write(buffer, 0, n);
                }
                in.close();
                return out.toByteArray();
            } catch (IOException e) {
                return null;
            }
        }
    }

    /** A JarLoader that claims to be an OSGi bundle's, and names one file for every library. */
    private static final class BundleLoader extends JarLoader implements org.osgi.framework.BundleReference {
        private final String named;

        BundleLoader(String named) {
            this.named = named;
        }

        @Override
        protected String findLibrary(String library) {
            return named;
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
