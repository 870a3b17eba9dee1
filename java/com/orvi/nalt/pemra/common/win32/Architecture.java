package com.orvi.nalt.pemra.common.win32;

/**
 * The DLLs the jar carries, one per architecture: the one list of their names,
 * with the folder of each in the jar, the machine type of its PE header and the
 * os.arch names a JVM gives it.
 */
final class Architecture {
    static final Architecture[] ALL = {
        new Architecture("orviwin64", "windows-x86-64", 0x8664, "x86-64", 64, "amd64", "x86_64"),
        new Architecture("orviwin32", "windows-x86", 0x14C, "x86", 32, "x86", "i386", "i486", "i586", "i686"),
        new Architecture("orviwinarm64", "windows-aarch64", 0xAA64, "ARM64", 64, "aarch64", "arm64"),
    };
    // The Unicode build of a DLL is named as the default one with this appended.
    static final String UNICODE_SUFFIX = "u";

    final String library;
    final String folder;
    final int machine;
    final String machineName;
    final int bits;
    private final String[] names;

    private Architecture(String library, String folder, int machine, String machineName, int bits, String... names) {
        this.library = library;
        this.folder = folder;
        this.machine = machine;
        this.machineName = machineName;
        this.bits = bits;
        this.names = names;
    }

    /**
     * The row that ARCH (os.arch) names; for a name the table lacks, the width
     * that DATA_MODEL (sun.arch.data.model) gives.
     */
    static Architecture choose(String arch, String dataModel) {
        for (Architecture row : ALL) {
            for (String name : row.names) {
                if (name.equalsIgnoreCase(String.valueOf(arch))) {
                    return row;
                }
            }
        }
        if ("64".equals(dataModel)) {
            return ALL[0];
        }
        if ("32".equals(dataModel)) {
            return ALL[1];
        }
        throw new UnsatisfiedLinkError("Cannot choose between " + ALL[0].library + " and " + ALL[1].library
                + ": sun.arch.data.model=" + dataModel + ", os.arch=" + arch);
    }

    /** The row whose PE machine type is MACHINE, or null. */
    static Architecture ofMachine(int machine) {
        for (Architecture row : ALL) {
            if (row.machine == machine) {
                return row;
            }
        }
        return null;
    }

    /** The entry of LIBRARY, this row's default or Unicode DLL, relative to this package. */
    String resource(String library) {
        return "native/" + folder + "/" + library + ".dll";
    }

    /** Why a DLL of this machine cannot serve a JVM of the machine JVM. */
    String mismatch(Architecture jvm) {
        return bits != jvm.bits ? "a " + bits + "-bit DLL, this JVM is " + jvm.bits + "-bit"
                : "an " + machineName + " DLL, this JVM is " + jvm.machineName;
    }
}
