package com.orvi.nalt.pemra.common.win32;

import java.io.File;
import java.io.IOException;

/**
 * What the loader can ask of the file system on this kind of JVM: whether the
 * JVM can hand a path to the system, a file held against change, and who else
 * may change a directory or re-point the path to it.
 */
abstract class Holder {
    /**
     * The holder of this JVM: with java.nio.file the copy is held against
     * writers and every directory of its path is checked; without it (Java 6,
     * small class libraries) only a user's own directories are used.
     */
    static Holder forThisJvm() {
        try {
            Class.forName("java.nio.file.Files");
        } catch (ClassNotFoundException e) {
            return new PlainHolder();
        } catch (LinkageError e) {
            return new PlainHolder();
        }
        try {
            return new NioHolder();
        } catch (NoClassDefFoundError e) {
            throw new UnsatisfiedLinkError("This JVM has java.nio.file but not com.sun.nio.file.ExtendedOpenOption"
                    + " (module jdk.unsupported), so orviwin cannot hold its DLL against writers from its check to"
                    + " its load, and loads none; add the module: --add-modules jdk.unsupported (" + e + ")");
        }
    }

    /** FILE as an absolute path without . or .. in it, as the checks see it and the JVM is given it. */
    abstract File normal(File file);

    /** Whether directories of other accounts can be told apart, so that java.io.tmpdir may be used. */
    abstract boolean checksAccess();

    /** Why the JVM cannot hand PATH to the system's loader, or null when it can. */
    abstract String unsayable(String path);

    /**
     * FILE opened so that no one can write, rename or delete it until it is
     * closed, with its bytes; null when it is missing or cannot be opened so.
     */
    abstract Held hold(File file) throws IOException;

    /**
     * Makes DIRECTORY when it is missing (its parent must exist), with an access
     * list of this user's; null, or why it cannot be made.
     */
    abstract String prepare(File directory) throws IOException;

    /**
     * Why DIRECTORY must not take a copy: its path passes through a link, or
     * another account could put, replace or remove files in it; null when
     * neither. OURS: the library named it, so one of this user's own that
     * others may write to is given this user's access list instead.
     */
    abstract String directoryRefusal(File directory, boolean ours) throws IOException;

    /**
     * Why the path of DIRECTORY could lead elsewhere by the time the system
     * opens it (a link or junction on it, or a directory above it that another
     * account may rename or take over), or null; the directory itself is
     * checked as {@link #directoryRefusal} does, unless CHECKED says it was
     * (its path is checked for links again all the same).
     */
    abstract String pathRefusal(File directory, boolean checked, boolean ours) throws IOException;
}
