package org.morv.batch;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.List;
import java.util.Locale;
import org.morv.embedding.ProcessLimits;
import org.morv.embedding.TaskLoadException;
import org.morv.files.Console;
import org.morv.files.Reason;
import org.morv.files.ResultsFile;
import org.morv.files.UsageException;
import org.morv.pool.TemporaryFolders;
import org.morv.runner.ExitStatus;
import org.morv.runner.Request;
import org.morv.runner.RunMessages;

/**
 * morv-run --batch: the rows of a table (or this slice's share of them)
 * run by a pool of worker processes; each row's result goes to a journal as
 * the row ends, and the table of results is made from the journal, in the
 * rows' order, when the batch ends, however it ends (a signal included).
 *
 * <p>This class sets the batch up and wires its parts. Each piece of state
 * that threads share has one owner:
 * <ul>
 *   <li>the batch's phase and why it stopped: {@link BatchLife}, under its lock;
 *   <li>the table's rows as they are read: {@link TableRows}, used under the
 *       lock of {@link RowSender}'s senders alone;
 *   <li>the worker pool: {@link RowSender}; the batch's thread starts and
 *       closes it, its sender threads use it in between;
 *   <li>the rows recorded and the names some row read: {@link RowRecorder};
 *   <li>the journal's file and where each row is in it: {@link BatchJournal},
 *       under its monitor, its file written by its own thread;
 *   <li>the lines' stream and the progress line: {@link MessageSink}, under
 *       its monitor, which is taken last, with no lock inside but the
 *       standard error stream's own;
 *   <li>the table of results, the journal's closing and the temporary files:
 *       {@link FinalTable}, run once by the thread that ends the batch (this
 *       one, or the signal's hook of {@link SignalEnd}).
 * </ul>
 * Lock order: a sender's lock, then the recording lock of BatchLife, then
 * the journal's monitor.
 */
public final class Batch {
  private Batch() {}

  /**
   * Runs the batch the request describes; the common values are already checked.
   *
   * @param request the command line, a batch's
   * @param common the common values (name, value), given to every row
   * @param output the results file, or null for standard output
   * @param taskPath the task file, checked
   * @return the exit status
   * @throws UsageException when the batch cannot start as asked
   */
  public static ExitStatus run(Request request, List<String[]> common,
      ResultsFile output, String taskPath) throws UsageException {
    boolean durable = output != null && output.isRegularFile();
    if (request.resume() && !durable) {
      throw new UsageException("--resume goes with -o FILE, a regular file: the"
          + " journal beside it holds the rows an earlier run finished");
    }
    // Read while a file can be opened: a batch may run out of them.
    ProcessLimits.load();
    // A signal ends the batch from its first moment on.
    BatchLife life = new BatchLife();
    SignalEnd signalEnd = SignalEnd.install(life);
    RowSender sender = null;
    ExitStatus status = ExitStatus.HOST;
    try {
      // The workers start while the table is read and checked; a batch that
      // goes no further ends them unused.
      sender = RowSender.start(request, Path.of(taskPath), signalEnd);
      status = run(request, common, output, taskPath, durable, sender, life, signalEnd);
      return status;
    } catch (UsageException e) {
      status = ExitStatus.USAGE;
      throw e;
    } finally {
      if (sender != null) sender.close();
      // A batch that went no further than its start: a signal that comes
      // now waits for this end, and leaves with its status.
      if (!life.toFinishing()) SignalEnd.awaitHalt();
      life.finished(status);
      signalEnd.leave();
    }
  }

