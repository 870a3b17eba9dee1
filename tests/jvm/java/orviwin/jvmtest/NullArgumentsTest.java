package orviwin.jvmtest;

import static com.orvi.nalt.pemra.common.win32.Registry.HKEY_CURRENT_USER;

import com.orvi.nalt.pemra.common.communication.win32.WinPipe;
import com.orvi.nalt.pemra.common.win32.Environment;
import com.orvi.nalt.pemra.common.win32.Registry;
import com.orvi.nalt.pemra.common.win32.Win32File;
import com.orvi.nalt.pemra.common.win32.Window;

/** Every class's null arguments: the documented early answer, and nothing thrown. */
public class NullArgumentsTest {
    private static final int HKCU = HKEY_CURRENT_USER;
    private static final Object NOTHING = "returned";

    interface Call {
        Object run() throws Exception;
    }

    @Case
    public void nullArgumentsGiveTheEarlyAnswers() throws Exception {
        final String key = "Software\\" + Tier.unique("orviwin-jvm-null");
        final int pipe = WinPipe.createNamedPipe(Pipes.name("orviwin-jvm-null"), Pipes.PIPE_ACCESS_DUPLEX, 1, 512, 512, 0);
        Check.isTrue(pipe != -1, "createNamedPipe");
        Check.equal(0, Registry.keyCreate(HKCU, key), "keyCreate");
        try {
            Registry.keySetValue(HKCU, key, "kept", Registry.REG_SZ, "x", false);
            Object[][] rows = {
                {"keyExists", (Call) () -> Registry.keyExists(HKCU, null), false},
                {"keyCreate", (Call) () -> Registry.keyCreate(HKCU, null), -1},
                {"keyDelete", (Call) () -> Registry.keyDelete(HKCU, null, false), -1},
                {"keyHasSubKeys", (Call) () -> Registry.keyHasSubKeys(HKCU, null), false},
                {"keyHasValues", (Call) () -> Registry.keyHasValues(HKCU, null), false},
                {"keyHasValue path", (Call) () -> Registry.keyHasValue(HKCU, null, "kept"), false},
                {"keyHasValue name", (Call) () -> Registry.keyHasValue(HKCU, key, null), false},
                {"keyGetValueType path", (Call) () -> Registry.keyGetValueType(HKCU, null, "kept"), -1},
                {"keyGetValueType name", (Call) () -> Registry.keyGetValueType(HKCU, key, null), -1},
                {"keyGetValue path", (Call) () -> Registry.keyGetValue(HKCU, null, "kept"), null},
                {"keyGetValue name", (Call) () -> Registry.keyGetValue(HKCU, key, null), null},
                {"keySetValue path", (Call) () -> {
                    Registry.keySetValue(HKCU, null, "v", Registry.REG_SZ, "x", false);
                    return NOTHING;
                }, NOTHING},
                {"keySetValue name", (Call) () -> {
                    Registry.keySetValue(HKCU, key, null, Registry.REG_SZ, "x", false);
                    return NOTHING;
                }, NOTHING},
                {"keyDeleteValue path", (Call) () -> {
                    Registry.keyDeleteValue(HKCU, null, "kept", false);
                    return NOTHING;
                }, NOTHING},
                {"keyDeleteValue name", (Call) () -> {
                    Registry.keyDeleteValue(HKCU, key, null, false);
                    return NOTHING;
                }, NOTHING},
                {"keyExistsView", (Call) () -> Registry.keyExistsView(HKCU, null, 0), false},
                {"keyCreateView", (Call) () -> Registry.keyCreateView(HKCU, null, 0), -1},
                {"keyDeleteView", (Call) () -> Registry.keyDeleteView(HKCU, null, false, 0), -1},
                {"keyListSubKeysView", (Call) () -> Registry.keyListSubKeysView(HKCU, null, 0), null},
                {"keyListValuesView", (Call) () -> Registry.keyListValuesView(HKCU, null, 0), null},
                {"keyHasValueView name", (Call) () -> Registry.keyHasValueView(HKCU, key, null, 0), false},
                {"keyGetValueTypeView name", (Call) () -> Registry.keyGetValueTypeView(HKCU, key, null, 0), -1},
                {"keyGetValueView path", (Call) () -> Registry.keyGetValueView(HKCU, null, "kept", 0), null},
                {"keySetValueView name", (Call) () -> {
                    Registry.keySetValueView(HKCU, key, null, Registry.REG_QWORD, 1L, false, 0);
                    return NOTHING;
                }, NOTHING},
                {"keyDeleteValueView path", (Call) () -> {
                    Registry.keyDeleteValueView(HKCU, null, "kept", false, 0);
                    return NOTHING;
                }, NOTHING},
                {"getEnvironmentVariable", (Call) () -> Environment.getEnvironmentVariable(null), null},
                {"createNamedPipe", (Call) () -> WinPipe.createNamedPipe(null, Pipes.PIPE_ACCESS_DUPLEX, 1, 0, 0, 0), -1},
                {"createFile", (Call) () -> WinPipe.createFile(null, Pipes.GENERIC_READ_WRITE), -1},
                {"waitForPipe", (Call) () -> WinPipe.waitForPipe(null, 0), false},
                {"read", (Call) () -> WinPipe.read(pipe, null, 10), -1},
                {"write", (Call) () -> WinPipe.write(pipe, null, 10), 0},
                {"createTimedPipe name", (Call) () -> WinPipe.createTimedPipe(null, Pipes.PIPE_ACCESS_DUPLEX, 1, 0, 0, 0,
                        WinPipe.OPEN_BY_USER, null, true), -1},
                {"createTimedPipe sddl", (Call) () -> WinPipe.createTimedPipe(Pipes.name("orviwin-jvm-nullsddl"),
                        Pipes.PIPE_ACCESS_DUPLEX, 1, 0, 0, 0, WinPipe.OPEN_BY_SDDL, null, true), -1},
                {"openTimedPipe", (Call) () -> WinPipe.openTimedPipe(null, Pipes.GENERIC_READ_WRITE), -1},
                {"readTimed", (Call) () -> WinPipe.readTimed(pipe, null, 10, 0), -1},
                {"writeTimed", (Call) () -> WinPipe.writeTimed(pipe, null, 10, 0), -1},
                {"createWindow title", (Call) () -> Window.createWindow(null, "OrviwinJvmNull", 0, 0, 0, 0, 10, 10), -1},
                {"createWindow class", (Call) () -> Window.createWindow("t", null, 0, 0, 0, 0, 10, 10), -1},
                {"showWindow 0", (Call) () -> Window.showWindow(0, 5), false},
                {"destroyWindow 0", (Call) () -> {
                    Window.destroyWindow(0);
                    return NOTHING;
                }, NOTHING},
                {"winCreateShortcut target", (Call) () -> Win32File.winCreateShortcut(null, null, "C:\\x.lnk", null, null, 0), 87},
                {"winCreateShortcut path", (Call) () -> Win32File.winCreateShortcut("C:\\x.exe", null, null, null, null, 0), 87},
            };
            for (Object[] row : rows) {
                Check.equal(row[2], ((Call) row[1]).run(), (String) row[0]);
            }
            // Nothing was written or deleted.
            Check.equal("x", Registry.keyGetValue(HKCU, key, "kept"), "the value in the key");
            Check.isTrue(!Registry.keyHasValue(HKCU, key, "v"), "no value v");
            Check.isTrue(Registry.keyExists(HKCU, "Software"), "HKCU\\Software");
        } finally {
            Registry.keyDelete(HKCU, key, false);
            Check.isTrue(WinPipe.closeHandle(pipe) != 0, "closeHandle of the pipe");
        }
    }
}
