package com.orvi.nalt.pemra.common.win32;

import java.io.Closeable;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.channels.Channels;
import java.nio.channels.SeekableByteChannel;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.UserPrincipal;
import java.nio.file.attribute.UserPrincipalLookupService;
import java.util.ArrayList;
import java.util.EnumSet;
import java.util.List;
import java.util.Set;

/**
 * The loader's checks on a JVM with java.nio.file: who may write to an
 * extraction directory, and a copy held open against writers while it is
 * compared and loaded. NativeLibrary reaches this class by name only, so a JVM
 * without java.nio.file never loads it.
 */
final class ExtractionGuard implements NativeLibrary.Guard {
    // What lets a principal put, replace or remove files in a directory, or take it over.
    private static final Set<AclEntryPermission> WRITES = EnumSet.of(AclEntryPermission.WRITE_DATA,
            AclEntryPermission.APPEND_DATA, AclEntryPermission.DELETE_CHILD, AclEntryPermission.DELETE,
            AclEntryPermission.WRITE_ACL, AclEntryPermission.WRITE_OWNER);
    private static final LinkOption[] NO_LINKS = {LinkOption.NOFOLLOW_LINKS};

    private final UserPrincipal user;
    // This user, SYSTEM and the Administrators: the only principals that may write there.
    private final List<UserPrincipal> trusted = new ArrayList<UserPrincipal>();
    private final OpenOption[] heldOpen;

    ExtractionGuard() {
        UserPrincipalLookupService lookup = FileSystems.getDefault().getUserPrincipalLookupService();
        String name = System.getProperty("user.name");
        String domain = System.getenv("USERDOMAIN");
        user = domain == null || domain.length() == 0 ? principal(lookup, name) : principal(lookup, domain + "\\" + name,
                name);
        if (user != null) {
            trusted.add(user);
        }
        for (String[] names : new String[][] {{"NT AUTHORITY\\SYSTEM", "SYSTEM"},
                {"BUILTIN\\Administrators", "Administrators"}}) {
            UserPrincipal principal = principal(lookup, names);
            if (principal != null) {
                trusted.add(principal);
            }
        }
        heldOpen = heldOpen();
    }

    /** The first of NAMES that names a principal, or null. */
    private static UserPrincipal principal(UserPrincipalLookupService lookup, String... names) {
        for (String name : names) {
            if (name == null || name.length() == 0) {
                continue;
            }
            try {
                return lookup.lookupPrincipalByName(name);
            } catch (IOException e) {
                // Not known by that name: try the next.
            } catch (UnsupportedOperationException e) {
                return null;
            }
        }
        return null;
    }

    /**
     * Read with writing and deletion shared with no one: a DLL loads through
     * such a handle's sharing, a writer is refused. The option comes from a
     * module a JVM may leave out; without it the copy is read as any file.
     */
    private static OpenOption[] heldOpen() {
        List<OpenOption> options = new ArrayList<OpenOption>();
        options.add(StandardOpenOption.READ);
        options.add(LinkOption.NOFOLLOW_LINKS);
        try {
            Class<?> extended = Class.forName("com.sun.nio.file.ExtendedOpenOption");
            for (Object option : extended.getEnumConstants()) {
                String name = ((Enum<?>) option).name();
                if (name.equals("NOSHARE_WRITE") || name.equals("NOSHARE_DELETE")) {
                    options.add((OpenOption) option);
                }
            }
        } catch (ClassNotFoundException e) {
            // Read as any file.
        }
        return options.toArray(new OpenOption[0]);
    }

