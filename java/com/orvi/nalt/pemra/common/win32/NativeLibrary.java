package com.orvi.nalt.pemra.common.win32;

import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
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
 * absent or {@code ansi}) hands a string's modified UTF-8 bytes to the ANSI
 * Win32 functions and reads what they return the same way, so only 7-bit
 * ASCII keeps its meaning. The Unicode build ({@code unicode}) hands the
 * string's UTF-16 to the wide functions and makes results from the UTF-16
 * they return, so every character crosses exactly; there a string holding
 * U+0000 is refused as a name Windows cannot take. Registry text in plain
 * ASCII reads back the same through either build; other text written by one
 * reads back differently through the other. Any other value of
 * {@code orviwin.text} is an {@code UnsatisfiedLinkError} that names the
 * property and its two values.
 *
 * <p>The DLL is looked for in this order, and the first way that works ends
 * the search:
 * <ol>
 * <li>When the system property {@code orviwin.library.path} names a
 * directory, the DLL is loaded from that directory by its absolute path and
 * nothing else is tried: a missing or unloadable file is an
 * {@code UnsatisfiedLinkError} that names the path.</li>
 * <li>{@link System#loadLibrary(String)}, which searches
 * {@code java.library.path}.</li>
 * <li>The copy that {@code orviwin.jar} carries, extracted into a directory of
 * the current user's: {@code orviwin.tmpdir} when set, otherwise
 * {@code %LOCALAPPDATA%\orviwin}, otherwise {@code orviwin-USER} in
 * {@code java.io.tmpdir}. The file is named by its content
 * ({@code orviwin64-CRC-LENGTH.dll}); it is written to a temporary file of the
 * same directory, compared byte for byte with the jar's copy and only then
 * renamed into place, and a file already there is loaded only after the same
 * comparison. Copies of other builds in that directory are deleted when no
 * process has them loaded. A directory whose path holds characters outside
 * ASCII is refused, since the JVM cannot load a DLL from it.
 * {@code orviwin.nounpack=true} turns this way off.</li>
 * </ol>
 * When every way fails, one {@code UnsatisfiedLinkError} lists each place
 * tried and why it failed, with {@code os.arch} and
 * {@code sun.arch.data.model}.
 */
public final class NativeLibrary {
    private static final String LIBRARY_PATH_PROPERTY = "orviwin.library.path";
    private static final String TMPDIR_PROPERTY = "orviwin.tmpdir";
    private static final String NOUNPACK_PROPERTY = "orviwin.nounpack";
    /** The property that chooses the build: absent, {@code ansi} or {@code unicode}. */
    public static final String TEXT_PROPERTY = "orviwin.text";
    private static final String TEXT_ANSI = "ansi";
    private static final String TEXT_UNICODE = "unicode";
    // The Unicode build of a DLL is named as the default one with this appended.
    private static final String UNICODE_SUFFIX = "u";

    /**
     * One row per architecture: the DLL (null while none is shipped), its folder
     * in the jar, and the os.arch names a JVM gives it.
     */
    private static final Architecture[] ARCHITECTURES = {
        new Architecture("orviwin64", "windows-x86-64", "amd64", "x86_64"),
        new Architecture("orviwin32", "windows-x86", "x86", "i386", "i486", "i586", "i686"),
        new Architecture("orviwinarm64", "windows-aarch64", "aarch64", "arm64"),
    };
    private static final String RESOURCE_ROOT = "native/";
    // A temporary file older than this is left over from a process that ended mid-way.
    private static final long STALE_TEMPORARY_MILLIS = 10 * 60 * 1000L;

    private static boolean loaded;

    private NativeLibrary() {
    }

    private static final class Architecture {
        final String library;
        final String folder;
        final String[] names;

        Architecture(String library, String folder, String... names) {
            this.library = library;
            this.folder = folder;
            this.names = names;
        }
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
     *         property and both values), or when neither property tells the
     *         width; the message names the property values
     */
    public static String name() {
        String text = System.getProperty(TEXT_PROPERTY);
        boolean unicode = TEXT_UNICODE.equals(text);
        if (text != null && !unicode && !TEXT_ANSI.equals(text)) {
            throw new UnsatisfiedLinkError(TEXT_PROPERTY + "=" + text + " is not one of " + TEXT_ANSI + " and "
                    + TEXT_UNICODE);
        }
        String library = architecture().library;
        return unicode ? library + UNICODE_SUFFIX : library;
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
     *         where it was looked for and why each place failed
     */
    public static synchronized void load() {
        if (loaded) {
            return;
        }
        Architecture row = architecture();
        String library = name();
        String file = library + ".dll";

        // 1. A directory named by the application, and nothing else.
        String chosen = System.getProperty(LIBRARY_PATH_PROPERTY);
        if (chosen != null && chosen.length() > 0) {
            File path = new File(chosen, file).getAbsoluteFile();
            if (!path.isFile()) {
                throw new UnsatisfiedLinkError("No " + file + " at " + path + " (" + LIBRARY_PATH_PROPERTY + "="
                        + chosen + ")");
            }
            try {
                System.load(path.getPath());
            } catch (UnsatisfiedLinkError e) {
                throw new UnsatisfiedLinkError("Cannot load " + path + " (" + LIBRARY_PATH_PROPERTY + "=" + chosen
                        + "): " + e.getMessage());
            }
            loaded = true;
            return;
        }

        // 2. The library path, as a JVM searches it.
        List<String> tried = new ArrayList<String>();
        try {
            System.loadLibrary(library);
            loaded = true;
            return;
        } catch (UnsatisfiedLinkError e) {
            tried.add("java.library.path=" + System.getProperty("java.library.path") + ": " + e.getMessage());
        }

        // 3. The copy in the jar, in a directory of the current user's.
        if ("true".equalsIgnoreCase(System.getProperty(NOUNPACK_PROPERTY))) {
            tried.add("the copy in the jar: not extracted, since " + NOUNPACK_PROPERTY + "=true");
        } else {
            unpackAndLoad(row, library, tried);
        }
        if (loaded) {
            return;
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

    private static void unpackAndLoad(Architecture row, String library, List<String> tried) {
        String resource = RESOURCE_ROOT + row.folder + "/" + library + ".dll";
        byte[] bytes;
        try {
            bytes = readResource(resource);
        } catch (IOException e) {
            tried.add("the copy in the jar: cannot read " + resource + ": " + e.getMessage());
            return;
        }
        if (bytes == null) {
            tried.add("the copy in the jar: the jar holds no " + resource);
            return;
        }
        CRC32 crc = new CRC32();
        crc.update(bytes, 0, bytes.length);
        String hex = Long.toHexString(crc.getValue() | 0x100000000L).substring(1);
        String name = library + "-" + hex + "-" + bytes.length + ".dll";

        for (File directory : directories(tried)) {
            String where = "the copy in the jar, extracted into " + directory + ": ";
            if (!isAscii(directory.getPath())) {
                tried.add(where + "the JVM cannot load a DLL from a path with characters outside ASCII; set "
                        + TMPDIR_PROPERTY + " to a directory whose path is plain ASCII");
                continue;
            }
            try {
                place(directory, name, library, bytes);
                loaded = true;
                removeOtherBuilds(directory, library, name);
                return;
            } catch (IOException e) {
                tried.add(where + e.getMessage() + "; set " + TMPDIR_PROPERTY
                        + " to a directory of this user's that it can write to");
            } catch (UnsatisfiedLinkError e) {
                tried.add(where + e.getMessage());
            }
        }
    }

    /** The extraction directory that orviwin.tmpdir names, or else the user's own ones in order of preference. */
    private static List<File> directories(List<String> tried) {
        List<File> directories = new ArrayList<File>();
        String chosen = System.getProperty(TMPDIR_PROPERTY);
        if (chosen != null && chosen.length() > 0) {
            directories.add(new File(chosen).getAbsoluteFile());
            return directories;
        }
        String local = System.getenv("LOCALAPPDATA");
        if (local != null && local.length() > 0) {
            directories.add(new File(local, "orviwin").getAbsoluteFile());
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
     * so that on Windows no other process can rename or delete it in between.
     */
    private static void place(File directory, String name, String library, byte[] bytes) throws IOException {
        if (!directory.isDirectory() && !directory.mkdirs() && !directory.isDirectory()) {
            throw new IOException("cannot create the directory");
        }
        File target = new File(directory, name);
        // A few rounds: another process may be replacing the same file at the same moment.
        for (int round = 0; round < 4; round++) {
            if (loadIfSame(target, bytes)) {
                return;
            }
            if (target.exists() && !target.delete() && loadIfSame(target, bytes)) {
                return;
            }
            File temporary;
            try {
                temporary = File.createTempFile(library + "-", ".tmp", directory);
            } catch (IOException e) {
                throw new IOException("cannot write a file there: " + e.getMessage());
            }
            try {
                write(temporary, bytes);
                if (!sameBytes(temporary, bytes)) {
                    throw new IOException("the written copy " + temporary.getName() + " differs from the jar's");
                }
                if (temporary.renameTo(target)) {
                    continue;
                }
                // A file of the name that could not be replaced: the verified temporary copy serves this run.
                if (!target.exists() || round == 3) {
                    if (loadIfSame(temporary, bytes)) {
                        temporary = null;
                        return;
                    }
                }
            } finally {
                if (temporary != null) {
                    temporary.delete();
                }
            }
        }
        throw new IOException("cannot place a verified copy named " + name);
    }

    /** Loads FILE when its bytes are BYTES, holding it open meanwhile; false when it is missing or differs. */
    private static boolean loadIfSame(File file, byte[] bytes) throws IOException {
        if (!file.isFile()) {
            return false;
        }
        InputStream in;
        try {
            in = new FileInputStream(file);
        } catch (IOException e) {
            return false;
        }
        try {
            if (!sameBytes(in, bytes)) {
                return false;
            }
            System.load(file.getPath());
            return true;
        } finally {
            in.close();
        }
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
