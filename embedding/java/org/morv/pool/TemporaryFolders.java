package org.morv.pool;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;

/**
 * Where morv's temporary files go, and the private folders made there: a
 * pool's socket, a batch's journal and table. One place, so that every
 * temporary file follows the same TMPDIR.
 */
public final class TemporaryFolders {
  private TemporaryFolders() {}

  /**
   * The folder for temporary files: TMPDIR when it is an absolute folder,
   * else java.io.tmpdir when it is one, else /tmp.
   *
   * @return an existing folder
   */
  public static Path base() {
    for (String folder : new String[] {System.getenv("TMPDIR"),
        System.getProperty("java.io.tmpdir")}) {
      if (folder != null && folder.startsWith("/") && Files.isDirectory(Path.of(folder))) {
        return Path.of(folder);
      }
    }
    return Path.of("/tmp");
  }

  /**
   * A new folder that only this user may enter (mode 0700), under {@link
   * #base()}, or under /tmp where the base's path is longer than {@code
   * longest} characters (a socket's address has room for about 100 bytes).
   *
   * @param prefix the start of the folder's name, such as {@code morv-pool-}
   * @param longest the longest base path to use
   * @return the folder, just made
   * @throws IOException when it cannot be made
   */
  public static Path makePrivate(String prefix, int longest) throws IOException {
    Path base = base();
    if (base.toString().length() > longest) base = Path.of("/tmp");
    return Files.createTempDirectory(base, prefix,
        PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
  }
}
