package com.orvi.nalt.pemra.common.win32;

/**
 * The Windows registry, in the registry view of the JVM's own width.
 *
 * <p>A root key is the 32-bit value of a predefined key, for example
 * {@link #HKEY_CURRENT_USER} or {@link #HKEY_LOCAL_MACHINE}; it is passed to
 * Windows unchanged. Key paths separate levels with backslashes. In the
 * default library strings cross as their modified UTF-8 bytes read in the ANSI
 * code page, so only 7-bit ASCII keeps its meaning; in the Unicode library
 * ({@code orviwin.text=unicode}, see {@link NativeLibrary}) they cross as
 * UTF-16 and keep every character.
 *
 * <p>Value types are the Win32 numbers: 0 {@code REG_NONE} and 3
 * {@code REG_BINARY} as {@code byte[]}, 1 {@code REG_SZ} and 2
 * {@code REG_EXPAND_SZ} as {@code String}, 4 {@code REG_DWORD} and 5
 * {@code REG_DWORD_BIG_ENDIAN} as {@code Integer} (both little-endian).
 * Other types are not supported by the methods without a view.
 *
 * <p>The methods whose names end in {@code View} take a registry view as
 * their last argument ({@link #VIEW_DEFAULT}, {@link #VIEW_64},
 * {@link #VIEW_32}), so that a 32-bit JVM reaches the 64-bit view of
 * {@code HKEY_LOCAL_MACHINE\SOFTWARE} and a 64-bit JVM the 32-bit one; they
 * also list subkeys and values, and read and write {@link #REG_MULTI_SZ} as
 * {@code String[]} and {@link #REG_QWORD} as {@code Long}.
 * {@link RegistryWatch} waits for a key to change.
 *
 * <p>Where a method throws, the value it would have returned is not seen.
 * The {@code broadcast} flags send {@link #broadcastUpdate()}'s message once
 * the method has tried its change, also when the change failed: after a
 * failed deletion or write, and after a value refused for its type or class.
 * It is not sent when the method ends before trying: for a null path or name,
 * a path or name whose characters the JVM cannot give, or (in
 * {@code keySetValue} and {@code keyDeleteValue}) a key that cannot be opened.
 *
 * <p>A path or value name longer than 32766 bytes of modified UTF-8 (default
 * library) or UTF-16 characters (Unicode library) is answered as one Windows
 * cannot take, code 87, without reaching Windows: Windows would read it cut
 * short (the key of its first 32766 characters) or fail inside itself.
 */
public final class Registry {
    /** The root {@code HKEY_CLASSES_ROOT}. */
    public static final int HKEY_CLASSES_ROOT = 0x80000000;
    /** The root {@code HKEY_CURRENT_USER}. */
    public static final int HKEY_CURRENT_USER = 0x80000001;
    /** The root {@code HKEY_LOCAL_MACHINE}. */
    public static final int HKEY_LOCAL_MACHINE = 0x80000002;
    /** The root {@code HKEY_USERS}. */
    public static final int HKEY_USERS = 0x80000003;
    /** The root {@code HKEY_CURRENT_CONFIG}. */
    public static final int HKEY_CURRENT_CONFIG = 0x80000005;

    /** Type 0, raw bytes without a type; a {@code byte[]}. */
    public static final int REG_NONE = 0;
    /** Type 1, text; a {@code String}. */
    public static final int REG_SZ = 1;
    /** Type 2, text with environment references; a {@code String}, expanded when read. */
    public static final int REG_EXPAND_SZ = 2;
    /** Type 3, raw bytes; a {@code byte[]}. */
    public static final int REG_BINARY = 3;
    /** Type 4, a 32-bit number; an {@code Integer}. */
    public static final int REG_DWORD = 4;
    /** Type 5, a 32-bit number, stored little-endian like type 4; an {@code Integer}. */
    public static final int REG_DWORD_BIG_ENDIAN = 5;
    /** Type 6, a symbolic link; not supported. */
    public static final int REG_LINK = 6;
    /** Type 7, a list of strings; a {@code String[]} through the methods that take a view. */
    public static final int REG_MULTI_SZ = 7;
    /** Type 11, a 64-bit number, little-endian; a {@code Long} through the methods that take a view. */
    public static final int REG_QWORD = 11;