  private static ExitStatus run(Request request, List<String[]> common,
      ResultsFile output, String taskPath, boolean durable, RowSender sender, BatchLife life,
      SignalEnd signalEnd) throws UsageException {
    BatchTable table;
    try {
      table = BatchTable.read(request.batchTable(), request.tables().ignored(),
          request.tables().copied());
    } catch (TemporaryFolders.Unusable e) {
      Console.error(e.getMessage());
      return ExitStatus.HOST;
    }
    Slice given = Slice.given(request, table.rowCount());
    Slice slice = given != null ? given : Slice.whole(table.rowCount());
    if (given != null && request.tables().analysis()) {
      table.discard();
      throw new UsageException("--table-form analysis writes a whole table, and this batch"
          + " writes part " + given.part() + " of " + given.parts() + " for --merge, which reads"
          + " parts as they read back: leave --table-form out here, and give it to --merge");
    }
    String entry = request.entry().toUpperCase(Locale.ROOT);
    BatchId.Identity identity;
    try {
      identity = BatchId.identity(BatchId.hashFile(Path.of(taskPath)), entry, table.contentHash(),
          common);
    } catch (IOException e) {
      throw new UsageException("cannot read the task file " + request.task() + ": "
          + Reason.of(e));
    }
    String batchId = identity.id();
    Path journalPath = durable ? journalOf(output) : null;
    // Beside FILE, in a folder others may write to: a journal this user's
    // batch did not make is neither read nor replaced.
    if (durable) {
      // One writer per FILE: a second batch is refused here, before its journal is touched.
      OutputLock.take(output);
      OwnFile.refuseForeign(journalPath, "the journal of " + output.name());
    }
    BatchJournal.Header resumed = request.resume()
        ? checkResumable(journalPath, output, identity, request.restart()) : null;
    if (resumed != null) {
      BatchJournal.Finished finished;
      try {
        finished = BatchJournal.finishedOf(journalPath, batchId);
      } catch (IOException e) {
        throw new UsageException("cannot read the journal " + journalPath + ": " + Reason.of(e));
      }
      if (finished != null) {
        String refusal = refusal(finished, resumed, slice, output);
        if (refusal == null) {
          return alreadyFinished(request, finished, slice, given != null, table, journalPath);
        }
        if (!request.restart()) {
          throw new UsageException("cannot resume into " + output.name() + ": " + refusal
              + "; run without --resume, or add --restart, to run the batch again");
        }
        Console.warning(refusal + "; --restart: the batch runs again from its first row");
        resumed = null;
      }
    }
    boolean resuming = resumed != null;

    Path temporary = null;
    BatchJournal journal;
    boolean journalMade = false;
    MessageSink sink;
    try {
      if (journalPath == null) {
        temporary = privateFolder();
        journalPath = temporary.resolve("journal");
      }
      if (resuming) {
        journal = BatchJournal.resume(journalPath, batchId, slice.first(), slice.last(),
            BatchResults::isOutcomeOfTask);
        // The older results went as the batch first started: the journal
        // says what its table keeps of them.
        output.keepAttributes(resumed.keeps());
      } else {
        journal = BatchJournal.create(journalPath, identity, slice.first(), slice.last(),
            table.rowCount(), output == null ? null : output.attributesToKeep());
        journalMade = true;
      }
    } catch (IOException e) {
      if (temporary != null) deleteQuietly(temporary);
      // A temporary folder that cannot be made says which, and why.
      Console.error(journalPath == null ? e.getMessage()
          : "cannot write the batch's journal " + journalPath + ": " + Reason.of(e));
      return ExitStatus.HOST;
    }
    String resumedText = resuming ? Progress.resumed(journal.kept(), slice.size()) : null;
    Console.error(Progress.firstLine(slice, given != null, table.rowCount(), table.name(),
        journalPath, temporary != null, resumedText));
    BatchJournal kept = journal;
    try {
      if (request.messagesOutput() == null) {
        sink = MessageSink.toStandardError();
      } else if (resuming) {
        sink = MessageSink.resumed(request.messagesOutput(),
            row -> row >= slice.first() && row <= slice.last() && !kept.finishedEarlier(row),
            resumedText);
      } else {
        sink = MessageSink.to(request.messagesOutput().openLog(request.resume()));
      }
    } catch (IOException e) {
      discard(journal, journalMade, temporary);
      throw new UsageException("cannot write the messages to " + request.messagesFile()
          + ": " + Reason.of(e));
    }
    // From here on the older results are this batch's to replace: a kill
    // that leaves no table leaves the journal, never an older table; and a
    // signal, even while the workers start, leaves this batch's table.
    if (output != null && !request.resume()) output.removeStale();
    RowRecorder recorder = new RowRecorder(entry, request.rowTimeout(), journal, sink, life);
    FinalTable end = new FinalTable(request, table, common, slice, given != null, batchId,
        output, journal, temporary, sink, life, recorder);
    signalEnd.ready(sink, end, sender::runningRows);
    if (resuming) warnHanging(journal.ranAtInterrupt(), request);

    String notStarted;
    try {
      notStarted = sender.awaitWorkers();
    } catch (TaskLoadException e) {
      if (!life.toFinishing()) SignalEnd.awaitHalt();
      // A signal from here on waits for this end, and leaves with its status.
      signalEnd.leave();
      Console.error(RunMessages.loadFailed(e.getMessage(), request.task(), entry));
      sink.close();
      discard(journal, journalMade, temporary);
      life.finished(ExitStatus.LOAD);
      return ExitStatus.LOAD;
    }
    if (notStarted == null) {
      life.toRunning();
    } else {
      // A signal closed the pool as it started: its hook ends the batch.
      if (SignalEnd.underway()) SignalEnd.awaitHalt();
      // Workers that keep dying as they start: the batch ends as a signal
      // would end it, its table written with every row not run.
      life.stop(ExitStatus.HOST, notStarted + "; the rows are NOT_RUN");
    }

    Progress progress = Progress.start(sink, request.progress(), slice.size(),
        resuming ? journal.kept() : 0, resuming ? journal.keptFailed() : 0, recorder.done()::get,
        recorder::failed);
    TableRows rows = new TableRows(table, slice, common, journal, life);
    try {
      sender.sendAll(rows, sink, life, recorder);
    } finally {
      progress.stop();
    }
    // Rows that ended because a signal closed the pool are the hook's to tell.
    if (SignalEnd.underway() || !life.toFinishing()) SignalEnd.awaitHalt();
    sender.close();
    rows.close();
    ExitStatus status = end.finish(false);
    life.finished(status);
    // Shutting down already, the hook waits for this end and leaves with its status.
    signalEnd.leave();
    return status;
  }

