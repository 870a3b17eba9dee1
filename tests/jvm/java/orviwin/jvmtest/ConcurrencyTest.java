package orviwin.jvmtest;

import static com.orvi.nalt.pemra.common.win32.Registry.HKEY_CURRENT_USER;

import com.orvi.nalt.pemra.common.communication.win32.WinPipe;
import com.orvi.nalt.pemra.common.win32.Environment;
import com.orvi.nalt.pemra.common.win32.Registry;
import com.orvi.nalt.pemra.common.win32.TerminalServer;
import com.orvi.nalt.pemra.common.win32.Win32File;
import com.orvi.nalt.pemra.common.win32.Window;

import java.io.File;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;

/** Sixteen Java threads calling every family at once; every answer must be right. */
public class ConcurrencyTest {
    private static final int HKCU = HKEY_CURRENT_USER;
    private static final int THREADS = 16;
    private static final int ROUNDS = 8;
    private static final int WINDOW_THREADS = 12;

    private final String shared = "Software\\" + Tier.unique("orviwin-jvm-shared");
    private final List<String> problems = Collections.synchronizedList(new ArrayList<String>());
    private final AtomicInteger halfway = new AtomicInteger();
    private final AtomicInteger calls = new AtomicInteger();

    @Case
    public void sixteenThreadsOnEveryFamily() throws Exception {
        Check.equal(0, Registry.keyCreate(HKCU, shared), "keyCreate of the shared key");
        final File links = new File(Tier.work(), "concurrent-links");
        Check.isTrue(links.isDirectory() || links.mkdirs(), "made " + links);
        // The threads' window class is registered before they start, as in
        // the native test: under Wine a registration that loses the race to
        // another thread's fails before that thread's class can be found, so
        // its creation fails too; Windows registers a class at once.
        int first = Window.createWindow("first", "OrviwinJvmConcurrent", 0, 0, 0, 0, 40, 30);
        Check.isTrue(first != 0 && first != -1, "createWindow before the threads start");
        Window.destroyWindow(first);
        Thread[] threads = new Thread[THREADS];
        try {
            for (int i = 0; i < THREADS; i++) {
                final int index = i;
                threads[i] = new Thread(() -> {
                    try {
                        work(index, links);
                    } catch (Throwable t) {
                        problems.add("thread " + index + ": " + t);
                    }
                });
                threads[i].start();
            }
            for (Thread thread : threads) {
                thread.join(240000);
                Check.isTrue(!thread.isAlive(), "a thread did not end within 4 minutes");
            }
        } finally {
            Registry.keyDelete(HKCU, shared, false);
        }
        if (!problems.isEmpty()) {
            Check.fail(problems.size() + " wrong answers, the first: " + problems.get(0));
        }
        System.out.println(calls.get() + " calls checked");
    }

    private void expect(boolean right, int index, String what) {
        calls.incrementAndGet();
        if (!right) {
            problems.add("thread " + index + ": " + what);
        }
    }

    private void work(int index, File links) throws Exception {
        boolean[] waited = {false};
        try {
            rounds(index, links, waited);
        } finally {
            // A thread that failed early still lets the others past the halfway wait.
            if (!waited[0]) {
                halfway.incrementAndGet();
            }
        }
    }

    private void rounds(int index, File links, boolean[] waited) throws Exception {
        for (int round = 0; round < ROUNDS; round++) {
            // Wine breaks now and then when COM apartments come and go beside
            // windows being made, so every window is gone before any shortcut.
            if (round == ROUNDS / 2) {
                waited[0] = true;
                halfway.incrementAndGet();
                while (halfway.get() < THREADS) {
                    Thread.sleep(1);
                }
            }
            boolean firstHalf = round < ROUNDS / 2;
            registry(index, round);
            environment(index);
            pipe(index, round);
            session(index);
            if (index < WINDOW_THREADS && firstHalf) {
                window(index, round);
            } else if (index >= WINDOW_THREADS && !firstHalf) {
                shortcut(index, round, links);
            }
        }
    }

