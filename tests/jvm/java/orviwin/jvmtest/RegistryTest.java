package orviwin.jvmtest;

import static com.orvi.nalt.pemra.common.win32.Registry.HKEY_CURRENT_USER;

import com.orvi.nalt.pemra.common.win32.Registry;
import com.orvi.nalt.pemra.common.win32.RegistryException;
import com.orvi.nalt.pemra.common.win32.RegistryWatch;

import java.util.Arrays;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.atomic.AtomicBoolean;

/** The Registry natives as Java calls them, in a scratch key under HKEY_CURRENT_USER\Software. */
public class RegistryTest implements AutoCloseable {
    private static final int HKCU = HKEY_CURRENT_USER;
    private final String key = "Software\\" + Tier.unique("orviwin-jvm");

    public RegistryTest() throws Exception {
        Check.equal(0, Registry.keyCreate(HKCU, key), "keyCreate of the scratch key");
    }

    @Override
    public void close() throws Exception {
        if (Registry.keyExists(HKCU, key)) {
            Registry.keyDelete(HKCU, key, false);
        }
    }

    @Case
    public void everyTypeIsReadBackAsItsJavaClass() throws Exception {
        // The run sets ORVIWIN_JVM_PROBE for the expansion.
        Object[][] rows = {
            {"text", Registry.REG_SZ, "plain text", "plain text"},
            {"", Registry.REG_SZ, "the default value", "the default value"},
            {"empty", Registry.REG_SZ, "", ""},
            {"expandable", Registry.REG_EXPAND_SZ, "%ORVIWIN_JVM_PROBE%\\bin", "probe-value\\bin"},
            {"number", Registry.REG_DWORD, 0x12345678, 0x12345678},
            {"negative", Registry.REG_DWORD, -2, -2},
            {"big-endian", Registry.REG_DWORD_BIG_ENDIAN, Integer.MIN_VALUE, Integer.MIN_VALUE},
            {"binary", Registry.REG_BINARY, new byte[] {0, 1, (byte) 0xFF, 0x7F}, new byte[] {0, 1, (byte) 0xFF, 0x7F}},
            {"no-bytes", Registry.REG_BINARY, new byte[0], new byte[0]},
            {"none", Registry.REG_NONE, new byte[] {9, 8, 7}, new byte[] {9, 8, 7}},
        };
        for (Object[] row : rows) {
            String name = (String) row[0];
            int type = (Integer) row[1];
            Registry.keySetValue(HKCU, key, name, type, row[2], false);
            Check.isTrue(Registry.keyHasValue(HKCU, key, name), "keyHasValue " + name);
            Check.equal(type, Registry.keyGetValueType(HKCU, key, name), "keyGetValueType " + name);
            Object read = Registry.keyGetValue(HKCU, key, name);
            Check.equal(row[3], read, "keyGetValue " + name);
        }
        Check.isTrue(Registry.keyHasValues(HKCU, key), "keyHasValues");
    }

    @Case
    public void namesAndTextBeyondAsciiAreFoundByTheSameJavaString() throws Exception {
        // They cross as the JVM's modified UTF-8 bytes, whatever the ANSI code page makes of them.
        String[] texts = {"caf\u00e9", "\u20ac \u043a\u043b\u044e\u0447", "smile \ud83d\ude00"};
        for (String text : texts) {
            String sub = key + "\\" + text;
            Check.equal(0, Registry.keyCreate(HKCU, sub), "keyCreate " + text);
            Check.isTrue(Registry.keyExists(HKCU, sub), "keyExists " + text);
            Registry.keySetValue(HKCU, sub, text, Registry.REG_SZ, text, false);
            Check.equal(text, Registry.keyGetValue(HKCU, sub, text), "value named and holding " + text);
        }
    }

