package org.morv.pool;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.SeekableByteChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.SecureDirectoryStream;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.SecureRandom;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.regex.Pattern;
import org.morv.embedding.ProcessLimits;

/**
 * Where morv's temporary files go, and the private folders made there: a
 * pool's socket, a batch's journal and table. One place, so that every
 * temporary file follows the same TMPDIR.
 *
 * <p>A private folder is named {@code <prefix><pid>-<random>} and holds a
 * file {@code owner}: the process that made it, by its id, its start time
 * (from {@code /proc/<pid>/stat}), the boot and the pid namespace it ran in.
 * A process killed before it could remove its folders (SIGKILL, a halted
 * host) leaves them behind; the first folder a process makes in a base
 * removes, in one listing of the base, those of the same user whose process
 * has gone (a process that reused the id has another start time). Only the
 * user's own folders found directly in the base are removed, never a link,
 * and nothing is followed while they are emptied: every entry is opened
 * relative to the folder read, without following a link.
 */
public final class TemporaryFolders {
  private TemporaryFolders() {}

  // What the first folder of a process in each base has tidied.
  private static final Set<Path> TIDIED = ConcurrentHashMap.newKeySet();
  private static final SecureRandom RANDOM = new SecureRandom();
  private static final String DIGITS = "0123456789abcdefghijklmnopqrstuv";
  // A private folder's name: a word of morv's, the maker's id, 8 random letters.
  private static final Pattern NAME = Pattern.compile("morv-[a-z]+-[0-9]{1,10}-[0-9a-v]{8}");
  private static final String OWNER = "owner";
  // The longest owner file read; a longer one is not morv's.
  private static final int OWNER_LONGEST = 512;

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
   * #base()}, or under /tmp where the folder's path there would be longer
   * than {@code longest} bytes (a socket's address in Java has room for 106). The
   * first folder a process makes in a base also removes that base's
   * folders of the user's processes that are gone.
   *
   * @param prefix the start of the folder's name, such as {@code morv-pool-}
   * @param longest the longest path the folder may have, in bytes
   * @return the folder, just made
   * @throws IOException when it cannot be made
   */
  public static Path makePrivate(String prefix, int longest) throws IOException {
    Path base = base();
    String name = prefix + ProcessHandle.current().pid() + "-" + random();
    if (base.resolve(name).toString().getBytes(StandardCharsets.UTF_8).length > longest) {
      base = Path.of("/tmp");
    }
    Path folder = null;
    try {
      for (int tries = 0; folder == null; tries++) {
        try {
          folder = Files.createDirectory(base.resolve(name),
              PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
        } catch (java.nio.file.FileAlreadyExistsException e) {
          if (tries == 10) throw e;
          name = prefix + ProcessHandle.current().pid() + "-" + random();
        }
      }
      Files.writeString(folder.resolve(OWNER), ownerRecord(), StandardCharsets.US_ASCII,
          StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS);
    } catch (IOException e) {
      if (folder != null) {
        Files.deleteIfExists(folder.resolve(OWNER));
        Files.deleteIfExists(folder);
      }
      throw new Unusable(base, e);
    }
    if (TIDIED.add(base.toAbsolutePath())) {
      tidy(base, Files.readAttributes(folder, PosixFileAttributes.class,
          LinkOption.NOFOLLOW_LINKS).owner());
    }
    return folder;
  }

  /**
   * The folder for temporary files cannot be used: its message names the
   * folder, why, and what to do.
   */
  public static final class Unusable extends IOException {
    private static final long serialVersionUID = 1L;

    Unusable(Path base, IOException e) {
      super("cannot make a folder in the temporary folder " + base + " (TMPDIR): " + why(e)
          + "; set TMPDIR to a folder of yours that you can write, with room to spare", e);
    }

    private static String why(IOException e) {
      String limit = ProcessLimits.explain(e);
      if (limit != null) return limit;
      if (e instanceof java.nio.file.AccessDeniedException) return "permission denied";
      if (e instanceof java.nio.file.NoSuchFileException) return "no such file or directory";
      if (e instanceof java.nio.file.FileSystemException) {
        String reason = ((java.nio.file.FileSystemException) e).getReason();
        if (reason != null) return reason;
      }
      return e.getMessage() == null ? e.toString() : e.getMessage();
    }
  }

  /**
   * A new, empty file that only this user may read (mode 0600), in a
   * private folder of its own ({@link #makePrivate}) under {@link #base()};
   * both are removed when the Java VM exits, unless {@link #removeFile}
   * removed them first.
   *
   * @param prefix the start of the folder's name, such as {@code morv-table-}
   * @param name the file's name in it
   * @return the file, just made
   * @throws IOException when it cannot be made
   */
  public static Path makePrivateFile(String prefix, String name) throws IOException {
    Path folder = makePrivate(prefix, Integer.MAX_VALUE);
    Path file = folder.resolve(name);
    // Removed in the order opposite to this one: the file, the owner, the folder.
    folder.toFile().deleteOnExit();
    folder.resolve(OWNER).toFile().deleteOnExit();
    file.toFile().deleteOnExit();
    Files.createFile(file,
        PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------")));
    return file;
  }

  /**
   * Removes a file of {@link #makePrivateFile} and its folder; what cannot
   * be removed is left.
   *
   * @param file the file
   */
  public static void removeFile(Path file) {
    Path folder = file.getParent();
    file.toFile().delete();
    folder.resolve(OWNER).toFile().delete();
    folder.toFile().delete();
  }

  /**
   * Removes the owner's record of a private folder that its maker is about
   * to remove.
   *
   * @param folder a folder of {@link #makePrivate}
   * @throws IOException when the record cannot be removed
   */
  static void removeOwner(Path folder) throws IOException {
    Files.deleteIfExists(folder.resolve(OWNER));
  }

  private static String random() {
    StringBuilder letters = new StringBuilder(8);
    for (int i = 0; i < 8; i++) letters.append(DIGITS.charAt(RANDOM.nextInt(32)));
    return letters.toString();
  }

  // ---- Who made a folder, and whether that process is still there ----

  // "pid start boot namespace" of this process.
  private static String ownerRecord() {
    long pid = ProcessHandle.current().pid();
    return pid + " " + startTime(pid) + " " + bootId() + " " + pidNamespace() + "\n";
  }

  // The process's start, in clock ticks since the boot; "?" when it cannot be read.
  static String startTime(long pid) {
    String stat;
    try {
      stat = Files.readString(Path.of("/proc/" + pid + "/stat"), StandardCharsets.ISO_8859_1);
    } catch (IOException | RuntimeException e) {
      return "?";
    }
    // The fields after the command's name, which may hold blanks and parentheses.
    String[] fields = stat.substring(stat.lastIndexOf(')') + 1).trim().split(" +");
    // starttime is the 22nd field; the name is the 2nd, so the 20th here.
    return fields.length > 19 ? fields[19] : "?";
  }

  private static String bootId() {
    try {
      return Files.readString(Path.of("/proc/sys/kernel/random/boot_id")).trim();
    } catch (IOException | RuntimeException e) {
      return "?";
    }
  }

  private static String pidNamespace() {
    try {
      return Files.readSymbolicLink(Path.of("/proc/self/ns/pid")).toString()
          .replace(' ', '_');
    } catch (IOException | RuntimeException e) {
      return "?";
    }
  }

  // Whether the record names a process that is surely gone: one of this
  // boot and pid namespace whose id is free or taken by a later process,
  // or one of an earlier boot. A record that cannot be read, or whose
  // process cannot be seen from here, keeps its folder.
  private static boolean gone(String record, String boot, String namespace) {
    String[] fields = record.trim().split(" ");
    if (fields.length != 4 || !fields[0].matches("[0-9]{1,10}")
        || !fields[1].matches("[0-9]{1,20}") || fields[2].equals("?")) {
      return false;
    }
    if (!boot.equals("?") && !fields[2].equals(boot)) return true;
    if (!fields[2].equals(boot) || !fields[3].equals(namespace) || namespace.equals("?")) {
      return false;
    }
    long pid = Long.parseLong(fields[0]);
    if (Files.exists(Path.of("/proc/" + pid), LinkOption.NOFOLLOW_LINKS)) {
      String now = startTime(pid);
      // A process that cannot be read is not known to be gone.
      return !now.equals("?") && !now.equals(fields[1]);
    }
    // No such process, as long as /proc shows processes at all.
    return Files.exists(Path.of("/proc/self/stat"));
  }

  // ---- Tidying a base ----

  private static void tidy(Path base, UserPrincipal user) {
    String boot = bootId();
    String namespace = pidNamespace();
    try (DirectoryStream<Path> listing = Files.newDirectoryStream(base)) {
      if (!(listing instanceof SecureDirectoryStream)) return;
      @SuppressWarnings("unchecked")
      SecureDirectoryStream<Path> folder = (SecureDirectoryStream<Path>) listing;
      for (Path entry : folder) {
        Path name = entry.getFileName();
        // This process's own folders have its start time: they stay.
        if (!NAME.matcher(name.toString()).matches()) continue;
        tidyOne(folder, name, user, boot, namespace);
      }
    } catch (IOException | RuntimeException e) {
      // Left for the next run, or the system's cleaning of its temporary folder.
    }
  }

  // One candidate: the user's own folder (not a link), its owner gone.
  private static void tidyOne(SecureDirectoryStream<Path> base, Path name, UserPrincipal user,
      String boot, String namespace) {
    try {
      PosixFileAttributes seen = base.getFileAttributeView(name, PosixFileAttributeView.class,
          LinkOption.NOFOLLOW_LINKS).readAttributes();
      if (!seen.isDirectory() || !seen.owner().equals(user)) return;
      try (SecureDirectoryStream<Path> folder =
          base.newDirectoryStream(name, LinkOption.NOFOLLOW_LINKS)) {
        // The folder opened is the one checked, whatever the name means now.
        PosixFileAttributes opened =
            folder.getFileAttributeView(PosixFileAttributeView.class).readAttributes();
        if (!opened.isDirectory() || !opened.owner().equals(user)) return;
        String record = readOwner(folder, user);
        if (record == null || !gone(record, boot, namespace)) return;
        empty(folder, user, 0);
      }
      base.deleteDirectory(name);
    } catch (IOException | RuntimeException e) {
      // Another run removed it first, or it is not to be removed.
    }
  }

  // The owner's record, when it is the user's own regular file.
  private static String readOwner(SecureDirectoryStream<Path> folder, UserPrincipal user)
      throws IOException {
    Path owner = Path.of(OWNER);
    PosixFileAttributes attributes = folder.getFileAttributeView(owner,
        PosixFileAttributeView.class, LinkOption.NOFOLLOW_LINKS).readAttributes();
    if (!attributes.isRegularFile() || !attributes.owner().equals(user)
        || attributes.size() > OWNER_LONGEST) {
      return null;
    }
    try (SeekableByteChannel in = folder.newByteChannel(owner,
        Set.of(StandardOpenOption.READ, LinkOption.NOFOLLOW_LINKS))) {
      ByteBuffer bytes = ByteBuffer.allocate(OWNER_LONGEST);
      while (bytes.hasRemaining() && in.read(bytes) > 0) {
        // Reading up to the end.
      }
      return new String(bytes.array(), 0, bytes.position(), StandardCharsets.US_ASCII);
    }
  }

  // Removes what a folder holds: links as links, folders (of the user's,
  // a few deep) emptied the same way first.
  private static void empty(SecureDirectoryStream<Path> folder, UserPrincipal user, int depth)
      throws IOException {
    for (Path entry : folder) {
      Path name = entry.getFileName();
      PosixFileAttributes attributes = folder.getFileAttributeView(name,
          PosixFileAttributeView.class, LinkOption.NOFOLLOW_LINKS).readAttributes();
      if (attributes.isDirectory()) {
        if (depth >= 4 || !attributes.owner().equals(user)) continue;
        try (SecureDirectoryStream<Path> inner =
            folder.newDirectoryStream(name, LinkOption.NOFOLLOW_LINKS)) {
          empty(inner, user, depth + 1);
        }
        folder.deleteDirectory(name);
      } else {
        folder.deleteFile(name);
      }
    }
  }
}
