package org.osgi.framework;

/**
 * An interface of OSGi's name and nothing more, for a class loader that merely
 * claims to be a bundle's (LoadProbe's --fake-bundle): not a framework's.
 */
public interface BundleReference {
}
