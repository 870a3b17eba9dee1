package orviwin.jvmtest;

import com.orvi.nalt.pemra.common.communication.win32.WinPipe;

import java.util.Arrays;

/** Pipe constants and the steps both pipe test classes take. */
final class Pipes {
    static final int PIPE_ACCESS_DUPLEX = WinPipe.PIPE_ACCESS_DUPLEX;
    static final int GENERIC_READ_WRITE = WinPipe.GENERIC_READ | WinPipe.GENERIC_WRITE;

    private Pipes() {
    }

    static String name(String stem) {
        return "\\\\.\\pipe\\" + Tier.unique(stem);
    }

    /** A message of the given length whose bytes tell where they stand. */
    static byte[] message(int length, int seed) {
        byte[] bytes = new byte[length];
        for (int i = 0; i < length; i++) {
            bytes[i] = (byte) (seed + i);
        }
        return bytes;
    }

    /** Reads one message of {@code expected} bytes in reads of at most {@code chunk}, checking each read's size. */
    static void readInChunks(int pipe, byte[] expected, int chunk, String what) {
        byte[] got = new byte[expected.length];
        int at = 0;
        while (at < expected.length) {
            byte[] buffer = new byte[chunk];
            int n = WinPipe.read(pipe, buffer, chunk);
            Check.equal(Math.min(chunk, expected.length - at), n, what + ": read at byte " + at);
            System.arraycopy(buffer, 0, got, at, n);
            at += n;
        }
        Check.equal(expected, got, what + ": bytes");
    }

    static void send(int pipe, byte[] bytes, String what) {
        Check.equal(bytes.length, WinPipe.write(pipe, bytes, bytes.length), what + ": write");
    }

    static byte[] receive(int pipe, int capacity, String what) {
        byte[] buffer = new byte[capacity];
        int n = WinPipe.read(pipe, buffer, capacity);
        Check.isTrue(n >= 0, what + ": read failed");
        return Arrays.copyOf(buffer, n);
    }
}
