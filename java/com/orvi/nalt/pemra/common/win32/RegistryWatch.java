package com.orvi.nalt.pemra.common.win32;

/**
 * Waits for a registry key to change, in a chosen view.
 *
 * <pre>{@code
 * try (RegistryWatch watch = RegistryWatch.open(Registry.HKEY_CURRENT_USER, "Software\\Product", true,
 *         Registry.VIEW_DEFAULT)) {
 *     if (watch.await(10000) == RegistryWatch.CHANGED) {
 *         // read the key again
 *     }
 * }
 * }</pre>
 *
 * <p>A change made while no wait runs is kept for the next one, so a loop
 * of waits misses nothing; a wait may also end for a change that a reader
 * cannot see (a value set to what it held). Any thread may call
 * {@link #cancel()} to end a wait early, and {@link #close()} ends every wait
 * that is running before it gives the key and events back. Nothing of the
 * watch stays behind after {@code close()}.
 */
public final class RegistryWatch implements AutoCloseable {
    /** The key changed. */
    public static final int CHANGED = 0;
    /** The time-out passed without a change. */
    public static final int TIMED_OUT = 1;
    /** {@link #cancel()} or {@link #close()} ended the wait. */
    public static final int CANCELLED = 2;
    /** The key was deleted; later waits answer the same at once. */
    public static final int DELETED = 3;

    private final Object lock = new Object();
    private long watch;
    private int waiting;
    private boolean closing;

    private RegistryWatch(long watch) {
        this.watch = watch;
    }

    /**
     * Opens a watch on the key.
     *
     * @param root a predefined key, for example {@link Registry#HKEY_CURRENT_USER}
     * @param path the key's path below {@code root}; the key must exist
     * @param subtree whether changes anywhere below the key count too
     * @param view {@link Registry#VIEW_DEFAULT}, {@link Registry#VIEW_64} or {@link Registry#VIEW_32}
     * @return the watch, to be closed
     * @throws RegistryException "Error opening registry key", "Error watching
     *         registry key" or "Invalid registry view"
     * @throws NullPointerException for a null path
     */
    public static RegistryWatch open(int root, String path, boolean subtree, int view) throws RegistryException {
        if (path == null) {
            throw new NullPointerException("path");
        }
        long opened = Registry.keyWatchOpen(root, path, subtree, view);
        if (opened == 0) {
            throw new RegistryException("Error watching registry key");
        }
        return new RegistryWatch(opened);
    }

    /**
     * Waits for a change.
     *
     * @param timeoutMillis the longest wait in milliseconds; negative waits without end
     * @return {@link #CHANGED}, {@link #TIMED_OUT}, {@link #CANCELLED} or {@link #DELETED}
     * @throws RegistryException "Error watching registry key" when Windows refuses the wait
     * @throws IllegalStateException when the watch is closed
     */
    public int await(int timeoutMillis) throws RegistryException {
        long held;
        synchronized (lock) {
            if (watch == 0 || closing) {
                throw new IllegalStateException("The registry watch is closed");
            }
            held = watch;
            ++waiting;
        }
        try {
            return Registry.keyWatchWait(held, timeoutMillis);
        } finally {
            synchronized (lock) {
                --waiting;
                lock.notifyAll();
            }
        }
    }

    /** Ends the running wait, or else the next one, with {@link #CANCELLED}. */
    public void cancel() {
        synchronized (lock) {
            Registry.keyWatchCancel(watch);
        }
    }

    /** Ends every running wait and closes the watch; later calls do nothing. */
    @Override
    public void close() {
        boolean interrupted = false;
        synchronized (lock) {
            if (watch == 0 || closing) {
                return;
            }
            closing = true;
            while (waiting > 0) {
                Registry.keyWatchCancel(watch);
                try {
                    lock.wait(100);
                } catch (InterruptedException e) {
                    interrupted = true;
                }
            }
            Registry.keyWatchClose(watch);
            watch = 0;
        }
        if (interrupted) {
            Thread.currentThread().interrupt();
        }
    }
}