    @Case
    public void refusalsAreCaughtInJavaWithTheirMessages() throws Exception {
        final String missing = key + "\\absent";
        Registry.keySetValue(HKCU, key, "present", Registry.REG_SZ, "x", false);
        // Windows keeps value names of at most 16383 characters.
        final String overlong = repeat('n', 16384);
        Object[][] rows = {
            {"Attempted to create existing key", (Check.Action) () -> Registry.keyCreate(HKCU, key)},
            {"Error opening registry key", (Check.Action) () -> Registry.keyHasSubKeys(HKCU, missing)},
            {"Error opening registry key", (Check.Action) () -> Registry.keyGetValue(HKCU, missing, "present")},
            {"Error opening registry key",
                (Check.Action) () -> Registry.keySetValue(HKCU, missing, "v", Registry.REG_SZ, "x", false)},
            {"Unsupported value type",
                (Check.Action) () -> Registry.keySetValue(HKCU, key, "v", Registry.REG_LINK, "x", false)},
            {"Unsupported value type", (Check.Action) () -> Registry.keySetValue(HKCU, key, "v", -1, 1, false)},
            {"Incompatible data types",
                (Check.Action) () -> Registry.keySetValue(HKCU, key, "v", Registry.REG_DWORD, "4", false)},
            {"Incompatible data types",
                (Check.Action) () -> Registry.keySetValue(HKCU, key, "v", Registry.REG_SZ, 4, false)},
            {"Incompatible data types",
                (Check.Action) () -> Registry.keySetValue(HKCU, key, "v", Registry.REG_BINARY, "ab", false)},
            {"Incompatible data types",
                (Check.Action) () -> Registry.keySetValue(HKCU, key, "v", Registry.REG_SZ, null, false)},
            {"Not implemented",
                (Check.Action) () -> Registry.keySetValue(HKCU, key, "v", Registry.REG_MULTI_SZ, "a", false)},
            {"Error retreiving registry value", (Check.Action) () -> Registry.keyGetValue(HKCU, key, "absent")},
            {"Error deleting registry key value",
                (Check.Action) () -> Registry.keyDeleteValue(HKCU, key, "absent", false)},
            {"Could not delete registry key", (Check.Action) () -> Registry.keyDelete(HKCU, missing, false)},
            {Helper.systemMessage(87),
                (Check.Action) () -> Registry.keySetValue(HKCU, key, overlong, Registry.REG_SZ, "x", false)},
        };
        for (Object[] row : rows) {
            Check.raises((String) row[0], (Check.Action) row[1], "row \"" + row[0] + "\"");
        }
        // None of the refused writes stored anything.
        Check.isTrue(!Registry.keyHasValue(HKCU, key, "v"), "no value v written");
        Check.equal("x", Registry.keyGetValue(HKCU, key, "present"), "the value beside them");
    }

    @Case
    public void aTreeIsDeletedWholeAndTheQueriesFollowIt() throws Exception {
        String tree = key + "\\tree";
        Check.isTrue(!Registry.keyHasSubKeys(HKCU, key), "keyHasSubKeys of the empty key");
        Check.isTrue(!Registry.keyHasValues(HKCU, key), "keyHasValues of the empty key");
        Check.equal(0, Registry.keyCreate(HKCU, tree + "\\a\\b\\c"), "keyCreate of four levels");
        Registry.keySetValue(HKCU, tree + "\\a\\b", "deep", Registry.REG_DWORD, 1, false);
        Check.isTrue(Registry.keyHasSubKeys(HKCU, key), "keyHasSubKeys");
        Check.isTrue(Registry.keyHasValue(HKCU, tree + "\\a\\b", "deep"), "keyHasValue deep");
        Check.equal(0, Registry.keyDelete(HKCU, tree, false), "keyDelete of the tree");
        for (String gone : new String[] {tree, tree + "\\a", tree + "\\a\\b\\c"}) {
            Check.isTrue(!Registry.keyExists(HKCU, gone), "keyExists after the delete: " + gone);
        }
        Check.isTrue(Registry.keyExists(HKCU, key), "the parent stays");
        Check.isTrue(!Registry.keyHasSubKeys(HKCU, key), "keyHasSubKeys after the delete");
    }

