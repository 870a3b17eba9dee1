package example.consumer;

import com.orvi.nalt.pemra.common.win32.Registry;

/** Writes a value, reads it back and prints it: the first call loads the DLL. */
public final class Main {
    private Main() {
    }

    public static void main(String[] args) throws Exception {
        String key = "Software\\orviwin-consumer-" + System.getProperty("os.arch");
        Registry.keyCreate(Registry.HKEY_CURRENT_USER, key);
        Registry.keySetValue(Registry.HKEY_CURRENT_USER, key, "Greeting", Registry.REG_SZ, "hello", false);
        Object greeting = Registry.keyGetValue(Registry.HKEY_CURRENT_USER, key, "Greeting");
        Registry.keyDelete(Registry.HKEY_CURRENT_USER, key, false);
        System.out.println("consumer read: " + greeting);
    }
}
