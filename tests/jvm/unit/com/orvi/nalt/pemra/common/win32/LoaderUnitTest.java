package com.orvi.nalt.pemra.common.win32;

import java.io.File;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileSystemException;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.EnumSet;
import java.util.List;
import orviwin.jvmtest.Case;
import orviwin.jvmtest.Check;

/**
 * What the loader decides without Windows, on the build machine's JDK: the PE
 * header, the copies' names, the choice of directory, and who may change a
 * directory as a localised Windows names its accounts.
 */
public class LoaderUnitTest {
    private static final Architecture X64 = Architecture.choose("amd64", null);

    /** An image of MACHINE with the DLL flag when DLL, its PE header at PE, LENGTH bytes long. */
    private static byte[] image(int machine, boolean dll, int pe, int length) {
        byte[] bytes = new byte[length];
        bytes[0] = 'M';
        bytes[1] = 'Z';
        put(bytes, 0x3C, pe, 4);
        if (pe >= 0 && (long) pe + 24 <= length) {
            bytes[pe] = 'P';
            bytes[pe + 1] = 'E';
            put(bytes, pe + 4, machine, 2);
            put(bytes, pe + 22, dll ? 0x2102 : 0x0102, 2);
        }
        return bytes;
    }

    private static void put(byte[] bytes, int offset, long value, int count) {
        for (int i = 0; i < count; i++) {
            bytes[offset + i] = (byte) (value >>> (8 * i));
        }
    }

    @Case
    public void peHeaderTellsWhatAFileIs() {
        Object[][] rows = {
            {image(0x8664, true, 0x80, 512), null},
            {image(0x14C, true, 0x80, 512), "a 32-bit DLL, this JVM is 64-bit"},
            {image(0xAA64, true, 0x80, 512), "an ARM64 DLL, this JVM is x86-64"},
            {image(0x1C4, true, 0x80, 512), "a DLL for the machine type 0x1c4, this JVM is x86-64"},
            {image(0x8664, false, 0x80, 512), "not a DLL"},
            // The header's offset past the end, or far beyond any array: no read outside the bytes.
            {image(0x8664, true, 500, 512), "not a DLL"},
            {image(0x8664, true, 0x7FFFFFF0, 512), "not a DLL"},
            {image(0x8664, true, -16, 512), "not a DLL"},
            {new byte[0], "not a DLL"},
            {"MZ".getBytes(), "not a DLL"},
        };
        for (Object[] row : rows) {
            byte[] bytes = (byte[]) row[0];
            Check.equal(row[1], PeImage.problem(bytes, bytes.length, X64), "image of " + bytes.length + " bytes");
        }
        Check.equal(0x14C, PeImage.machine(image(0x14C, false, 0x40, 128), 128), "machine of a program");
        Check.equal(-1, PeImage.machine(new byte[64], 64), "machine of no image");
    }

    @Case
    public void copiesAreNamedByContentAndLoader() {
        byte[] bytes = "abc".getBytes();
        // CRC-32 of "abc" is 352441c2.
        Check.equal("orviwin64-352441c2-3.dll", CopyStore.name("orviwin64", bytes, 1), "first loader");
        Check.equal("orviwin64-352441c2-3-2.dll", CopyStore.name("orviwin64", bytes, 2), "second loader");
        String[][] rows = {
            {"352441c2-3.dll", "yes"}, {"352441c2-3-2.dll", "yes"}, {"0badc0de-4096.dll", "yes"},
            {"352441c2-3-.dll", "no"}, {"352441c2--3.dll", "no"}, {"352441c2-3-2-2.dll", "no"},
            {"352441C2-3.dll", "no"}, {"352441c2-x.dll", "no"}, {"352441c2-3.tmp", "no"}, {"u-352441c2-3.dll", "no"},
        };
        for (String[] row : rows) {
            Check.equal(row[1].equals("yes"), CopyStore.isCopyName(row[0]), row[0]);
        }
    }

