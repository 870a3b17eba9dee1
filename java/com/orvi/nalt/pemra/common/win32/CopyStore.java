package com.orvi.nalt.pemra.common.win32;

import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.util.ArrayList;
import java.util.List;
import java.util.zip.CRC32;

/**
 * The copies of the jar's DLL on disk: where they go, their names by content,
 * how a verified one is put in place, and the clean-up of other builds.
 */
final class CopyStore {
    static final String TMPDIR_PROPERTY = "orviwin.tmpdir";
    // A temporary file older than this is left over from a process that ended mid-way.
    private static final long STALE_TEMPORARY_MILLIS = 10 * 60 * 1000L;

    private CopyStore() {
    }

    /**
     * The name of the copy of BYTES, LIBRARY-CRC-LENGTH.dll; for INSTANCE 2 and
     * up, the copy of another class loader of the same JVM, which cannot load a
     * file that one loader has loaded.
     */
    static String name(String library, byte[] bytes, int instance) {
        CRC32 crc = new CRC32();
        crc.update(bytes, 0, bytes.length);
        String hex = Long.toHexString(crc.getValue() | 0x100000000L).substring(1);
        return library + "-" + hex + "-" + bytes.length + (instance > 1 ? "-" + instance : "") + ".dll";
    }

    /**
     * Where to extract, in order: TMPDIR (orviwin.tmpdir) alone when set; else
     * LOCAL (LOCALAPPDATA)\orviwin, then, when CHECKED (who else may write there
     * can be told), orviwin-USER in TEMPORARY (java.io.tmpdir). TRIED gets why
     * a place is left out.
     */
    static List<File> directories(String tmpdir, String local, String temporary, String user, boolean checked,
            List<String> tried) {
        List<File> directories = new ArrayList<File>();
        if (tmpdir != null) {
            if (new File(tmpdir).isAbsolute()) {
                directories.add(new File(tmpdir));
            } else {
                tried.add("the copy in the jar, into " + TMPDIR_PROPERTY + "=" + tmpdir + ": not an absolute path, which"
                        + " would resolve against the working directory; refused");
            }
            return directories;
        }
        if (local != null && local.length() > 0) {
            if (new File(local).isAbsolute()) {
                directories.add(new File(local, "orviwin"));
            } else {
                tried.add("the copy in the jar, under LOCALAPPDATA=" + local + ": not an absolute path, ignored");
            }
        }
        if (!checked) {
            tried.add("the copy in the jar, under java.io.tmpdir: not used, since this JVM has no java.nio.file"
                    + " to tell who else may write there; set " + TMPDIR_PROPERTY);
            return directories;
        }
        if (temporary == null || temporary.length() == 0) {
            tried.add("the copy in the jar, under java.io.tmpdir: the property is not set");
        } else if (!new File(temporary).isAbsolute()) {
            tried.add("the copy in the jar, under java.io.tmpdir=" + temporary + ": not an absolute path, ignored");
        } else if (user == null || user.length() == 0 || user.indexOf('/') >= 0 || user.indexOf('\\') >= 0) {
            tried.add("the copy in the jar, under java.io.tmpdir: no user name to name a directory after");
        } else {
            directories.add(new File(temporary, "orviwin-" + user));
        }
        return directories;
    }

    /**
     * The verified copy NAME of BYTES in DIRECTORY, held: the one there, or a
     * new one written to a temporary file and renamed into place.
     */
    static Held place(File directory, String name, String library, byte[] bytes, Holder holder) throws IOException {
        File target = new File(directory, name);
        // A few rounds: another process may be replacing the same file at the same moment.
        for (int round = 0; round < 4; round++) {
            Held held = holdIfSame(target, bytes, holder);
            if (held != null) {
                return held;
            }
            if (target.exists() && !target.delete()) {
                held = holdIfSame(target, bytes, holder);
                if (held != null) {
                    return held;
                }
            }
            File temporary = createTemporary(directory, library);
            boolean keep = false;
            try {
                write(temporary, bytes);
                if (round < 3 && (temporary.renameTo(target) || target.exists())) {
                    // Placed, or another process placed the name at the same moment: checked next round.
                    continue;
                }
                // The name cannot be taken, or keeps changing: the verified temporary copy serves this run.
                held = holdIfSame(temporary, bytes, holder);
                if (held != null) {
                    keep = true;
                    return held;
                }
            } finally {
                if (!keep) {
                    temporary.delete();
                }
            }
        }
        throw new IOException("cannot place a verified copy named " + name);
    }

    /** FILE held, when its bytes are BYTES; else null. */
    static Held holdIfSame(File file, byte[] bytes, Holder holder) throws IOException {
        Held held = holder.hold(file);
        if (held != null && !held.same(bytes)) {
            held.close();
            held = null;
        }
        return held;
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

    private static void write(File file, byte[] bytes) throws IOException {
        FileOutputStream out = new FileOutputStream(file);
        try {
            out.write(bytes);
        } finally {
            out.close();
        }
    }

    /**
     * Deletes the copies of other builds of LIBRARY and other loaders' copies,
     * and temporary files that an ended process left. A DLL that some process
     * has loaded refuses deletion and stays.
     */
    static void removeOthers(File directory, String library, String keep) {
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

    /** Whether REST is the CRC-LENGTH.dll or CRC-LENGTH-INSTANCE.dll that follows the library's name in a copy's name. */
    static boolean isCopyName(String rest) {
        if (rest.length() < 8 + 1 + 1 + 4 || !rest.endsWith(".dll") || rest.charAt(8) != '-') {
            return false;
        }
        boolean instance = false;
        for (int i = 0; i < rest.length() - 4; i++) {
            char c = rest.charAt(i);
            boolean digit = c >= '0' && c <= '9';
            boolean ok;
            if (i < 8) {
                ok = digit || (c >= 'a' && c <= 'f');
            } else if (i == 8) {
                ok = true;
            } else if (c == '-' && !instance && i > 9 && i < rest.length() - 5) {
                ok = instance = true;
            } else {
                ok = digit;
            }
            if (!ok) {
                return false;
            }
        }
        return true;
    }
}
