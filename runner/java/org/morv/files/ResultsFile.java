package org.morv.files;

import java.io.BufferedOutputStream;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.FilterOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.channels.Channels;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.EnumSet;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import java.util.Set;
import java.util.concurrent.ThreadLocalRandom;

/**
 * A file morv-run writes: the results of -o, the messages of --messages.
 * Checked before anything runs, then written one of three ways:
 * <ul>
 *   <li>{@code -}: standard output, through its descriptor (a terminal, a
 *       pipe, a socket);
 *   <li>a character device or a FIFO: written through, in place;
 *   <li>a regular file, or none yet: written whole or not at all, through a
 *       temporary file beside it that is renamed over it, keeping the mode,
 *       owner and group of the file it replaces (a new file gets the mode
 *       the umask gives). A symlink is followed to its final target, which
 *       is written, and the link is kept.
 * </ul>
 * A block device or a socket is refused.
 */
public final class ResultsFile {
  // The longest path the system takes, with its final NUL.
  private static final int PATH_MAX = 4096;
  // The longest file name, in bytes.
  private static final int NAME_MAX = 255;
  // ".", ".<12 hex digits>.tmp" around a temporary file's name.
  private static final int TEMPORARY_EXTRA = 18;
  private static final int S_IFMT = 0170000;
  private static final int S_IFIFO = 0010000;
  private static final int S_IFCHR = 0020000;
  private static final int S_IFBLK = 0060000;
  private static final int S_IFSOCK = 0140000;
  private static final int MAX_LINKS = 40;

  private enum Kind { STANDARD_OUTPUT, STREAM, REGULAR }

  // Standard output when no -o names a file: the writer of openOrStandardOutput.
  private static final ResultsFile CONSOLE =
      new ResultsFile("standard output", "results", Kind.STANDARD_OUTPUT, null);

  private final String name;
  private final String what;
  private final Kind kind;
  private final Path target;
  private boolean keptAsInput;
  // The file removeStale removed (or a batch's journal says it removed):
  // what its replacement keeps of it.
  private KeptAttributes removed;

  private ResultsFile(String name, String what, Kind kind, Path target) {
    this.name = name;
    this.what = what;
    this.kind = kind;
    this.target = target;
  }

  /**
   * The results file named (as -o gives it), once it is known that it can be written.
   *
   * @param name the file as given; "-" is standard output
   * @return the output, nothing written yet
   * @throws UsageException when it cannot be written: the message says why
   */
  public static ResultsFile check(String name) throws UsageException {
    return check(name, "results");
  }

  /**
   * The file named, once it is known that it can be written.
   *
   * @param name the file as given; "-" is standard output
   * @param what what goes into it, for messages: "results", "messages"
   * @return the output, nothing written yet
   * @throws UsageException when it cannot be written: the message says why
   */
  public static ResultsFile check(String name, String what) throws UsageException {
    if (name.equals("-")) return new ResultsFile(name, what, Kind.STANDARD_OUTPUT, null);
    try {
      return inspect(name, what);
    } catch (Refused e) {
      throw new UsageException("cannot write the " + what + " to " + name + ": " + e.getMessage());
    } catch (IOException e) {
      throw new UsageException("cannot write the " + what + " to " + name + ": "
          + Reason.of(e));
    }
  }

  /** Why a file can't be written; the message says it in a few words. */
  private static final class Refused extends Exception {
    private static final long serialVersionUID = 1L;

    Refused(String message) {
      super(message);
    }
  }

