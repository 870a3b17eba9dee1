package com.orvi.nalt.pemra.common.win32;

import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.security.AccessController;
import java.security.PrivilegedAction;
import java.util.ArrayList;
import java.util.List;

/**
 * Loads the native support library of this JVM's architecture, once for all
 * the classes with native methods, each of which calls {@link #load()} from its
 * static initialiser. The README's section "How the library is found and
 * loaded" gives the order of the places tried, the system properties that
 * change it, the permissions a security manager must grant, and the messages.
 */
public final class NativeLibrary {
    private static final String LIBRARY_PATH_PROPERTY = "orviwin.library.path";
    private static final String NOUNPACK_PROPERTY = "orviwin.nounpack";
    /** The name of the module these classes are in on the module path. */
    private static final String MODULE_NAME = "com.orvi.nalt.pemra.common";
    /** The property that chooses the build: absent, {@code ansi} or {@code unicode}. */
    public static final String TEXT_PROPERTY = "orviwin.text";
    private static final String TEXT_ANSI = "ansi";
    private static final String TEXT_UNICODE = "unicode";
    // How many class loaders of one JVM may each load a copy of its own.
    private static final int MOST_LOADERS = 16;

    private static boolean loaded;

    private NativeLibrary() {
    }

    /**
     * The library name without extension, chosen by {@code os.arch} (else
     * {@code sun.arch.data.model}) and {@code orviwin.text}.
     *
     * @return {@code "orviwin64"}, {@code "orviwin32"} or {@code "orviwinarm64"}, with {@code "u"}
     *         appended when {@code orviwin.text} is {@code unicode}
     * @throws UnsatisfiedLinkError when {@code orviwin.text} is another value
     *         than {@code ansi} or {@code unicode}, or when neither property tells
     *         the width; the message names the property values
     */
    public static String name() {
        return privileged(new PrivilegedAction<String>() {
            @Override
            public String run() {
                return name(architecture());
            }
        });
    }

    /**
     * Loads the library, in the order the README gives; loading again is harmless.
     *
     * @throws UnsatisfiedLinkError when it cannot be loaded; the message says
     *         where it was looked for and why each place failed, or that the
     *         JVM refuses native access to these classes and how to enable it
     */
    public static synchronized void load() {
        if (loaded) {
            return;
        }
        try {
            privileged(new PrivilegedAction<Void>() {
                @Override
                public Void run() {
                    search();
                    return null;
                }
            });
        } catch (RuntimeException e) {
            UnsatisfiedLinkError refused = refusedNativeAccess(e);
            if (refused == null) {
                throw e;
            }
            throw refused;
        }
        loaded = true;
    }

    /**
     * Java 24 and later started with --illegal-native-access=deny throw
     * IllegalCallerException from System.load: that comes out as an
     * UnsatisfiedLinkError (an Error, so a static initializer passes it on
     * unwrapped) that says what to pass; null for any other exception.
     */
    private static UnsatisfiedLinkError refusedNativeAccess(RuntimeException e) {
        if (!"java.lang.IllegalCallerException".equals(e.getClass().getName())) {
            return null;
        }
        String said = String.valueOf(e.getMessage());
        String option = said.indexOf("unnamed module") >= 0 ? "ALL-UNNAMED" : MODULE_NAME;
        UnsatisfiedLinkError error = new UnsatisfiedLinkError("Cannot load " + name() + ".dll: the JVM refuses"
                + " native access (" + said + "); start it with --enable-native-access=" + option);
        error.initCause(e);
        return error;
    }

    /** ACTION with this jar's own permissions, whatever its callers have; a refusal is a link error. */
    private static <T> T privileged(PrivilegedAction<T> action) {
        try {
            return AccessController.doPrivileged(action);
        } catch (SecurityException e) {
            throw new UnsatisfiedLinkError("Cannot load orviwin's DLL: the security manager refuses " + e.getMessage()
                    + "; grant orviwin's jar the permissions that its README lists");
        }
    }