    @Case
    public void theViewMethodsListAndCarryListsAndLongs() throws Exception {
        String sub = key + "\\view";
        Registry.keyCreateView(HKCU, sub + "\\b", Registry.VIEW_DEFAULT);
        Registry.keyCreateView(HKCU, sub + "\\a", Registry.VIEW_DEFAULT);
        String[] keys = Registry.keyListSubKeysView(HKCU, sub, Registry.VIEW_DEFAULT);
        Arrays.sort(keys);
        // Compared as text: the built JVM's lists do not compare equal to one another.
        Check.equal("a|b", joined(keys), "keyListSubKeysView");

        String[] list = {"one", "caf\u00e9", "two"};
        Registry.keySetValueView(HKCU, sub, "list", Registry.REG_MULTI_SZ, list, false, Registry.VIEW_DEFAULT);
        Registry.keySetValueView(HKCU, sub, "empty", Registry.REG_MULTI_SZ, new String[0], false, 0);
        Registry.keySetValueView(HKCU, sub, "long", Registry.REG_QWORD, Long.MIN_VALUE, false, 0);
        Check.equal(joined(list), joined((String[]) Registry.keyGetValueView(HKCU, sub, "list", 0)),
                "the list read back");
        Check.equal(0, ((String[]) Registry.keyGetValueView(HKCU, sub, "empty", 0)).length, "the empty list");
        Check.equal(Long.MIN_VALUE, Registry.keyGetValueView(HKCU, sub, "long", 0), "the Long read back");
        Check.equal(Registry.REG_QWORD, Registry.keyGetValueTypeView(HKCU, sub, "long", 0), "its type");

        Object[] both = Registry.keyListValuesView(HKCU, sub, 0);
        String[] names = (String[]) both[0];
        int[] types = (int[]) both[1];
        Map<String, Integer> listed = new TreeMap<>();
        for (int i = 0; i < names.length; ++i) {
            listed.put(names[i], types[i]);
        }
        Map<String, Integer> wanted = new TreeMap<>();
        wanted.put("list", Registry.REG_MULTI_SZ);
        wanted.put("empty", Registry.REG_MULTI_SZ);
        wanted.put("long", Registry.REG_QWORD);
        Check.equal(wanted.toString(), listed.toString(), "keyListValuesView");

        Check.raises("Invalid REG_MULTI_SZ element", () -> Registry.keySetValueView(HKCU, sub, "bad",
                Registry.REG_MULTI_SZ, new String[] {"a", ""}, false, 0), "an empty string in a list");
        Check.raises("Invalid registry view", () -> Registry.keyExistsView(HKCU, sub, 1), "view 1");
        Check.raises("Incompatible data types", () -> Registry.keySetValueView(HKCU, sub, "bad",
                Registry.REG_QWORD, 1, false, 0), "an Integer as REG_QWORD");
        Check.isTrue(!Registry.keyHasValueView(HKCU, sub, "bad", 0), "nothing refused was written");
        Check.equal(0, Registry.keyDeleteView(HKCU, sub, false, 0), "keyDeleteView of the tree");
        Check.isTrue(!Registry.keyExistsView(HKCU, sub, 0), "the tree is gone");
    }

    private static String joined(String[] strings) {
        StringBuilder text = new StringBuilder();
        for (String s : strings) {
            text.append(text.length() == 0 ? "" : "|").append(s);
        }
        return text.toString();
    }

    @Case
    public void eachViewOfTheMachineKeyHoldsItsOwnValue() throws Exception {
        String machine = "Software\\" + Tier.unique("orviwin-jvm-view");
        try {
            for (int view : new int[] {Registry.VIEW_64, Registry.VIEW_32}) {
                Registry.keyCreateView(Registry.HKEY_LOCAL_MACHINE, machine, view);
                Registry.keySetValueView(Registry.HKEY_LOCAL_MACHINE, machine, "view", Registry.REG_DWORD, view,
                        false, view);
            }
            for (int view : new int[] {Registry.VIEW_64, Registry.VIEW_32}) {
                Check.equal(view, Registry.keyGetValueView(Registry.HKEY_LOCAL_MACHINE, machine, "view", view),
                        "the value of view " + view);
            }
        } finally {
            Registry.keyDeleteView(Registry.HKEY_LOCAL_MACHINE, machine, false, Registry.VIEW_64);
            Registry.keyDeleteView(Registry.HKEY_LOCAL_MACHINE, machine, false, Registry.VIEW_32);
        }
    }

    @Case
    public void aListThatAnotherThreadChangesIsStoredAsOneOfItsStates() throws Exception {
        final String sub = key + "\\shared";
        Registry.keyCreateView(HKCU, sub, 0);
        final String[] shared = new String[16];
        Arrays.fill(shared, "short");
        final AtomicBoolean stop = new AtomicBoolean();
        Thread changer = new Thread(() -> {
            for (int i = 0; !stop.get(); i++) {
                shared[i % shared.length] = (i / shared.length) % 2 == 0 ? "a much longer string" : "short";
            }
        });
        changer.start();
        try {
            for (int round = 0; round < 200; round++) {
                Registry.keySetValueView(HKCU, sub, "list", Registry.REG_MULTI_SZ, shared, false, 0);
                String[] read = (String[]) Registry.keyGetValueView(HKCU, sub, "list", 0);
                Check.equal(shared.length, read.length, "the strings stored in round " + round);
                for (String s : read) {
                    Check.isTrue(s.equals("short") || s.equals("a much longer string"), "a whole string: " + s);
                }
            }
        } finally {
            stop.set(true);
            changer.join();
        }
    }

