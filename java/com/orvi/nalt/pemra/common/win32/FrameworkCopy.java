package com.orvi.nalt.pemra.common.win32;

import java.io.File;
import java.lang.reflect.Method;

/**
 * The DLL that an OSGi framework extracted from this bundle by its
 * Bundle-NativeCode header: what System.loadLibrary would load there. It is
 * only a candidate, loaded like any other file once it shows the bundle's own bytes.
 */
final class FrameworkCopy {
    private FrameworkCopy() {
    }

    /**
     * The file that LOADER, when its class implements
     * org.osgi.framework.BundleReference (looked for by name, so that nothing
     * here depends on OSGi), names for LIBRARY; null elsewhere, when no clause
     * matched, or when the loader cannot be asked.
     */
    static File find(ClassLoader loader, String library) {
        if (loader == null || !isBundleReference(loader.getClass())) {
            return null;
        }
        // ClassLoader.findLibrary is protected: the framework's own override is asked.
        for (Class<?> type = loader.getClass(); type != ClassLoader.class; type = type.getSuperclass()) {
            Method find;
            try {
                find = type.getDeclaredMethod("findLibrary", String.class);
            } catch (NoSuchMethodException e) {
                continue;
            }
            try {
                find.setAccessible(true);
                String path = (String) find.invoke(loader, library);
                return path != null && new File(path).isAbsolute() && new File(path).isFile() ? new File(path) : null;
            } catch (Exception e) {
                return null;
            } catch (LinkageError e) {
                return null;
            }
        }
        return null;
    }

    private static boolean isBundleReference(Class<?> type) {
        for (Class<?> c = type; c != null; c = c.getSuperclass()) {
            if ("org.osgi.framework.BundleReference".equals(c.getName())) {
                return true;
            }
            for (Class<?> implemented : c.getInterfaces()) {
                if (isBundleReference(implemented)) {
                    return true;
                }
            }
        }
        return false;
    }
}
