/**
 * The orviwin classes as a named module, for the module path and for images
 * that {@code jlink} builds. It reads {@code jdk.unsupported} for the option
 * that holds the DLL's copy against writers from its check to its load. The
 * jar carries it in {@code META-INF/versions/9}, so that Java 8 reads the same
 * jar as a plain one.
 */
module com.orvi.nalt.pemra.common {
    requires jdk.unsupported;

    exports com.orvi.nalt.pemra.common.win32;
    exports com.orvi.nalt.pemra.common.communication.win32;
}
