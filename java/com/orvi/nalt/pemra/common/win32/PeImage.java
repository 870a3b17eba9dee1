package com.orvi.nalt.pemra.common.win32;

import java.io.File;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;

/** What a file's PE header says it is: the loader's diagnostics. */
final class PeImage {
    // Enough of a file for its PE header.
    private static final int HEAD = 4096;

    private PeImage() {
    }

    /**
     * What is wrong with the image whose first LENGTH bytes are BYTES as the DLL
     * of ROW: "not a DLL", or the machine it is for; null when nothing is.
     */
    static String problem(byte[] bytes, int length, Architecture row) {
        int pe = peOffset(bytes, length);
        if (pe < 0 || (littleEndian(bytes, pe + 22, 2) & 0x2000) == 0) {
            return "not a DLL";
        }
        int machine = (int) littleEndian(bytes, pe + 4, 2);
        if (machine == row.machine) {
            return null;
        }
        Architecture other = Architecture.ofMachine(machine);
        return other != null ? other.mismatch(row)
                : "a DLL for the machine type 0x" + Integer.toHexString(machine) + ", this JVM is " + row.machineName;
    }

    /** The machine type in the PE header of the image BYTES, or -1 when it is none. */
    static int machine(byte[] bytes, int length) {
        int pe = peOffset(bytes, length);
        return pe < 0 ? -1 : (int) littleEndian(bytes, pe + 4, 2);
    }

    /** Where the PE header of the image whose first LENGTH bytes are BYTES starts, or -1 when it is none. */
    private static int peOffset(byte[] bytes, int length) {
        if (length < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') {
            return -1;
        }
        long pe = littleEndian(bytes, 0x3C, 4);
        if (pe + 24 > length || bytes[(int) pe] != 'P' || bytes[(int) pe + 1] != 'E' || bytes[(int) pe + 2] != 0
                || bytes[(int) pe + 3] != 0) {
            return -1;
        }
        return (int) pe;
    }

    private static long littleEndian(byte[] bytes, int offset, int count) {
        long value = 0;
        for (int i = count - 1; i >= 0; i--) {
            value = (value << 8) | (bytes[offset + i] & 0xFF);
        }
        return value;
    }

    /** The first bytes of FILE, enough for its PE header, or null when it cannot be read. */
    static byte[] head(File file) {
        byte[] head = new byte[HEAD];
        int length = 0;
        try {
            InputStream in = new FileInputStream(file);
            try {
                int n;
                while (length < head.length && (n = in.read(head, length, head.length - length)) >= 0) {
                    length += n;
                }
            } finally {
                in.close();
            }
        } catch (IOException e) {
            return null;
        }
        byte[] exact = new byte[length];
        System.arraycopy(head, 0, exact, 0, length);
        return exact;
    }

    /**
     * The reason for FAILURE, the JVM's refusal of a DLL of ROW that passed the
     * header check: when the launcher in HOME (java.home) is built for another
     * machine than os.arch (ARCH) names, that comes first, since it is what the
     * user must fix.
     */
    static String whyRefused(UnsatisfiedLinkError failure, Architecture row, String home, String arch) {
        if (home != null) {
            File bin = new File(home, "bin");
            // The launcher is in every runtime, jlinked ones too; the JVM's library where a product has its own.
            File[] images = {new File(bin, "java.exe"), new File(new File(bin, "server"), "jvm.dll"),
                new File(new File(bin, "client"), "jvm.dll")};
            for (File image : images) {
                byte[] head = head(image);
                int machine = head == null ? -1 : machine(head, head.length);
                if (machine >= 0) {
                    Architecture real = Architecture.ofMachine(machine);
                    if (real == null || real == row) {
                        break;
                    }
                    return row.mismatch(real) + " (by " + image + ", whatever os.arch=" + arch + " says): "
                            + failure.getMessage();
                }
            }
        }
        return failure.getMessage();
    }
}