    @Case
    public void closingAWatchEndsTheWaitOfAnotherThread() throws Exception {
        final String watched = key + "\\closed";
        Registry.keyCreateView(HKCU, watched, 0);
        final RegistryWatch watch = RegistryWatch.open(HKCU, watched, true, 0);
        final int[] answer = {-1};
        Thread waiter = new Thread(() -> {
            try {
                answer[0] = watch.await(-1);
            } catch (RegistryException e) {
                answer[0] = -2;
            }
        });
        waiter.start();
        Thread.sleep(200);
        watch.close();
        waiter.join(10000);
        Check.equal(RegistryWatch.CANCELLED, answer[0], "the wait that close ended");
        watch.close(); // a second close does nothing
        try {
            watch.await(0);
            Check.fail("await after close did not throw");
        } catch (IllegalStateException expected) {
            // closed
        }
    }

    @Case
    public void aSettingWrittenInThe64BitViewIsReadThereFromEitherJvm() throws Exception {
        // What a 64-bit installer leaves under HKLM\SOFTWARE: a 32-bit JVM does not find
        // it in its own view, and reads it in the 64-bit one.
        String machine = "Software\\" + Tier.unique("orviwin-jvm-installer");
        try {
            Tier.Run add = Tier.exec("reg", "add", "HKLM\\" + machine, "/v", "Setting", "/t", "REG_SZ", "/d",
                    "from64", "/f", "/reg:64");
            Check.equal(0, add.status, "reg add /reg:64: " + add.output);
            boolean jvm32 = "x86".equals(System.getProperty("os.arch")) || "i386".equals(System.getProperty("os.arch"));
            if (jvm32) {
                Check.raises("Error opening registry key",
                        () -> Registry.keyGetValue(Registry.HKEY_LOCAL_MACHINE, machine, "Setting"),
                        "the 32-bit JVM's own view");
            } else {
                Check.equal("from64", Registry.keyGetValue(Registry.HKEY_LOCAL_MACHINE, machine, "Setting"),
                        "the 64-bit JVM's own view");
            }
            Check.equal("from64", Registry.keyGetValueView(Registry.HKEY_LOCAL_MACHINE, machine, "Setting",
                    Registry.VIEW_64), "the 64-bit view");
        } finally {
            Registry.keyDeleteView(Registry.HKEY_LOCAL_MACHINE, machine, false, Registry.VIEW_64);
        }
    }

    @Case
    public void aWatchSeesAChangeATimeOutACancelAndADeletion() throws Exception {
        final String watched = key + "\\watched";
        Registry.keyCreateView(HKCU, watched, 0);
        try (RegistryWatch watch = RegistryWatch.open(HKCU, watched, false, 0)) {
            Check.equal(RegistryWatch.TIMED_OUT, watch.await(0), "nothing changed yet");
            Registry.keySetValue(HKCU, watched, "v", Registry.REG_DWORD, 1, false);
            Check.equal(RegistryWatch.CHANGED, watch.await(5000), "a change");
            Thread canceller = new Thread(() -> {
                try {
                    Thread.sleep(200);
                } catch (InterruptedException e) {
                    return;
                }
                watch.cancel();
            });
            canceller.start();
            Check.equal(RegistryWatch.CANCELLED, watch.await(20000), "cancelled by another thread");
            canceller.join();
            Registry.keyDelete(HKCU, watched, false);
            Check.equal(RegistryWatch.DELETED, watch.await(5000), "the key deleted");
        }
    }

    @Case
    public void changesAreBroadcastOnRequest() throws Exception {
        Check.isTrue(Registry.broadcastUpdate() != 0, "broadcastUpdate");
        Registry.keySetValue(HKCU, key, "announced", Registry.REG_SZ, "x", true);
        Check.equal("x", Registry.keyGetValue(HKCU, key, "announced"), "the value written with a broadcast");
        Registry.keyDeleteValue(HKCU, key, "announced", true);
        Check.isTrue(!Registry.keyHasValue(HKCU, key, "announced"), "deleted with a broadcast");
        Check.equal(0, Registry.keyDelete(HKCU, key, true), "keyDelete with a broadcast");
        Check.isTrue(!Registry.keyExists(HKCU, key), "the key is gone");
    }