    /** The view of the JVM's own width: what the methods without a view use. */
    public static final int VIEW_DEFAULT = 0;
    /** {@code KEY_WOW64_64KEY}: the 64-bit view, from a 32-bit JVM too. */
    public static final int VIEW_64 = 0x0100;
    /** {@code KEY_WOW64_32KEY}: the 32-bit view ({@code WOW6432Node}), from a 64-bit JVM too. */
    public static final int VIEW_32 = 0x0200;

    static {
        NativeLibrary.load();
    }

    private Registry() {
    }

    /**
     * Whether the key can be opened for reading. False for a null path, a
     * missing key, a key that may not be read or an invalid root. Never throws.
     *
     * <p>Text: {@code path} reaches Windows as its modified UTF-8 bytes, read
     * in the ANSI code page, in the default library, and as its UTF-16 in the
     * Unicode one ({@code orviwin.text=unicode}, see {@link NativeLibrary}), where
     * a path holding U+0000 is answered as a name Windows cannot take (code 87).
     *
     * @param root a predefined key, for example {@link #HKEY_CURRENT_USER}
     * @param path the key's path below {@code root}
     * @return true when the key can be opened for reading
     */
    public static native boolean keyExists(int root, String path);

    /**
     * Creates the key and every missing level above it.
     *
     * <p>Text: {@code path} reaches Windows as its modified UTF-8 bytes, read
     * in the ANSI code page, in the default library, and as its UTF-16 in the
     * Unicode one ({@code orviwin.text=unicode}, see {@link NativeLibrary}), where
     * a path holding U+0000 is answered as a name Windows cannot take (code 87).
     *
     * @param root a predefined key, for example {@link #HKEY_CURRENT_USER}
     * @param path the key's path below {@code root}
     * @return 0 when the key was created or already existed, -1 for a null
     *         path, otherwise the Win32 error code (nothing thrown then)
     * @throws RegistryException "Attempted to create existing key" when the key
     *         already existed (it is left unchanged)
     */
    public static native int keyCreate(int root, String path) throws RegistryException;

    /**
     * Deletes the key with all its subkeys and values. An empty path, or one
     * of backslashes only, would name {@code root} itself: it is refused with
     * 87 ({@code ERROR_INVALID_PARAMETER}), nothing is deleted and no
     * broadcast is sent.
     *
     * <p>Text: {@code path} reaches Windows as its modified UTF-8 bytes, read
     * in the ANSI code page, in the default library, and as its UTF-16 in the
     * Unicode one ({@code orviwin.text=unicode}, see {@link NativeLibrary}), where
     * a path holding U+0000 is answered as a name Windows cannot take (code 87).
     *
     * @param root a predefined key, for example {@link #HKEY_CURRENT_USER}
     * @param path the key's path below {@code root}, not empty
     * @param broadcast whether to send the environment broadcast afterwards
     * @return 0 on success, -1 for a null path (no broadcast then), otherwise
     *         the Win32 error code
     * @throws RegistryException "Could not delete registry key" when the
     *         deletion failed or was refused, a missing key included
     */
    public static native int keyDelete(int root, String path, boolean broadcast) throws RegistryException;

    /**
     * Whether the key has at least one subkey; false for a null path.
     *
     * <p>Text: {@code path} reaches Windows as its modified UTF-8 bytes, read
     * in the ANSI code page, in the default library, and as its UTF-16 in the
     * Unicode one ({@code orviwin.text=unicode}, see {@link NativeLibrary}), where
     * a path holding U+0000 is answered as a name Windows cannot take (code 87).
     *
     * @param root a predefined key, for example {@link #HKEY_CURRENT_USER}
     * @param path the key's path below {@code root}
     * @return true when the key has a subkey
     * @throws RegistryException "Error opening registry key" or
     *         "Error counting registry subkeys"
     */
    public static native boolean keyHasSubKeys(int root, String path) throws RegistryException;

    /**
     * Whether the key has at least one value; false for a null path.
     *
     * <p>Text: {@code path} reaches Windows as its modified UTF-8 bytes, read
     * in the ANSI code page, in the default library, and as its UTF-16 in the
     * Unicode one ({@code orviwin.text=unicode}, see {@link NativeLibrary}), where
     * a path holding U+0000 is answered as a name Windows cannot take (code 87).
     *
     * @param root a predefined key, for example {@link #HKEY_CURRENT_USER}
     * @param path the key's path below {@code root}
     * @return true when the key has a value
     * @throws RegistryException "Error opening registry key" or
     *         "Error counting registry values"
     */
    public static native boolean keyHasValues(int root, String path) throws RegistryException;

