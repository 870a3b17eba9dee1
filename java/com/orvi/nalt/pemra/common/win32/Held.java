package com.orvi.nalt.pemra.common.win32;

import java.io.Closeable;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.util.Arrays;

/**
 * A file held open so that it cannot be replaced while it is checked and
 * loaded, with the bytes read through that very handle.
 */
final class Held implements Closeable {
    final File file;
    final byte[] bytes;
    private final Closeable handle;

    Held(File file, byte[] bytes, Closeable handle) {
        this.file = file;
        this.bytes = bytes;
        this.handle = handle;
    }

    /** Whether the file holds exactly EXPECTED. */
    boolean same(byte[] expected) {
        return Arrays.equals(bytes, expected);
    }

    @Override
    public void close() throws IOException {
        handle.close();
    }

    /** Everything IN gives, to its end; IN stays open. */
    static byte[] readAll(InputStream in) throws IOException {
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
    }
}
