package orviwin.bench;

import java.lang.foreign.Arena;
import java.lang.foreign.FunctionDescriptor;
import java.lang.foreign.Linker;
import java.lang.foreign.MemorySegment;
import java.lang.foreign.SymbolLookup;
import java.lang.foreign.ValueLayout;
import java.lang.invoke.MethodHandle;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;

/**
 * The FFM way: each row with the fewest downcalls a developer would write, the
 * W functions throughout, and the native memory of every call kept in one
 * arena from the first call to close(). Compiled on its own with a JDK 22 or
 * later, and loaded only by a JVM that has the final FFM API.
 */
@SuppressWarnings("restricted")
final class Ffm implements Rows.Downcalls {
    private static final ValueLayout.OfInt DWORD = ValueLayout.JAVA_INT;
    private static final ValueLayout.OfLong HANDLE = ValueLayout.JAVA_LONG;
    private static final ValueLayout PTR = ValueLayout.ADDRESS;
    private static final Charset WIDE = StandardCharsets.UTF_16LE;
    // HKEY_CURRENT_USER, sign-extended as a 64-bit HKEY.
    private static final MemorySegment HKCU = MemorySegment.ofAddress(0xFFFFFFFF80000001L);
    private static final int KEY_READ = 0x20019;
    private static final int KEY_ALL_ACCESS = 0xF003F;
    private static final int REG_SZ = 1;
    private static final int RRF_RT_REG_SZ = 0x2;
    private static final int RRF_RT_REG_DWORD = 0x10;
    private static final int PIPE_BUFFER = 256 * 1024;
    private static final int POPUP = 0x80000000 | 0x00800000 | 0x00400000 | 0x00080000;

    private static final MethodHandle REG_OPEN_KEY_EX;
    private static final MethodHandle REG_CLOSE_KEY;
    private static final MethodHandle REG_GET_VALUE;
    private static final MethodHandle REG_SET_KEY_VALUE;
    private static final MethodHandle REG_CREATE_KEY_EX;
    private static final MethodHandle REG_DELETE_KEY;
    private static final MethodHandle GET_ENVIRONMENT_VARIABLE;
    private static final MethodHandle GET_CURRENT_PROCESS_ID;
    private static final MethodHandle PROCESS_ID_TO_SESSION_ID;
    private static final MethodHandle CREATE_NAMED_PIPE;
    private static final MethodHandle CREATE_FILE;
    private static final MethodHandle CONNECT_NAMED_PIPE;
    private static final MethodHandle READ_FILE;
    private static final MethodHandle WRITE_FILE;
    private static final MethodHandle CLOSE_HANDLE;
    private static final MethodHandle GET_MODULE_HANDLE;
    private static final MethodHandle CREATE_WINDOW_EX;
    private static final MethodHandle DESTROY_WINDOW;

