package orviwin.bench;

import com.orvi.nalt.pemra.common.communication.win32.WinPipe;
import com.orvi.nalt.pemra.common.win32.Environment;
import com.orvi.nalt.pemra.common.win32.Registry;
import com.orvi.nalt.pemra.common.win32.TerminalServer;
import com.orvi.nalt.pemra.common.win32.Win32File;
import com.orvi.nalt.pemra.common.win32.Window;
import com.sun.jna.CallbackReference;
import com.sun.jna.Function;
import com.sun.jna.Memory;
import com.sun.jna.Native;
import com.sun.jna.Pointer;
import com.sun.jna.platform.win32.Advapi32;
import com.sun.jna.platform.win32.Advapi32Util;
import com.sun.jna.platform.win32.Kernel32;
import com.sun.jna.platform.win32.Kernel32Util;
import com.sun.jna.platform.win32.User32;
import com.sun.jna.platform.win32.WinBase;
import com.sun.jna.platform.win32.WinDef;
import com.sun.jna.platform.win32.WinNT;
import com.sun.jna.platform.win32.WinReg;
import com.sun.jna.platform.win32.WinUser;
import com.sun.jna.platform.win32.Wtsapi32;
import com.sun.jna.ptr.IntByReference;
import com.sun.jna.ptr.PointerByReference;
import com.sun.jna.win32.StdCallLibrary;
import com.sun.jna.win32.W32APIOptions;
import java.io.File;
import java.io.RandomAccessFile;
import java.util.ArrayList;
import java.util.List;

/**
 * The table of rows: each row is one entry, with the work done through each
 * way that can do it, and the reason for each way that cannot.
 */
final class Rows {
    static final String ORVIWIN = "orviwin";
    static final String JNA = "jna";
    static final String JNA_RAW = "jna-raw";
    static final String JDK = "jdk";
    static final String FFM = "ffm";

    /**
     * The FFM way, whose class is compiled apart and loaded only where the JVM
     * has the final FFM API: the way of a row, or null where it has none.
     */
    interface Downcalls {
        Way way(Row row) throws Throwable;

        void close() throws Throwable;
    }

    /** One way of a row: its operation, or the reason it has none. */
    static final class Way {
        final String name;
        final Harness.Op op;
        final String note;

        Way(String name, Harness.Op op, String note) {
            this.name = name;
            this.op = op;
            this.note = note;
        }
    }

    /** One row: its ways, and the answer each way that can do it must give before it is timed. */
    static final class Row {
        final String family;
        final String name;
        final Object expected;
        final List<Way> ways = new ArrayList<>();

        Row(String family, String name, Object expected) {
            this.family = family;
            this.name = name;
            this.expected = expected;
        }

        Row way(String way, Harness.Op op) {
            return way(way, op, "");
        }

        Row way(String way, Harness.Op op, String note) {
            ways.add(new Way(way, op, note));
            return this;
        }

        Row cannot(String way, String reason) {
            ways.add(new Way(way, null, reason));
            return this;
        }
    }

    /** The pipe calls on native buffers, which Kernel32 declares on byte arrays only. */
    interface RawKernel32 extends StdCallLibrary {
        RawKernel32 INSTANCE = Native.load("kernel32", RawKernel32.class, W32APIOptions.DEFAULT_OPTIONS);

        boolean ReadFile(WinNT.HANDLE file, Pointer buffer, int size, IntByReference done, Pointer overlapped);

        boolean WriteFile(WinNT.HANDLE file, Pointer buffer, int size, IntByReference done, Pointer overlapped);
    }

