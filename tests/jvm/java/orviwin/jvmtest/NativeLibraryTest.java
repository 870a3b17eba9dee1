package orviwin.jvmtest;

import com.orvi.nalt.pemra.common.win32.NativeLibrary;
import com.orvi.nalt.pemra.common.win32.Registry;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.InvocationTargetException;
import java.net.URL;

/** The choice of DLL, from the two properties a JVM may set. Runs on the build machine's JDK too. */
public class NativeLibraryTest {
    private static final String DATA_MODEL = "sun.arch.data.model";
    private static final String ARCH = "os.arch";
    private static final String UNKNOWN = "Cannot choose between orviwin64 and orviwin32: ";

    // sun.arch.data.model, os.arch, the library chosen, or the start of the message when none can be.
    private static final String[][] ROWS = {
        {"64", "x86", "orviwin32"},
        {"32", "amd64", "orviwin64"},
        {null, "amd64", "orviwin64"},
        {null, "x86_64", "orviwin64"},
        {null, "X86_64", "orviwin64"},
        {null, "x86", "orviwin32"},
        {null, "i386", "orviwin32"},
        {null, "i486", "orviwin32"},
        {null, "i586", "orviwin32"},
        {null, "i686", "orviwin32"},
        {"unknown", "amd64", "orviwin64"},
        {"", "i686", "orviwin32"},
        {"64", "sparcv9", "orviwin64"},
        {"32", null, "orviwin32"},
        {null, null, UNKNOWN},
        {"unknown", "sparcv9", UNKNOWN},
        // A JVM for Windows on ARM64 says 64 bits, but only the ARM64 DLL loads in it.
        {"64", "aarch64", "orviwinarm64"},
        {null, "arm64", "orviwinarm64"},
        {"32", "AArch64", "orviwinarm64"},
    };

    @Case
    public void choosesByArchitectureThenDataModel() {
        String savedModel = System.getProperty(DATA_MODEL);
        String savedArch = System.getProperty(ARCH);
        String savedText = System.getProperty(TEXT);
        try {
            set(TEXT, null);
            for (String[] row : ROWS) {
                set(DATA_MODEL, row[0]);
                set(ARCH, row[1]);
                String what = DATA_MODEL + "=" + row[0] + ", " + ARCH + "=" + row[1];
                String[] choice = choose();
                String chosen = choice[0];
                String message = choice[1];
                if (!row[2].endsWith(": ")) {
                    Check.equal(row[2], chosen, what);
                } else {
                    Check.equal(UNKNOWN + what, message, what);
                }
            }
        } finally {
            set(DATA_MODEL, savedModel);
            set(ARCH, savedArch);
            set(TEXT, savedText);
        }
    }

    // The name NativeLibrary chooses under the properties set now, and the
    // message of its refusal: one of the two is null.
    private static String[] choose() {
        try {
            return new String[] {NativeLibrary.name(), null};
        } catch (UnsatisfiedLinkError e) {
            return new String[] {null, e.getMessage()};
        }
    }

    private static final String TEXT = "orviwin.text";

    // orviwin.text, the suffix of the build chosen (null: none can be).
    private static final String[][] TEXT_ROWS = {
        {null, ""},
        {"ansi", ""},
        {"unicode", "u"},
        // Empty, like an empty orviwin.library.path or orviwin.tmpdir, counts as unset.
        {"", ""},
        {"Unicode", null},
        {"utf-16", null},
    };

    @Case
    public void choosesTheBuildByTheTextProperty() {
        String savedArch = System.getProperty(ARCH);
        String savedText = System.getProperty(TEXT);
        try {
            set(ARCH, "amd64");
            for (String[] row : TEXT_ROWS) {
                set(TEXT, row[0]);
                String[] choice = choose();
                String chosen = choice[0];
                String message = choice[1];
                Check.equal(row[1] == null ? null : "orviwin64" + row[1], chosen, TEXT + "=" + row[0]);
                if (row[1] == null) {
                    Check.equal(TEXT + "=" + row[0] + " is not one of ansi and unicode", message, TEXT + "=" + row[0]);
                }
            }
        } finally {
            set(ARCH, savedArch);
            set(TEXT, savedText);
        }
    }

    @Case
    public void thisJvmLoadsTheLibraryOfItsWidth() throws Exception {
        Check.assume(Tier.bits() != 0, "not on a Windows JVM");
        if (Tier.builtJvm()) {
            // The built JVM sets no data model: the choice below came from os.arch.
            Check.equal(null, System.getProperty(DATA_MODEL), DATA_MODEL);
        }
        String suffix = "unicode".equals(System.getProperty(TEXT)) ? "u" : "";
        Check.equal("orviwin" + Tier.bits() + suffix, NativeLibrary.name(), "NativeLibrary.name()");
        // Class initialisation loads the DLL, and the JVM binds the native by its exported name.
        Check.isTrue(Registry.keyExists(Registry.HKEY_CURRENT_USER, "Software"), "keyExists(HKCU, Software)");
    }

