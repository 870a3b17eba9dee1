package com.orvi.nalt.pemra.common.win32;

import java.io.Closeable;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Method;
import java.util.ArrayList;
import java.util.List;
import java.util.zip.CRC32;

/**
 * Loads the native support library that matches the JVM's architecture:
 * {@code orviwin64} for x86-64, {@code orviwin32} for x86, {@code orviwinarm64}
 * for ARM64, or their Unicode builds {@code orviwin64u}, {@code orviwin32u} and
 * {@code orviwinarm64u} when the system property
 * {@code orviwin.text} is {@code unicode}. Every class with native methods
 * calls {@link #load()} from its static initialiser; loading twice is
 * harmless, and the choice is made once, at the first load, so that every
 * class binds to the same build.
 *
 * <p>The two builds have the same methods, results and failure values and
 * differ only in how text crosses. The default build ({@code orviwin.text}
 * absent, empty or {@code ansi}) hands a string's modified UTF-8 bytes to the
 * ANSI Win32 functions and reads what they return the same way, so only 7-bit
 * ASCII keeps its meaning. The Unicode build ({@code unicode}) hands the
 * string's UTF-16 to the wide functions and makes results from the UTF-16
 * they return, so every character crosses exactly; there a string holding
 * U+0000 is refused as a name Windows cannot take. Registry text in plain
 * ASCII reads back the same through either build; other text written by one
 * reads back differently through the other. Any other value of
 * {@code orviwin.text} is an {@code UnsatisfiedLinkError} that names the
 * property and its two values. An empty value of any property here counts
 * as unset.
 *
 * <p>The DLL is looked for in this order, and the first way that works ends
 * the search:
 * <ol>
 * <li>When the system property {@code orviwin.library.path} names a
 * directory, the DLL is loaded from that directory by its absolute path and
 * nothing else is tried: a missing or unloadable file is an
 * {@code UnsatisfiedLinkError} that names the path and, for a file that is
 * there, what is wrong with it ("a 32-bit DLL, this JVM is 64-bit", "not a
 * DLL").</li>
 * <li>The copy that {@code orviwin.jar} carries for this width, extracted into
 * a directory that only the current user can write to: {@code orviwin.tmpdir}
 * when set, otherwise {@code %LOCALAPPDATA%\orviwin} (an absolute
 * {@code LOCALAPPDATA} only), otherwise, on a JVM with {@code java.nio.file},
 * {@code orviwin-USER} in {@code java.io.tmpdir}. On such a JVM a directory
 * is used only when it is not a link, is owned by the current user (or by
 * SYSTEM or the Administrators) and no entry of its access list lets another
 * principal than these write to it or delete from it; a directory it creates
 * gets such a list, and one of its own directories that the current user owns
 * is given such a list when it lacks one. On a JVM without
 * {@code java.nio.file}, which cannot tell who may write where,
 * {@code java.io.tmpdir} is not used. The file is named by its content
 * ({@code orviwin64-CRC-LENGTH.dll}); it is written to a temporary file of the
 * same directory, compared byte for byte with the jar's copy and only then
 * renamed into place, and a file already there is loaded only after the same
 * comparison. On a JVM with {@code java.nio.file} the copy is opened with
 * writing and deletion by others refused, compared through that handle, and
 * held open while the JVM loads it, so that it cannot change between the
 * comparison and the load. Copies of other builds in that directory are
 * deleted when no process has them loaded. A directory whose path holds
 * characters outside ASCII is refused, since the JVM cannot load a DLL from
 * it. Only a directory that cannot be used or written moves the search on to
 * the next; a verified copy that fails to load ends it. When the jar holds a
 * copy for this width, nothing after this way is tried.</li>
 * <li>{@link System#loadLibrary(String)}, which searches
 * {@code java.library.path}: only when the jar holds no copy for this width,
 * or when {@code orviwin.nounpack=true} turns the jar's copy off.</li>
 * </ol>
 * Inside an OSGi framework, where the class loader of this class implements
 * {@code org.osgi.framework.BundleReference}, the DLL that the bundle's class
 * loader names for the library comes before the jar's copy: the copy the
 * framework extracted from this very jar by its {@code Bundle-NativeCode}
 * header, which is what {@link System#loadLibrary(String)} would load there. It
 * is loaded by its path, so nothing is extracted here and
 * {@code java.library.path} is not searched for it. When the loader names none
 * (no clause matches the JVM) or cannot be asked, the order above applies.
 * The jar's DLLs are found the same way on the class path, in the named
 * module {@code com.orvi.nalt.pemra.common} and in an image that
 * {@code jlink} built.
 * A DLL from {@code orviwin.library.path} or the jar that is of the
 * architecture {@code os.arch} names but that the JVM refuses is named the
 * same way when the PE header of the JVM's own {@code bin\java.exe} (else
 * {@code bin\server\jvm.dll} or {@code bin\client\jvm.dll}) in
 * {@code java.home} shows another machine: "an ARM64 DLL, this JVM is x86-64"
 * for {@code -Dos.arch=aarch64} on an x86-64 JVM. That header is read only
 * after such a refusal; without {@code java.home} the JVM's reason stands alone.
 * When every way fails, one {@code UnsatisfiedLinkError} lists each place
 * tried and why it failed, with {@code os.arch} and
 * {@code sun.arch.data.model}.
 */