    /**
     * Tells every top-level window that the environment settings changed
     * ({@code WM_SETTINGCHANGE} with "Environment"), waiting up to 5 seconds
     * for each window; hung windows are skipped.
     *
     * @return nonzero when the send succeeded, 0 when it failed or timed out
     */
    public static native int broadcastUpdate();

    /**
     * Whether the named value exists in the key; the empty name is the key's
     * default value. False for a null name or path.
     *
     * <p>Text: {@code path} and {@code name} reach Windows as their modified UTF-8
     * bytes, read in the ANSI code page, in the default library, and as their
     * UTF-16 in the Unicode one ({@code orviwin.text=unicode}, see
     * {@link NativeLibrary}), where a path or name holding U+0000 is answered as
     * a name Windows cannot take (code 87).
     *
     * @param root a predefined key, for example {@link #HKEY_CURRENT_USER}
     * @param path the key's path below {@code root}
     * @param name the value's name
     * @return true when the value exists
     * @throws RegistryException "Error opening registry key" when the key is
     *         missing
     */
    public static native boolean keyHasValue(int root, String path, String name) throws RegistryException;

    /**
     * The stored type number of the value, whatever it is.
     *
     * <p>Text: {@code path} and {@code name} reach Windows as their modified UTF-8
     * bytes, read in the ANSI code page, in the default library, and as their
     * UTF-16 in the Unicode one ({@code orviwin.text=unicode}, see
     * {@link NativeLibrary}), where a path or name holding U+0000 is answered as
     * a name Windows cannot take (code 87).
     *
     * @param root a predefined key, for example {@link #HKEY_CURRENT_USER}
     * @param path the key's path below {@code root}
     * @param name the value's name; the empty name is the key's default value
     * @return the type, or -1 for a null name or path
     * @throws RegistryException "Error opening registry key" or
     *         "Error retreiving registry value"
     */
    public static native int keyGetValueType(int root, String path, String name) throws RegistryException;

    /**
     * The value as a {@code byte[]} (types 0, 3), a {@code String} (1, and 2
     * with environment references expanded) or an {@code Integer} (4, 5).
     * Windows expands at most 32766 characters into at most 32766: a type 2
     * text or expansion longer than that raises "Error expanding registry
     * strings" and never comes back cut (type 1 text of any length comes back
     * whole).
     *
     * <p>Text: {@code path} and {@code name} reach Windows as their modified UTF-8
     * bytes, read in the ANSI code page, in the default library, and as their
     * UTF-16 in the Unicode one ({@code orviwin.text=unicode}, see
     * {@link NativeLibrary}), where a path or name holding U+0000 is answered as
     * a name Windows cannot take (code 87).
     * A text value comes back as the ANSI bytes Windows gives, read as modified
     * UTF-8 (default), or as the UTF-16 stored (Unicode); text that one library
     * wrote beyond ASCII reads back differently through the other.
     *
     * @param root a predefined key, for example {@link #HKEY_CURRENT_USER}
     * @param path the key's path below {@code root}
     * @param name the value's name; the empty name is the key's default value
     * @return the value, or null for a null name or path
     * @throws RegistryException "Error opening registry key",
     *         "Error retreiving registry value" (also for a number stored with
     *         fewer than four bytes), "Error expanding registry strings" or
     *         "Unsupported data type"
     */
    public static native Object keyGetValue(int root, String path, String name) throws RegistryException;