    private static final int HKCU = Registry.HKEY_CURRENT_USER;
    private static final WinReg.HKEY JNA_HKCU = WinReg.HKEY_CURRENT_USER;
    private static final Advapi32 ADVAPI32 = Advapi32.INSTANCE;
    private static final Kernel32 KERNEL32 = Kernel32.INSTANCE;
    private static final User32 USER32 = User32.INSTANCE;
    private static final String NO_REGISTRY = "no registry API (java.util.prefs keeps a tree of its own)";
    // 256 KiB each way: a write of the largest message completes with no reader waiting.
    private static final int PIPE_BUFFER = 256 * 1024;
    // The pop-up style orviwin creates, hidden.
    private static final int POPUP = WinUser.WS_POPUP | WinUser.WS_BORDER | WinUser.WS_DLGFRAME | WinUser.WS_SYSMENU;

    final String key = "Software\\orviwin-bench-peers-" + ProcessHandle.current().pid();
    final String text31 = "abcdefghijklmnopqrstuvwxyz01234";
    // 4 KiB as the registry stores it: 2047 UTF-16 characters and the NUL.
    final String text4k = text(2047);
    private final Memory scratch4k = new Memory(8192);
    final String variable;
    private final File work;
    private final List<AutoCloseable> closers = new ArrayList<>();

    Rows(File work, String variable) {
        this.work = work;
        this.variable = variable;
    }

    /** The rows in table order; what they need is made here and undone by close(). */
    List<Row> build() throws Exception {
        List<Row> rows = new ArrayList<>();
        Registry.keyCreate(HKCU, key);
        closers.add(() -> Registry.keyDelete(HKCU, key, false));
        Registry.keySetValue(HKCU, key, "Text", Registry.REG_SZ, text31, false);
        Registry.keySetValue(HKCU, key, "Number", Registry.REG_DWORD, 42, false);
        Registry.keySetValue(HKCU, key, "Text4k", Registry.REG_SZ, text4k, false);
        registryRows(rows);
        environmentRows(rows);
        sessionRows(rows);
        pipeRow(rows, 64);
        pipeRow(rows, 64 * 1024);
        shortReadRow(rows, 16, 64 * 1024);
        windowRow(rows);
        shortcutRow(rows);
        ffmWays(rows);
        return rows;
    }

    // orviwin.bench.ffm is empty where bench/peers.sh compiled the FFM way for this JVM, else why it did not.
    private void ffmWays(List<Row> rows) throws Exception {
        String reason = System.getProperty("orviwin.bench.ffm", "Not run: bench/peers.sh gave no FFM way");
        Downcalls ffm = null;
        if (reason.isEmpty()) {
            try {
                ffm = (Downcalls) Class.forName("orviwin.bench.Ffm").getDeclaredConstructor(Rows.class).newInstance(this);
            } catch (ReflectiveOperationException | LinkageError e) {
                reason = "Not run: the FFM way could not be loaded: " + e;
            }
        }
        if (ffm != null) {
            Downcalls made = ffm;
            closers.add(() -> {
                try {
                    made.close();
                } catch (Exception | Error e) {
                    throw e;
                } catch (Throwable t) {
                    throw new IllegalStateException(t);
                }
            });
        }
        for (Row row : rows) {
            Way way = null;
            if (ffm != null) {
                try {
                    way = ffm.way(row);
                } catch (Exception | Error e) {
                    throw e;
                } catch (Throwable t) {
                    throw new IllegalStateException(t);
                }
            }
            if (way != null) {
                row.ways.add(way);
            } else {
                row.cannot(FFM, ffm != null ? "no FFM way written: the same calls as JNA by hand" : reason);
            }
        }
    }

    private static String text(int length) {
        StringBuilder text = new StringBuilder(length);
        for (int i = 0; i < length; i++) {
            text.append((char) ('a' + i % 26));
        }
        return text.toString();
    }

    void close() {
        for (int i = closers.size() - 1; i >= 0; i--) {
            try {
                closers.get(i).close();
            } catch (Exception e) {
                System.err.println("clean-up: " + e);
            }
        }
    }

