package com.orvi.nalt.pemra.common.win32;

import com.sun.nio.file.ExtendedOpenOption;
import java.io.File;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.SeekableByteChannel;
import java.nio.charset.Charset;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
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
import java.util.Arrays;
import java.util.EnumSet;
import java.util.List;

/**
 * The holder of a JVM with java.nio.file: the copy is read through a handle
 * that shares neither writing nor deletion, which a DLL loads through and a
 * writer is refused; directories are checked by owner and access list.
 */
final class NioHolder extends Holder {
    private static final LinkOption[] NO_LINKS = {LinkOption.NOFOLLOW_LINKS};

    /** The options that hold a copy, linked directly where the JDK's package is visible (class and module path). */
    private static final class Options {
        static final OpenOption[] HELD = {StandardOpenOption.READ, LinkOption.NOFOLLOW_LINKS,
            ExtendedOpenOption.NOSHARE_WRITE, ExtendedOpenOption.NOSHARE_DELETE};
    }

    private final OpenOption[] held;
    // Looked up at the first path beyond ASCII, which every code page carries as it is.
    private Charset names;
    private boolean namesRead;
    // Looked up at the first check that needs it.
    private DirectoryAccess access;

    NioHolder() {
        OpenOption[] options;
        try {
            options = Options.HELD;
        } catch (NoClassDefFoundError e) {
            // A bundle's class loader (OSGi) sees no com.sun package it does not import: asked of the JDK's own.
            options = fromTheJdk();
        }
        held = options;
    }

    /** The encoding HotSpot hands System.load the path in: no other characters reach the system. Null when unknown. */
    private Charset names() {
        if (!namesRead) {
            namesRead = true;
            try {
                String encoding = System.getProperty("sun.jnu.encoding");
                names = encoding == null ? null : Charset.forName(encoding);
            } catch (IllegalArgumentException e) {
                // Unknown here: the path is left to the JVM.
            }
        }
        return names;
    }

    /** The holding options from the JDK's own class loader; NoClassDefFoundError when it has none. */
    @SuppressWarnings({"unchecked", "rawtypes"})
    private static OpenOption[] fromTheJdk() {
        String name = "com.sun.nio.file.ExtendedOpenOption";
        Class type;
        try {
            type = Class.forName(name, false, null);
        } catch (ClassNotFoundException e) {
            throw new NoClassDefFoundError(name);
        }
        return new OpenOption[] {StandardOpenOption.READ, LinkOption.NOFOLLOW_LINKS,
            (OpenOption) Enum.valueOf(type, "NOSHARE_WRITE"), (OpenOption) Enum.valueOf(type, "NOSHARE_DELETE")};
    }

    @Override
    File normal(File file) {
        return file.toPath().toAbsolutePath().normalize().toFile();
    }

    @Override
    boolean checksAccess() {
        return true;
    }

    @Override
    String unsayable(String path) {
        if (isAscii(path)) {
            return null;
        }
        Charset names = names();
        if (names != null && names.canEncode() && !names.newEncoder().canEncode(path)) {
            return "the JVM hands the path to the system in " + names.name() + " (sun.jnu.encoding), which cannot"
                    + " carry all of its characters";
        }
        return null;
    }

    private static boolean isAscii(String path) {
        for (int i = 0; i < path.length(); i++) {
            if (path.charAt(i) >= 0x80) {
                return false;
            }
        }
        return true;
    }

    @Override
    Held hold(File file) throws IOException {
        SeekableByteChannel channel;
        try {
            channel = Files.newByteChannel(file.toPath(), held);
        } catch (IOException e) {
            // Missing, a link, or open for writing elsewhere: not a copy to load.
            return null;
        }
        try {
            Held held = new Held(file, readAll(channel), channel);
            channel = null;
            return held;
        } finally {
            if (channel != null) {
                channel.close();
            }
        }
    }

    /**
     * The bytes of CHANNEL, read through it into one array of its size (no one
     * can write to a held file meanwhile); no stream over it, whose classes a
     * later start would load for nothing else.
     */
    private static byte[] readAll(SeekableByteChannel channel) throws IOException {
        long size = channel.size();
        if (size > Integer.MAX_VALUE - 8) {
            throw new IOException("a file of " + size + " bytes is no DLL of orviwin's");
        }
        ByteBuffer buffer = ByteBuffer.allocate((int) size);
        while (buffer.hasRemaining() && channel.read(buffer) >= 0) {
            // Until full, or the end.
        }
        byte[] bytes = buffer.array();
        return buffer.hasRemaining() ? Arrays.copyOf(bytes, buffer.position()) : bytes;
    }

    @Override
    String prepare(File directory) throws IOException {
        Path path = directory.toPath();
        if (Files.exists(path, NO_LINKS)) {
            return null;
        }
        Path parent = path.getParent();
        if (parent == null || !Files.isDirectory(parent)) {
            return "its parent " + parent + " is not a directory, and only the last directory of the path is made";
        }
        if (!access().knowsUser()) {
            return access().holderRefusal(null, null);
        }
        List<AclEntry> own = ownList();
        try {
            Files.createDirectory(path, attribute(own));
        } catch (FileAlreadyExistsException e) {
            // Made by another process at the same moment: checked below like any other.
            return null;
        } catch (UnsupportedOperationException e) {
            return "its file system keeps no access lists";
        } catch (IOException e) {
            return "cannot create the directory: " + describe(e);
        }
        // Entries the parent passes on come on top of those given: the list is made exactly this user's.
        AclFileAttributeView view = Files.getFileAttributeView(path, AclFileAttributeView.class, NO_LINKS);
        if (view != null && access().trusted(view.getOwner())) {
            view.setAcl(own);
        }
        return null;
    }