    /** The system property KEY, or null when it is unset or empty. */
    private static String property(String key) {
        String value = System.getProperty(key);
        return value == null || value.length() == 0 ? null : value;
    }

    private static Architecture architecture() {
        return Architecture.choose(System.getProperty("os.arch"), System.getProperty("sun.arch.data.model"));
    }

    private static String name(Architecture row) {
        String text = property(TEXT_PROPERTY);
        boolean unicode = TEXT_UNICODE.equals(text);
        if (text != null && !unicode && !TEXT_ANSI.equals(text)) {
            throw new UnsatisfiedLinkError(TEXT_PROPERTY + "=" + text + " is not one of " + TEXT_ANSI + " and "
                    + TEXT_UNICODE);
        }
        return unicode ? row.library + Architecture.UNICODE_SUFFIX : row.library;
    }

    private static void search() {
        Architecture row = architecture();
        String library = name(row);
        String file = library + ".dll";
        Holder holder = Holder.forThisJvm();

        // 1. A directory named by the application, and nothing else.
        String chosen = property(LIBRARY_PATH_PROPERTY);
        if (chosen != null) {
            loadNamed(chosen, file, row, holder);
            return;
        }

        // The jar's own bytes: what the framework's copy and the extracted copy must hold.
        List<String> tried = new ArrayList<String>();
        String resource = row.resource(library);
        String packageName = NativeLibrary.class.getName();
        String entry = packageName.substring(0, packageName.lastIndexOf('.') + 1).replace('.', '/') + resource;
        boolean jarHoldsOne = true;
        byte[] bytes = null;
        try {
            bytes = readResource(resource);
            if (bytes == null && NativeLibrary.class.getResource("NativeLibrary.class") == null) {
                tried.add("the copy in the jar: cannot read " + entry + ", nor this class's own file beside it: its"
                        + " class loader shows nothing of the jar");
            } else if (bytes == null) {
                tried.add("the copy in the jar: the jar holds no " + entry);
                jarHoldsOne = false;
            }
        } catch (IOException e) {
            tried.add("the copy in the jar: cannot read " + entry + ": " + e.getMessage());
        } catch (RuntimeException e) {
            // A class loader's own failure, a refused signature say: a reason like any other.
            tried.add("the copy in the jar: cannot read " + entry + ": " + e);
        }
        String problem = bytes == null ? null : PeImage.problem(bytes, bytes.length, row);
        if (problem != null) {
            tried.add("the copy in the jar: " + entry + " is " + problem);
            bytes = null;
        }

        // Inside an OSGi framework, the copy the framework extracted from this bundle comes first.
        File frameworkCopy = FrameworkCopy.find(NativeLibrary.class.getClassLoader(), library);
        if (frameworkCopy != null && loadFrameworkCopy(frameworkCopy, bytes, row, holder, tried)) {
            return;
        }

        // 2. The copy in the jar, in a directory that only this user can write to.
        if ("true".equalsIgnoreCase(System.getProperty(NOUNPACK_PROPERTY))) {
            tried.add("the copy in the jar: not extracted, since " + NOUNPACK_PROPERTY + "=true");
            jarHoldsOne = false;
        } else if (bytes != null && unpack(row, library, bytes, holder, tried)) {
            return;
        }

        // 3. The library path, as a JVM searches it, only when the jar has no copy to give.
        if (!jarHoldsOne) {
            try {
                System.loadLibrary(library);
                return;
            } catch (UnsatisfiedLinkError e) {
                tried.add("java.library.path=" + System.getProperty("java.library.path") + ": " + e.getMessage()
                        + onLibraryPath(file, row));
            }
        }

        // 4. Nothing worked: every place and its reason, in one message.
        StringBuilder message = new StringBuilder("Cannot load " + file + " (os.arch="
                + System.getProperty("os.arch") + ", sun.arch.data.model="
                + System.getProperty("sun.arch.data.model") + "); tried:");
        for (String place : tried) {
            message.append("\n  ").append(place);
        }
        throw new UnsatisfiedLinkError(message.toString());
    }