    /**
     * Stores the value under the type; the key must exist. A null name or
     * path does nothing.
     *
     * <p>Text: {@code path} and {@code name} reach Windows as their modified UTF-8
     * bytes, read in the ANSI code page, in the default library, and as their
     * UTF-16 in the Unicode one ({@code orviwin.text=unicode}, see
     * {@link NativeLibrary}), where a path or name holding U+0000 is answered as
     * a name Windows cannot take (code 87).
     * A text value is stored as the string's modified UTF-8 bytes and a NUL,
     * which Windows reads as ANSI (default), or as its UTF-16 and a NUL,
     * {@code (length + 1) * 2} bytes (Unicode; a text holding U+0000 is refused
     * like such a name). Plain ASCII reads back the same through either library.
     *
     * @param root a predefined key, for example {@link #HKEY_CURRENT_USER}
     * @param path the key's path below {@code root}
     * @param name the value's name; the empty name is the key's default value
     * @param type the type number, 0 to 5
     * @param value a {@code byte[]} for types 0 and 3, a {@code String} for 1
     *        and 2 (stored with a terminating NUL), an {@code Integer} for 4 and 5
     * @param broadcast whether to send the environment broadcast afterwards
     * @throws RegistryException "Error opening registry key",
     *         "Incompatible data types", "Not implemented" (type 7),
     *         "Unsupported value type", "Error setting registry value
     *         (REG_NONE/REG_BINARY)", "Error setting registry value
     *         (REG_DWORD/REG_DWORD_BIG_ENDIAN)" or, for text, the system's
     *         message for the error
     */
    public static native void keySetValue(int root, String path, String name, int type, Object value,
            boolean broadcast) throws RegistryException;

    /**
     * Deletes the named value; a null name or path does nothing.
     *
     * <p>Text: {@code path} and {@code name} reach Windows as their modified UTF-8
     * bytes, read in the ANSI code page, in the default library, and as their
     * UTF-16 in the Unicode one ({@code orviwin.text=unicode}, see
     * {@link NativeLibrary}), where a path or name holding U+0000 is answered as
     * a name Windows cannot take (code 87).
     *
     * @param root a predefined key, for example {@link #HKEY_CURRENT_USER}
     * @param path the key's path below {@code root}
     * @param name the value's name; the empty name is the key's default value
     * @param broadcast whether to send the environment broadcast afterwards
     * @throws RegistryException "Error opening registry key" or
     *         "Error deleting registry key value" (a missing value included)
     */
    public static native void keyDeleteValue(int root, String path, String name, boolean broadcast)
            throws RegistryException;

    // ---- The methods that take a registry view ----
    //
    // Each takes the view as its last argument: VIEW_DEFAULT (0), VIEW_64 or
    // VIEW_32; any other number throws RegistryException "Invalid registry
    // view" before anything else is done. On Windows without a second view
    // (32-bit Windows) Windows ignores the view and there is only the one.

    /**
     * Whether the key can be opened for reading in the view; as
     * {@link #keyExists(int, String)}, except that an invalid view throws.
     *
     * @param root a predefined key, for example {@link #HKEY_LOCAL_MACHINE}
     * @param path the key's path below {@code root}
     * @param view {@link #VIEW_DEFAULT}, {@link #VIEW_64} or {@link #VIEW_32}
     * @return true when the key can be opened for reading; false for a null path
     * @throws RegistryException "Invalid registry view"
     */
    public static native boolean keyExistsView(int root, String path, int view) throws RegistryException;

    /**
     * Creates the key and every missing level above it in the view; answers
     * as {@link #keyCreate(int, String)}.
     *
     * @param root a predefined key
     * @param path the key's path below {@code root}
     * @param view {@link #VIEW_DEFAULT}, {@link #VIEW_64} or {@link #VIEW_32}
     * @return 0 when created or already there, -1 for a null path, otherwise
     *         the Win32 error code (nothing thrown then)
     * @throws RegistryException "Attempted to create existing key" or
     *         "Invalid registry view"
     */
    public static native int keyCreateView(int root, String path, int view) throws RegistryException;

    /**
     * Deletes the key with all its subkeys and values in the view. An empty
     * path, or one of backslashes only, is refused with 87 as in
     * {@link #keyDelete(int, String, boolean)}. A key without subkeys goes in
     * one call; a tree is deleted level by level, each in the view, so a tree
     * that another process fills at the same time may be left in part (then
     * the error code of the step that failed is returned). Where Windows lacks
     * {@code RegDeleteKeyEx} (32-bit Windows XP, which has one view only), the
     * key is deleted in that one view.
     *
     * @param root a predefined key
     * @param path the key's path below {@code root}, not empty
     * @param broadcast whether to send the environment broadcast afterwards
     * @param view {@link #VIEW_DEFAULT}, {@link #VIEW_64} or {@link #VIEW_32}
     * @return 0 on success, -1 for a null path, otherwise the Win32 error code
     * @throws RegistryException "Could not delete registry key" or
     *         "Invalid registry view"
     */
    public static native int keyDeleteView(int root, String path, boolean broadcast, int view)
            throws RegistryException;

