package com.orvi.nalt.pemra.common.communication.win32;

import com.orvi.nalt.pemra.common.win32.NativeLibrary;

/**
 * Message-mode named pipes. Handles are 32-bit values owned by the caller
 * until {@link #closeHandle(int)}; -1 means no handle. The plain calls are
 * synchronous and block as long as Windows does; the timed ones
 * ({@link #createTimedPipe}, {@link #openTimedPipe}, {@link #connectTimed},
 * {@link #readTimed}, {@link #writeTimed}, {@link #cancel}) take a time-out and
 * can be cancelled from another thread. Nothing here throws.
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

    // Timed pipes: the methods below work on handles of their own kind, opened
    // for overlapped I/O and marked by bit 30, and never on those of the plain
    // connect, read and write above.

    /** Who may open a timed pipe: the default security of Windows, as {@link #createNamedPipe} gives. */
    public static final int OPEN_BY_DEFAULT = 0;
    /** Who may open a timed pipe: the current user's account only. */
    public static final int OPEN_BY_USER = 1;
    /** Who may open a timed pipe: the processes of the current logon session only. */
    public static final int OPEN_BY_LOGON_SESSION = 2;
    /** Who may open a timed pipe: as the security descriptor given in SDDL says. */
    public static final int OPEN_BY_SDDL = 3;

    /** Time-out of the timed methods: no limit. 0 means "do not wait". */
    public static final int NO_TIME_LIMIT = -1;
    /** Answer of a timed method: Windows refused, or an argument was refused. */
    public static final int FAILED = -1;
    /** Answer of a timed method: the time-out passed first; nothing was read or written. */
    public static final int TIMED_OUT = -2;
    /**
     * Answer of a timed method: {@link #cancel} ended the wait. A close of the
     * handle ends it too, answered as this or as {@link #FAILED}, as the
     * system reports it.
     */
    public static final int CANCELLED = -3;
    /**
     * Answer of a timed method given a handle of {@link #createNamedPipe} or
     * {@link #createFile}, which is not opened for timed calls; nothing reached
     * Windows. A timed handle has bit 30 set, which no plain handle has.
     */
    public static final int WRONG_HANDLE = -4;
    /** Answer of {@link #cancel} on a Windows without {@code CancelIoEx} (before Vista). */
    public static final int UNSUPPORTED = -5;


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
     * @return 1 when a client is connected (also when it came first), else 0,
     *         also for a handle of {@link #createTimedPipe}, which only
     *         {@link #connectTimed} takes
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
     *         length outside 0..buffer.length, and for a handle of
     *         {@link #createTimedPipe} or {@link #openTimedPipe}, which only the
     *         timed methods take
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
     *         length outside 0..buffer.length, and for a handle of
     *         {@link #createTimedPipe} or {@link #openTimedPipe}, which only the
     *         timed methods take
     */
    public static native int write(int pipe, byte[] buffer, int length);

    /**
     * Waits until the other end has read everything written. Takes handles of
     * both kinds.
     *
     * @param pipe the pipe handle
     * @return nonzero on success
     */
    public static native int flushFileBuffers(int pipe);

    /**
     * Ends the serving side's connection so that the instance can wait for the
     * next client. Takes handles of both kinds.
     *
     * @param pipe the pipe handle
     * @return nonzero on success
     */
    public static native int disconnect(int pipe);

    /**
     * Closes the handle, of either kind. A timed call waiting on it ends, as
     * {@link #CANCELLED} or {@link #FAILED}.
     *
     * @param pipe the pipe handle
     * @return nonzero on success
     */
    public static native int closeHandle(int pipe);
    /**
     * Creates an instance of a message-type pipe read in message mode, as
     * {@link #createNamedPipe} does, but opened for the timed methods, and with
     * a choice of who may open it. The handle works with {@link #connectTimed},
     * {@link #readTimed}, {@link #writeTimed}, {@link #cancel}, the peer
     * methods, {@link #flushFileBuffers}, {@link #disconnect} and
     * {@link #closeHandle}; {@link #connectNamedPipe}, {@link #read} and
     * {@link #write} refuse it.
     *
     * <p>{@link #OPEN_BY_USER} gives the pipe an access list that grants full
     * access to the account of the process's token and to no one else;
     * {@link #OPEN_BY_LOGON_SESSION} grants it to the token's logon session
     * (every process of this logon, whatever its elevation), and no one else.
     * Put {@link #FILE_FLAG_FIRST_PIPE_INSTANCE} in the open mode of the first
     * instance to know that no other process held the name before it.
     *
     * <p>Text: {@code name} and {@code sddl} follow the rules of
     * {@link #createNamedPipe}'s name.
     *
     * @param name the pipe's name
     * @param openMode the Win32 open mode, as for {@link #createNamedPipe};
     *        overlapped I/O is added
     * @param maxInstances the most instances of the pipe, -1 for no limit
     * @param outSize the output buffer size in bytes
     * @param inSize the input buffer size in bytes
     * @param timeout the default time-out of {@link #waitForPipe(String, int)} in milliseconds, 0 for 50
     * @param openBy who may open the pipe: {@link #OPEN_BY_DEFAULT},
     *        {@link #OPEN_BY_USER}, {@link #OPEN_BY_LOGON_SESSION} or
     *        {@link #OPEN_BY_SDDL}
     * @param sddl the security descriptor in SDDL, for {@link #OPEN_BY_SDDL}
     *        only; null otherwise
     * @param rejectRemoteClients true to refuse clients on other machines
     *        ({@code PIPE_REJECT_REMOTE_CLIENTS}, known from Vista on; Windows XP
     *        and Server 2003 are expected to refuse the creation instead)
     * @return the pipe handle, or -1 when the name is null, {@code openBy} is
     *         unknown, {@code sddl} is missing or given where it has no use or
     *         Windows cannot read it, or Windows refused
     */
    public static native int createTimedPipe(String name, int openMode, int maxInstances, int outSize, int inSize,
            int timeout, int openBy, String sddl, boolean rejectRemoteClients);

    /**
     * Opens the client end of a pipe for the timed methods, as
     * {@link #createFile} does (message read mode, identification level only).
     * The handle works with {@link #readTimed}, {@link #writeTimed},
     * {@link #cancel}, {@link #serverProcessId}, {@link #flushFileBuffers} and
     * {@link #closeHandle}; {@link #read} and {@link #write} refuse it.
     *
     * <p>Text: {@code name} follows the rules of {@link #createFile}'s name.
     *
     * @param name the pipe's name
     * @param access the Win32 access rights, for example {@code GENERIC_READ | GENERIC_WRITE}
     * @return the handle, or -1 when the name is null or no instance could be opened
     */
    public static native int openTimedPipe(String name, int access);

    /**
     * Waits for a client on a handle of {@link #createTimedPipe}.
     *
     * @param pipe the pipe handle
     * @param timeout milliseconds; 0 does not wait, {@link #NO_TIME_LIMIT} waits
     *        without limit; other negative values are refused
     * @return 1 when a client is connected (also when it came first),
     *         {@link #TIMED_OUT}, {@link #CANCELLED}, {@link #WRONG_HANDLE} or
     *         {@link #FAILED}
     */
    public static native int connectTimed(int pipe, int timeout);

    /**
     * Reads up to {@code length} bytes of the waiting message into
     * {@code buffer}, as {@link #read} does, waiting at most {@code timeout}
     * milliseconds for it. A message that arrives as the time-out passes is
     * returned, not lost: the time-out is answered only when Windows confirms
     * that nothing was read. Only the bytes that arrived are copied into
     * {@code buffer}.
     *
     * @param pipe a handle of {@link #createTimedPipe} or {@link #openTimedPipe}
     * @param buffer where the bytes go, from index 0
     * @param length the most bytes to read
     * @param timeout milliseconds; 0 does not wait, {@link #NO_TIME_LIMIT} waits
     *        without limit; other negative values are refused
     * @return the bytes read (the length for the first piece of a longer
     *         message), {@link #TIMED_OUT}, {@link #CANCELLED},
     *         {@link #WRONG_HANDLE}, or {@link #FAILED}, also for a null buffer
     *         or a length outside 0..buffer.length
     */
    public static native int readTimed(int pipe, byte[] buffer, int length, int timeout);

    /**
     * Writes the first {@code length} bytes of {@code buffer} as one message,
     * waiting at most {@code timeout} milliseconds for room in a full pipe.
     *
     * @param pipe a handle of {@link #createTimedPipe} or {@link #openTimedPipe}
     * @param buffer the bytes to send, from index 0
     * @param length how many bytes to send
     * @param timeout milliseconds; 0 does not wait, {@link #NO_TIME_LIMIT} waits
     *        without limit; other negative values are refused
     * @return the bytes written, {@link #TIMED_OUT} or {@link #CANCELLED} (the
     *         message was then not sent whole), {@link #WRONG_HANDLE}, or
     *         {@link #FAILED}, also for a null buffer or a length outside
     *         0..buffer.length
     */
    public static native int writeTimed(int pipe, byte[] buffer, int length, int timeout);

    /**
     * Ends every timed call that waits on the handle, in any thread: each then
     * returns {@link #CANCELLED}. A call that starts afterwards waits as usual,
     * so a product stopping a reader cancels and then closes the handle;
     * closing alone ends the waiting calls too.
     *
     * <p>This uses {@code CancelIoEx}, looked up when called. Windows XP and
     * Server 2003 lack it: there the answer is {@link #UNSUPPORTED}, nothing is
     * cancelled, and only {@link #closeHandle} or the calls' own time-outs end
     * the waits.
     *
     * @param pipe a handle of {@link #createTimedPipe} or {@link #openTimedPipe}
     * @return 1 when Windows took the cancel (also when no call was waiting),
     *         {@link #UNSUPPORTED}, {@link #WRONG_HANDLE} or {@link #FAILED}
     */
    public static native int cancel(int pipe);

    /**
     * The process id of the connected client of a serving handle (of either
     * kind). Windows Vista and later can tell; before it, and for a client on
     * another machine, the answer is -1.
     *
     * @param pipe a serving pipe handle with a client connected
     * @return the process id, or -1 when Windows cannot tell
     */
    public static native long clientProcessId(int pipe);

    /**
     * The process id of the server of a client handle (of either kind).
     * Windows Vista and later can tell; before it the answer is -1.
     *
     * @param pipe a client pipe handle
     * @return the process id, or -1 when Windows cannot tell
     */
    public static native long serverProcessId(int pipe);

    /**
     * The account of the connected client of a serving handle (of either
     * kind), as {@code DOMAIN\name}, learnt by impersonating the client at the
     * level it allowed for the moment of the question. A thread that was
     * already impersonating gets its own token back; should Windows refuse to
     * end the impersonation, the process ends rather than go on as the client.
     * Some Windows versions answer only once the client has written.
     *
     * @param pipe a serving pipe handle with a client connected
     * @return the account, or null when Windows cannot tell
     */
    public static native String clientAccount(int pipe);
}