    // An opened key of the scratch tree, or an exception with the status.
    private static WinReg.HKEY open(String path, int access) {
        WinReg.HKEYByReference opened = new WinReg.HKEYByReference();
        int status = ADVAPI32.RegOpenKeyEx(JNA_HKCU, path, 0, access, opened);
        if (status != 0) {
            throw new IllegalStateException("RegOpenKeyEx: " + status);
        }
        return opened.getValue();
    }

    private void registryRows(List<Row> rows) {
        rows.add(new Row("registry", "keyExists", true)
                .way(ORVIWIN, () -> Registry.keyExists(HKCU, key))
                .way(JNA, () -> Advapi32Util.registryKeyExists(JNA_HKCU, key))
                .way(JNA_RAW, () -> {
                    WinReg.HKEYByReference opened = new WinReg.HKEYByReference();
                    if (ADVAPI32.RegOpenKeyEx(JNA_HKCU, key, 0, WinNT.KEY_READ, opened) != 0) {
                        return false;
                    }
                    ADVAPI32.RegCloseKey(opened.getValue());
                    return true;
                })
                .cannot(JDK, NO_REGISTRY));
        rows.add(new Row("registry", "read REG_SZ of 31 characters", text31)
                .way(ORVIWIN, () -> Registry.keyGetValue(HKCU, key, "Text"))
                .way(JNA, () -> Advapi32Util.registryGetStringValue(JNA_HKCU, key, "Text"))
                .way(JNA_RAW, () -> {
                    // One query into room enough for this value, as code written for it would.
                    WinReg.HKEY opened = open(key, WinNT.KEY_READ);
                    try {
                        char[] data = new char[64];
                        IntByReference type = new IntByReference();
                        IntByReference size = new IntByReference(data.length * 2);
                        if (ADVAPI32.RegQueryValueEx(opened, "Text", 0, type, data, size) != 0) {
                            return null;
                        }
                        int length = size.getValue() / 2;
                        while (length > 0 && data[length - 1] == 0) {
                            length--;
                        }
                        return new String(data, 0, length);
                    } finally {
                        ADVAPI32.RegCloseKey(opened);
                    }
                })
                .cannot(JDK, NO_REGISTRY));
        rows.add(new Row("registry", "read REG_SZ of 4 KiB", text4k)
                .way(ORVIWIN, () -> Registry.keyGetValue(HKCU, key, "Text4k"))
                .way(JNA, () -> Advapi32Util.registryGetStringValue(JNA_HKCU, key, "Text4k"))
                .way(JNA_RAW, () -> {
                    // One query into room enough for this value, kept between calls.
                    WinReg.HKEY opened = open(key, WinNT.KEY_READ);
                    try {
                        IntByReference type = new IntByReference();
                        IntByReference size = new IntByReference((int) scratch4k.size());
                        if (ADVAPI32.RegQueryValueEx(opened, "Text4k", 0, type, scratch4k, size) != 0) {
                            return null;
                        }
                        int length = size.getValue() / 2;
                        char[] data = scratch4k.getCharArray(0, length);
                        while (length > 0 && data[length - 1] == 0) {
                            length--;
                        }
                        return new String(data, 0, length);
                    } finally {
                        ADVAPI32.RegCloseKey(opened);
                    }
                }, "one query into a buffer kept between calls")
                .cannot(JDK, NO_REGISTRY));
        rows.add(new Row("registry", "read REG_DWORD", 42)
                .way(ORVIWIN, () -> Registry.keyGetValue(HKCU, key, "Number"))
                .way(JNA, () -> Advapi32Util.registryGetIntValue(JNA_HKCU, key, "Number"))
                .way(JNA_RAW, () -> {
                    WinReg.HKEY opened = open(key, WinNT.KEY_READ);
                    try {
                        IntByReference type = new IntByReference();
                        IntByReference data = new IntByReference();
                        IntByReference size = new IntByReference(4);
                        if (ADVAPI32.RegQueryValueEx(opened, "Number", 0, type, data, size) != 0) {
                            return null;
                        }
                        return data.getValue();
                    } finally {
                        ADVAPI32.RegCloseKey(opened);
                    }
                })
                .cannot(JDK, NO_REGISTRY));
        rows.add(new Row("registry", "write REG_SZ", null)
                .way(ORVIWIN, () -> {
                    Registry.keySetValue(HKCU, key, "Written", Registry.REG_SZ, text31, false);
                    return null;
                })
                .way(JNA, () -> {
                    Advapi32Util.registrySetStringValue(JNA_HKCU, key, "Written", text31);
                    return null;
                })
                .way(JNA_RAW, () -> {
                    WinReg.HKEY opened = open(key, WinNT.KEY_SET_VALUE);
                    try {
                        char[] data = (text31 + '\0').toCharArray();
                        return ADVAPI32.RegSetValueEx(opened, "Written", 0, WinNT.REG_SZ, data, data.length * 2);
                    } finally {
                        ADVAPI32.RegCloseKey(opened);
                    }
                })
                .cannot(JDK, NO_REGISTRY));
        String sub = key + "\\Created";
        rows.add(new Row("registry", "create and delete a key", null)
                .way(ORVIWIN, () -> {
                    Registry.keyCreate(HKCU, sub);
                    return Registry.keyDelete(HKCU, sub, false);
                }, "deletes the tree below too")
                .way(JNA, () -> {
                    Advapi32Util.registryCreateKey(JNA_HKCU, sub);
                    Advapi32Util.registryDeleteKey(JNA_HKCU, sub);
                    return null;
                }, "deletes a key without subkeys only")
                .way(JNA_RAW, () -> {
                    WinReg.HKEYByReference created = new WinReg.HKEYByReference();
                    ADVAPI32.RegCreateKeyEx(JNA_HKCU, sub, 0, null, WinNT.REG_OPTION_NON_VOLATILE, WinNT.KEY_ALL_ACCESS,
                            null, created, new IntByReference());
                    ADVAPI32.RegCloseKey(created.getValue());
                    return ADVAPI32.RegDeleteKey(JNA_HKCU, sub);
                }, "deletes a key without subkeys only")
                .cannot(JDK, NO_REGISTRY));
    }