    @Case
    public void valuesCrossWithRegExeBothWays() throws Exception {
        String full = "HKCU\\" + key;
        Registry.keySetValue(HKCU, key, "from-java", Registry.REG_SZ, "written by Java", false);
        Registry.keySetValue(HKCU, key, "number-from-java", Registry.REG_DWORD, 0x2A, false);
        Tier.Run query = Tier.exec("reg", "query", full);
        Check.equal(0, query.status, "reg query status");
        Check.isTrue(hasLine(query.output, "from-java", "REG_SZ", "written by Java"), "reg query: " + query.output);
        Check.isTrue(hasLine(query.output, "number-from-java", "REG_DWORD", "0x2a"), "reg query: " + query.output);

        String[][] added = {
            {"text-from-reg", "REG_SZ", "written by reg"},
            {"number-from-reg", "REG_DWORD", "7"},
            {"binary-from-reg", "REG_BINARY", "0aff00"},
        };
        for (String[] row : added) {
            Tier.Run add = Tier.exec("reg", "add", full, "/v", row[0], "/t", row[1], "/d", row[2], "/f");
            Check.equal(0, add.status, "reg add " + row[0] + ": " + add.output);
        }
        Check.equal("written by reg", Registry.keyGetValue(HKCU, key, "text-from-reg"), "text from reg");
        Check.equal(7, Registry.keyGetValue(HKCU, key, "number-from-reg"), "number from reg");
        Check.equal(new byte[] {0x0A, (byte) 0xFF, 0}, Registry.keyGetValue(HKCU, key, "binary-from-reg"),
                "binary from reg");
        Check.equal(Registry.REG_BINARY, Registry.keyGetValueType(HKCU, key, "binary-from-reg"), "binary type");
    }

    // reg query prints "    NAME    TYPE    DATA" per value, four spaces apart.
    private static boolean hasLine(String output, String name, String type, String data) {
        String wanted = "    " + name + "    " + type + "    " + data;
        for (String line : output.split("\n")) {
            if (line.equals(wanted)) {
                return true;
            }
        }
        return false;
    }

    @Case
    public void expandableTextPastWhatWindowsExpandsRaisesInsteadOfComingBackCut() throws Exception {
        // Windows expands at most 32766 characters into at most 32766; the
        // default x86-64 DLL's system faulted on a longer text.
        for (int length : new int[] {32766, 32767, 40000}) {
            final String text = repeat('x', length);
            Registry.keySetValue(HKCU, key, "long", Registry.REG_EXPAND_SZ, text, false);
            if (length <= 32766) {
                Check.equal(text, Registry.keyGetValue(HKCU, key, "long"), "expandable text of " + length);
            } else {
                Check.raises("Error expanding registry strings", () -> Registry.keyGetValue(HKCU, key, "long"),
                        "expandable text of " + length);
            }
            Registry.keySetValue(HKCU, key, "plain", Registry.REG_SZ, text, false);
            Check.equal(text, Registry.keyGetValue(HKCU, key, "plain"), "plain text of " + length);
        }
    }

    @Case
    public void aPathPast32766CharactersActsOnNoKey() throws Exception {
        // A key K of 32766 characters, then K followed by one more: Windows
        // would read it as K (the Unicode DLL) or fault (the default DLL).
        StringBuilder path = new StringBuilder(key);
        while (32766 - path.length() > 202) {
            path.append('\\').append(repeat('k', 200));
        }
        path.append('\\');
        path.append(repeat('k', 32766 - path.length()));
        final String longest = path.toString();
        Check.equal(32766, longest.length(), "the length of K");
        final String longer = longest + "Z";
        // Wine's ANSI functions keep no key path of more than 260 bytes: only the Unicode DLL makes K.
        final int created = Registry.keyCreate(HKCU, longest);
        final boolean made = created == 0;
        Check.isTrue(made || !Tier.unicode(), "keyCreate of K through the Unicode DLL: " + created);
        Check.equal(made, Registry.keyExists(HKCU, longest), "keyExists of K");
        Check.isTrue(!Registry.keyExists(HKCU, longer), "keyExists of K and one more");
        Check.raises("Could not delete registry key", () -> Registry.keyDelete(HKCU, longer, false),
                "keyDelete of K and one more");
        Check.equal(made, Registry.keyExists(HKCU, longest), "K after keyDelete of K and one more");
    }

    static String repeat(char c, int count) {
        char[] chars = new char[count];
        java.util.Arrays.fill(chars, c);
        return new String(chars);
    }
}