    /** Loads FILE in the directory CHOSEN (orviwin.library.path), or says why it cannot. */
    private static void loadNamed(String chosen, String file, Architecture row, Holder holder) {
        if (!new File(chosen).isAbsolute()) {
            throw new UnsatisfiedLinkError(LIBRARY_PATH_PROPERTY + "=" + chosen + " is not an absolute path, which"
                    + " would resolve against the working directory; refused");
        }
        File path = holder.normal(new File(chosen, file));
        String where = path + " (" + LIBRARY_PATH_PROPERTY + "=" + chosen + ")";
        if (!path.isFile()) {
            throw new UnsatisfiedLinkError("No " + file + " at " + where);
        }
        String refusal = holder.unsayable(path.getPath());
        Held held = null;
        try {
            if (refusal == null) {
                held = holder.hold(path);
                refusal = held == null ? "it cannot be opened with writing and deletion by others refused" : null;
            }
            // A file that is there but no DLL of this JVM's kind is named for what it is.
            if (refusal == null) {
                refusal = PeImage.problem(held.bytes, held.bytes.length, row);
            }
            if (refusal == null) {
                refusal = loadHeld(held, holder, false, false);
                held = null;
            }
        } catch (IOException e) {
            refusal = e.getMessage();
        } catch (UnsatisfiedLinkError e) {
            refusal = PeImage.whyRefused(e, row, property("java.home"), System.getProperty("os.arch"));
        } finally {
            close(held);
        }
        if (refusal != null) {
            throw new UnsatisfiedLinkError("Cannot load " + where + ": " + refusal);
        }
    }

    /** Loads the framework's copy FILE when it holds the bundle's own BYTES; false, with the reason in TRIED, when not. */
    private static boolean loadFrameworkCopy(File file, byte[] bytes, Architecture row, Holder holder,
            List<String> tried) {
        File path = holder.normal(file);
        String where = "the OSGi framework's copy " + path + ": ";
        if (bytes == null) {
            tried.add(where + "not loaded, since the bundle's own DLL to compare it with is not at hand");
            return false;
        }
        String refusal = holder.unsayable(path.getPath());
        try {
            Held held = refusal == null ? CopyStore.holdIfSame(path, bytes, holder) : null;
            if (refusal == null && held == null) {
                refusal = "it is not the bundle's own DLL, or cannot be held against writers";
            } else if (refusal == null) {
                refusal = loadHeld(held, holder, false, false);
            }
        } catch (IOException e) {
            refusal = e.getMessage();
        } catch (UnsatisfiedLinkError e) {
            refusal = e.getMessage();
        }
        if (refusal != null) {
            tried.add(where + refusal);
        }
        return refusal == null;
    }

