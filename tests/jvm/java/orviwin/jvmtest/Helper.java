package orviwin.jvmtest;

/** Natives of the tier's own helper DLL: what Java alone cannot reach. */
public final class Helper {
    static {
        System.loadLibrary("orviwin_jvm_helper");
    }

    private Helper() {
    }

    /**
     * Sets what the stand-in wtsapi32.dll answers to every later session query.
     *
     * @return false when the stand-in is not the wtsapi32.dll loaded in this process
     */
    public static native boolean answerSessionQuery(boolean result, byte[] data);

    /** The session of this process as the kernel gives it (ProcessIdToSessionId), -1 when it cannot. */
    public static native long processSessionId();

    /** The system's message text for a Win32 error code, in the language the library asks for. */
    public static native String systemMessage(int code);

    /** This process's live handles, GDI objects, USER objects and top-level windows. */
    public static native long[] processFigures();
}
