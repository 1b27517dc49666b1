package org.morv.files;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.GroupPrincipal;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.nio.file.attribute.UserPrincipalLookupService;
import java.util.EnumSet;
import java.util.Map;
import java.util.Set;

/**
 * What a file written in place of another keeps of it: its owner, group and
 * mode, as far as the user may give them. Also as text ("UID GID
 * rw-r-----"), for a batch's journal to keep while the older file is gone.
 */
record KeptAttributes(UserPrincipal owner, GroupPrincipal group, Set<PosixFilePermission> permissions) {
  static KeptAttributes of(PosixFileAttributes attributes) {
    return new KeptAttributes(attributes.owner(), attributes.group(), attributes.permissions());
  }

  // The text of a regular file's, not following a link; null for none.
  static String textOf(Path file) {
    try {
      if (!Files.isRegularFile(file, LinkOption.NOFOLLOW_LINKS)) return null;
      Map<String, Object> unix = Files.readAttributes(file, "unix:uid,gid,permissions",
          LinkOption.NOFOLLOW_LINKS);
      @SuppressWarnings("unchecked")
      Set<PosixFilePermission> permissions = (Set<PosixFilePermission>) unix.get("permissions");
      return unix.get("uid") + " " + unix.get("gid") + " " + PosixFilePermissions.toString(permissions);
    } catch (IOException | RuntimeException e) {
      return null;
    }
  }

  // What textOf gave, on the file system of file; null for text that does
  // not read or names no user or group there is (the umask's mode, then).
  static KeptAttributes parse(Path file, String text) {
    if (text == null) return null;
    String[] parts = text.split(" ");
    if (parts.length != 3) return null;
    try {
      UserPrincipalLookupService users = file.getFileSystem().getUserPrincipalLookupService();
      return new KeptAttributes(users.lookupPrincipalByName(parts[0]),
          users.lookupPrincipalByGroupName(parts[1]), PosixFilePermissions.fromString(parts[2]));
    } catch (IOException | IllegalArgumentException e) {
      return null;
    }
  }

  // The owner and group, as far as the user may; then the mode, less the
  // group's bits when the group could not be kept.
  void applyTo(Path file) throws IOException {
    PosixFileAttributeView view = Files.getFileAttributeView(file, PosixFileAttributeView.class);
    PosixFileAttributes now = view.readAttributes();
    if (!owner.equals(now.owner())) {
      try {
        view.setOwner(owner);
      } catch (IOException e) {
        // the user's own file now
      }
    }
    boolean groupKept = group.equals(now.group());
    if (!groupKept) {
      try {
        view.setGroup(group);
        groupKept = true;
      } catch (IOException e) {
        groupKept = false;
      }
    }
    Set<PosixFilePermission> kept = EnumSet.noneOf(PosixFilePermission.class);
    kept.addAll(permissions);
    if (!groupKept) {
      kept.removeAll(EnumSet.of(PosixFilePermission.GROUP_READ, PosixFilePermission.GROUP_WRITE,
          PosixFilePermission.GROUP_EXECUTE));
    }
    view.setPermissions(kept);
  }
}