    private void environmentRows(List<Row> rows) {
        rows.add(new Row("session", "getEnvironmentVariable", System.getenv(variable))
                .way(ORVIWIN, () -> Environment.getEnvironmentVariable(variable))
                .way(JNA, () -> Kernel32Util.getEnvironmentVariable(variable))
                .cannot(JNA_RAW, "Kernel32Util's two calls are the raw ones")
                .way(JDK, () -> System.getenv(variable), "a snapshot taken at start: no change made since is seen"));
    }

    private void sessionRows(List<Row> rows) {
        IntByReference own = new IntByReference();
        KERNEL32.ProcessIdToSessionId(KERNEL32.GetCurrentProcessId(), own);
        // Wine's wtsapi32 answers no session query; the session tests' stand-in,
        // where it is installed, is told to answer this process's session.
        Object expected = null;
        String standIn = "the query orviwin falls back to, by hand; Wine's own wtsapi32 fails it";
        try {
            Memory answer = new Memory(4);
            answer.setInt(0, own.getValue());
            Function.getFunction("wtsapi32", "fixtureAnswer").invoke(Void.class, new Object[] {1, answer, 4});
            expected = own.getValue();
            standIn = "the query orviwin falls back to, by hand, answered by the session tests' stand-in wtsapi32.dll";
        } catch (UnsatisfiedLinkError e) {
            // No stand-in: each way is timed with what it answers.
        }
        rows.add(new Row("session", "getSessionId", expected)
                .way(ORVIWIN, TerminalServer::getSessionId,
                        "ProcessIdToSessionId in the DLL, the query only when it fails")
                .way(JNA, () -> {
                    IntByReference session = new IntByReference();
                    KERNEL32.ProcessIdToSessionId(KERNEL32.GetCurrentProcessId(), session);
                    return session.getValue();
                }, "ProcessIdToSessionId")
                .way(JNA_RAW, () -> {
                    PointerByReference buffer = new PointerByReference();
                    IntByReference bytes = new IntByReference();
                    if (!Wtsapi32.INSTANCE.WTSQuerySessionInformation(Wtsapi32.WTS_CURRENT_SERVER_HANDLE,
                            Wtsapi32.WTS_CURRENT_SESSION, Wtsapi32.WTS_INFO_CLASS.WTSSessionId, buffer, bytes)) {
                        return 0;
                    }
                    int session = buffer.getValue().getInt(0);
                    Wtsapi32.INSTANCE.WTSFreeMemory(buffer.getValue());
                    return session;
                }, standIn)
                .cannot(JDK, "no session API"));
    }

