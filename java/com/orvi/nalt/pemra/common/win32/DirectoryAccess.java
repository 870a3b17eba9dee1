package com.orvi.nalt.pemra.common.win32;

import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.UserPrincipal;
import java.util.EnumSet;
import java.util.List;
import java.util.Set;

/**
 * Who may change a directory, by its owner and access list: the current user,
 * SYSTEM, the Administrators and TrustedInstaller may; anyone else must not be
 * able to put files into the directory that holds the copy, nor rename, remove
 * or take over a directory above it. Accounts are told by their security
 * identifiers, since their names change with the language of Windows.
 */
final class DirectoryAccess {
    static final String SYSTEM = "S-1-5-18";
    static final String ADMINISTRATORS = "S-1-5-32-544";
    static final String TRUSTED_INSTALLER = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
    // In an entry passed on to what is made inside, whoever makes it: a file this user makes is this user's.
    static final String CREATOR_OWNER = "S-1-3-0";

    // What lets a principal put, replace or remove files in a directory, or take it over.
    private static final Set<AclEntryPermission> WRITES = EnumSet.of(AclEntryPermission.WRITE_DATA,
            AclEntryPermission.APPEND_DATA, AclEntryPermission.DELETE_CHILD, AclEntryPermission.DELETE,
            AclEntryPermission.WRITE_ACL, AclEntryPermission.WRITE_OWNER);
    // What lets a principal rename or remove a directory or its entries, or take it over: a path through it
    // could then lead elsewhere. Adding new entries cannot re-point one that is there.
    private static final Set<AclEntryPermission> REPOINTS = EnumSet.of(AclEntryPermission.DELETE_CHILD,
            AclEntryPermission.DELETE, AclEntryPermission.WRITE_ACL, AclEntryPermission.WRITE_OWNER);

    private final UserPrincipal user;

    /** USER: the current user's principal, or null when it is not known. */
    DirectoryAccess(UserPrincipal user) {
        this.user = user;
    }

    boolean knowsUser() {
        return user != null;
    }

    boolean isUser(UserPrincipal principal) {
        return user != null && user.equals(principal);
    }

    boolean trusted(UserPrincipal principal) {
        return isUser(principal) || is(principal, SYSTEM) || is(principal, ADMINISTRATORS)
                || is(principal, TRUSTED_INSTALLER);
    }

    /**
     * Whether PRINCIPAL is the account SID. The JDK shows a principal's
     * identifier only as its name, when the account has none, and as its hash,
     * which is the hash of the identifier's text; identifiers are handed out by
     * Windows, not chosen, so no other account shares that hash by design.
     */
    static boolean is(UserPrincipal principal, String sid) {
        String name = principal.getName();
        return name.startsWith("S-1-") ? name.equals(sid) : principal.hashCode() == sid.hashCode();
    }

    /**
     * Why the directory of OWNER and ACL lets another account put, replace or
     * remove files in it, or null when it does not.
     */
    String holderRefusal(UserPrincipal owner, List<AclEntry> acl) {
        String refusal = ownerRefusal(owner);
        return refusal != null ? refusal : entriesRefusal(acl, WRITES, true, "may write to it or delete from it");
    }

    /**
     * Why a directory above the copy, of OWNER and ACL, lets another account
     * rename, remove or take over it or its entries, or null when it does not.
     */
    String aboveRefusal(UserPrincipal owner, List<AclEntry> acl) {
        String refusal = ownerRefusal(owner);
        return refusal != null ? refusal : entriesRefusal(acl, REPOINTS, false, "may rename or replace what it holds");
    }

    String ownerRefusal(UserPrincipal owner) {
        if (user == null) {
            return "cannot tell which account this user is (user.name=" + System.getProperty("user.name") + ")";
        }
        return trusted(owner) ? null : "owned by " + owner.getName() + ", not by " + user.getName();
    }

    /**
     * Why an entry of ACL gives another account than the trusted ones one of
     * RIGHTS. INHERITED: entries that only pass on to what is made inside
     * count too.
     */
    private String entriesRefusal(List<AclEntry> acl, Set<AclEntryPermission> rights, boolean inherited,
            String what) {
        if (acl.isEmpty()) {
            // The JDK gives an empty list for a null access list too, which lets everyone do anything.
            return "its access list is empty or null, and a null one lets everyone write";
        }
        for (AclEntry entry : acl) {
            boolean inheritOnly = entry.flags().contains(AclEntryFlag.INHERIT_ONLY);
            if (entry.type() != AclEntryType.ALLOW || (inheritOnly && !inherited) || trusted(entry.principal())
                    || (inheritOnly && is(entry.principal(), CREATOR_OWNER))) {
                continue;
            }
            Set<AclEntryPermission> permissions = entry.permissions();
            if (permissions.isEmpty()) {
                // Generic rights, which the JDK does not decode, are all such an entry can hold.
                return entry.principal().getName() + " " + what + " (generic rights)";
            }
            for (AclEntryPermission permission : permissions) {
                if (rights.contains(permission)) {
                    return entry.principal().getName() + " " + what + " (" + permission + ")";
                }
            }
        }
        return null;
    }
}
