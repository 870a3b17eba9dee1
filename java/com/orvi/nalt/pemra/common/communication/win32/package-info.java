/**
 * Message-mode named pipes between processes or threads:
 * {@link com.orvi.nalt.pemra.common.communication.win32.WinPipe}. The native
 * library is the one the classes of {@code com.orvi.nalt.pemra.common.win32}
 * use, loaded the same way.
 */
package com.orvi.nalt.pemra.common.communication.win32;
