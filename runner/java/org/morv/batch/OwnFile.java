package org.morv.batch;

import java.io.IOException;
import java.nio.channels.FileChannel;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.EnumSet;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.ThreadLocalRandom;
import org.morv.files.Reason;
import org.morv.files.UsageException;

/**
 * The files a batch makes beside its results (the journal, the lock), in a
 * folder others may write to as well: each is made by exclusive creation,
 * which follows no link and takes over no file, private to the user (mode
 * 0600); and one that is already there is used only when it is a regular
 * file of the user's own that no one else may write.
 */
final class OwnFile {
  private static final int S_IFMT = 0170000;
  private static final int S_IFREG = 0100000;
  private static final int S_IFLNK = 0120000;
  private static final Set<PosixFilePermission> PRIVATE =
      EnumSet.of(PosixFilePermission.OWNER_READ, PosixFilePermission.OWNER_WRITE);

  private OwnFile() {}

  /**
   * Refuses, by name, a file that is not the user's own to read and write:
   * a link, not a regular file, another user's, or one others may write.
   *
   * @param file the file, which may not exist
   * @param what what the file is, for the message ("the journal of out.csv")
   * @return whether the file exists (and is the user's own)
   * @throws UsageException saying what the file is and what to do
   */
  static boolean refuseForeign(Path file, String what) throws UsageException {
    Map<String, Object> attributes;
    try {
      attributes = Files.readAttributes(file, "unix:mode,uid", LinkOption.NOFOLLOW_LINKS);
    } catch (NoSuchFileException e) {
      return false;
    } catch (IOException e) {
      throw new UsageException("cannot read " + what + " " + file + ": "
          + Reason.of(e));
    }
    int mode = (Integer) attributes.get("mode");
    int uid = (Integer) attributes.get("uid");
    String why = null;
    if ((mode & S_IFMT) == S_IFLNK) {
      why = "is a symbolic link, which the batch does not follow";
    } else if ((mode & S_IFMT) != S_IFREG) {
      why = "is not a regular file";
    } else if (uid != userId()) {
      why = "belongs to another user (uid " + uid + "), not to this one";
    } else if ((mode & 0022) != 0) {
      why = "can be written by others (mode " + String.format("%04o", mode & 07777) + ")";
    }
    if (why == null) return true;
    throw new UsageException("cannot use " + what + " " + file + ": it " + why
        + "; nothing is read or written through it and nothing is run. Check what it holds,"
        + " remove it, and run the batch again (or give another -o FILE)");
  }

  /**
   * A new file of the user's own, mode 0600, opened to read and write;
   * refused (FileAlreadyExistsException) where any file or link has the name.
   */
  static FileChannel createNew(Path file) throws IOException {
    return FileChannel.open(file, Set.of(StandardOpenOption.CREATE_NEW, StandardOpenOption.READ,
        StandardOpenOption.WRITE), PosixFilePermissions.asFileAttribute(PRIVATE));
  }

  /**
   * A new private file under a temporary name beside {@code file}, made by
   * exclusive creation, to be renamed over it with {@link #moveInto}.
   */
  static Path temporaryBeside(Path file, FileChannel[] opened) throws IOException {
    for (int attempt = 0; ; attempt++) {
      Path candidate = file.resolveSibling(file.getFileName() + "."
          + Long.toHexString(ThreadLocalRandom.current().nextLong() >>> 16) + ".tmp");
      try {
        opened[0] = createNew(candidate);
        return candidate;
      } catch (FileAlreadyExistsException e) {
        if (attempt > 100) throw e;
      }
    }
  }

  /** Renames {@code temporary} over {@code file}: a link there is replaced, not followed. */
  static void moveInto(Path temporary, Path file) throws IOException {
    try {
      Files.move(temporary, file, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
    } catch (AtomicMoveNotSupportedException e) {
      Files.move(temporary, file, StandardCopyOption.REPLACE_EXISTING);
    }
  }

  /** The user this process runs as: the owner of its /proc entry. */
  static int userId() {
    try {
      return (Integer) Files.getAttribute(Path.of("/proc/self"), "unix:uid");
    } catch (IOException e) {
      throw new IllegalStateException("cannot read /proc/self: " + e.getMessage(), e);
    }
  }
}
