package orviwin.jvmtest;

import com.orvi.nalt.pemra.common.win32.RegistryException;

import java.util.Arrays;

/** The assertions of the tier: each compares values and names what it checked. */
public final class Check {
    private Check() {
    }

    /** Thrown by {@link #assume}: the case cannot run on this JVM and is counted as skipped. */
    public static final class Skipped extends RuntimeException {
        private static final long serialVersionUID = 1L;

        Skipped(String reason) {
            super(reason);
        }
    }

    /** What {@link #raises} runs. */
    public interface Action {
        void run() throws Exception;
    }

    public static void assume(boolean condition, String reason) {
        if (!condition) {
            throw new Skipped(reason);
        }
    }

    public static void fail(String what) {
        throw new AssertionError(what);
    }

    public static void isTrue(boolean condition, String what) {
        if (!condition) {
            fail(what);
        }
    }

    public static void equal(Object expected, Object actual, String what) {
        boolean same;
        if (expected instanceof byte[] && actual instanceof byte[]) {
            same = Arrays.equals((byte[]) expected, (byte[]) actual);
        } else {
            same = expected == null ? actual == null : expected.equals(actual);
        }
        if (!same) {
            fail(what + ": expected " + show(expected) + ", got " + show(actual));
        }
    }

    public static void equal(long expected, long actual, String what) {
        if (expected != actual) {
            fail(what + ": expected " + expected + ", got " + actual);
        }
    }

    /** The action throws a RegistryException with exactly this message. */
    public static void raises(String message, Action action, String what) {
        try {
            action.run();
        } catch (RegistryException e) {
            equal(message, e.getMessage(), what + ": message");
            return;
        } catch (Exception e) {
            fail(what + ": threw " + e + " instead of RegistryException(\"" + message + "\")");
        }
        fail(what + ": nothing thrown, expected RegistryException(\"" + message + "\")");
    }

    private static String show(Object value) {
        if (value instanceof byte[]) {
            return "byte[] " + Arrays.toString((byte[]) value);
        }
        if (value instanceof String) {
            return "\"" + value + "\"";
        }
        return value == null ? "null" : value.getClass().getSimpleName() + " " + value;
    }
}
