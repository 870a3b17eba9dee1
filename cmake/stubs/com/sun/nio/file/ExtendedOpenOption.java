package com.sun.nio.file;

import java.nio.file.OpenOption;

/**
 * Compile-time stand-in for the JDK's own class (in rt.jar on Java 8, in the
 * module jdk.unsupported since Java 9), which javac's Java 8 platform does not
 * list. Never packaged: at run time the loader links to the JDK's class.
 */
public enum ExtendedOpenOption implements OpenOption {
    NOSHARE_READ,
    NOSHARE_WRITE,
    NOSHARE_DELETE,
}