public final class NativeLibrary {
    private static final String LIBRARY_PATH_PROPERTY = "orviwin.library.path";
    private static final String TMPDIR_PROPERTY = "orviwin.tmpdir";
    private static final String NOUNPACK_PROPERTY = "orviwin.nounpack";
    /** The name of the module these classes are in on the module path. */
    private static final String MODULE_NAME = "com.orvi.nalt.pemra.common";
    /** The property that chooses the build: absent, {@code ansi} or {@code unicode}. */
    public static final String TEXT_PROPERTY = "orviwin.text";
    private static final String TEXT_ANSI = "ansi";
    private static final String TEXT_UNICODE = "unicode";
    // The Unicode build of a DLL is named as the default one with this appended.
    private static final String UNICODE_SUFFIX = "u";

    /**
     * One row per architecture: the DLL (null while none is shipped), its folder
     * in the jar, the machine type of its PE header with the machine's name and
     * width, and the os.arch names a JVM gives it.
     */
    private static final Architecture[] ARCHITECTURES = {
        new Architecture("orviwin64", "windows-x86-64", 0x8664, "x86-64", 64, "amd64", "x86_64"),
        new Architecture("orviwin32", "windows-x86", 0x14C, "x86", 32, "x86", "i386", "i486", "i586", "i686"),
        new Architecture("orviwinarm64", "windows-aarch64", 0xAA64, "ARM64", 64, "aarch64", "arm64"),
    };
    private static final String RESOURCE_ROOT = "native/";
    // A temporary file older than this is left over from a process that ended mid-way.
    private static final long STALE_TEMPORARY_MILLIS = 10 * 60 * 1000L;
    // The class that checks directories and holds copies, for JVMs with java.nio.file.
    private static final String GUARD_CLASS = "com.orvi.nalt.pemra.common.win32.ExtractionGuard";

    private static boolean loaded;

    private NativeLibrary() {
    }

    private static final class Architecture {
        final String library;
        final String folder;
        final int machine;
        final String machineName;
        final int bits;
        final String[] names;

        Architecture(String library, String folder, int machine, String machineName, int bits, String... names) {
            this.library = library;
            this.folder = folder;
            this.machine = machine;
            this.machineName = machineName;
            this.bits = bits;
            this.names = names;
        }
    }

    /**
     * What the loader asks of a directory and of a copy in it beyond what
     * {@code java.io} offers; the JVMs with {@code java.nio.file} answer it.
     */
    interface Guard {
        /**
         * Creates DIRECTORY when it is missing, with an access list that lets only
         * this user write to it; then null when only this user can write to it,
         * or why it cannot be used. OURS: the library named it, so one of this
         * user's own may be given that list.
         */
        String refusal(File directory, boolean ours) throws IOException;

        /**
         * FILE opened so that no one can write it or delete it while the handle
         * is open, when its bytes are BYTES; null when it is missing, differs or
         * cannot be opened so.
         */
        Closeable openIfSame(File file, byte[] bytes) throws IOException;
    }