    private void pipeRow(List<Row> rows, int bytes) throws Exception {
        String size = bytes < 1024 ? bytes + " B" : bytes / 1024 + " KiB";
        byte[] message = new byte[bytes];
        for (int i = 0; i < bytes; i++) {
            message[i] = (byte) (i * 31 + 7);
        }
        String base = "\\\\.\\pipe\\orviwin-bench-peers-" + ProcessHandle.current().pid() + "-" + bytes;

        int server = WinPipe.createNamedPipe(base + "-orviwin", WinPipe.PIPE_ACCESS_DUPLEX, 1, PIPE_BUFFER, PIPE_BUFFER, 0);
        int client = WinPipe.createFile(base + "-orviwin", WinPipe.GENERIC_READ | WinPipe.GENERIC_WRITE);
        WinPipe.connectNamedPipe(server);
        closers.add(() -> WinPipe.closeHandle(server));
        closers.add(() -> WinPipe.closeHandle(client));
        byte[] orviwinIn = new byte[bytes];

        WinNT.HANDLE jnaServer = KERNEL32.CreateNamedPipe(base + "-jna", WinBase.PIPE_ACCESS_DUPLEX,
                WinBase.PIPE_TYPE_MESSAGE | WinBase.PIPE_READMODE_MESSAGE | WinBase.PIPE_WAIT, 1, PIPE_BUFFER,
                PIPE_BUFFER, 0, null);
        WinNT.HANDLE jnaClient = KERNEL32.CreateFile(base + "-jna", WinNT.GENERIC_READ | WinNT.GENERIC_WRITE, 0, null,
                WinNT.OPEN_EXISTING, 0, null);
        KERNEL32.ConnectNamedPipe(jnaServer, null);
        closers.add(() -> KERNEL32.CloseHandle(jnaServer));
        closers.add(() -> KERNEL32.CloseHandle(jnaClient));
        byte[] jnaIn = new byte[bytes];
        IntByReference written = new IntByReference();
        IntByReference read = new IntByReference();

        int jdkServer = WinPipe.createNamedPipe(base + "-jdk", WinPipe.PIPE_ACCESS_DUPLEX, 1, PIPE_BUFFER, PIPE_BUFFER, 0);
        RandomAccessFile jdkClient = new RandomAccessFile(base + "-jdk", "rw");
        WinPipe.connectNamedPipe(jdkServer);
        closers.add(() -> WinPipe.closeHandle(jdkServer));
        closers.add(jdkClient);
        byte[] jdkIn = new byte[bytes];

        rows.add(new Row("pipe", "pipe write+read " + size, bytes)
                .way(ORVIWIN, () -> {
                    WinPipe.write(client, message, bytes);
                    int got = WinPipe.read(server, orviwinIn, bytes);
                    return got == bytes && orviwinIn[bytes - 1] == message[bytes - 1] ? got : -1;
                })
                .way(JNA, () -> {
                    KERNEL32.WriteFile(jnaClient, message, bytes, written, null);
                    KERNEL32.ReadFile(jnaServer, jnaIn, bytes, read, null);
                    int got = read.getValue();
                    return got == bytes && jnaIn[bytes - 1] == message[bytes - 1] ? got : -1;
                }, "Kernel32's pipe calls on byte arrays")
                .cannot(JNA_RAW, "Kernel32's pipe calls are the raw ones")
                .way(JDK, () -> {
                    jdkClient.write(message, 0, bytes);
                    int got = WinPipe.read(jdkServer, jdkIn, bytes);
                    return got == bytes && jdkIn[bytes - 1] == message[bytes - 1] ? got : -1;
                }, "client end RandomAccessFile; the server end, which the JDK cannot make, through orviwin"));

        // The same round trip on the timed ends, each call with a time-out.
        int timedServer = WinPipe.createTimedPipe(base + "-timed", WinPipe.PIPE_ACCESS_DUPLEX, 1, PIPE_BUFFER,
                PIPE_BUFFER, 0, WinPipe.OPEN_BY_USER, null, true);
        int timedClient = WinPipe.openTimedPipe(base + "-timed", WinPipe.GENERIC_READ | WinPipe.GENERIC_WRITE);
        WinPipe.connectTimed(timedServer, 0);
        closers.add(() -> WinPipe.closeHandle(timedServer));
        closers.add(() -> WinPipe.closeHandle(timedClient));
        byte[] timedIn = new byte[bytes];
        rows.add(new Row("pipe", "pipe timed write+read " + size, bytes)
                .way(ORVIWIN, () -> {
                    WinPipe.writeTimed(timedClient, message, bytes, 1000);
                    int got = WinPipe.readTimed(timedServer, timedIn, bytes, 1000);
                    return got == bytes && timedIn[bytes - 1] == message[bytes - 1] ? got : -1;
                })
                .cannot(JNA, "Kernel32Util has no pipe calls with a time-out")
                .cannot(JNA_RAW, "overlapped calls by hand are no user's pick")
                .cannot(JDK, "no time-out on a pipe's reads"));
    }