  private static ResultsFile inspect(String name, String what) throws Refused, IOException {
    Path path = Path.of(name).toAbsolutePath();
    refuseLong(path);
    Integer mode = mode(path, true);
    if (mode != null) {
      switch (mode & S_IFMT) {
        case S_IFCHR:
        case S_IFIFO:
          if (!Files.isWritable(path)) throw new Refused("no permission to write it");
          return new ResultsFile(name, what, Kind.STREAM, path);
        case S_IFBLK:
          throw new Refused("it is a block device; give a file, a character device or a FIFO");
        case S_IFSOCK:
          throw new Refused("it is a socket; give a file, or - for standard output");
        default:
          break;
      }
      if (Files.isDirectory(path)) throw new Refused("it is a folder; give a file name");
      // A regular file: its links resolved, so that the temporary goes beside it.
      Path real = path.toRealPath();
      refuseLong(real);
      if (!Files.isWritable(real)) throw new Refused("no permission to write it");
      if (!Files.isWritable(real.getParent())) {
        throw new Refused("no permission to write in " + real.getParent()
            + ", where the file is replaced whole through a temporary file beside it");
      }
      return new ResultsFile(name, what, Kind.REGULAR, real);
    }
    Path file = finalTarget(path);
    refuseLong(file);
    if (!Files.isWritable(file.getParent())) throw new Refused("no permission to write in " + file.getParent());
    return new ResultsFile(name, what, Kind.REGULAR, file);
  }

  // A path that does not exist, or a dangling symlink: where the file
  // will be, its folder's links resolved.
  private static Path finalTarget(Path path) throws Refused, IOException {
    for (int links = 0; ; links++) {
      Path folder = path.getParent();
      if (folder == null) throw new Refused("it is a folder; give a file name");
      if (!Files.exists(folder)) throw new Refused("the folder " + folder + " does not exist");
      if (!Files.isDirectory(folder)) throw new Refused(folder + " is not a folder");
      path = folder.toRealPath().resolve(path.getFileName());
      if (!Files.isSymbolicLink(path)) return path;
      if (links == MAX_LINKS) throw new Refused("too many levels of symbolic links");
      path = path.getParent().resolve(Files.readSymbolicLink(path));
    }
  }

  // Paths the system would refuse when the results are written, after the run.
  private static void refuseLong(Path path) throws Refused {
    int bytes = path.toString().getBytes(StandardCharsets.UTF_8).length;
    if (bytes + TEMPORARY_EXTRA >= PATH_MAX) {
      throw new Refused("the path is too long (" + bytes + " bytes; at most "
          + (PATH_MAX - 1 - TEMPORARY_EXTRA) + ")");
    }
  }

  // The file type and mode bits, links followed or not; null when there is no such file.
  private static Integer mode(Path path, boolean followLinks) throws IOException {
    try {
      LinkOption[] options = followLinks ? new LinkOption[0] : new LinkOption[] {LinkOption.NOFOLLOW_LINKS};
      return (Integer) Files.getAttribute(path, "unix:mode", options);
    } catch (NoSuchFileException e) {
      return null;
    }
  }

  /**
   * The name as the user gave it, for messages.
   *
   * @return the name
   */
  public String name() {
    return name;
  }

  /**
   * The file written.
   *
   * @return a symlink's final target, the file itself, or null for standard output
   */
  public Path target() {
    return target;
  }

  /**
   * Whether the output is, or will be, a regular file replaced atomically.
   *
   * @return true for a regular file, false for a device, a FIFO or standard output
   */
  public boolean isRegularFile() {
    return kind == Kind.REGULAR;
  }

  /**
   * Whether this is {@code -}, standard output.
   *
   * @return true for standard output
   */
  public boolean isStandardOutput() {
    return kind == Kind.STANDARD_OUTPUT;
  }

  /**
   * Whether this is the file at path (same device and inode), through any link.
   *
   * @param path a file that may not exist
   * @return true for the same file; false when either does not exist
   */
  public boolean isSameFile(Path path) {
    Object mine = fileKey(target);
    return mine != null && mine.equals(fileKey(path));
  }

  /**
   * This file is also one of the run's inputs (the values file of -f), read
   * whole before the run: it is replaced by what the run writes, and never
   * removed, whatever becomes of the run.
   */
  public void keepAsInput() {
    keptAsInput = true;
  }