    @Override
    public String refusal(File directory, boolean ours) throws IOException {
        if (user == null) {
            return "cannot tell which account this user is (user.name=" + System.getProperty("user.name") + ")";
        }
        Path path = directory.toPath();
        if (!Files.exists(path, NO_LINKS)) {
            Path parent = path.getParent();
            if (parent != null) {
                Files.createDirectories(parent);
            }
            try {
                Files.createDirectory(path, aclAttribute());
            } catch (java.nio.file.FileAlreadyExistsException e) {
                // Made by another process at the same moment: checked below like any other.
            } catch (UnsupportedOperationException e) {
                return "its file system keeps no access lists";
            }
            // Access entries the parent passes on come on top of those given: make the list exactly ours.
            AclFileAttributeView view = Files.getFileAttributeView(path, AclFileAttributeView.class, NO_LINKS);
            if (view != null && user.equals(view.getOwner())) {
                view.setAcl(ownList());
            }
        }
        BasicFileAttributes attributes = Files.readAttributes(path, BasicFileAttributes.class, NO_LINKS);
        if (attributes.isSymbolicLink() || attributes.isOther()) {
            return "a link or junction, which is never followed";
        }
        if (!attributes.isDirectory()) {
            return "not a directory";
        }
        AclFileAttributeView view = Files.getFileAttributeView(path, AclFileAttributeView.class, NO_LINKS);
        if (view == null) {
            return "its file system keeps no access lists, so who else may write there cannot be told";
        }
        UserPrincipal owner = view.getOwner();
        if (!trusted.contains(owner)) {
            return "owned by " + owner.getName() + ", not by " + user.getName();
        }
        String refusal = writers(view.getAcl());
        if (refusal != null && ours && user.equals(owner)) {
            // One of this user's own that others may write to (an older release made it so): made exactly ours.
            view.setAcl(ownList());
            refusal = writers(view.getAcl());
        }
        return refusal;
    }

    /** Why another principal than the trusted ones may write by LIST, or null when none may. */
    private String writers(List<AclEntry> list) {
        for (AclEntry entry : list) {
            if (entry.type() != AclEntryType.ALLOW || trusted.contains(entry.principal())) {
                continue;
            }
            for (AclEntryPermission permission : entry.permissions()) {
                if (WRITES.contains(permission)) {
                    return entry.principal().getName() + " may write to it or delete from it (" + permission + ")";
                }
            }
        }
        return null;
    }

    /** Full control for the trusted principals, passed on to what is made inside. */
    private List<AclEntry> ownList() {
        List<AclEntry> list = new ArrayList<AclEntry>();
        for (UserPrincipal principal : trusted) {
            list.add(AclEntry.newBuilder().setType(AclEntryType.ALLOW).setPrincipal(principal)
                    .setPermissions(EnumSet.allOf(AclEntryPermission.class))
                    .setFlags(AclEntryFlag.FILE_INHERIT, AclEntryFlag.DIRECTORY_INHERIT).build());
        }
        return list;
    }

    private FileAttribute<List<AclEntry>> aclAttribute() {
        final List<AclEntry> list = ownList();
        return new FileAttribute<List<AclEntry>>() {
            @Override
            public String name() {
                return "acl:acl";
            }

            @Override
            public List<AclEntry> value() {
                return list;
            }
        };
    }

    @Override
    public Closeable openIfSame(File file, byte[] bytes) throws IOException {
        SeekableByteChannel channel;
        try {
            channel = Files.newByteChannel(file.toPath(), heldOpen);
        } catch (IOException e) {
            // Missing, a link, or open for writing elsewhere: not a copy to load.
            return null;
        }
        boolean same = false;
        try {
            InputStream in = Channels.newInputStream(channel);
            byte[] buffer = new byte[65536];
            int offset = 0;
            int n;
            same = true;
            while (same && (n = in.read(buffer)) >= 0) {
                if (offset + n > bytes.length) {
                    same = false;
                    break;
                }
                for (int i = 0; i < n; i++) {
                    if (buffer[i] != bytes[offset + i]) {
                        same = false;
                        break;
                    }
                }
                offset += n;
            }
            same = same && offset == bytes.length;
            return same ? channel : null;
        } finally {
            if (!same) {
                channel.close();
            }
        }
    }
}