    @Override
    String directoryRefusal(File directory, boolean ours) throws IOException {
        String refusal = linkRefusal(directory);
        return refusal != null ? refusal : holderRefusal(directory, ours);
    }

    @Override
    String pathRefusal(File directory, boolean checked, boolean ours) throws IOException {
        String refusal = checked ? linkRefusal(directory) : directoryRefusal(directory, ours);
        if (refusal != null) {
            return refusal;
        }
        for (Path above = normal(directory).toPath().getParent(); above != null; above = above.getParent()) {
            AclFileAttributeView view = Files.getFileAttributeView(above, AclFileAttributeView.class, NO_LINKS);
            if (view == null) {
                return "the file system of " + above + " keeps no access lists";
            }
            try {
                // An owner of another account refuses the directory whatever its list says.
                UserPrincipal owner = view.getOwner();
                refusal = access().ownerRefusal(owner);
                if (refusal == null) {
                    refusal = access().aboveRefusal(owner, view.getAcl());
                }
            } catch (IOException e) {
                refusal = describe(e);
            }
            if (refusal != null) {
                return "the directory " + above + " above it: " + refusal;
            }
        }
        return null;
    }

    /** Why the path of DIRECTORY passes through a link or junction, or null when it does not. */
    private String linkRefusal(File directory) {
        Path path = normal(directory).toPath();
        Path real;
        try {
            real = path.toRealPath();
        } catch (IOException e) {
            return "its real path cannot be read: " + describe(e);
        }
        // Names on Windows match whatever their case; a short 8.3 name differs too, and is refused as a link would be.
        if (!real.toString().equalsIgnoreCase(path.toString())) {
            return "its real path is " + real + ": a link, junction or short name on the way, which is never followed";
        }
        return null;
    }

    private String holderRefusal(File directory, boolean ours) throws IOException {
        Path path = directory.toPath();
        BasicFileAttributes attributes;
        try {
            attributes = Files.readAttributes(path, BasicFileAttributes.class, NO_LINKS);
        } catch (IOException e) {
            return describe(e);
        }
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
        String refusal = access().ownerRefusal(owner);
        if (refusal != null) {
            return refusal;
        }
        refusal = access().holderRefusal(owner, view.getAcl());
        if (refusal != null && ours && access().isUser(owner)) {
            // One of this user's own that others may write to (an older release made it so): made exactly ours.
            view.setAcl(ownList());
            refusal = access().holderRefusal(owner, view.getAcl());
        }
        return refusal;
    }

    private DirectoryAccess access() {
        if (access == null) {
            access = new DirectoryAccess(user(lookup()));
        }
        return access;
    }

    private static UserPrincipalLookupService lookup() {
        return FileSystems.getDefault().getUserPrincipalLookupService();
    }

    /** This user's principal, by the name the JVM gives it, or null. */
    private static UserPrincipal user(UserPrincipalLookupService lookup) {
        String name = System.getProperty("user.name");
        String domain = System.getenv("USERDOMAIN");
        if (domain != null && domain.length() > 0) {
            UserPrincipal user = principal(lookup, domain + "\\" + name);
            if (user != null) {
                return user;
            }
        }
        return principal(lookup, name);
    }

    private static UserPrincipal principal(UserPrincipalLookupService lookup, String name) {
        if (name == null || name.length() == 0) {
            return null;
        }
        try {
            return lookup.lookupPrincipalByName(name);
        } catch (IOException e) {
            return null;
        } catch (UnsupportedOperationException e) {
            return null;
        }
    }

    /**
     * Full control for this user, passed on to what is made inside; and for
     * SYSTEM and the Administrators where their names resolve (they are only
     * granted by name here, never trusted by it).
     */
    private List<AclEntry> ownList() {
        List<UserPrincipal> principals = new ArrayList<UserPrincipal>();
        UserPrincipalLookupService lookup = lookup();
        UserPrincipal user = user(lookup);
        if (user != null) {
            principals.add(user);
        }
        String[][] others = {{"NT AUTHORITY\\SYSTEM", DirectoryAccess.SYSTEM},
            {"BUILTIN\\Administrators", DirectoryAccess.ADMINISTRATORS}};
        for (String[] other : others) {
            UserPrincipal principal = principal(lookup, other[0]);
            if (principal != null && DirectoryAccess.is(principal, other[1])) {
                principals.add(principal);
            }
        }
        List<AclEntry> list = new ArrayList<AclEntry>();
        for (UserPrincipal principal : principals) {
            list.add(AclEntry.newBuilder().setType(AclEntryType.ALLOW).setPrincipal(principal)
                    .setPermissions(EnumSet.allOf(AclEntryPermission.class))
                    .setFlags(AclEntryFlag.FILE_INHERIT, AclEntryFlag.DIRECTORY_INHERIT).build());
        }
        return list;
    }

    private static FileAttribute<List<AclEntry>> attribute(final List<AclEntry> list) {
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

    /** E's reason in words: the JDK gives some, such as a refused access, as the path alone. */
    static String describe(IOException e) {
        if (e instanceof FileSystemException) {
            FileSystemException failure = (FileSystemException) e;
            if (failure.getReason() != null) {
                return failure.getReason() + " (" + failure.getFile() + ")";
            }
            String kind = e instanceof AccessDeniedException ? "access denied"
                    : e instanceof NoSuchFileException ? "no such file or directory"
                    : e instanceof FileAlreadyExistsException ? "already exists" : e.getClass().getName();
            return kind + " (" + failure.getFile() + ")";
        }
        return String.valueOf(e.getMessage());
    }
}
