/**
 * The registry, the environment, terminal-server session facts, pop-up
 * windows and shortcut files of Windows, as static methods backed by the
 * native library that {@link com.orvi.nalt.pemra.common.win32.NativeLibrary}
 * loads.
 *
 * <p>{@link com.orvi.nalt.pemra.common.win32.Registry} reports failures with
 * {@link com.orvi.nalt.pemra.common.win32.RegistryException}; the other classes
 * report them in their return values (false, 0, -1 or null, by method). No
 * argument, null included, crashes the JVM or leaks a handle, a key or memory.
 */
package com.orvi.nalt.pemra.common.win32;
