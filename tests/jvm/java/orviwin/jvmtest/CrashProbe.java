package orviwin.jvmtest;

import com.orvi.nalt.pemra.common.win32.Environment;
import com.orvi.nalt.pemra.common.win32.NativeLibrary;

/**
 * Ends the JVM with an access violation inside a native call, for the crash
 * test: {@code here} faults in a call of the test DLL itself, {@code below}
 * inside the Win32 call that {@code Environment.getEnvironmentVariable} makes;
 * {@code jni} breaks a JNI rule instead, which {@code -Xcheck:jni} reports.
 * Prints what went wrong and exits with 3 when it could not fault.
 */
public final class CrashProbe {
    static {
        System.loadLibrary("orviwin_jvm_crash");
    }

    private CrashProbe() {
    }

    static native void faultHere();

    /** Throws, and makes a JNI call with the exception pending; the exception then reaches Java. */
    static native void callWithExceptionPending();

    /**
     * Points the import of {@code function} in the loaded {@code library}.dll
     * (or its copy from the jar, {@code library}-CRC-LENGTH.dll) at a stand-in that faults.
     */
    static native boolean breakImport(String library, String function);

    public static void main(String[] args) {
        if (args.length == 1 && args[0].equals("here")) {
            faultHere();
        } else if (args.length == 1 && args[0].equals("jni")) {
            try {
                callWithExceptionPending();
            } catch (IllegalStateException expected) {
                System.out.println("caught " + expected.getMessage());
                return;
            }
        } else if (args.length == 1 && args[0].equals("below")) {
            // The first call loads the DLL; the second reaches the stand-in.
            Environment.getEnvironmentVariable("PATH");
            String function = Tier.unicode() ? "GetEnvironmentVariableW" : "GetEnvironmentVariableA";
            if (!breakImport(NativeLibrary.name(), function)) {
                System.out.println("no import " + function + " in " + NativeLibrary.name() + ".dll");
                System.exit(3);
            }
            Environment.getEnvironmentVariable("PATH");
        } else {
            System.out.println("usage: CrashProbe here|below|jni");
            System.exit(3);
        }
        System.out.println("no fault");
        System.exit(3);
    }
}