    /**
     * A class loader that defines its own NativeLibrary (and the loader's other classes) from the jar's bytes and
     * fails every lookup of the jar's DLLs with a RuntimeException, as a broken
     * or refusing class loader would.
     */
    private static final class RefusingLoader extends ClassLoader {
        // The loader's package, whose classes see one another only within one class loader.
        private static final String OWN = "com.orvi.nalt.pemra.common.win32.";
        // Whether it answers every lookup with nothing, as a loader that shows none of the jar does.
        private final boolean silent;

        RefusingLoader(boolean silent) {
            super(NativeLibraryTest.class.getClassLoader());
            this.silent = silent;
        }

        @Override
        protected synchronized Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
            if (!name.startsWith(OWN)) {
                return super.loadClass(name, resolve);
            }
            Class<?> type = findLoadedClass(name);
            if (type == null) {
                byte[] bytes = classBytes(name);
                type = defineClass(name, bytes, 0, bytes.length);
            }
            return type;
        }

        private byte[] classBytes(String name) throws ClassNotFoundException {
            InputStream in = getParent().getResourceAsStream(name.replace('.', '/') + ".class");
            if (in == null) {
                throw new ClassNotFoundException(name);
            }
            try {
                ByteArrayOutputStream out = new ByteArrayOutputStream();
                byte[] buffer = new byte[8192];
                int n;
                while ((n = in.read(buffer)) >= 0) {
                    out.write(buffer, 0, n);
                }
                in.close();
                return out.toByteArray();
            } catch (IOException e) {
                throw new ClassNotFoundException(name);
            }
        }

        @Override
        public InputStream getResourceAsStream(String name) {
            if (silent) {
                return null;
            }
            if (name.contains("native/")) {
                throw new IllegalStateException("lookup refused for " + name);
            }
            return super.getResourceAsStream(name);
        }

        @Override
        public URL getResource(String name) {
            if (silent) {
                return null;
            }
            if (name.contains("native/")) {
                throw new IllegalStateException("lookup refused for " + name);
            }
            return super.getResource(name);
        }
    }

    // A loader that fails the lookup of the jar's DLLs, and one that shows nothing of the jar at all
    // (as under a security manager): what each says, and neither searches java.library.path.
    private static final Object[][] REFUSALS = {
        {Boolean.FALSE, "the copy in the jar: cannot read com/orvi/nalt/pemra/common/win32/native/",
            "java.lang.IllegalStateException: lookup refused for com/orvi/nalt/pemra/common/win32/native/"},
        {Boolean.TRUE, "the copy in the jar: cannot read com/orvi/nalt/pemra/common/win32/native/",
            "nor this class's own file beside it"},
    };

    @Case
    public void aFailingResourceLookupIsOneOfThePlacesTried() throws Exception {
        String savedPath = System.getProperty("orviwin.library.path");
        String savedNounpack = System.getProperty("orviwin.nounpack");
        try {
            set("orviwin.library.path", null);
            set("orviwin.nounpack", null);
            for (Object[] row : REFUSALS) {
                Class<?> own = new RefusingLoader(((Boolean) row[0]).booleanValue()).loadClass(NativeLibrary.class.getName());
                Check.isTrue(own != NativeLibrary.class, "a NativeLibrary of its own");
                Throwable raised = null;
                try {
                    own.getMethod("load").invoke(null);
                } catch (InvocationTargetException e) {
                    raised = e.getCause();
                }
                // Before: the IllegalStateException itself left the class's initialisation.
                Check.isTrue(raised instanceof UnsatisfiedLinkError, "an UnsatisfiedLinkError, not " + raised);
                String message = raised.getMessage();
                Check.isTrue(message.contains((String) row[1]) && message.contains((String) row[2]), message);
                // The jar may hold the DLL: what it could not read is never replaced by the library path's.
                Check.isTrue(!message.contains("java.library.path="), message);
            }
        } finally {
            set("orviwin.library.path", savedPath);
            set("orviwin.nounpack", savedNounpack);
        }
    }

    private static void set(String key, String value) {
        if (value == null) {
            // Not every class library has System.clearProperty.
            System.getProperties().remove(key);
        } else {
            System.setProperty(key, value);
        }
    }
}
