package orviwin.jvmtest;

import com.orvi.nalt.pemra.common.win32.Environment;
import com.orvi.nalt.pemra.common.win32.Win32File;
import com.orvi.nalt.pemra.common.win32.Window;

import java.io.File;
import java.io.FileOutputStream;

/** Window under the test command's X display, and shortcut files that the script reads back with lnkinfo. */
public class ShellTest {
    private static final int SW_HIDE = 0;
    private static final int SW_SHOW = 5;

    @Case
    public void aWindowIsMadeShownHiddenAndDestroyed() {
        // A class of the test's own, and the one the library always registers.
        for (String windowClass : new String[] {"OrviwinJvmTest", "ZEZADAZOD32"}) {
            int window = Window.createWindow("orviwin from Java", windowClass, 0, 0, 20, 30, 240, 120);
            Check.isTrue(window != 0 && window != -1, "createWindow with " + windowClass + ": " + window);
            Check.isTrue(!Window.showWindow(window, SW_SHOW), "showWindow(SW_SHOW) of the hidden window");
            Check.isTrue(Window.showWindow(window, SW_HIDE), "showWindow(SW_HIDE) of the shown window");
            Window.destroyWindow(window);
            Check.isTrue(!Window.showWindow(window, SW_SHOW), "showWindow of the destroyed window");
        }
    }

    @Case
    public void shortcutsAreWrittenForLnkinfo() throws Exception {
        File links = new File(Tier.work(), "links");
        Check.isTrue(links.isDirectory() || links.mkdirs(), "made " + links);
        String target = Environment.getEnvironmentVariable("SystemRoot") + "\\system32\\notepad.exe";
        // name, arguments, description, working directory, show command, show command in the file
        Object[][] rows = {
            {"full", "/a b.txt", "written from Java", "C:\\windows", 7, 7},
            {"bare", null, null, null, 0, 1},
            {"empty-texts", "", "", "", 3, 3},
        };
        for (Object[] row : rows) {
            String name = (String) row[0];
            File link = new File(links, name + ".lnk");
            link.delete();
            int result = Win32File.winCreateShortcut(target, (String) row[1], link.getPath(), (String) row[2],
                    (String) row[3], (Integer) row[4]);
            Check.isTrue(link.isFile(), name + ": no file written, result " + result);
            StringBuilder expect = new StringBuilder();
            expect.append("file\t").append(name).append(".lnk\n");
            expect.append("Local path\t").append(target).append('\n');
            field(expect, "Command line arguments", (String) row[1]);
            field(expect, "Description", (String) row[2]);
            field(expect, "Working directory", (String) row[3]);
            expect.append("show\t").append(row[5]).append('\n');
            FileOutputStream out = new FileOutputStream(new File(links, name + ".expect"));
            try {
                out.write(expect.toString().getBytes("UTF-8"));
            } finally {
                out.close();
            }
        }
    }

    // A text left out (null or empty) is absent from the file.
    private static void field(StringBuilder expect, String label, String value) {
        if (value == null || value.isEmpty()) {
            expect.append('!').append(label).append('\n');
        } else {
            expect.append(label).append('\t').append(value).append('\n');
        }
    }
}
