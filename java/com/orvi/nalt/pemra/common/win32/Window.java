package com.orvi.nalt.pemra.common.win32;

/** Plain native pop-up windows. Handles are 32-bit values owned by the caller until {@link #destroyWindow(int)}. */
public final class Window {
    static {
        NativeLibrary.load();
    }

    private Window() {
    }

    /**
     * Registers the class (a class registered earlier is reused) and creates a
     * hidden pop-up window with a title bar and a system menu at the given
     * position and size, unchanged. The class "ZEZADAZOD32" always exists.
     *
     * <p>Text: the title and class name reach Windows as their modified UTF-8
     * bytes, read in the ANSI code page, in the default library, and as their
     * UTF-16 in the Unicode one ({@code orviwin.text=unicode}), where a name
     * holding U+0000 gives 0 without reaching Windows. A title or class name
     * longer than 32766 bytes (default) or UTF-16 characters (Unicode) gives 0
     * without reaching Windows, which would read it cut short.
     *
     * @param title the window's title
     * @param className the name of the window class
     * @param unused1 not read
     * @param unused2 not read
     * @param x the left edge, in screen coordinates
     * @param y the top edge, in screen coordinates
     * @param width the window's width
     * @param height the window's height
     * @return the window handle, 0 when creation failed, -1 when either name is null
     */
    public static native int createWindow(String title, String className, int unused1, int unused2, int x, int y,
            int width, int height);

    /**
     * Shows or hides the window with a Win32 show command ({@code SW_SHOW} is 5,
     * {@code SW_HIDE} 0).
     *
     * @param window the window handle
     * @param showCommand the Win32 show command
     * @return true when the window was visible before the call; false for handle 0
     */
    public static native boolean showWindow(int window, int showCommand);

    /**
     * Destroys the window; handle 0 does nothing.
     *
     * @param window the window handle
     */
    public static native void destroyWindow(int window);
}