    @Case
    public void directoriesInOrder() {
        String root = new File("/").getAbsolutePath();
        String local = root + "local";
        String temporary = root + "tmp";
        // orviwin.tmpdir, LOCALAPPDATA, java.io.tmpdir, user, checked: the directories, then a part of each reason.
        Object[][] rows = {
            {root + "chosen", local, temporary, "jose", true, list(root + "chosen"), list()},
            {"native", local, temporary, "jose", true, list(), list("orviwin.tmpdir=native: not an absolute path")},
            {null, local, temporary, "jos\u00e9", true, list(local + File.separator + "orviwin",
                temporary + File.separator + "orviwin-jos\u00e9"), list()},
            {null, local, temporary, "jose", false, list(local + File.separator + "orviwin"),
                list("under java.io.tmpdir: not used")},
            {null, "relative", temporary, "jose", true, list(temporary + File.separator + "orviwin-jose"),
                list("LOCALAPPDATA=relative: not an absolute path, ignored")},
            {null, null, "tmp", "jose", true, list(), list("java.io.tmpdir=tmp: not an absolute path")},
            {null, null, temporary, "a\\b", true, list(), list("no user name")},
        };
        for (Object[] row : rows) {
            List<String> tried = new ArrayList<String>();
            List<File> chosen = CopyStore.directories((String) row[0], (String) row[1], (String) row[2],
                    (String) row[3], (Boolean) row[4], tried);
            List<String> paths = new ArrayList<String>();
            for (File directory : chosen) {
                paths.add(directory.getPath());
            }
            String what = Arrays.toString(row);
            Check.equal(row[5], paths, what);
            List<?> reasons = (List<?>) row[6];
            Check.equal(reasons.size(), tried.size(), what + ": " + tried);
            for (int i = 0; i < reasons.size(); i++) {
                Check.isTrue(tried.get(i).contains((String) reasons.get(i)), what + ": " + tried);
            }
        }
    }

    private static List<String> list(String... items) {
        return Arrays.asList(items);
    }

    /** A principal as the JDK gives one on Windows: a name, and the hash of its SID's text. */
    private static final class Principal implements UserPrincipal {
        private final String name;
        private final String sid;

        Principal(String name, String sid) {
            this.name = name;
            this.sid = sid;
        }

        @Override
        public String getName() {
            return name;
        }

        @Override
        public int hashCode() {
            return sid.hashCode();
        }

        @Override
        public boolean equals(Object other) {
            return other instanceof Principal && ((Principal) other).sid.equals(sid);
        }
    }

    // Accounts as a German Windows names them, whose English names do not resolve.
    private static final Principal USER = new Principal("PC\\Jos\u00e9", "S-1-5-21-1-2-3-1001");
    private static final Principal SYSTEM = new Principal("NT-AUTORIT\u00c4T\\SYSTEM", DirectoryAccess.SYSTEM);
    private static final Principal ADMINS = new Principal("VORDEFINIERT\\Administratoren",
            DirectoryAccess.ADMINISTRATORS);
    private static final Principal INSTALLER = new Principal("NT SERVICE\\TrustedInstaller",
            DirectoryAccess.TRUSTED_INSTALLER);
    private static final Principal USERS = new Principal("VORDEFINIERT\\Benutzer", "S-1-5-32-545");
    private static final Principal EVERYONE = new Principal("Jeder", "S-1-1-0");
    private static final Principal CREATOR = new Principal("ERSTELLER-BESITZER", DirectoryAccess.CREATOR_OWNER);
    // A deleted account, shown by its SID; and one whose SID's text is another account's name.
    private static final Principal GONE = new Principal("S-1-5-21-1-2-3-1002", "S-1-5-21-1-2-3-1002");
    private static final Principal POSER = new Principal("S-1-5-21-9-9-9-500", DirectoryAccess.SYSTEM);

    private static AclEntry allow(UserPrincipal who, AclEntryPermission... rights) {
        return entry(who, EnumSet.noneOf(AclEntryFlag.class), rights);
    }

    private static AclEntry entry(UserPrincipal who, EnumSet<AclEntryFlag> flags, AclEntryPermission... rights) {
        EnumSet<AclEntryPermission> set = EnumSet.noneOf(AclEntryPermission.class);
        set.addAll(Arrays.asList(rights));
        return AclEntry.newBuilder().setType(AclEntryType.ALLOW).setPrincipal(who).setFlags(flags)
                .setPermissions(set).build();
    }