    /**
     * The names of the key's subkeys in the view, whole whatever their number
     * and length, in the order Windows lists them. The listing is checked
     * against the key's count and last-write time: a key that changes while
     * it is listed is listed again, and one that keeps changing throws
     * "Registry key changed while listing" rather than giving a list with a
     * hole, a doubled name or a cut one.
     *
     * @param root a predefined key
     * @param path the key's path below {@code root}
     * @param view {@link #VIEW_DEFAULT}, {@link #VIEW_64} or {@link #VIEW_32}
     * @return the names, an empty array for a key without subkeys; null for a
     *         null path
     * @throws RegistryException "Error opening registry key", "Error listing
     *         registry key", "Registry key changed while listing" or "Invalid
     *         registry view"
     */
    public static native String[] keyListSubKeysView(int root, String path, int view) throws RegistryException;

    /**
     * The names of the key's values in the view, with their types, listed as
     * {@link #keyListSubKeysView(int, String, int)} lists subkeys. The default
     * value appears as the empty name when it is set, and not at all when it
     * is not.
     *
     * @param root a predefined key
     * @param path the key's path below {@code root}
     * @param view {@link #VIEW_DEFAULT}, {@link #VIEW_64} or {@link #VIEW_32}
     * @return two arrays of the same length, {@code String[]} names at index 0
     *         and {@code int[]} types at index 1; null for a null path
     * @throws RegistryException as {@link #keyListSubKeysView(int, String, int)}
     */
    public static native Object[] keyListValuesView(int root, String path, int view) throws RegistryException;

    /**
     * Whether the named value exists in the key in the view; as
     * {@link #keyHasValue(int, String, String)}.
     *
     * @param root a predefined key
     * @param path the key's path below {@code root}
     * @param name the value's name; the empty name is the key's default value
     * @param view {@link #VIEW_DEFAULT}, {@link #VIEW_64} or {@link #VIEW_32}
     * @return true when the value exists; false for a null name or path
     * @throws RegistryException "Error opening registry key" or "Invalid registry view"
     */
    public static native boolean keyHasValueView(int root, String path, String name, int view)
            throws RegistryException;

    /**
     * The stored type number of the value in the view; as
     * {@link #keyGetValueType(int, String, String)}.
     *
     * @param root a predefined key
     * @param path the key's path below {@code root}
     * @param name the value's name; the empty name is the key's default value
     * @param view {@link #VIEW_DEFAULT}, {@link #VIEW_64} or {@link #VIEW_32}
     * @return the type, or -1 for a null name or path
     * @throws RegistryException "Error opening registry key", "Error
     *         retreiving registry value" or "Invalid registry view"
     */
    public static native int keyGetValueTypeView(int root, String path, String name, int view)
            throws RegistryException;

    /**
     * The value in the view: as {@link #keyGetValue(int, String, String)} for
     * types 0 to 5, and also {@link #REG_MULTI_SZ} as a {@code String[]} and
     * {@link #REG_QWORD} as a {@code Long}. A list reads as the strings it
     * holds up to its first empty one (the list's end), also when its
     * terminators are missing; in the Unicode library an odd last byte is
     * left out. A {@code REG_QWORD} value of other than 8 bytes throws "Error
     * retreiving registry value".
     *
     * @param root a predefined key
     * @param path the key's path below {@code root}
     * @param name the value's name; the empty name is the key's default value
     * @param view {@link #VIEW_DEFAULT}, {@link #VIEW_64} or {@link #VIEW_32}
     * @return the value, or null for a null name or path
     * @throws RegistryException "Error opening registry key", "Error
     *         retreiving registry value", "Error expanding registry strings",
     *         "Unsupported data type" (types 6, 8 to 10 and above 11) or
     *         "Invalid registry view"
     */
    public static native Object keyGetValueView(int root, String path, String name, int view)
            throws RegistryException;