    /**
     * The library name without extension, chosen by {@code os.arch}
     * ({@code amd64} and {@code x86_64} load {@code orviwin64}; {@code x86},
     * {@code i386}, {@code i486}, {@code i586} and {@code i686} load
     * {@code orviwin32}; {@code aarch64} and {@code arm64} load
     * {@code orviwinarm64}); {@code sun.arch.data.model} ("64" or "32") decides
     * only when {@code os.arch} is none of these names.
     *
     * The build is chosen by {@code orviwin.text}.
     *
     * @return {@code "orviwin64"}, {@code "orviwin32"} or {@code "orviwinarm64"}, with {@code "u"}
     *         appended when {@code orviwin.text} is {@code unicode}
     * @throws UnsatisfiedLinkError when {@code orviwin.text} is another value
     *         than {@code ansi} or {@code unicode} (the message names the
     *         property and both values; an empty value counts as unset), or
     *         when neither property tells the width; the message names the
     *         property values
     */
    public static String name() {
        String text = property(TEXT_PROPERTY);
        boolean unicode = TEXT_UNICODE.equals(text);
        if (text != null && !unicode && !TEXT_ANSI.equals(text)) {
            throw new UnsatisfiedLinkError(TEXT_PROPERTY + "=" + text + " is not one of " + TEXT_ANSI + " and "
                    + TEXT_UNICODE);
        }
        String library = architecture().library;
        return unicode ? library + UNICODE_SUFFIX : library;
    }