    @Case
    public void accountsAreToldByIdentity() {
        DirectoryAccess access = new DirectoryAccess(USER);
        AclEntryPermission[] all = AclEntryPermission.values();
        AclEntry own = allow(USER, all);
        EnumSet<AclEntryFlag> inheritOnly = EnumSet.of(AclEntryFlag.INHERIT_ONLY, AclEntryFlag.FILE_INHERIT);
        // owner, entries, refusal of the directory holding the copy, refusal of a directory above it (null: used).
        Object[][] rows = {
            {USER, acl(own, allow(SYSTEM, all), allow(ADMINS, all)), null, null},
            // An elevated process's new directories, and the system's own, belong to these.
            {ADMINS, acl(own), null, null},
            {INSTALLER, acl(allow(INSTALLER, all), allow(USERS, AclEntryPermission.READ_DATA)), null, null},
            {SYSTEM, acl(own, allow(EVERYONE, AclEntryPermission.READ_DATA, AclEntryPermission.EXECUTE)), null, null},
            {USERS, acl(own), "owned by VORDEFINIERT\\Benutzer", "owned by"},
            {GONE, acl(own), "owned by S-1-5-21-1-2-3-1002", "owned by"},
            {POSER, acl(own), "owned by S-1-5-21-9-9-9-500", "owned by"},
            {USER, acl(own, allow(EVERYONE, AclEntryPermission.WRITE_DATA)), "Jeder may write", null},
            // Adding a folder to a drive's root re-points nothing; deleting what it holds does.
            {USER, acl(own, allow(USERS, AclEntryPermission.APPEND_DATA)), "Benutzer may write", null},
            {USER, acl(own, allow(USERS, AclEntryPermission.DELETE_CHILD)), "Benutzer may write",
                "Benutzer may rename or replace what it holds (DELETE_CHILD)"},
            {USER, acl(own, allow(GONE, AclEntryPermission.WRITE_ACL)), "S-1-5-21-1-2-3-1002 may write",
                "S-1-5-21-1-2-3-1002 may rename"},
            // Passed on to what is made inside only: for the copy's directory only.
            {USER, acl(own, entry(USERS, inheritOnly, AclEntryPermission.WRITE_DATA)), "Benutzer may write", null},
            // Generic rights, which the JDK leaves undecoded.
            {USER, acl(own, entry(USERS, inheritOnly)), "Benutzer may write to it or delete from it (generic rights)",
                null},
            {USER, acl(own, entry(CREATOR, inheritOnly)), null, null},
            {USER, acl(own, allow(CREATOR, all)), "ERSTELLER-BESITZER may write", "ERSTELLER-BESITZER may rename"},
            // A null access list lets everyone in, and reads as an empty one.
            {USER, acl(), "empty or null", "empty or null"},
        };
        for (Object[] row : rows) {
            @SuppressWarnings("unchecked")
            List<AclEntry> acl = (List<AclEntry>) row[1];
            String what = ((UserPrincipal) row[0]).getName() + " " + acl;
            expect((String) row[2], access.holderRefusal((UserPrincipal) row[0], acl), what);
            expect((String) row[3], access.aboveRefusal((UserPrincipal) row[0], acl), what);
        }
        Check.isTrue(new DirectoryAccess(null).holderRefusal(USER, acl(own)).startsWith("cannot tell which account"),
                "no user");
    }

    private static List<AclEntry> acl(AclEntry... entries) {
        return Arrays.asList(entries);
    }

    private static void expect(String part, String refusal, String what) {
        if (part == null) {
            Check.equal(null, refusal, what);
        } else {
            Check.isTrue(refusal != null && refusal.contains(part), what + ": '" + refusal + "' lacks '" + part + "'");
        }
    }

    @Case
    public void failuresGiveTheirReason() {
        // The JDK gives a refused access on Windows as the path alone.
        Check.equal("access denied (C:\\x)", NioHolder.describe(new AccessDeniedException("C:\\x")), "access denied");
        Check.equal("The media is write protected. (C:\\x)",
                NioHolder.describe(new FileSystemException("C:\\x", null, "The media is write protected.")), "read-only");
    }
}