    private void registry(int index, int round) throws Exception {
        String name = "t" + index;
        String text = "value " + index + "/" + round;
        Registry.keySetValue(HKCU, shared, name, Registry.REG_SZ, text, false);
        expect(text.equals(Registry.keyGetValue(HKCU, shared, name)), index, "text in the shared key");
        expect(Registry.keyHasValues(HKCU, shared), index, "keyHasValues of the shared key");
        String own = shared + "\\own-" + index;
        expect(Registry.keyCreate(HKCU, own) == 0, index, "keyCreate of its own key");
        Registry.keySetValue(HKCU, own, "n", Registry.REG_DWORD, index * 1000 + round, false);
        expect(Integer.valueOf(index * 1000 + round).equals(Registry.keyGetValue(HKCU, own, "n")), index,
                "number in its own key");
        byte[] bytes = Tier.littleEndian(index << 16 | round);
        Registry.keySetValue(HKCU, own, "b", Registry.REG_BINARY, bytes, false);
        expect(java.util.Arrays.equals(bytes, (byte[]) Registry.keyGetValue(HKCU, own, "b")), index, "bytes");
        expect(Registry.keyDelete(HKCU, own, false) == 0, index, "keyDelete of its own key");
        expect(!Registry.keyExists(HKCU, own), index, "its own key is gone");
    }

    private void environment(int index) {
        expect("probe-value".equals(Environment.getEnvironmentVariable("ORVIWIN_JVM_PROBE")), index,
                "getEnvironmentVariable");
    }

    private void pipe(final int index, int round) throws Exception {
        String name = Pipes.name("orviwin-jvm-concurrent-" + index);
        int server = WinPipe.createNamedPipe(name, Pipes.PIPE_ACCESS_DUPLEX, 1, 4096, 4096, 1000);
        expect(server != -1, index, "createNamedPipe");
        if (server == -1) {
            return;
        }
        int client = WinPipe.createFile(name, Pipes.GENERIC_READ_WRITE);
        expect(client != -1, index, "createFile");
        if (client != -1) {
            // The client came first, so the connection returns at once.
            expect(WinPipe.connectNamedPipe(server) == 1, index, "connectNamedPipe");
            byte[] out = Pipes.message(20 + round, index);
            expect(WinPipe.write(client, out, out.length) == out.length, index, "write to the server");
            byte[] in = new byte[64];
            expect(WinPipe.read(server, in, 64) == out.length, index, "read at the server");
            expect(java.util.Arrays.equals(out, java.util.Arrays.copyOf(in, out.length)), index, "bytes at the server");
            expect(WinPipe.write(server, in, out.length) == out.length, index, "write back");
            expect(WinPipe.read(client, in, 64) == out.length, index, "read at the client");
            expect(WinPipe.disconnect(server) != 0, index, "disconnect");
            expect(WinPipe.closeHandle(client) != 0, index, "closeHandle of the client");
        }
        expect(WinPipe.closeHandle(server) != 0, index, "closeHandle of the server");
    }

    private void session(int index) {
        expect(!TerminalServer.isTerminalServer(), index, "isTerminalServer");
        long first = TerminalServer.getSessionId();
        expect(first >= 0 && TerminalServer.getSessionId() == first, index, "getSessionId steady");
    }

    private void window(int index, int round) {
        int window = Window.createWindow("concurrent " + index, "OrviwinJvmConcurrent", 0, 0, index, round, 40, 30);
        expect(window != 0 && window != -1, index, "createWindow");
        if (window == 0 || window == -1) {
            return;
        }
        expect(!Window.showWindow(window, 0), index, "showWindow of the hidden window");
        Window.destroyWindow(window);
    }

    private void shortcut(int index, int round, File links) {
        File link = new File(links, "t" + index + "-" + round + ".lnk");
        Win32File.winCreateShortcut("C:\\windows\\notepad.exe", null, link.getPath(), "thread " + index, null, 0);
        expect(link.isFile(), index, "winCreateShortcut wrote " + link.getName());
    }
}
