package com.orvi.nalt.pemra.common.win32;

/**
 * Raised by the {@link Registry} natives when Windows refuses an operation.
 * The message is either a fixed English text or the system's own message
 * text for the Win32 error code, line break included.
 */
public class RegistryException extends Exception {
    private static final long serialVersionUID = 1L;

    /** An exception without a message. */
    public RegistryException() {
        super();
    }

    /**
     * An exception with the message.
     *
     * @param message the text that says what failed
     */
    public RegistryException(String message) {
        super(message);
    }
}
