package com.orvi.nalt.pemra.common.communication.win32;

import com.orvi.nalt.pemra.common.win32.NativeLibrary;

/**
 * Message-mode named pipes. Handles are 32-bit values owned by the caller
 * until {@link #closeHandle(int)}; -1 means no handle. Every call is
 * synchronous and blocks as long as Windows does. Nothing here throws.
 */
public final class WinPipe {
    static {
        NativeLibrary.load();
    }

    private WinPipe() {
    }

    /**
     * Creates an instance of a message-type pipe read in message mode, for
     * example {@code \\.\pipe\name}.
     *
     * @param name the pipe's name
     * @param openMode the Win32 open mode: direction and flags
     * @param maxInstances the most instances of the pipe, -1 for no limit
     * @param outSize the output buffer size in bytes
     * @param inSize the input buffer size in bytes
     * @param timeout the default time-out of {@link #waitForPipe(String, int)} in milliseconds, 0 for 50
     * @return the pipe handle, or -1 when the name is null or Windows refused
     */
    public static native int createNamedPipe(String name, int openMode, int maxInstances, int outSize, int inSize,
            int timeout);

    /**
     * Waits for a client.
     *
     * @param pipe the pipe handle
     * @return 1 when a client is connected (also when it came first), else 0
     */
    public static native int connectNamedPipe(int pipe);

    /**
     * Opens the client end of a pipe and switches it to message read mode.
     *
     * @param name the pipe's name
     * @param access the Win32 access rights, for example {@code GENERIC_READ | GENERIC_WRITE}
     * @return the handle, or -1 when the name is null or no instance could be opened
     */
    public static native int createFile(String name, int access);

    /**
     * Waits until an instance of the pipe is free: 0 waits the serving side's
     * default time-out, -1 without limit, other values are milliseconds.
     *
     * @param name the pipe's name
     * @param timeout the time-out
     * @return true when an instance became free in time
     */
    public static native boolean waitForPipe(String name, int timeout);

    /**
     * Reads up to {@code length} bytes of the waiting message into
     * {@code buffer}; the rest of a longer message stays for the next read.
     *
     * @param pipe the pipe handle
     * @param buffer where the bytes go, from index 0
     * @param length the most bytes to read
     * @return the bytes read, or -1 on failure, also for a null buffer or a
     *         length outside 0..buffer.length
     */
    public static native int read(int pipe, byte[] buffer, int length);

    /**
     * Writes the first {@code length} bytes of {@code buffer} as one message.
     *
     * @param pipe the pipe handle
     * @param buffer the bytes to send, from index 0
     * @param length how many bytes to send
     * @return the bytes written, or 0 on failure, also for a null buffer or a
     *         length outside 0..buffer.length
     */
    public static native int write(int pipe, byte[] buffer, int length);

    /**
     * Waits until the other end has read everything written.
     *
     * @param pipe the pipe handle
     * @return nonzero on success
     */
    public static native int flushFileBuffers(int pipe);

    /**
     * Ends the serving side's connection so that the instance can wait for the next client.
     *
     * @param pipe the pipe handle
     * @return nonzero on success
     */
    public static native int disconnect(int pipe);

    /**
     * Closes the handle.
     *
     * @param pipe the pipe handle
     * @return nonzero on success
     */
    public static native int closeHandle(int pipe);
}