  // Why a journal of a batch that finished is no resume of this run, or null.
  private static String refusal(BatchJournal.Finished finished, BatchJournal.Header header,
      Slice slice, ResultsFile output) {
    if (header.first() != slice.first() || header.last() != slice.last()) {
      return "its journal is of rows " + header.first() + "-" + header.last() + ", which all"
          + " finished, and this run takes rows " + slice.first() + "-" + slice.last();
    }
    if (!finished.isTable(output.target())) {
      return "its batch finished, and its journal keeps no rows, but " + output.name()
          + " is not the table that batch wrote (changed or removed since)";
    }
    return null;
  }

  // A resume of a batch whose rows all finished: the table is kept as it is,
  // the resume said on standard error and in the messages file, and the
  // summary and exit status are the batch's.
  private static ExitStatus alreadyFinished(Request request, BatchJournal.Finished finished,
      Slice slice, boolean part, BatchTable table, Path journal) throws UsageException {
    long started = System.nanoTime();
    String resumed = Progress.resumed(slice.size(), slice.size());
    Console.error(Progress.firstLine(slice, part, table.rowCount(), table.name(), journal, false,
        resumed));
    if (request.messagesOutput() != null) {
      try {
        MessageSink sink = MessageSink.resumed(request.messagesOutput(), null, resumed);
        sink.close();
        if (sink.failure() != null) throw sink.failure();
      } catch (IOException e) {
        throw new UsageException("cannot write the messages to " + request.messagesFile()
            + ": " + Reason.of(e));
      } finally {
        table.discard();
      }
    } else {
      table.discard();
    }
    FinalTable.summary(finished.counts(), started);
    boolean allWell = finished.counts().keySet().stream().allMatch("0"::equals);
    return ExitStatus.afterOutput(allWell ? ExitStatus.OK : ExitStatus.BATCH_FAILED);
  }

  // Rows that ran when an earlier run was interrupted, and run again now:
  // a row that hangs is NOT_RUN at every interrupt, and never finishes.
  private static void warnHanging(List<Integer> rows, Request request) {
    if (rows.isEmpty()) return;
    boolean one = rows.size() == 1;
    Console.note(SignalEnd.rowsNamed(rows) + (one ? " was" : " were") + " running when this"
        + " batch was interrupted before, and " + (one ? "runs" : "run") + " again now: "
        + (one ? "it" : "they") + " may hang"
        + (request.rowTimeout() == null
            ? "; give --row-timeout SECONDS to end a row that runs longer" : ""));
  }