  /**
   * The file the crash handler removes, so that it is not taken for this run's.
   *
   * @return the regular file's path, or null for any other output and for an input
   */
  public String removeOnCrash() {
    return kind == Kind.REGULAR && !keptAsInput ? target.toString() : null;
  }

  /**
   * Removes a results file that would otherwise look like this run's: only
   * a regular file (a symlink's target, never the link), never a device, a
   * FIFO or an input. The file written later keeps its mode, owner and
   * group, as it would have had the file stayed until then.
   */
  public void removeStale() {
    if (kind != Kind.REGULAR || keptAsInput) return;
    try {
      PosixFileAttributes existing =
          Files.readAttributes(target, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
      if (existing.isRegularFile()) {
        Files.delete(target);
        removed = KeptAttributes.of(existing);
      }
    } catch (NoSuchFileException e) {
      // Nothing to remove.
    } catch (IOException e) {
      // Left as it was; the exit status tells the run failed.
    }
  }

  /**
   * Writes content whole, or not at all: a failure leaves the older file as it was.
   *
   * @param content the file's new content
   * @throws IOException when it cannot be written; nothing is then replaced
   */
  public void write(byte[] content) throws IOException {
    try (Writer writer = open()) {
      writer.stream().write(content);
      writer.commit();
    }
  }

  /**
   * Starts writing the file: what goes to {@link Writer#stream} becomes the
   * file's content at {@link Writer#commit}; {@link Writer#close} without a
   * commit leaves the older file as it was.
   *
   * @return the writer, to be closed
   * @throws IOException when the file (or its temporary beside it) cannot be opened
   */
  public Writer open() throws IOException {
    switch (kind) {
      case STANDARD_OUTPUT:
        return new Writer(null, null, new BufferedOutputStream(standardOutput(), 1 << 16), null, 1);
      case STREAM:
        return new Writer(null, null,
            new BufferedOutputStream(Files.newOutputStream(target, StandardOpenOption.WRITE), 1 << 16), null, 1);
      default:
        return temporaryBeside();
    }
  }

  /**
   * Starts writing a table, as {@link #open()} does, to output; or, where
   * output is null (no -o), to standard output through {@link Console#OUT},
   * which keeps a failure for the end of the run.
   *
   * @param output the file of -o, or null
   * @return the writer, whose content goes out at its commit
   * @throws IOException as {@link #open()}
   */
  public static Writer openOrStandardOutput(ResultsFile output) throws IOException {
    if (output != null) return output.open();
    return CONSOLE.new Writer(null, null, new BufferedOutputStream(Console.OUT.stream(), 1 << 16),
        null, 1);
  }

  /**
   * A stream for messages, written as they come: a regular file in place
   * (appended to, for a resumed batch, or emptied first), a device, FIFO or
   * standard output written through. A failed write throws.
   *
   * @param append true to add to a regular file's content, false to empty it first
   * @return the stream, to be closed (standard output's descriptor stays open)
   * @throws IOException when the file cannot be opened
   */
  public OutputStream openLog(boolean append) throws IOException {
    switch (kind) {
      case STANDARD_OUTPUT:
        return standardOutput();
      case STREAM:
        return append ? Files.newOutputStream(target, StandardOpenOption.WRITE, StandardOpenOption.APPEND)
            : Files.newOutputStream(target, StandardOpenOption.WRITE);
      default:
        return Files.newOutputStream(target, StandardOpenOption.CREATE, StandardOpenOption.WRITE,
            append ? StandardOpenOption.APPEND : StandardOpenOption.TRUNCATE_EXISTING);
    }
  }

  // Standard output's descriptor, left open when the stream is closed.
  private static OutputStream standardOutput() {
    return new FilterOutputStream(new FileOutputStream(FileDescriptor.out)) {
      @Override
      public void write(byte[] bytes, int offset, int length) throws IOException {
        out.write(bytes, offset, length);
      }

      @Override
      public void close() throws IOException {
        flush();
      }
    };
  }

  /**
   * A file being written: its content goes to {@link #stream()}; {@link
   * #commit()} makes it the file, {@link #close()} alone drops it.
   */
  public final class Writer implements AutoCloseable {
    private final Path temporary;
    private final FileChannel channel;
    private final OutputStream stream;
    private final KeptAttributes replaced;
    private final int links;
    private boolean committed;
    private boolean closed;

    private Writer(Path temporary, FileChannel channel, OutputStream stream, KeptAttributes replaced,
        int links) {
      this.temporary = temporary;
      this.channel = channel;
      this.stream = stream;
      this.replaced = replaced;
      this.links = links;
    }

    /**
     * Where the content goes.
     *
     * @return the stream; closed by commit or close
     */
    public OutputStream stream() {
      return stream;
    }

    /**
     * Makes what was written the file's content: the temporary file renamed
     * over the file, or the last bytes sent through a device or standard
     * output. A failure throws, and a regular file keeps its older content.
     *
     * @throws IOException when the content cannot be written or renamed into place
     */
    public void commit() throws IOException {
      if (closed) throw new IOException("the " + what + " file was closed before it was written");
      if (temporary == null) {
        stream.flush();
        closed = true;
        stream.close();
        committed = true;
        return;
      }
      try {
        stream.flush();
        if (replaced != null) replaced.applyTo(temporary);
        channel.force(true);
        closed = true;
        stream.close();
        try {
          Files.move(temporary, target, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
        } catch (AtomicMoveNotSupportedException e) {
          Files.move(temporary, target, StandardCopyOption.REPLACE_EXISTING);
        }
        committed = true;
      } finally {
        if (!committed) dropTemporary();
      }
      if (links > 1) {
        Console.warning(name + " had " + (links - 1) + " other hard link"
            + (links == 2 ? "" : "s") + "; the " + what + " went to a new file of that name,"
            + " and the other names keep the older content");
      }
    }

    /** Drops what was written unless it was committed. */
    @Override
    public void close() {
      if (!closed) {
        closed = true;
        // Without -o, what is left in the buffer is dropped, as a file's temporary is.
        if (ResultsFile.this == CONSOLE) return;
        try {
          if (temporary == null) stream.flush();
          stream.close();
        } catch (IOException e) {
          // nothing more to lose
        }
      }
      if (!committed) dropTemporary();
    }

    private void dropTemporary() {
      if (temporary == null) return;
      try {
        Files.deleteIfExists(temporary);
      } catch (IOException e) {
        // a hidden .tmp file is left; it names the file it was for
      }
    }
  }

  /**
   * What a file written here would keep of the regular file there now (its
   * owner's and group's numbers and its mode, as "UID GID rw-r-----"), for a
   * batch to record before it removes that file.
   *
   * @return that text, or null when there is no such file
   */
  public String attributesToKeep() {
    return kind != Kind.REGULAR || keptAsInput ? null : KeptAttributes.textOf(target);
  }

  /**
   * Has the file written keep what attributesToKeep gave, when there is no
   * file there to keep it of: a batch resumed after its older results were
   * removed. Text that does not read, or names no user or group there is,
   * leaves the umask's mode.
   *
   * @param kept what attributesToKeep gave, or null
   */
  public void keepAttributes(String kept) {
    if (removed == null) removed = KeptAttributes.parse(target, kept);
  }

  private Writer temporaryBeside() throws IOException {
    KeptAttributes replaced = null;
    int links = 1;
    try {
      PosixFileAttributes existing =
          Files.readAttributes(target, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
      if (existing.isRegularFile()) {
        replaced = KeptAttributes.of(existing);
        links = (Integer) Files.getAttribute(target, "unix:nlink", LinkOption.NOFOLLOW_LINKS);
      }
    } catch (NoSuchFileException e) {
      // a new file: the umask gives its mode, unless it replaces the file removeStale removed
      replaced = removed;
    }
    for (int attempt = 0; ; attempt++) {
      Path candidate = target.resolveSibling(temporaryName(target.getFileName().toString()));
      List<OpenOption> options = List.of(StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE);
      try {
        // Private while it is written when it replaces a file; its mode follows at commit.
        FileChannel channel = replaced == null
            ? FileChannel.open(candidate, Set.copyOf(options))
            : FileChannel.open(candidate, Set.copyOf(options), PosixFilePermissions.asFileAttribute(
                EnumSet.of(PosixFilePermission.OWNER_READ, PosixFilePermission.OWNER_WRITE)));
        return new Writer(candidate, channel, new BufferedOutputStream(Channels.newOutputStream(channel), 1 << 16),
            replaced, links);
      } catch (FileAlreadyExistsException e) {
        if (attempt > 100) throw e;
      }
    }
  }

  // ".name.<random>.tmp", its name part cut so that the whole fits NAME_MAX.
  private static String temporaryName(String fileName) {
    String random = Long.toHexString(ThreadLocalRandom.current().nextLong() >>> 16);
    StringBuilder kept = new StringBuilder();
    int bytes = 0;
    for (int i = 0; i < fileName.length(); ) {
      int codePoint = fileName.codePointAt(i);
      int size = new String(Character.toChars(codePoint)).getBytes(StandardCharsets.UTF_8).length;
      if (bytes + size + TEMPORARY_EXTRA > NAME_MAX) break;
      kept.appendCodePoint(codePoint);
      bytes += size;
      i += Character.charCount(codePoint);
    }
    return "." + kept + "." + random + ".tmp";
  }

  // Same device and inode; null for a file that does not exist.
  private static Object fileKey(Path path) {
    if (path == null) return null;
    try {
      return Files.readAttributes(path, BasicFileAttributes.class).fileKey();
    } catch (IOException e) {
      return null;
    }
  }

  /**
   * Refuses, before anything runs, an output that is one of the run's
   * inputs or another output: the same file, through any path or link.
   * Character devices are shared freely (two outputs to /dev/null are
   * fine); standard output takes one output only.
   *
   * @param inputsByRole each input's role and name, as a message says them
   *     ("the task file task.so"), and its path
   * @param outputs the outputs; null entries are passed over
   * @throws UsageException naming the two that are the same file
   */
  public static void refuseOverlap(Map<String, Path> inputsByRole, List<ResultsFile> outputs)
      throws UsageException {
    List<ResultsFile> seen = new ArrayList<>();
    for (ResultsFile output : outputs) {
      if (output == null) continue;
      if (output.kind != Kind.STANDARD_OUTPUT && !output.isCharacterDevice()) {
        for (Map.Entry<String, Path> input : inputsByRole.entrySet()) {
          if (output.isSameFile(input.getValue())) {
            throw new UsageException("cannot write the " + output.what + " to " + output.name
                + ": it is " + input.getKey() + ", which would be lost; give another file");
          }
        }
      }
      for (ResultsFile earlier : seen) {
        if (output.overlaps(earlier)) {
          throw new UsageException("cannot write the " + output.what + " to " + output.name
              + ": the " + earlier.what + " go there too"
              + (earlier.kind == Kind.STANDARD_OUTPUT ? " (standard output)" : " (" + earlier.name + ")")
              + "; give each a file of its own");
        }
      }
      seen.add(output);
    }
  }

  private boolean overlaps(ResultsFile other) {
    if (kind == Kind.STANDARD_OUTPUT || other.kind == Kind.STANDARD_OUTPUT) {
      return kind == other.kind;
    }
    if (isCharacterDevice() || other.isCharacterDevice()) return false;
    Object mine = fileKey(target);
    if (mine != null) return mine.equals(fileKey(other.target));
    return target.equals(other.target);
  }

  private boolean isCharacterDevice() {
    if (kind != Kind.STREAM) return false;
    try {
      Integer mode = mode(target, true);
      return mode != null && (mode & S_IFMT) == S_IFCHR;
    } catch (IOException e) {
      return false;
    }
  }

  @Override
  public String toString() {
    return Objects.toString(target, name);
  }
}
