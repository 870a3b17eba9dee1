package com.orvi.nalt.pemra.common.win32;

/** Shell shortcut files. */
public final class Win32File {
    static {
        NativeLibrary.load();
    }

    private Win32File() {
    }

    /**
     * Writes a shortcut file at {@code path} that points at {@code target}.
     * Null or empty {@code arguments}, {@code description} and
     * {@code workingDirectory}, and a {@code showCommand} of 0 or less, leave
     * the link's defaults.
     *
     * <p>Text: the five strings reach the shell as their modified UTF-8 bytes,
     * read in the ANSI code page (the file name converted from it), in the
     * default library, and as their UTF-16, the file name as it is, in the
     * Unicode one ({@code orviwin.text=unicode}); there a string holding U+0000
     * gives 87 and a file name of 260 UTF-16 characters or more 206. A target,
     * arguments, description or working directory longer than 32766 bytes
     * (default) or UTF-16 characters (Unicode) gives 87 and writes nothing,
     * since the shell would keep it cut short.
     *
     * @param target the file or program the shortcut opens
     * @param arguments the command-line arguments for the target
     * @param path the shortcut file to write
     * @param description the shortcut's description
     * @param workingDirectory the directory the target starts in
     * @param showCommand the Win32 show command of the target's window
     * @return the thread's Win32 last-error code after the work: when the
     *         shortcut was saved this may still be a nonzero code left over from
     *         earlier calls; when nothing was saved it is nonzero, 87
     *         ({@code ERROR_INVALID_PARAMETER}) for a null target or path or a
     *         text longer than 32766 characters, and 206
     *         ({@code ERROR_FILENAME_EXCED_RANGE}) for a path of 260 characters or more
     */
    public static native int winCreateShortcut(String target, String arguments, String path, String description,
            String workingDirectory, int showCommand);
}