  // A batch that could not start leaves no journal of its own making.
  private static void discard(BatchJournal journal, boolean made, Path temporary) {
    try {
      journal.close();
      journal.release();
      if (made) Files.deleteIfExists(journal.file);
    } catch (IOException e) {
      // Left behind; the next run replaces it.
    }
    if (temporary != null) deleteQuietly(temporary);
  }

  /** The journal of a results file: beside it, hidden, named after it. */
  static Path journalOf(ResultsFile output) {
    Path target = output.target();
    return target.resolveSibling("." + target.getFileName() + ".morv-journal");
  }

  // The journal's header when the journal is this batch's to go on with,
  // else null. A journal of another batch is refused, kept as it is, unless
  // --restart asks to start again.
  private static BatchJournal.Header checkResumable(Path journal, ResultsFile output,
      BatchId.Identity identity, boolean restart) throws UsageException {
    String name = output.name();
    String batchId = identity.id();
    boolean results = Files.exists(output.target());
    String again = "; give another -o FILE, or add --restart to run the batch again from its"
        + " first row (the journal replaced)";
    try {
      if (Files.exists(journal, LinkOption.NOFOLLOW_LINKS)) {
        BatchJournal.Header header = BatchJournal.headerOf(journal);
        String refusal;
        if (header == null) {
          refusal = journal + " is not a batch journal; remove it, or add --restart, to run"
              + " the batch again from its start";
        } else if (header.identity() == null) {
          refusal = "cannot resume into " + name + ": its journal " + journal
              + " is from an older morv-run, whose lines carry no checksums; resume it with"
              + " that morv-run, or add --restart to run the batch again from its first row";
        } else if (!header.identity().id().equals(batchId)) {
          refusal = "cannot resume into " + name + ": its journal " + journal + " holds batch "
              + header.identity().id() + ", and this is batch " + batchId + ": "
              + differences(header.identity(), identity) + again;
        } else {
          return header;
        }
        if (!restart) throw new UsageException(refusal);
        Console.warning(refusal.replaceFirst("^cannot resume into [^:]*: ", "")
            .replaceFirst("; (give another|resume it with|remove it).*", "")
            + "; --restart: the batch runs again from its first row");
        return null;
      } else if (results) {
        throw new UsageException("cannot resume into " + name + ": its journal "
            + journal + " is missing, so nothing tells which batch it holds; give another -o"
            + " FILE, or run without --resume");
      }
    } catch (IOException e) {
      throw new UsageException("cannot read the journal " + journal + ": "
          + Reason.of(e));
    }
    return null;
  }

  // What differs between a journal's batch and this one, in words.
  private static String differences(BatchId.Identity journal, BatchId.Identity batch) {
    List<String> differ = new java.util.ArrayList<>();
    if (!journal.task().equals(batch.task())) differ.add("the task file's content");
    if (!journal.entry().equals(batch.entry())) {
      differ.add("the entry (" + journal.entry() + " there, " + batch.entry() + " here)");
    }
    if (!journal.table().equals(batch.table())) differ.add("the table's content");
    if (!journal.common().equals(batch.common())) differ.add("the common values");
    if (differ.isEmpty()) return "another batch";
    return String.join(", ", differ) + (differ.size() == 1 ? " differs" : " differ");
  }

  private static Path privateFolder() throws IOException {
    return TemporaryFolders.makePrivate("morv-batch-", Integer.MAX_VALUE);
  }

  /** Waits for a thread whose work must end before the batch goes on. */
  static void joinQuietly(Thread thread) {
    while (true) {
      try {
        thread.join();
        return;
      } catch (InterruptedException e) {
        // The thread's work must end before the batch does.
      }
    }
  }

  /**
   * Deletes a folder of plain files; what cannot be deleted is left.
   *
   * @param folder the folder
   */
  public static void deleteQuietly(Path folder) {
    try (var files = Files.list(folder)) {
      files.forEach(file -> file.toFile().delete());
    } catch (IOException e) {
      // A temporary folder left behind.
    }
    folder.toFile().delete();
  }
}