    static {
        Linker linker = Linker.nativeLinker();
        SymbolLookup advapi32 = SymbolLookup.libraryLookup("advapi32", Arena.global());
        SymbolLookup kernel32 = SymbolLookup.libraryLookup("kernel32", Arena.global());
        SymbolLookup user32 = SymbolLookup.libraryLookup("user32", Arena.global());
        REG_OPEN_KEY_EX = linker.downcallHandle(advapi32.find("RegOpenKeyExW").orElseThrow(),
                FunctionDescriptor.of(DWORD, PTR, PTR, DWORD, DWORD, PTR));
        REG_CLOSE_KEY = linker.downcallHandle(advapi32.find("RegCloseKey").orElseThrow(), FunctionDescriptor.of(DWORD, PTR));
        REG_GET_VALUE = linker.downcallHandle(advapi32.find("RegGetValueW").orElseThrow(),
                FunctionDescriptor.of(DWORD, PTR, PTR, PTR, DWORD, PTR, PTR, PTR));
        REG_SET_KEY_VALUE = linker.downcallHandle(advapi32.find("RegSetKeyValueW").orElseThrow(),
                FunctionDescriptor.of(DWORD, PTR, PTR, PTR, DWORD, PTR, DWORD));
        REG_CREATE_KEY_EX = linker.downcallHandle(advapi32.find("RegCreateKeyExW").orElseThrow(),
                FunctionDescriptor.of(DWORD, PTR, PTR, DWORD, PTR, DWORD, DWORD, PTR, PTR, PTR));
        REG_DELETE_KEY = linker.downcallHandle(advapi32.find("RegDeleteKeyW").orElseThrow(),
                FunctionDescriptor.of(DWORD, PTR, PTR));
        GET_ENVIRONMENT_VARIABLE = linker.downcallHandle(kernel32.find("GetEnvironmentVariableW").orElseThrow(),
                FunctionDescriptor.of(DWORD, PTR, PTR, DWORD));
        GET_CURRENT_PROCESS_ID = linker.downcallHandle(kernel32.find("GetCurrentProcessId").orElseThrow(),
                FunctionDescriptor.of(DWORD));
        PROCESS_ID_TO_SESSION_ID = linker.downcallHandle(kernel32.find("ProcessIdToSessionId").orElseThrow(),
                FunctionDescriptor.of(DWORD, DWORD, PTR));
        CREATE_NAMED_PIPE = linker.downcallHandle(kernel32.find("CreateNamedPipeW").orElseThrow(),
                FunctionDescriptor.of(HANDLE, PTR, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, PTR));
        CREATE_FILE = linker.downcallHandle(kernel32.find("CreateFileW").orElseThrow(),
                FunctionDescriptor.of(HANDLE, PTR, DWORD, DWORD, PTR, DWORD, DWORD, HANDLE));
        CONNECT_NAMED_PIPE = linker.downcallHandle(kernel32.find("ConnectNamedPipe").orElseThrow(),
                FunctionDescriptor.of(DWORD, HANDLE, PTR));
        READ_FILE = linker.downcallHandle(kernel32.find("ReadFile").orElseThrow(),
                FunctionDescriptor.of(DWORD, HANDLE, PTR, DWORD, PTR, PTR));
        WRITE_FILE = linker.downcallHandle(kernel32.find("WriteFile").orElseThrow(),
                FunctionDescriptor.of(DWORD, HANDLE, PTR, DWORD, PTR, PTR));
        CLOSE_HANDLE = linker.downcallHandle(kernel32.find("CloseHandle").orElseThrow(), FunctionDescriptor.of(DWORD, HANDLE));
        GET_MODULE_HANDLE = linker.downcallHandle(kernel32.find("GetModuleHandleW").orElseThrow(),
                FunctionDescriptor.of(PTR, PTR));
        CREATE_WINDOW_EX = linker.downcallHandle(user32.find("CreateWindowExW").orElseThrow(),
                FunctionDescriptor.of(PTR, DWORD, PTR, PTR, DWORD, DWORD, DWORD, DWORD, DWORD, PTR, PTR, PTR, PTR));
        DESTROY_WINDOW = linker.downcallHandle(user32.find("DestroyWindow").orElseThrow(), FunctionDescriptor.of(DWORD, PTR));
    }

    private final Rows rows;
    private final Arena arena = Arena.ofConfined();
    // The strings of a call, encoded at each call as every other way converts its own.
    private final MemorySegment names = arena.allocate(64 * 1024);
    // Room for any value or variable of the table, and the DWORDs and handles beside it.
    private final MemorySegment scratch = arena.allocate(64 * 1024);
    private final MemorySegment size = arena.allocate(DWORD);
    private final MemorySegment handle = arena.allocate(PTR);
    private final MemorySegment done = arena.allocate(DWORD);
    private final MemorySegment out = arena.allocate(64 * 1024);
    private final java.util.List<Long> handles = new java.util.ArrayList<>();

    Ffm(Rows rows) {
        this.rows = rows;
    }

    // Encodes each string after the one before it, NUL-terminated; answers the segments in order.
    private MemorySegment[] wide(String... texts) {
        MemorySegment[] segments = new MemorySegment[texts.length];
        long at = 0;
        for (int i = 0; i < texts.length; i++) {
            names.setString(at, texts[i], WIDE);
            long bytes = 2L * texts[i].length() + 2;
            segments[i] = names.asSlice(at, bytes);
            at += bytes;
        }
        return segments;
    }

