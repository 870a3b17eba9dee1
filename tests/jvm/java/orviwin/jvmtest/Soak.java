package orviwin.jvmtest;

import static com.orvi.nalt.pemra.common.win32.Registry.HKEY_CURRENT_USER;

import com.orvi.nalt.pemra.common.communication.win32.WinPipe;
import com.orvi.nalt.pemra.common.win32.Environment;
import com.orvi.nalt.pemra.common.win32.Registry;
import com.orvi.nalt.pemra.common.win32.TerminalServer;
import com.orvi.nalt.pemra.common.win32.Win32File;
import com.orvi.nalt.pemra.common.win32.Window;

import java.io.File;
import java.util.Arrays;

/**
 * The benchmark's soak (bench/jvm-soak.sh), not a test: every family in a
 * loop for the given seconds, each answer checked; prints the process's
 * figures after the first round, at 20 s and at the end (the script adds the
 * resident memory, which only the Linux side sees), and the wrong answers
 * with the first of them.
 *   Soak SECONDS WORKDIR [FAMILY...]   the families left out (window, shortcut, pipe, ...), to
 *                                       tell whose figures grow
 */
public final class Soak {
    private static final int HKCU = HKEY_CURRENT_USER;
    private final String key = "Software\\" + Tier.unique("orviwin-soak");
    private final File links;
    private final java.util.List<String> without;
    private long calls;
    private long wrong;
    private String first;

    private Soak(File links, java.util.List<String> without) {
        this.links = links;
        this.without = without;
    }

    public static void main(String[] args) throws Exception {
        long seconds = Long.parseLong(args[0]);
        File links = new File(args[1]);
        if (!links.isDirectory() && !links.mkdirs()) {
            throw new IllegalStateException("cannot make " + links);
        }
        java.util.List<String> without = new java.util.ArrayList<String>();
        for (int i = 2; i < args.length; i++) {
            without.add(args[i]);
        }
        new Soak(links, without).run(seconds);
    }

    private void run(long seconds) throws Exception {
        expect(Registry.keyCreate(HKCU, key) == 0, "keyCreate of the soak's key");
        long start = System.nanoTime();
        long deadline = start + seconds * 1000000000L;
        long report = start + 20 * 1000000000L;
        long rounds = 0;
        try {
            do {
                round(rounds++);
                if (rounds == 1) {
                    figures("after the first round", start, rounds);
                }
                if (report != 0 && System.nanoTime() >= report) {
                    figures("at 20 s", start, rounds);
                    report = 0;
                }
            } while (System.nanoTime() < deadline);
        } finally {
            Registry.keyDelete(HKCU, key, false);
        }
        figures("at the end", start, rounds);
        System.out.println("soak: " + wrong + " wrong answers" + (first == null ? "" : ", the first: " + first));
        // The script reads the resident memory once the last figures arrive.
        Thread.sleep(2000);
    }

    private void expect(boolean right, String what) {
        calls++;
        if (!right) {
            if (wrong++ == 0) {
                first = what;
            }
        }
    }

    private void round(long round) throws Exception {
        if (!without.contains("registry")) {
            registry(round);
        }
        if (!without.contains("environment")) {
            expect("probe-value".equals(Environment.getEnvironmentVariable("ORVIWIN_JVM_PROBE")),
                    "getEnvironmentVariable");
        }
        if (!without.contains("session")) {
            long session = TerminalServer.getSessionId();
            expect(session >= 0 && TerminalServer.getSessionId() == session, "getSessionId steady");
            expect(!TerminalServer.isTerminalServer(), "isTerminalServer");
            TerminalServer.getClientName();
        }
        if (!without.contains("pipe")) {
            pipe(round);
        }
        if (!without.contains("window")) {
            window();
        }
        if (!without.contains("shortcut")) {
            shortcut(round);
        }
    }

    private void registry(long round) throws Exception {
        String text = "value " + round;
        Registry.keySetValue(HKCU, key, "s", Registry.REG_SZ, text, false);
        expect(text.equals(Registry.keyGetValue(HKCU, key, "s")), "REG_SZ read back");
        int number = (int) round;
        Registry.keySetValue(HKCU, key, "n", Registry.REG_DWORD, number, false);
        expect(Integer.valueOf(number).equals(Registry.keyGetValue(HKCU, key, "n")), "REG_DWORD read back");
        String sub = key + "\\sub";
        expect(Registry.keyCreate(HKCU, sub) == 0, "keyCreate");
        expect(Registry.keyExists(HKCU, sub), "keyExists");
        expect(Registry.keyDelete(HKCU, sub, false) == 0, "keyDelete");
    }

    private void pipe(long round) {
        String name = Pipes.name("orviwin-soak");
        int server = WinPipe.createNamedPipe(name, Pipes.PIPE_ACCESS_DUPLEX, 1, 4096, 4096, 1000);
        expect(server != -1, "createNamedPipe");
        if (server != -1) {
            int client = WinPipe.createFile(name, Pipes.GENERIC_READ_WRITE);
            expect(client != -1, "createFile");
            if (client != -1) {
                expect(WinPipe.connectNamedPipe(server) == 1, "connectNamedPipe");
                byte[] out = Pipes.message(32, (int) round);
                byte[] in = new byte[64];
                expect(WinPipe.write(client, out, out.length) == out.length, "write");
                expect(WinPipe.read(server, in, in.length) == out.length, "read");
                expect(Arrays.equals(out, Arrays.copyOf(in, out.length)), "the bytes read");
                expect(WinPipe.closeHandle(client) != 0, "closeHandle of the client");
            }
            expect(WinPipe.closeHandle(server) != 0, "closeHandle of the server");
        }
    }

    private void window() {
        int window = Window.createWindow("soak", "OrviwinJvmSoak", 0, 0, 10, 10, 40, 30);
        expect(window != 0 && window != -1, "createWindow");
        if (window != 0 && window != -1) {
            expect(!Window.showWindow(window, 0), "showWindow of the hidden window");
            Window.destroyWindow(window);
        }
    }

    private void shortcut(long round) {
        File link = new File(links, "soak-" + (round % 4) + ".lnk");
        link.delete();
        Win32File.winCreateShortcut("C:\\windows\\notepad.exe", null, link.getPath(), "soak", null, 0);
        expect(link.isFile(), "winCreateShortcut wrote " + link.getName());
    }

    private void figures(String when, long start, long rounds) throws Exception {
        long[] process = Helper.processFigures();
        System.out.printf("soak %-22s %6.1f s %8d rounds %9d calls %4d wrong  handles %5d  GDI %d  USER %d  windows %d%n",
                when, (System.nanoTime() - start) / 1e9, rounds, calls, wrong, process[0], process[1], process[2],
                process[3]);
    }
}
