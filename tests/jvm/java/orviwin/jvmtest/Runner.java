package orviwin.jvmtest;

import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;

/**
 * Runs the {@link Case} methods of the classes named on the command line, a new
 * instance for each case (closed afterwards when it is {@link AutoCloseable}),
 * and ends with one summary line. {@code Class#method} runs that case alone.
 * Exit status 0 when no case failed, 1 otherwise.
 *
 * <p>JUnit 4 cannot run here: the JVM's class library lacks
 * java.util.concurrent.CopyOnWriteArrayList, which JUnit's runner needs.
 */
public final class Runner {
    private int passed;
    private int failed;
    private int skipped;

    public static void main(String[] args) throws Exception {
        Runner runner = new Runner();
        for (String selector : args) {
            int hash = selector.indexOf('#');
            Class<?> type = Class.forName(hash < 0 ? selector : selector.substring(0, hash));
            runner.runClass(type, hash < 0 ? null : selector.substring(hash + 1));
        }
        System.out.println("jvm " + System.getProperty("os.arch") + ": " + (runner.passed + runner.failed
                + runner.skipped) + " cases, " + runner.passed + " passed, " + runner.failed + " failed, "
                + runner.skipped + " skipped");
        System.out.flush();
        System.exit(runner.failed == 0 ? 0 : 1);
    }

    // This JVM's class library declares Method without type parameters.
    @SuppressWarnings("unchecked")
    private void runClass(Class<?> type, String only) throws Exception {
        List<Method> cases = new ArrayList<Method>();
        for (Method method : type.getDeclaredMethods()) {
            if (method.getAnnotation(Case.class) != null && (only == null || only.equals(method.getName()))) {
                cases.add(method);
            }
        }
        if (cases.isEmpty()) {
            throw new IllegalArgumentException("no case " + (only == null ? "" : only + " ") + "in " + type.getName());
        }
        // Declaration order is not kept by every JVM; name order is the same everywhere.
        Method[] sorted = cases.toArray(new Method[0]);
        Arrays.sort(sorted, new Comparator<Method>() {
            public int compare(Method a, Method b) {
                return a.getName().compareTo(b.getName());
            }
        });
        for (Method method : sorted) {
            runCase(type, method);
        }
    }

    private void runCase(Class<?> type, Method method) {
        String name = type.getSimpleName() + "." + method.getName();
        long start = System.currentTimeMillis();
        Throwable problem = null;
        try {
            Object instance = type.newInstance();
            try {
                method.invoke(instance);
            } finally {
                if (instance instanceof AutoCloseable) {
                    ((AutoCloseable) instance).close();
                }
            }
        } catch (Throwable thrown) {
            problem = thrown instanceof InvocationTargetException ? thrown.getCause() : thrown;
        }
        long millis = System.currentTimeMillis() - start;
        if (problem == null) {
            passed++;
            System.out.println("ok " + name + " (" + millis + " ms)");
        } else if (problem instanceof Check.Skipped) {
            skipped++;
            System.out.println("skipped " + name + ": " + problem.getMessage());
        } else {
            failed++;
            System.out.println("FAILED " + name + ": " + problem);
            // A failed class initialisation shows only as its cause.
            for (Throwable t = problem; t != null; t = t.getCause() == t ? null : t.getCause()) {
                if (t != problem) {
                    System.out.println("  caused by " + t);
                }
                for (StackTraceElement frame : t.getStackTrace()) {
                    System.out.println("    at " + frame);
                }
            }
        }
        System.out.flush();
    }
}