    /** A short message read through a large array, as a reader that does not know the length gives one. */
    private void shortReadRow(List<Row> rows, int bytes, int capacity) throws Exception {
        byte[] message = new byte[bytes];
        for (int i = 0; i < bytes; i++) {
            message[i] = (byte) (i * 31 + 7);
        }
        String base = "\\\\.\\pipe\\orviwin-bench-peers-" + ProcessHandle.current().pid() + "-short";
        int server = WinPipe.createNamedPipe(base + "-orviwin", WinPipe.PIPE_ACCESS_DUPLEX, 1, PIPE_BUFFER, PIPE_BUFFER, 0);
        int client = WinPipe.createFile(base + "-orviwin", WinPipe.GENERIC_READ | WinPipe.GENERIC_WRITE);
        WinPipe.connectNamedPipe(server);
        closers.add(() -> WinPipe.closeHandle(server));
        closers.add(() -> WinPipe.closeHandle(client));
        byte[] orviwinIn = new byte[capacity];

        WinNT.HANDLE jnaServer = KERNEL32.CreateNamedPipe(base + "-jna", WinBase.PIPE_ACCESS_DUPLEX,
                WinBase.PIPE_TYPE_MESSAGE | WinBase.PIPE_READMODE_MESSAGE | WinBase.PIPE_WAIT, 1, PIPE_BUFFER,
                PIPE_BUFFER, 0, null);
        WinNT.HANDLE jnaClient = KERNEL32.CreateFile(base + "-jna", WinNT.GENERIC_READ | WinNT.GENERIC_WRITE, 0, null,
                WinNT.OPEN_EXISTING, 0, null);
        KERNEL32.ConnectNamedPipe(jnaServer, null);
        closers.add(() -> KERNEL32.CloseHandle(jnaServer));
        closers.add(() -> KERNEL32.CloseHandle(jnaClient));
        byte[] jnaIn = new byte[capacity];
        Memory kept = new Memory(capacity);
        Memory out = new Memory(bytes);
        out.write(0, message, 0, bytes);
        IntByReference written = new IntByReference();
        IntByReference read = new IntByReference();

        rows.add(new Row("pipe", "pipe read of " + bytes + " B into " + capacity / 1024 + " KiB", bytes)
                .way(ORVIWIN, () -> {
                    WinPipe.write(client, message, bytes);
                    int got = WinPipe.read(server, orviwinIn, capacity);
                    return got == bytes && orviwinIn[bytes - 1] == message[bytes - 1] ? got : -1;
                })
                .way(JNA, () -> {
                    KERNEL32.WriteFile(jnaClient, message, bytes, written, null);
                    KERNEL32.ReadFile(jnaServer, jnaIn, capacity, read, null);
                    int got = read.getValue();
                    return got == bytes && jnaIn[bytes - 1] == message[bytes - 1] ? got : -1;
                }, "Kernel32's pipe calls on byte arrays")
                .way(JNA_RAW, () -> {
                    RawKernel32.INSTANCE.WriteFile(jnaClient, out, bytes, written, null);
                    RawKernel32.INSTANCE.ReadFile(jnaServer, kept, capacity, read, null);
                    int got = read.getValue();
                    kept.read(0, jnaIn, 0, got);
                    return got == bytes && jnaIn[bytes - 1] == message[bytes - 1] ? got : -1;
                }, "Kernel32's pipe calls on native buffers kept between calls, the bytes read copied out")
                .cannot(JDK, "the JDK cannot read a pipe's server end"));
    }