    @Override
    public Rows.Way way(Rows.Row row) throws Throwable {
        switch (row.name) {
            case "keyExists":
                return way(() -> {
                    MemorySegment path = wide(rows.key)[0];
                    if ((int) REG_OPEN_KEY_EX.invokeExact(HKCU, path, 0, KEY_READ, handle) != 0) {
                        return false;
                    }
                    int closed = (int) REG_CLOSE_KEY.invokeExact(handle.get(ValueLayout.ADDRESS, 0));
                    return closed == 0;
                }, "RegOpenKeyExW, RegCloseKey");
            case "read REG_SZ of 31 characters":
                return readText("Text");
            case "read REG_SZ of 4 KiB":
                return readText("Text4k");
            case "read REG_DWORD":
                return way(() -> {
                    MemorySegment[] s = wide(rows.key, "Number");
                    size.set(DWORD, 0, 4);
                    int status = (int) REG_GET_VALUE.invokeExact(HKCU, s[0], s[1], RRF_RT_REG_DWORD,
                            MemorySegment.NULL, scratch, size);
                    return status == 0 ? (Object) scratch.get(DWORD, 0) : null;
                }, "RegGetValueW: one call that opens, queries and closes");
            case "write REG_SZ":
                return way(() -> {
                    MemorySegment[] s = wide(rows.key, "Written", rows.text31);
                    int status = (int) REG_SET_KEY_VALUE.invokeExact(HKCU, s[0], s[1], REG_SZ, s[2], (int) s[2].byteSize());
                    return status == 0 ? null : (Object) status;
                }, "RegSetKeyValueW: one call that opens, sets and closes");
            case "create and delete a key":
                return way(() -> {
                    MemorySegment path = wide(rows.key + "\\Created")[0];
                    int status = (int) REG_CREATE_KEY_EX.invokeExact(HKCU, path, 0, MemorySegment.NULL, 0, KEY_ALL_ACCESS,
                            MemorySegment.NULL, handle, MemorySegment.NULL);
                    if (status != 0) {
                        return (Object) status;
                    }
                    int closed = (int) REG_CLOSE_KEY.invokeExact(handle.get(ValueLayout.ADDRESS, 0));
                    status = (int) REG_DELETE_KEY.invokeExact(HKCU, path);
                    return status == 0 && closed == 0 ? null : (Object) status;
                }, "RegCreateKeyExW, RegCloseKey, RegDeleteKeyW: a key without subkeys only");
            case "getEnvironmentVariable":
                return way(() -> {
                    MemorySegment name = wide(rows.variable)[0];
                    int length = (int) GET_ENVIRONMENT_VARIABLE.invokeExact(name, scratch, (int) (scratch.byteSize() / 2));
                    return length == 0 ? null : scratch.getString(0, WIDE);
                }, "GetEnvironmentVariableW into a buffer kept between calls");
            case "getSessionId":
                return way(() -> {
                    int process = (int) GET_CURRENT_PROCESS_ID.invokeExact();
                    int ok = (int) PROCESS_ID_TO_SESSION_ID.invokeExact(process, size);
                    return ok != 0 ? size.get(DWORD, 0) : 0;
                }, "GetCurrentProcessId, ProcessIdToSessionId");
            case "pipe write+read 64 B":
                return pipe(64, 64);
            case "pipe write+read 64 KiB":
                return pipe(64 * 1024, 64 * 1024);
            case "pipe read of 16 B into 64 KiB":
                return pipe(16, 64 * 1024);
            case "create and destroy a hidden pop-up window":
                return window();
            case "pipe timed write+read 64 B":
            case "pipe timed write+read 64 KiB":
                return new Rows.Way(Rows.FFM, null, "overlapped calls by hand are no user's pick");
            case "write a shortcut (.lnk)":
                return new Rows.Way(Rows.FFM, null, "IShellLinkW's COM calls through FFM by hand are no user's pick");
            default:
                return null;
        }
    }

    /** A row's work; a downcall's invokeExact is declared to throw Throwable. */
    private interface Call {
        Object run() throws Throwable;
    }

