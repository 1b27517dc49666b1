package org.morv.batch;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import org.morv.files.Reason;
import org.morv.files.ResultsFile;
import org.morv.files.UsageException;

/**
 * One writer per results file: a batch holds a lock on {@code .FILE.morv-lock}
 * beside its -o FILE for its whole life, with its process ID in it; another
 * batch, a merge or a single run on that FILE is refused at once, naming
 * that process. The lock is an fcntl lock, which the system releases when
 * its process dies, however it dies: a lock file left by a killed batch
 * blocks nothing. The file itself stays, the user's own (mode 0600), and is
 * made and reused by the rules of {@link OwnFile}.
 */
public final class OutputLock {
  // How long a refused run waits for the holder's process ID, which it
  // writes just after it takes the lock.
  private static final long PID_WAIT_MS = 2000;
  // The batch's lock, held until the process ends: a channel no one holds
  // would be closed, and its lock released, by the collector.
  private static volatile FileChannel held;

  private OutputLock() {}

  /** The lock file of a results file: beside it, hidden, named after it. */
  static Path lockOf(ResultsFile output) {
    Path target = output.target();
    return target.resolveSibling("." + target.getFileName() + ".morv-lock");
  }

  /**
   * Takes the lock of the batch's results file, for the rest of the process's life.
   *
   * @param output the batch's -o FILE, a regular file
   * @throws UsageException when another process holds it, or the lock file
   *     is not the user's own
   */
  static void take(ResultsFile output) throws UsageException {
    Path file = lockOf(output);
    FileChannel channel;
    try {
      try {
        channel = OwnFile.createNew(file);
      } catch (FileAlreadyExistsException e) {
        OwnFile.refuseForeign(file, "the lock of " + output.name());
        channel = FileChannel.open(file, StandardOpenOption.READ, StandardOpenOption.WRITE,
            LinkOption.NOFOLLOW_LINKS);
      }
    } catch (IOException e) {
      throw new UsageException("cannot make the lock " + file + " of " + output.name() + ": "
          + Reason.of(e));
    }
    try {
      FileLock lock = channel.tryLock();
      if (lock == null) {
        String pid = holder(channel);
        channel.close();
        throw busy(output, pid, file);
      }
      byte[] pid = (ProcessHandle.current().pid() + "\n").getBytes(StandardCharsets.US_ASCII);
      channel.truncate(0);
      channel.write(ByteBuffer.wrap(pid), 0);
      held = channel;
    } catch (IOException e) {
      try {
        channel.close();
      } catch (IOException ignored) {
        // refused below
      }
      throw new UsageException("cannot lock " + file + " of " + output.name() + ": " + Reason.of(e));
    }
  }

  /**
   * Refuses a merge or a single run onto a results file a batch is writing.
   *
   * @param output the -o FILE, or null for standard output
   * @throws UsageException naming the batch's process
   */
  public static void refuseIfTaken(ResultsFile output) throws UsageException {
    if (output == null || !output.isRegularFile()) return;
    Path file = lockOf(output);
    // A lock file no batch of this user could have made holds nothing back.
    if (!Files.isRegularFile(file, LinkOption.NOFOLLOW_LINKS)) return;
    try (FileChannel channel = FileChannel.open(file, StandardOpenOption.READ,
        LinkOption.NOFOLLOW_LINKS)) {
      FileLock lock = channel.tryLock(0, Long.MAX_VALUE, true);
      if (lock != null) {
        lock.release();
        return;
      }
      throw busy(output, holder(channel), file);
    } catch (IOException e) {
      // A lock file this user cannot read is no batch of theirs.
    }
  }

  private static UsageException busy(ResultsFile output, String pid, Path file) {
    return new UsageException("cannot write to " + output.name() + ": a batch "
        + (pid == null ? "of another process" : "of process " + pid) + " is writing it (it holds "
        + file + "); wait for it to end, or give another -o FILE");
  }

  // The process ID the holder wrote, waited for a moment; null when none comes.
  private static String holder(FileChannel channel) {
    long until = System.nanoTime() + PID_WAIT_MS * 1_000_000;
    while (true) {
      try {
        ByteBuffer bytes = ByteBuffer.allocate(32);
        channel.read(bytes, 0);
        String text = new String(bytes.array(), 0, bytes.position(), StandardCharsets.US_ASCII);
        if (text.matches("[0-9]+\n")) return text.trim();
      } catch (IOException e) {
        return null;
      }
      if (System.nanoTime() > until) return null;
      try {
        Thread.sleep(10);
      } catch (InterruptedException e) {
        return null;
      }
    }
  }
}
