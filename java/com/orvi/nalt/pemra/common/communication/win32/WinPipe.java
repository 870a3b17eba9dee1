package com.orvi.nalt.pemra.common.communication.win32;

import com.orvi.nalt.pemra.common.win32.NativeLibrary;

/**
 * Message-mode named pipes. Handles are 32-bit values owned by the caller
 * until {@link #closeHandle(int)}; -1 means no handle. Every call is
 * synchronous and blocks as long as Windows does. Nothing here throws.
 *
 * <h2>Security</h2>
 *
 * <p>A pipe made by {@link #createNamedPipe} has the default security of
 * Windows: full control for the account that created it, for SYSTEM and for
 * the administrators, and read access for everyone, the anonymous logon
 * included. Anyone may therefore open it for reading; only those three may
 * open it for writing.
 *
 * <p>Pipe names are machine-wide: every session of a terminal server sees the
 * same names. A name meant for one session should carry that session's
 * identifier, for example {@code \\.\pipe\product-} followed by
 * {@link com.orvi.nalt.pemra.common.win32.TerminalServer#getSessionId()}
 * (which is 0 when Windows cannot tell).
 *
 * <p>Another process may create an instance of the same name first and wait
 * for the product's clients. Put {@link #FILE_FLAG_FIRST_PIPE_INSTANCE} in the
 * open mode of the first instance: its creation then fails (-1) when the name
 * is already served, and the server knows that it is not alone. A client has
 * no such check: it opens whatever instance serves the name.
 *
 * <p>The pipe mode is fixed, so remote clients are not refused: a client on
 * another machine can open {@code \\machine\pipe\name} with the rights above
 * unless the machine's policy or firewall stops network access to pipes.
 *
 * <p>{@link #createFile} opens the client end at the identification level:
 * a server, whatever it is written in, may learn who the client is (after
 * {@code ImpersonateNamedPipeClient} it can read the client's user and groups
 * and check access against them) but cannot act as the client. Opening files,
 * keys or other objects while impersonating fails there with
 * {@code ERROR_BAD_IMPERSONATION_LEVEL} (1346). A server that needs to act
 * for its clients must take their credentials in another way.
 */
public final class WinPipe {
    /** Open mode: data flow from the client to the server only. */
    public static final int PIPE_ACCESS_INBOUND = 0x00000001;
    /** Open mode: data flow from the server to the client only. */
    public static final int PIPE_ACCESS_OUTBOUND = 0x00000002;
    /** Open mode: data flow both ways. */
    public static final int PIPE_ACCESS_DUPLEX = 0x00000003;
    /**
     * Open-mode flag: the creation fails when an instance of the name exists
     * already, so that the first instance is known to be the only server.
     */
    public static final int FILE_FLAG_FIRST_PIPE_INSTANCE = 0x00080000;
    /**
     * Open-mode flag: write-through. Windows applies it only to byte-type
     * pipes between two machines, so on these message-type pipes it changes
     * nothing. The value, 0x80000000, is negative as a Java {@code int};
     * combine it with {@code |}.
     */
    public static final int FILE_FLAG_WRITE_THROUGH = 0x80000000;
    /**
     * Access right of {@link #createFile}: reading. The value, 0x80000000, is
     * negative as a Java {@code int}; combine it with {@code |}, for example
     * {@code GENERIC_READ | GENERIC_WRITE}.
     */
    public static final int GENERIC_READ = 0x80000000;
    /** Access right of {@link #createFile}: writing. */
    public static final int GENERIC_WRITE = 0x40000000;

    static {
        NativeLibrary.load();
    }

    private WinPipe() {
    }

    /**
     * Creates an instance of a message-type pipe read in message mode, for
     * example {@code \\.\pipe\name}.
     *
     * <p>Text: {@code name} reaches Windows as its modified UTF-8 bytes, read in
     * the ANSI code page, in the default library, and as its UTF-16 in the
     * Unicode one ({@code orviwin.text=unicode}), where a name holding U+0000 gives
     * -1 without reaching Windows. A name longer than 32766 bytes (default) or
     * UTF-16 characters (Unicode) gives -1 without reaching Windows, which
     * would read it cut short.
     *
     * @param name the pipe's name
     * @param openMode the Win32 open mode: a direction ({@link #PIPE_ACCESS_INBOUND},
     *        {@link #PIPE_ACCESS_OUTBOUND} or {@link #PIPE_ACCESS_DUPLEX}), with flags
     *        such as {@link #FILE_FLAG_FIRST_PIPE_INSTANCE}
     * @param maxInstances the most instances of the pipe, -1 for no limit
     * @param outSize the output buffer size in bytes
     * @param inSize the input buffer size in bytes
     * @param timeout the default time-out of {@link #waitForPipe(String, int)} in milliseconds, 0 for 50
     * @return the pipe handle, or -1 when the name is null or Windows refused,
     *         also when {@link #FILE_FLAG_FIRST_PIPE_INSTANCE} is given and the
     *         name is already served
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
     * The server may identify the client but cannot act as the client.
     *
     * <p>Text: {@code name} reaches Windows as its modified UTF-8 bytes, read in
     * the ANSI code page, in the default library, and as its UTF-16 in the
     * Unicode one ({@code orviwin.text=unicode}), where a name holding U+0000 gives
     * -1 without reaching Windows. A name longer than 32766 bytes (default) or
     * UTF-16 characters (Unicode) gives -1 without reaching Windows, which
     * would read it cut short.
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
     * <p>Text: {@code name} reaches Windows as its modified UTF-8 bytes, read in
     * the ANSI code page, in the default library, and as its UTF-16 in the
     * Unicode one ({@code orviwin.text=unicode}), where a name holding U+0000 gives
     * false without reaching Windows. A name longer than 32766 bytes (default) or
     * UTF-16 characters (Unicode) gives false without reaching Windows, which
     * would read it cut short.
     *
     * @param name the pipe's name
     * @param timeout the time-out
     * @return true when an instance became free in time
     */
    public static native boolean waitForPipe(String name, int timeout);

    /**
     * Reads up to {@code length} bytes of the waiting message into
     * {@code buffer}; the rest of a longer message stays for the next read.
     * Only the bytes read are written to {@code buffer}: the others keep what
     * they hold, also what another thread writes to them during the call.
     *
     * @param pipe the pipe handle
     * @param buffer where the bytes go, from index 0
     * @param length the most bytes to read
     * @return the bytes read, or -1 on failure, also for a null buffer or a
     *         length outside 0..buffer.length
     */
    public static native int read(int pipe, byte[] buffer, int length);

    /**
     * Writes the first {@code length} bytes of {@code buffer} as one message,
     * as they are when the call starts; {@code buffer} is only read.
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