    private static Rows.Way way(Call call, String note) {
        return new Rows.Way(Rows.FFM, () -> {
            try {
                return call.run();
            } catch (Exception | Error e) {
                throw e;
            } catch (Throwable t) {
                throw new IllegalStateException(t);
            }
        }, note);
    }

    private Rows.Way readText(String value) {
        return way(() -> {
            MemorySegment[] s = wide(rows.key, value);
            size.set(DWORD, 0, (int) scratch.byteSize());
            int status = (int) REG_GET_VALUE.invokeExact(HKCU, s[0], s[1], RRF_RT_REG_SZ, MemorySegment.NULL,
                    scratch, size);
            return status == 0 ? scratch.getString(0, WIDE) : null;
        }, "RegGetValueW: one call that opens, queries and closes, into a buffer kept between calls");
    }

    // A message pipe of its own; the bytes are copied into a kept buffer, written, read into another and copied out.
    private Rows.Way pipe(int bytes, int capacity) throws Throwable {
        byte[] message = new byte[bytes];
        for (int i = 0; i < bytes; i++) {
            message[i] = (byte) (i * 31 + 7);
        }
        byte[] in = new byte[capacity];
        MemorySegment name = arena.allocateFrom("\\\\.\\pipe\\orviwin-bench-peers-" + ProcessHandle.current().pid()
                + "-ffm-" + bytes + "-" + capacity + "\0", WIDE);
        long server = (long) CREATE_NAMED_PIPE.invokeExact(name, 3, 6, 1, PIPE_BUFFER, PIPE_BUFFER, 0,
                MemorySegment.NULL);
        long client = (long) CREATE_FILE.invokeExact(name, 0xC0000000, 0, MemorySegment.NULL, 3, 0, 0L);
        if (server == -1 || client == -1) {
            throw new IllegalStateException("the FFM way's pipe could not be made");
        }
        handles.add(server);
        handles.add(client);
        // The client opened first: the connect answers FALSE with ERROR_PIPE_CONNECTED, and the pipe is ready.
        int ignored = (int) CONNECT_NAMED_PIPE.invokeExact(server, MemorySegment.NULL);
        MemorySegment read = arena.allocate(capacity);
        MemorySegment written = out;
        return way(() -> {
            MemorySegment.copy(message, 0, written, ValueLayout.JAVA_BYTE, 0, bytes);
            int wrote = (int) WRITE_FILE.invokeExact(client, written, bytes, done, MemorySegment.NULL);
            int ok = (int) READ_FILE.invokeExact(server, read, capacity, done, MemorySegment.NULL);
            int got = done.get(DWORD, 0);
            if (wrote == 0 || ok == 0) {
                return -1;
            }
            MemorySegment.copy(read, ValueLayout.JAVA_BYTE, 0, in, 0, got);
            return got == bytes && in[bytes - 1] == message[bytes - 1] ? got : -1;
        }, "WriteFile and ReadFile on native buffers kept between calls, the bytes copied in and out");
    }

    private Rows.Way window() throws Throwable {
        // The class the JNA way registered, whose procedure is DefWindowProcW.
        MemorySegment className = arena.allocateFrom("orviwin-bench-peers-jna\0", WIDE);
        MemorySegment instance = (MemorySegment) GET_MODULE_HANDLE.invokeExact(MemorySegment.NULL);
        return way(() -> {
            MemorySegment title = wide("orviwin-bench")[0];
            MemorySegment window = (MemorySegment) CREATE_WINDOW_EX.invokeExact(0, className, title, POPUP, 0, 0, 100,
                    100, MemorySegment.NULL, MemorySegment.NULL, instance, MemorySegment.NULL);
            int destroyed = (int) DESTROY_WINDOW.invokeExact(window);
            return window.address() != 0 && destroyed != 0;
        }, "CreateWindowExW and DestroyWindow, the class registered once before");
    }

    @Override
    public void close() throws Throwable {
        for (long each : handles) {
            int closed = (int) CLOSE_HANDLE.invokeExact(each);
            if (closed == 0) {
                System.err.println("clean-up: CloseHandle failed");
            }
        }
        arena.close();
    }
}