    /**
     * Extracts and loads the jar's BYTES; false, with the reasons in TRIED,
     * when no directory serves, or at once when the JVM refuses a verified
     * copy, which another directory would not change.
     */
    private static boolean unpack(Architecture row, String library, byte[] bytes, Holder holder,
            List<String> tried) {
        String tmpdir = property(CopyStore.TMPDIR_PROPERTY);
        String user = System.getProperty("user.name");
        if (user == null || user.length() == 0) {
            user = System.getenv("USERNAME");
        }
        List<File> directories = CopyStore.directories(tmpdir, System.getenv("LOCALAPPDATA"),
                System.getProperty("java.io.tmpdir"), user, holder.checksAccess(), tried);
        for (File named : directories) {
            File directory = holder.normal(named);
            String where = "the copy in the jar, extracted into " + directory + ": ";
            boolean ours = tmpdir == null;
            String refusal = holder.unsayable(directory.getPath());
            if (refusal != null) {
                tried.add(where + refusal + "; set " + CopyStore.TMPDIR_PROPERTY + " to a directory whose path it can");
                continue;
            }
            try {
                refusal = holder.prepare(directory);
                if (refusal != null) {
                    refusal += "; set " + CopyStore.TMPDIR_PROPERTY + " to a directory of this user's that it can write to";
                }
                for (int instance = 1; refusal == null && instance <= MOST_LOADERS; instance++) {
                    String name = CopyStore.name(library, bytes, instance);
                    // A later start finds its copy there: held and compared before anything else is read.
                    Held held = CopyStore.holdIfSame(new File(directory, name), bytes, holder);
                    boolean checked = false;
                    if (held == null) {
                        // Nothing is written where the path could be re-pointed, nor where others may write.
                        refusal = holder.pathRefusal(directory, false, ours);
                        if (refusal != null) {
                            refusal += "; set " + CopyStore.TMPDIR_PROPERTY
                                    + " to a directory that only this user can write to";
                            break;
                        }
                        checked = true;
                        held = CopyStore.place(directory, name, library, bytes, holder);
                    }
                    String loadedName = held.file.getName();
                    try {
                        refusal = loadHeld(held, holder, checked, ours);
                    } catch (UnsatisfiedLinkError e) {
                        if (String.valueOf(e.getMessage()).contains("another classloader")) {
                            // This JVM loads one file into one class loader only: this loader gets a copy of its own.
                            continue;
                        }
                        // The verified bytes themselves do not load: another directory would not change that.
                        tried.add(where + PeImage.whyRefused(e, row, property("java.home"),
                                System.getProperty("os.arch")));
                        return false;
                    }
                    if (refusal == null) {
                        CopyStore.removeOthers(directory, library, loadedName);
                        return true;
                    }
                    refusal += "; set " + CopyStore.TMPDIR_PROPERTY + " to a directory that only this user can write to";
                }
                if (refusal == null) {
                    refusal = "every one of " + MOST_LOADERS + " copies is loaded by another class loader of this JVM";
                }
            } catch (IOException e) {
                refusal = e.getMessage() + "; set " + CopyStore.TMPDIR_PROPERTY
                        + " to a directory of this user's that it can write to";
            }
            tried.add(where + refusal);
        }
        return false;
    }

    /**
     * The one way a file is loaded: HELD, held against change and its bytes
     * checked, is loaded by its path once no link and no other account can
     * re-point that path (CHECKED: its directory itself was checked already).
     * The hold ends here.
     *
     * @return null when loaded, else why not
     * @throws UnsatisfiedLinkError when the JVM refuses the file
     */
    private static String loadHeld(Held held, Holder holder, boolean checked, boolean ours) throws IOException {
        try {
            String refusal = holder.pathRefusal(held.file.getParentFile(), checked, ours);
            if (refusal == null) {
                System.load(held.file.getPath());
            }
            return refusal;
        } finally {
            held.close();
        }
    }

    private static void close(Held held) {
        if (held != null) {
            try {
                held.close();
            } catch (IOException e) {
                // Only read: nothing is lost.
            }
        }
    }

    /** For the message: what is wrong with the first FILE on java.library.path, when something is. */
    private static String onLibraryPath(String file, Architecture row) {
        String path = System.getProperty("java.library.path");
        if (path == null) {
            return "";
        }
        for (String directory : path.split(File.pathSeparator)) {
            if (directory.length() == 0) {
                continue;
            }
            File candidate = new File(directory, file);
            if (candidate.isFile()) {
                byte[] head = PeImage.head(candidate);
                String problem = head == null ? null : PeImage.problem(head, head.length, row);
                return problem == null ? "" : "; " + candidate + " is " + problem;
            }
        }
        return "";
    }

    private static byte[] readResource(String resource) throws IOException {
        InputStream in = NativeLibrary.class.getResourceAsStream(resource);
        if (in == null) {
            return null;
        }
        try {
            return Held.readAll(in);
        } finally {
            in.close();
        }
    }
}