    private void windowRow(List<Row> rows) {
        String title = "orviwin-bench";
        String orviwinClass = "orviwin-bench-peers-orviwin";
        String jnaClass = "orviwin-bench-peers-jna";
        // The class's procedure is DefWindowProcW itself: no call back into Java per message.
        WinUser.WNDCLASSEX windowClass = new WinUser.WNDCLASSEX();
        windowClass.hInstance = KERNEL32.GetModuleHandle(null);
        windowClass.lpszClassName = jnaClass;
        Pointer defWindowProc = Function.getFunction("user32", "DefWindowProcW");
        windowClass.lpfnWndProc = CallbackReference.getCallback(WinUser.WindowProc.class, defWindowProc);
        USER32.RegisterClassEx(windowClass);
        closers.add(() -> USER32.UnregisterClass(jnaClass, windowClass.hInstance));
        rows.add(new Row("shell", "create and destroy a hidden pop-up window", true)
                .way(ORVIWIN, () -> {
                    int window = Window.createWindow(title, orviwinClass, 0, 0, 0, 0, 100, 100);
                    Window.destroyWindow(window);
                    return window != 0;
                })
                .way(JNA, () -> {
                    WinDef.HWND window = USER32.CreateWindowEx(0, jnaClass, title, POPUP, 0, 0, 100, 100, null, null,
                            windowClass.hInstance, null);
                    USER32.DestroyWindow(window);
                    return window != null;
                }, "User32, the class registered once before")
                .cannot(JNA_RAW, "User32's calls are the raw ones")
                .cannot(JDK, "AWT makes windows of its own classes only"));
    }

    private void shortcutRow(List<Row> rows) {
        File link = new File(work, "orviwin-bench-peers.lnk");
        closers.add(() -> link.delete());
        String noCom = "jna-platform has no IShellLink: its COM calls would be written by hand";
        rows.add(new Row("shell", "write a shortcut (.lnk)", true)
                .way(ORVIWIN, () -> {
                    Win32File.winCreateShortcut("C:\\windows\\notepad.exe", null, link.getPath(), "orviwin bench", null, 1);
                    return link.isFile();
                })
                .cannot(JNA, noCom)
                .cannot(JNA_RAW, noCom)
                .cannot(JDK, "no shortcut API"));
    }
}