    /**
     * The file that the class loader of this class gives for LIBRARY when it is
     * an OSGi framework's bundle class loader (its class implements
     * org.osgi.framework.BundleReference, looked for by name so that nothing
     * here depends on OSGi): the framework's copy of the DLL that the jar's
     * Bundle-NativeCode names for this JVM. Null elsewhere, when no clause
     * matched, or when the loader cannot be asked.
     */
    private static String frameworkCopy(String library) {
        ClassLoader loader = NativeLibrary.class.getClassLoader();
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
                return path != null && new File(path).isFile() ? path : null;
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

    /** The system property KEY, or null when it is unset or empty. */
    private static String property(String key) {
        String value = System.getProperty(key);
        return value == null || value.length() == 0 ? null : value;
    }

    private static Architecture architecture() {
        String dataModel = System.getProperty("sun.arch.data.model");
        String architecture = System.getProperty("os.arch");
        for (Architecture row : ARCHITECTURES) {
            for (String name : row.names) {
                if (name.equalsIgnoreCase(String.valueOf(architecture))) {
                    if (row.library == null) {
                        throw new UnsatisfiedLinkError("orviwin ships no DLL for the architecture " + row.folder
                                + ": os.arch=" + architecture + ", sun.arch.data.model=" + dataModel);
                    }
                    return row;
                }
            }
        }
        // An architecture name this table does not know: the data model tells the width.
        if ("64".equals(dataModel)) {
            return ARCHITECTURES[0];
        }
        if ("32".equals(dataModel)) {
            return ARCHITECTURES[1];
        }
        throw new UnsatisfiedLinkError("Cannot choose between " + ARCHITECTURES[0].library + " and "
                + ARCHITECTURES[1].library + ": sun.arch.data.model=" + dataModel + ", os.arch=" + architecture);
    }

    /**
     * Loads the library in the order the class description gives.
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
            find();
        } catch (RuntimeException e) {
            UnsatisfiedLinkError refused = refusedNativeAccess(e);
            if (refused == null) {
                throw e;
            }
            throw refused;
        }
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

    private static void find() {
        Architecture row = architecture();
        String library = name();
        String file = library + ".dll";

        // 1. A directory named by the application, and nothing else.
        String chosen = property(LIBRARY_PATH_PROPERTY);
        if (chosen != null) {
            File path = new File(chosen, file).getAbsoluteFile();
            String where = path + " (" + LIBRARY_PATH_PROPERTY + "=" + chosen + ")";
            if (!path.isFile()) {
                throw new UnsatisfiedLinkError("No " + file + " at " + where);
            }
            // A file that is there but no DLL of this JVM's kind is named for what it is.
            String problem = problemOf(path, row);
            if (problem != null) {
                throw new UnsatisfiedLinkError("Cannot load " + where + ": " + problem);
            }
            try {
                System.load(path.getPath());
            } catch (UnsatisfiedLinkError e) {
                throw new UnsatisfiedLinkError("Cannot load " + where + ": " + whyNotLoaded(e, row));
            }
            loaded = true;
            return;
        }

        // Inside an OSGi framework, the copy of this jar's DLL that the framework extracted
        // for the JVM (Bundle-NativeCode) comes first: it is what the bundle's class loader
        // gives System.loadLibrary, taken here without that method's search of java.library.path.
        List<String> tried = new ArrayList<String>();
        String frameworkCopy = frameworkCopy(library);
        if (frameworkCopy != null) {
            try {
                System.load(frameworkCopy);
                loaded = true;
                return;
            } catch (UnsatisfiedLinkError e) {
                tried.add("the OSGi framework's copy " + frameworkCopy + ": " + e.getMessage());
            }
        }

        // 2. The copy in the jar, in a directory that only this user can write to.
        boolean jarHoldsOne = false;
        if ("true".equalsIgnoreCase(System.getProperty(NOUNPACK_PROPERTY))) {
            tried.add("the copy in the jar: not extracted, since " + NOUNPACK_PROPERTY + "=true");
        } else {
            jarHoldsOne = unpackAndLoad(row, library, tried);
        }
        if (loaded) {
            return;
        }

        // 3. The library path, as a JVM searches it, only when the jar has no copy to give.
        if (!jarHoldsOne) {
            try {
                System.loadLibrary(library);
                loaded = true;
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

    /**
     * Extracts and loads the jar's copy; true when the jar holds one for this
     * width (whether or not it could be loaded), false when it holds none.
     */
    private static boolean unpackAndLoad(Architecture row, String library, List<String> tried) {
        String resource = RESOURCE_ROOT + row.folder + "/" + library + ".dll";
        String className = NativeLibrary.class.getName();
        String entry = className.substring(0, className.lastIndexOf('.') + 1).replace('.', '/') + resource;
        byte[] bytes;
        try {
            bytes = readResource(resource);
        } catch (IOException e) {
            tried.add("the copy in the jar: cannot read " + entry + ": " + e.getMessage());
            return true;
        } catch (RuntimeException e) {
            // A class loader's own failure, a refused signature say: a reason like any other.
            tried.add("the copy in the jar: cannot read " + entry + ": " + e);
            return true;
        }
        if (bytes == null) {
            tried.add("the copy in the jar: the jar holds no " + entry);
            return false;
        }
        String problem = problemOf(bytes, bytes.length, row);
        if (problem != null) {
            tried.add("the copy in the jar: " + entry + " is " + problem);
            return true;
        }
        CRC32 crc = new CRC32();
        crc.update(bytes, 0, bytes.length);
        String hex = Long.toHexString(crc.getValue() | 0x100000000L).substring(1);
        String name = library + "-" + hex + "-" + bytes.length + ".dll";

        Guard guard = guard();
        for (File directory : directories(guard != null, tried)) {
            String where = "the copy in the jar, extracted into " + directory + ": ";
            if (!isAscii(directory.getPath())) {
                tried.add(where + "the JVM cannot load a DLL from a path with characters outside ASCII; set "
                        + TMPDIR_PROPERTY + " to a directory whose path is plain ASCII");
                continue;
            }
            try {
                if (guard != null) {
                    String refusal = guard.refusal(directory, property(TMPDIR_PROPERTY) == null);
                    if (refusal != null) {
                        tried.add(where + refusal + "; set " + TMPDIR_PROPERTY
                                + " to a directory that only this user can write to");
                        continue;
                    }
                }
                place(directory, name, library, bytes, guard);
                loaded = true;
                removeOtherBuilds(directory, library, name);
                return true;
            } catch (IOException e) {
                tried.add(where + e.getMessage() + "; set " + TMPDIR_PROPERTY
                        + " to a directory of this user's that it can write to");
            } catch (UnsatisfiedLinkError e) {
                // The verified bytes themselves do not load: another directory would not change that.
                tried.add(where + whyNotLoaded(e, row));
                return true;
            }
        }
        return true;
    }

    /** The guard of a JVM with java.nio.file, or null on one without. */
    private static Guard guard() {
        try {
            Class.forName("java.nio.file.Files");
        } catch (ClassNotFoundException e) {
            return null;
        } catch (LinkageError e) {
            return null;
        }
        try {
            return (Guard) Class.forName(GUARD_CLASS).newInstance();
        } catch (Exception e) {
            throw new UnsatisfiedLinkError("Cannot start " + GUARD_CLASS + ": " + e);
        }
    }

    /**
     * The extraction directory that orviwin.tmpdir names, or else the user's own
     * ones in order of preference; java.io.tmpdir only where the guard can check it.
     */
    private static List<File> directories(boolean guarded, List<String> tried) {
        List<File> directories = new ArrayList<File>();
        String chosen = property(TMPDIR_PROPERTY);
        if (chosen != null) {
            directories.add(new File(chosen).getAbsoluteFile());
            return directories;
        }
        String local = System.getenv("LOCALAPPDATA");
        if (local != null && local.length() > 0) {
            if (new File(local).isAbsolute()) {
                directories.add(new File(local, "orviwin"));
            } else {
                tried.add("the copy in the jar, under LOCALAPPDATA=" + local + ": not an absolute path, ignored");
            }
        }
        if (!guarded) {
            tried.add("the copy in the jar, under java.io.tmpdir: not used, since this JVM has no java.nio.file"
                    + " to tell who else may write there; set " + TMPDIR_PROPERTY);
            return directories;
        }
        String temporary = System.getProperty("java.io.tmpdir");
        String user = System.getProperty("user.name");
        if (user == null || user.length() == 0) {
            user = System.getenv("USERNAME");
        }
        if (temporary == null || temporary.length() == 0) {
            tried.add("the copy in the jar, under java.io.tmpdir: the property is not set");
        } else if (user == null || user.length() == 0 || user.indexOf('/') >= 0 || user.indexOf('\\') >= 0) {
            tried.add("the copy in the jar, under java.io.tmpdir: no user name to name a directory after");
        } else {
            directories.add(new File(temporary, "orviwin-" + user).getAbsoluteFile());
        }
        return directories;
    }

    /**
     * Loads the verified copy NAME in DIRECTORY, writing it first when it is
     * missing or differs. The file stays open while it is compared and loaded,
     * so that on Windows no other process can rename or delete it in between
     * (nor write it, with the guard).
     */
    private static void place(File directory, String name, String library, byte[] bytes, Guard guard)
            throws IOException {
        if (!directory.isDirectory() && !directory.mkdirs() && !directory.isDirectory()) {
            throw new IOException("cannot create the directory");
        }
        File target = new File(directory, name);
        // A few rounds: another process may be replacing the same file at the same moment.
        for (int round = 0; round < 4; round++) {
            if (loadIfSame(target, bytes, guard)) {
                return;
            }
            if (target.exists() && !target.delete() && loadIfSame(target, bytes, guard)) {
                return;
            }
            File temporary = createTemporary(directory, library);
            try {
                write(temporary, bytes);
                if (!sameBytes(temporary, bytes)) {
                    throw new IOException("the written copy " + temporary.getName() + " differs from the jar's");
                }
                if (round < 3 && temporary.renameTo(target)) {
                    continue;
                }
                if (round < 3 && target.exists()) {
                    // Another process placed the name at the same moment: its copy is checked next round.
                    continue;
                }
                // The name cannot be taken, or keeps changing: the verified temporary copy serves this run.
                if (loadIfSame(temporary, bytes, guard)) {
                    temporary = null;
                    return;
                }
            } finally {
                if (temporary != null) {
                    temporary.delete();
                }
            }
        }
        throw new IOException("cannot place a verified copy named " + name);
    }

    /**
     * A new empty file LIBRARY-*.tmp in DIRECTORY. Its name need only be unique,
     * since no one else can write there: File.createTempFile would seed a
     * SecureRandom first, which costs every first start and can fail on its own.
     */
    private static File createTemporary(File directory, String library) throws IOException {
        String stamp = Long.toHexString(System.nanoTime()) + Integer.toHexString(System.identityHashCode(directory));
        for (int attempt = 0; attempt < 100; attempt++) {
            File temporary = new File(directory, library + "-" + stamp + "-" + attempt + ".tmp");
            try {
                if (temporary.createNewFile()) {
                    return temporary;
                }
            } catch (IOException e) {
                throw new IOException("cannot write a file there: " + e.getMessage());
            }
        }
        throw new IOException("cannot write a file there: every temporary name is taken");
    }

    /**
     * Loads FILE when its bytes are BYTES, holding it open meanwhile (with the
     * guard, open so that no one can write it); false when it is missing or differs.
     */
    private static boolean loadIfSame(File file, byte[] bytes, Guard guard) throws IOException {
        if (!file.isFile()) {
            return false;
        }
        Closeable held;
        if (guard != null) {
            held = guard.openIfSame(file, bytes);
            if (held == null) {
                return false;
            }
        } else {
            InputStream in;
            try {
                in = new FileInputStream(file);
            } catch (IOException e) {
                return false;
            }
            held = in;
            try {
                if (!sameBytes(in, bytes)) {
                    in.close();
                    return false;
                }
            } catch (IOException e) {
                in.close();
                throw e;
            }
        }
        try {
            System.load(file.getPath());
            return true;
        } finally {
            held.close();
        }
    }

    /** What is wrong with FILE as the DLL of ROW, or null when nothing is; unreadable counts as nothing. */
    private static String problemOf(File file, Architecture row) {
        byte[] header = header(file);
        return header == null ? null : problemOf(header, header.length, row);
    }

    /** The first bytes of FILE, enough for its PE header, or null when it cannot be read. */
    private static byte[] header(File file) {
        byte[] header = new byte[4096];
        int length = 0;
        try {
            InputStream in = new FileInputStream(file);
            try {
                int n;
                while (length < header.length && (n = in.read(header, length, header.length - length)) >= 0) {
                    length += n;
                }
            } finally {
                in.close();
            }
        } catch (IOException e) {
            return null;
        }
        byte[] exact = new byte[length];
        System.arraycopy(header, 0, exact, 0, length);
        return exact;
    }

    /**
     * What is wrong with the file whose first LENGTH bytes are HEADER as the DLL
     * of ROW, by its PE header: "not a DLL", or the machine it is for; null when
     * it is a DLL of this machine.
     */
    private static String problemOf(byte[] header, int length, Architecture row) {
        int pe = peOffset(header, length);
        if (pe < 0 || (littleEndian(header, pe + 22, 2) & 0x2000) == 0) {
            return "not a DLL";
        }
        int machine = (int) littleEndian(header, pe + 4, 2);
        if (machine == row.machine) {
            return null;
        }
        Architecture other = architectureOf(machine);
        return other != null ? mismatch(other, row)
                : "a DLL for the machine type 0x" + Integer.toHexString(machine) + ", this JVM is " + row.machineName;
    }

    /** Where the PE header of the image whose first LENGTH bytes are HEADER starts, or -1 when it is none. */
    private static int peOffset(byte[] header, int length) {
        if (length < 0x40 || header[0] != 'M' || header[1] != 'Z') {
            return -1;
        }
        long pe = littleEndian(header, 0x3C, 4);
        if (pe + 24 > length || header[(int) pe] != 'P' || header[(int) pe + 1] != 'E' || header[(int) pe + 2] != 0
                || header[(int) pe + 3] != 0) {
            return -1;
        }
        return (int) pe;
    }

    /** The row whose PE machine type is MACHINE, or null. */
    private static Architecture architectureOf(int machine) {
        for (Architecture row : ARCHITECTURES) {
            if (row.machine == machine) {
                return row;
            }
        }
        return null;
    }

    /** Why a DLL of the machine DLL cannot serve a JVM of the machine JVM. */
    private static String mismatch(Architecture dll, Architecture jvm) {
        return dll.bits != jvm.bits
                ? "a " + dll.bits + "-bit DLL, this JVM is " + jvm.bits + "-bit"
                : "an " + dll.machineName + " DLL, this JVM is " + jvm.machineName;
    }

    /**
     * The reason for FAILURE, the JVM's refusal of a DLL of ROW that passed the
     * header check: when os.arch names another machine than the JVM's own
     * launcher is built for, that comes first, since it is what the user must fix.
     */
    private static String whyNotLoaded(UnsatisfiedLinkError failure, Architecture row) {
        String home = property("java.home");
        if (home != null) {
            File bin = new File(home, "bin");
            // The launcher is in every runtime, jlinked ones too; the JVM's library where a product has its own.
            File[] images = {new File(bin, "java.exe"), new File(new File(bin, "server"), "jvm.dll"),
                new File(new File(bin, "client"), "jvm.dll")};
            for (File image : images) {
                byte[] header = header(image);
                int pe = header == null ? -1 : peOffset(header, header.length);
                if (pe >= 0) {
                    Architecture real = architectureOf((int) littleEndian(header, pe + 4, 2));
                    if (real == null || real == row) {
                        break;
                    }
                    return mismatch(row, real) + " (by " + image + ", whatever os.arch=" + System.getProperty("os.arch")
                            + " says): " + failure.getMessage();
                }
            }
        }
        return failure.getMessage();
    }

    private static long littleEndian(byte[] bytes, int offset, int count) {
        long value = 0;
        for (int i = count - 1; i >= 0; i--) {
            value = (value << 8) | (bytes[offset + i] & 0xFF);
        }
        return value;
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
                String problem = problemOf(candidate, row);
                return problem == null ? "" : "; " + candidate + " is " + problem;
            }
        }
        return "";
    }

    private static boolean sameBytes(File file, byte[] bytes) throws IOException {
        InputStream in = new FileInputStream(file);
        try {
            return sameBytes(in, bytes);
        } finally {
            in.close();
        }
    }

    private static boolean sameBytes(InputStream in, byte[] bytes) throws IOException {
        byte[] buffer = new byte[65536];
        int offset = 0;
        int n;
        while ((n = in.read(buffer)) >= 0) {
            if (offset + n > bytes.length) {
                return false;
            }
            for (int i = 0; i < n; i++) {
                if (buffer[i] != bytes[offset + i]) {
                    return false;
                }
            }
            offset += n;
        }
        return offset == bytes.length;
    }

    private static void write(File file, byte[] bytes) throws IOException {
        FileOutputStream out = new FileOutputStream(file);
        try {
            out.write(bytes);
        } finally {
            out.close();
        }
    }

    private static byte[] readResource(String resource) throws IOException {
        InputStream in = NativeLibrary.class.getResourceAsStream(resource);
        if (in == null) {
            return null;
        }
        try {
            byte[] bytes = new byte[1 << 16];
            int length = 0;
            int n;
            while ((n = in.read(bytes, length, bytes.length - length)) >= 0) {
                length += n;
                if (length == bytes.length) {
                    byte[] larger = new byte[bytes.length * 2];
                    System.arraycopy(bytes, 0, larger, 0, length);
                    bytes = larger;
                }
            }
            byte[] exact = new byte[length];
            System.arraycopy(bytes, 0, exact, 0, length);
            return exact;
        } finally {
            in.close();
        }
    }

    /**
     * Deletes the copies of other builds of LIBRARY, and temporary files that an
     * ended process left. A DLL that some process has loaded refuses deletion
     * and stays.
     */
    private static void removeOtherBuilds(File directory, String library, String keep) {
        File[] files = directory.listFiles();
        if (files == null) {
            return;
        }
        long now = System.currentTimeMillis();
        for (File file : files) {
            String name = file.getName();
            if (name.equals(keep) || !name.startsWith(library + "-") || !file.isFile()) {
                continue;
            }
            if (isCopyName(name.substring(library.length() + 1))) {
                file.delete();
            } else if (name.endsWith(".tmp") && now - modified(file, now) > STALE_TEMPORARY_MILLIS) {
                file.delete();
            }
        }
    }

    /** When FILE was last written, in milliseconds; some class libraries answer in seconds. */
    private static long modified(File file, long now) {
        long modified = file.lastModified();
        return modified < now / 100 ? modified * 1000 : modified;
    }

    /** Whether REST is the CRC-LENGTH.dll that follows the library's name in a copy's name. */
    private static boolean isCopyName(String rest) {
        if (rest.length() < 8 + 1 + 1 + 4 || !rest.endsWith(".dll") || rest.charAt(8) != '-') {
            return false;
        }
        for (int i = 0; i < rest.length() - 4; i++) {
            char c = rest.charAt(i);
            boolean ok = i < 8 ? (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') : i == 8 || (c >= '0' && c <= '9');
            if (!ok) {
                return false;
            }
        }
        return true;
    }

    private static boolean isAscii(String text) {
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c < 0x20 || c > 0x7e) {
                return false;
            }
        }
        return true;
    }
}