    /**
     * Stores the value under the type in the view; the key must exist. As
     * {@link #keySetValue(int, String, String, int, Object, boolean)} for
     * types 0 to 5, and also {@link #REG_MULTI_SZ} from a {@code String[]}
     * (each string and a NUL, then the list's closing NUL; an empty array
     * stores the empty list as two NULs) and {@link #REG_QWORD} from a
     * {@code Long} (8 bytes, little-endian). A string of the list that is
     * null, empty, holds U+0000 or is longer than 32766 characters cannot be
     * stored without changing the list: nothing is written and "Invalid
     * REG_MULTI_SZ element" is thrown.
     *
     * @param root a predefined key
     * @param path the key's path below {@code root}
     * @param name the value's name; the empty name is the key's default value
     * @param type the type number: 0 to 5, 7 or 11
     * @param value a {@code byte[]}, {@code String}, {@code Integer},
     *        {@code String[]} or {@code Long}, as the type requires
     * @param broadcast whether to send the environment broadcast afterwards
     * @param view {@link #VIEW_DEFAULT}, {@link #VIEW_64} or {@link #VIEW_32}
     * @throws RegistryException as {@code keySetValue}, and "Invalid
     *         REG_MULTI_SZ element", "Error setting registry value
     *         (REG_MULTI_SZ)", "Error setting registry value (REG_QWORD)" or
     *         "Invalid registry view"
     */
    public static native void keySetValueView(int root, String path, String name, int type, Object value,
            boolean broadcast, int view) throws RegistryException;

    /**
     * Deletes the named value in the view; as
     * {@link #keyDeleteValue(int, String, String, boolean)}.
     *
     * @param root a predefined key
     * @param path the key's path below {@code root}
     * @param name the value's name; the empty name is the key's default value
     * @param broadcast whether to send the environment broadcast afterwards
     * @param view {@link #VIEW_DEFAULT}, {@link #VIEW_64} or {@link #VIEW_32}
     * @throws RegistryException "Error opening registry key", "Error deleting
     *         registry key value" or "Invalid registry view"
     */
    public static native void keyDeleteValueView(int root, String path, String name, boolean broadcast, int view)
            throws RegistryException;

    // ---- Waiting for a key to change: the natives behind RegistryWatch ----

    /**
     * Opens a watch on the key in the view: the key, an event that a change
     * sets and one that {@link #keyWatchCancel(long)} sets. {@link RegistryWatch}
     * holds it; called directly, every watch opened must be closed once with
     * {@link #keyWatchClose(long)} when no wait on it is running, and never
     * used after that.
     *
     * @param root a predefined key
     * @param path the key's path below {@code root}
     * @param subtree whether a change anywhere below the key counts too
     * @param view {@link #VIEW_DEFAULT}, {@link #VIEW_64} or {@link #VIEW_32}
     * @return the watch, or 0 for a null path and after a throw
     * @throws RegistryException "Error opening registry key", "Error watching
     *         registry key" or "Invalid registry view"
     */
    static native long keyWatchOpen(int root, String path, boolean subtree, int view) throws RegistryException;

    /**
     * Waits until the key changes (a value or subkey added, removed or set),
     * the wait is cancelled, or the time-out passes. A change since the
     * previous wait ended counts: none is lost between two waits.
     *
     * @param watch a watch from {@link #keyWatchOpen(int, String, boolean, int)}
     * @param timeoutMillis the longest wait; a negative number waits without end
     * @return {@link RegistryWatch#CHANGED}, {@link RegistryWatch#TIMED_OUT},
     *         {@link RegistryWatch#CANCELLED} or {@link RegistryWatch#DELETED}
     * @throws RegistryException "Invalid registry watch" for 0, "Error
     *         watching registry key" when Windows refuses the wait
     */
    static native int keyWatchWait(long watch, int timeoutMillis) throws RegistryException;

    /**
     * Ends the wait that is running on the watch, or else the next one, with
     * {@link RegistryWatch#CANCELLED}. Does nothing for 0.
     *
     * @param watch a watch from {@link #keyWatchOpen(int, String, boolean, int)}
     */
    static native void keyWatchCancel(long watch);

    /**
     * Closes the watch: its key and both events. Does nothing for 0.
     *
     * @param watch a watch from {@link #keyWatchOpen(int, String, boolean, int)}
     */
    static native void keyWatchClose(long watch);
}
