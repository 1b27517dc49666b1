package org.morv.batch;

import java.io.BufferedOutputStream;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.locks.ReentrantReadWriteLock;
import java.util.function.Consumer;
import org.morv.embedding.Result;
import org.morv.embedding.RunRecord;
import org.morv.embedding.TaskLoadException;
import org.morv.embedding.TaskPool;
import org.morv.embedding.TaskPoolException;
import org.morv.embedding.TypedText;
import org.morv.files.Console;
import org.morv.files.ResultsFile;
import org.morv.files.UsageException;
import org.morv.runner.ExitStatus;
import org.morv.files.Reason;
import org.morv.runner.Request;
import org.morv.runner.RunMessages;

/**
 * morv-run --batch: the rows of a table (or this slice's share of them)
 * run by a pool of worker processes, each row on a free worker; each row's
 * result goes to a journal as the row ends, and the table of results is
 * made from the journal, in the rows' order, when the batch ends, however
 * it ends (a signal included).
 */
public final class Batch {
  /** The words of the STATUS column for a row that did not end with a status. */
  static final String STOPPED = BatchResults.Word.STOPPED.name();
  static final String CRASHED = BatchResults.Word.CRASHED.name();
  static final String TIMED_OUT = BatchResults.Word.TIMED_OUT.name();
  static final String HOST_FAILED = BatchResults.Word.HOST_FAILED.name();
  static final String WORKER_FAILED = BatchResults.Word.WORKER_FAILED.name();
  static final String NOT_RUN = BatchResults.Word.NOT_RUN.name();

  // The order of the summary's words after the statuses.
  private static final List<String> WORDS =
      List.of(STOPPED, CRASHED, TIMED_OUT, HOST_FAILED, WORKER_FAILED, NOT_RUN);

  /** The rows a run of the batch takes: slice K of N (1-based) of R rows. */
  static final class Slice {
    final int part;
    final int parts;
    final int first;
    final int last;

    Slice(int part, int parts, int rows) {
      this.part = part;
      this.parts = parts;
      this.first = (int) ((long) (part - 1) * rows / parts) + 1;
      this.last = (int) ((long) part * rows / parts);
    }

    int size() {
      return Math.max(0, last - first + 1);
    }
  }

  private enum State { RUNNING, INTERRUPTED, FINISHING }

  // Rows sent to a worker together: as many as the runner's last rows
  // suggest run in about 4 ms, at most twice as many as the time before,
  // so that short rows cost the coordinator one wake a row, and a row sent
  // behind one that turns out long waits no more than about that long. Two
  // such requests on a worker at once, so that it goes from the one to the
  // other without waiting for the coordinator.
  private static final int REQUESTS_PER_WORKER = 2;
  private static final long TOGETHER_NANOS = 4_000_000;
  private static final int MOST_TOGETHER = 256;

  private final Request request;
  private final BatchTable table;
  private final List<String[]> common;
  private final Slice slice;
  private final boolean writesPart;
  private final String taskPath;
  private final String entry;
  private final String batchId;
  private final ResultsFile output;
  private final BatchJournal journal;
  private final Path temporary;
  private final MessageSink sink;
  private final long started = System.nanoTime();
  private final AtomicInteger done = new AtomicInteger();
  // The given names (columns and common values) some row's task read.
  private final Set<String> used = ConcurrentHashMap.newKeySet();
  private final Object stateLock = new Object();
  // Rows are recorded under the read side, many at once; the end of the
  // batch takes the write side, so that no row is recorded after it.
  private final ReentrantReadWriteLock recording = new ReentrantReadWriteLock();
  private final Object rowsLock = new Object();
  // Held from taking a row to sending it, where rows must go out in order.
  private final java.util.concurrent.locks.ReentrantLock sending =
      new java.util.concurrent.locks.ReentrantLock();
  private final CountDownLatch finished = new CountDownLatch(1);
  private volatile ExitStatus finalStatus;
  private State state = State.RUNNING;
  // Guarded by stateLock while the workers start; set once before the rows run.
  private TaskPool pool;
  private BatchTable.RowReader rows;
  // Why the batch could not go on, and its exit status; the first one wins.
  private String fatal;
  private ExitStatus fatalStatus;

  private Batch(Request request, BatchTable table, List<String[]> common, Slice slice,
      boolean writesPart, String taskPath, String batchId, ResultsFile output,
      BatchJournal journal, Path temporary, MessageSink sink) {
    this.request = request;
    this.table = table;
    this.common = common;
    this.slice = slice;
    this.writesPart = writesPart;
    this.taskPath = taskPath;
    this.entry = request.entry().toUpperCase(Locale.ROOT);
    this.batchId = batchId;
    this.output = output;
    this.journal = journal;
    this.temporary = temporary;
    this.sink = sink;
  }

  /** Runs the batch the request describes; the common values are already checked. */
  public static ExitStatus run(Request request, List<String[]> common, ResultsFile output,
      String taskPath) throws UsageException {
    boolean durable = output != null && output.isRegularFile();
    if (request.resume() && !durable) {
      throw new UsageException("--resume goes with -o FILE, a regular file: the"
          + " journal beside it holds the rows an earlier run finished");
    }
    // The workers start while the table is read and checked; a batch that
    // goes no further ends them unused.
    Workers workers = new Workers(Path.of(taskPath), request.entry(), poolOptions(request));
    try {
      return run(request, common, output, taskPath, durable, workers);
    } finally {
      workers.endUnlessTaken();
    }
  }

  private static ExitStatus run(Request request, List<String[]> common,
      ResultsFile output, String taskPath, boolean durable, Workers workers)
      throws UsageException {
    BatchTable table = BatchTable.read(request.batchTable());
    Slice given = slice(request, table.rowCount());
    Slice slice = given != null ? given : new Slice(1, 1, table.rowCount());
    String entry = request.entry().toUpperCase(Locale.ROOT);
    String batchId;
    try {
      batchId = BatchId.of(BatchId.hashFile(Path.of(taskPath)), entry, table.contentHash(), common);
    } catch (IOException e) {
      throw new UsageException("cannot read the task file " + request.task() + ": "
          + Reason.of(e));
    }
    Path journalPath = durable ? journalOf(output) : null;
    boolean resuming = request.resume() && checkResumable(journalPath, output, batchId);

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
        journal = BatchJournal.resume(journalPath, slice.first, slice.last,
            BatchResults::isOutcomeOfTask);
      } else {
        journal = BatchJournal.create(journalPath, batchId, slice.first, slice.last,
            table.rowCount());
        journalMade = true;
      }
    } catch (IOException e) {
      if (temporary != null) deleteQuietly(temporary);
      Console.error("cannot write the batch's journal " + journalPath + ": "
          + Reason.of(e));
      return ExitStatus.HOST;
    }
    try {
      sink = request.messagesOutput() == null ? MessageSink.toStandardError()
          : MessageSink.to(request.messagesOutput().openLog(request.resume()));
    } catch (IOException e) {
      discard(journal, journalMade, temporary);
      throw new UsageException("cannot write the messages to " + request.messagesFile()
          + ": " + Reason.of(e));
    }
    // From here on the older results are this batch's to replace: a kill
    // that leaves no table leaves the journal, never an older table; and a
    // signal, even while the workers start, leaves this batch's table.
    if (output != null && !request.resume()) output.removeStale();
    Batch batch = new Batch(request, table, common, slice, given != null, taskPath, batchId,
        output, journal, temporary, sink);
    Thread hook = new Thread(batch::interrupted, "morv-batch-interrupted");
    Runtime.getRuntime().addShutdownHook(hook);

    TaskPool pool = null;
    try {
      pool = workers.take();
    } catch (TaskLoadException e) {
      if (!batch.leaveHook(hook)) return batch.awaitEnd();
      Console.error(RunMessages.loadFailed(e.getMessage(), request.task(), entry));
      sink.close();
      discard(journal, journalMade, temporary);
      return ExitStatus.LOAD;
    } catch (TaskPoolException e) {
      // A signal closed the pool as it started: its hook ends the batch.
      if (shuttingDown()) return batch.awaitEnd();
      // Workers that keep dying as they start: the batch ends as a signal
      // would end it, its table written with every row not run.
      batch.stop(ExitStatus.HOST, e.getMessage() + "; the rows are NOT_RUN");
    }
    synchronized (batch.stateLock) {
      batch.pool = pool;
    }
    return batch.runAll(hook);
  }

  // A batch that could not start leaves no journal of its own making.
  private static void discard(BatchJournal journal, boolean made, Path temporary) {
    try {
      journal.close();
      if (made) Files.deleteIfExists(journal.file);
    } catch (IOException e) {
      // Left behind; the next run replaces it.
    }
    if (temporary != null) deleteQuietly(temporary);
  }

  /** The batch's pool, started on a thread of its own. */
  private static final class Workers {
    private final CompletableFuture<TaskPool> pool = new CompletableFuture<>();
    private boolean taken;

    Workers(Path task, String entry, TaskPool.Options options) {
      Thread starter = new Thread(() -> {
        try {
          pool.complete(TaskPool.start(task, entry, options));
        } catch (TaskLoadException | RuntimeException e) {
          pool.completeExceptionally(e);
        }
      }, "morv-batch-workers");
      starter.setDaemon(true);
      starter.start();
    }

    /** The pool once its first worker is ready; as TaskPool.start fails. */
    TaskPool take() throws TaskLoadException {
      taken = true;
      while (true) {
        try {
          return pool.get();
        } catch (InterruptedException e) {
          // The batch needs its workers.
        } catch (ExecutionException e) {
          if (e.getCause() instanceof TaskLoadException) throw (TaskLoadException) e.getCause();
          throw (RuntimeException) e.getCause();
        }
      }
    }

    void endUnlessTaken() {
      if (!taken) pool.thenAccept(TaskPool::close);
    }
  }

  private static TaskPool.Options poolOptions(Request request) {
    int workers = Math.max(1, request.jobs());
    TaskPool.Options options = TaskPool.Options.defaults().workers(workers).fresh(request.fresh())
        .depth(request.fresh() ? 1 : REQUESTS_PER_WORKER).showingReports(request.showReports())
        .workerOutput(line -> Console.ERR.line(Console.PROGRAM + ": worker: " + line));
    String launcher = System.getProperty("morv.launcher");
    if (launcher != null) options = options.launcher(Path.of(launcher));
    return options;
  }

  /** The journal of a results file: beside it, hidden, named after it. */
  static Path journalOf(ResultsFile output) {
    Path target = output.target();
    return target.resolveSibling("." + target.getFileName() + ".morv-journal");
  }

  // Whether the journal is this batch's to go on with. A journal of another
  // batch beside no FILE claims nothing: the batch starts afresh, as with no
  // FILE at all.
  private static boolean checkResumable(Path journal, ResultsFile output, String batchId)
      throws UsageException {
    String name = output.name();
    boolean results = Files.exists(output.target());
    try {
      if (Files.exists(journal)) {
        String id = BatchJournal.batchIdOf(journal);
        if (id == null) {
          throw new UsageException(journal + " is not a batch journal; remove it to run"
              + " the batch again from its start");
        }
        if (!id.equals(batchId) && !results) return false;
        if (!id.equals(batchId)) {
          throw new UsageException("cannot resume into " + name + ": it holds batch "
              + id + ", and this is batch " + batchId + " (another task file, entry, table or"
              + " common values); give another -o FILE, or run without --resume");
        }
        return true;
      } else if (results) {
        throw new UsageException("cannot resume into " + name + ": its journal "
            + journal + " is missing, so nothing tells which batch it holds; give another -o"
            + " FILE, or run without --resume");
      }
    } catch (IOException e) {
      throw new UsageException("cannot read the journal " + journal + ": "
          + Reason.of(e));
    }
    return false;
  }

  private static Slice slice(Request request, int rows) throws UsageException {
    if (request.slice() != null) {
      String[] parts = request.slice().split("/", -1);
      int part;
      int count;
      try {
        part = Integer.parseInt(parts[0]);
        count = parts.length == 2 ? Integer.parseInt(parts[1]) : -1;
      } catch (NumberFormatException e) {
        part = -1;
        count = -1;
      }
      if (parts.length != 2 || count < 1 || part < 1 || part > count) {
        throw new UsageException("--slice " + request.slice()
            + " is not K/N with 1 <= K <= N (slice 2/4 is the second quarter of the rows)");
      }
      return new Slice(part, count, rows);
    }
    Map<String, String> env = System.getenv();
    String id = env.get("SLURM_ARRAY_TASK_ID");
    if (id == null || id.isEmpty()) return null;
    try {
      int task = Integer.parseInt(id);
      int min = Integer.parseInt(env.getOrDefault("SLURM_ARRAY_TASK_MIN", ""));
      int count = Integer.parseInt(env.getOrDefault("SLURM_ARRAY_TASK_COUNT", ""));
      int step = Integer.parseInt(env.getOrDefault("SLURM_ARRAY_TASK_STEP", "1"));
      String maxText = env.get("SLURM_ARRAY_TASK_MAX");
      int max = maxText == null ? min + count - 1 : Integer.parseInt(maxText);
      if (step != 1 || max != min + count - 1 || task < min || task > max) {
        throw new UsageException("this Slurm job array's task ids (" + min + " to " + max
            + ", " + count + " tasks, step " + step + ") are not one run of consecutive numbers;"
            + " give each task its share with --slice K/N");
      }
      return new Slice(task - min + 1, count, rows);
    } catch (NumberFormatException e) {
      throw new UsageException("SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN and"
          + " SLURM_ARRAY_TASK_COUNT do not describe a job array's task; give --slice K/N");
    }
  }

  // ---- Running the rows ----

  // Leaves the signal's hook out of what comes; false when a signal came
  // first, and the hook is ending the process.
  private boolean leaveHook(Thread hook) {
    synchronized (stateLock) {
      if (state != State.RUNNING) return false;
      state = State.FINISHING;
    }
    try {
      Runtime.getRuntime().removeShutdownHook(hook);
    } catch (IllegalStateException e) {
      return false;
    }
    return true;
  }

  // Whether the process is ending (a signal): its hooks are running.
  private static boolean shuttingDown() {
    Thread probe = new Thread(() -> { });
    try {
      Runtime.getRuntime().addShutdownHook(probe);
      Runtime.getRuntime().removeShutdownHook(probe);
      return false;
    } catch (IllegalStateException e) {
      return true;
    }
  }

  // The signal's hook writes the table and ends the process: wait for it.
  private ExitStatus awaitEnd() {
    while (true) {
      try {
        Thread.sleep(Long.MAX_VALUE);
      } catch (InterruptedException e) {
        // Waiting for the end.
      }
    }
  }

  private ExitStatus runAll(Thread hook) {
    Progress progress = Progress.start(sink, slice.size(), done);
    List<Thread> runners = new ArrayList<>();
    try {
      rows = table.rows(slice.first);
      int workers = Math.max(1, Math.min(request.jobs(), slice.size()));
      int count = pool == null ? 0 : request.fresh() ? workers : workers * REQUESTS_PER_WORKER;
      for (int i = 0; i < count && slice.size() > 0; i++) {
        Thread runner = new Thread(this::runRows, "morv-batch-rows-" + i);
        runners.add(runner);
        runner.start();
      }
      for (Thread runner : runners) joinQuietly(runner);
    } finally {
      progress.stop();
    }
    // Rows that ended because a signal closed the pool are the hook's to tell.
    if (shuttingDown()) awaitEnd();
    recording.writeLock().lock();
    synchronized (stateLock) {
      recording.writeLock().unlock();
      if (state == State.INTERRUPTED) {
        // The signal's hook writes the table and ends the process.
        while (true) {
          try {
            stateLock.wait();
          } catch (InterruptedException e) {
            // Waiting for the end.
          }
        }
      }
      state = State.FINISHING;
    }
    if (pool != null) pool.close();
    closeRows();
    ExitStatus status = finish(false);
    finalStatus = status;
    finished.countDown();
    try {
      Runtime.getRuntime().removeShutdownHook(hook);
    } catch (IllegalStateException e) {
      // Shutting down already: the hook waits for this end.
    }
    return status;
  }

  // A row runner: takes rows until none are left, a few at a time, each
  // few run on a free worker.
  private void runRows() {
    int together = 1;
    while (true) {
      List<BatchTable.Row> taken;
      List<Map<String, Object>> values;
      List<Consumer<String>> lines;
      long[] ends = new long[2];
      // Rows are taken, given their worker and sent under one lock, so that
      // they reach each worker in the table's order (its SAVE data goes on
      // from row to row in that order).
      sending.lock();
      try {
        try {
          taken = nextRows(request.fresh() ? 1 : together);
        } catch (BatchTable.Changed e) {
          stop(ExitStatus.HOST, e.getMessage() + "; the rows not finished are NOT_RUN");
          return;
        }
        if (taken.isEmpty()) return;
        values = new ArrayList<>(taken.size());
        lines = new ArrayList<>(taken.size());
        for (BatchTable.Row row : taken) {
          int number = row.number;
          values.add(valuesOf(row));
          lines.add(line -> sink.line(number, line));
        }
        ends[0] = System.nanoTime();
        try {
          pool.runInOrder(values, request.rowTimeout(), lines, (index, result) -> {
            // The rows' pace: from the first row's end to the last's.
            ends[index == 0 ? 0 : 1] = System.nanoTime();
            record(taken.get(index).number, values.get(index).keySet(), result);
          }, inOrder);
        } catch (TaskPoolException e) {
          // A pool closed by the batch's own end is no failure of its own.
          if (running() && !pool.isClosed()) {
            stop(ExitStatus.HOST, e.getMessage() + "; the rows not finished are NOT_RUN");
          }
          return;
        }
      } finally {
        if (sending.isHeldByCurrentThread()) sending.unlock();
      }
      long perRow = taken.size() == 1 ? System.nanoTime() - ends[0]
          : (ends[1] - ends[0]) / (taken.size() - 1);
      perRow = Math.max(1, perRow);
      together = (int) Math.max(1, Math.min(Math.min(2L * together, MOST_TOGETHER),
          TOGETHER_NANOS / perRow));
    }
  }

  // The rows' sending ends the turn of the runner that holds the lock: a
  // worker holds two requests at once, which must reach it in the table's
  // order.
  private final TaskPool.Gate inOrder = new TaskPool.Gate() {
    @Override
    public void enter() {}

    @Override
    public void sent() {
      if (sending.isHeldByCurrentThread()) sending.unlock();
    }
  };

  // Up to most rows still to run, in the table's order.
  private List<BatchTable.Row> nextRows(int most) {
    List<BatchTable.Row> taken = new ArrayList<>(most);
    synchronized (rowsLock) {
      while (taken.size() < most && running() && rows.hasNext()) {
        BatchTable.Row row = rows.next();
        if (row.number > slice.last) break;
        if (!journal.finishedEarlier(row.number)) taken.add(row);
      }
    }
    return taken;
  }

  private boolean running() {
    synchronized (stateLock) {
      return state == State.RUNNING && fatal == null;
    }
  }

  private void closeRows() {
    synchronized (rowsLock) {
      if (rows != null) rows.close();
    }
  }

  private void stop(ExitStatus status, String why) {
    synchronized (stateLock) {
      // After a signal, what fails is the signal's doing.
      if (fatal != null || state == State.INTERRUPTED) return;
      fatal = why;
      fatalStatus = status;
    }
  }

  // The common values, each replaced by the row's own where its cell is not empty.
  private Map<String, Object> valuesOf(BatchTable.Row row) {
    Map<String, Object> values = new LinkedHashMap<>();
    List<String> names = table.names();
    for (String[] value : common) {
      if (cellOf(row, value[0]) == null) values.put(value[0], TypedText.of(value[1]));
    }
    for (int i = 0; i < row.cells.size(); i++) {
      if (!row.cells.get(i).isEmpty()) values.put(names.get(i), TypedText.of(row.cells.get(i)));
    }
    return values;
  }

  private String cellOf(BatchTable.Row row, String name) {
    List<String> names = table.names();
    for (int i = 0; i < row.cells.size(); i++) {
      if (names.get(i).equalsIgnoreCase(name) && !row.cells.get(i).isEmpty()) {
        return row.cells.get(i);
      }
    }
    return null;
  }

  private void record(int row, Set<String> given, Result result) {
    // Workers ended by the batch's own end (a signal, workers that cannot
    // start) leave their rows not run, not failed.
    if (result.workerFailed() && pool.failure() != null) return;
    String word;
    String said = null;
    boolean ranInWorker = true;
    switch (result.end()) {
      case RETURNED:
        word = Result.statusName(result.status());
        if (result.status() != 0) said = RunMessages.ended(entry, result.status());
        break;
      case STOPPED:
        word = STOPPED;
        said = RunMessages.stopped(entry, result.stopCode());
        break;
      case HOST_FAILED:
        word = HOST_FAILED;
        said = result.failure();
        break;
      case CRASHED:
        // The crash's own line, among the row's, says what crashed.
        word = CRASHED;
        ranInWorker = false;
        break;
      case TIMED_OUT:
        word = TIMED_OUT;
        said = "the row ran longer than --row-timeout " + seconds(request.rowTimeout())
            + " and was ended";
        ranInWorker = false;
        break;
      default:
        word = WORKER_FAILED;
        said = result.failure();
        ranInWorker = false;
    }
    if (said != null) sink.line(row, Console.PROGRAM + ": " + said);
    List<BatchJournal.Stored> stored = new ArrayList<>();
    for (RunRecord.Stored value : result.record().stored) {
      stored.add(new BatchJournal.Stored(value.name, value.text, value.array));
    }
    if (ranInWorker) {
      for (String name : given) {
        if (!result.record().unused.contains(name)) used.add(name.toUpperCase(Locale.ROOT));
      }
    }
    recording.readLock().lock();
    try {
      synchronized (stateLock) {
        if (state != State.RUNNING) return;
      }
      journal.append(row, word, stored);
    } catch (IOException e) {
      stop(ExitStatus.HOST, "cannot write the batch's journal " + journal.file + ": "
          + Reason.of(e));
      return;
    } finally {
      recording.readLock().unlock();
    }
    done.incrementAndGet();
  }

  // ---- The end ----

  // SIGTERM, SIGINT or SIGHUP: no more rows, the workers ended, the table
  // written with every finished row and the rest NOT_RUN.
  private void interrupted() {
    recording.writeLock().lock();
    synchronized (stateLock) {
      recording.writeLock().unlock();
      if (state == State.FINISHING) {
        // The batch was ending anyway: let it end, then leave with its status.
        try {
          finished.await();
        } catch (InterruptedException e) {
          // Leaving now.
        }
        Runtime.getRuntime().halt(finalStatus != null ? finalStatus.code : ExitStatus.HOST.code);
      }
      state = State.INTERRUPTED;
    }
    TaskPool.endAll();
    sink.progressDone();
    Console.error("interrupted by a signal: the rows not finished are NOT_RUN; run again with"
        + " --resume to finish them");
    ExitStatus status = finish(true);
    Runtime.getRuntime().halt(status == ExitStatus.HOST ? status.code
        : ExitStatus.INTERRUPTED.code);
  }

  // Writes the table from the journal, says how the rows ended, removes
  // the temporary folder; gives the exit status.
  private ExitStatus finish(boolean interrupted) {
    String why;
    ExitStatus whyStatus;
    synchronized (stateLock) {
      why = fatal;
      whyStatus = fatalStatus;
    }
    if (why != null) Console.error(why);
    try {
      journal.close();
    } catch (IOException e) {
      // Its rows are written; what follows reads them.
    }
    Map<String, Integer> counts = new TreeMap<>();
    ExitStatus written = writeTable(counts);
    summary(counts);
    if (!interrupted) warnUnused();
    sink.close();
    if (temporary != null) deleteQuietly(temporary);
    table.discard();
    if (written != ExitStatus.OK) return written;
    IOException messagesFailure = sink.failure();
    if (messagesFailure != null) {
      Console.error("cannot write the messages to " + request.messagesFile() + ": "
          + Reason.of(messagesFailure));
      return ExitStatus.HOST;
    }
    if (why != null) return whyStatus;
    if (interrupted) return ExitStatus.INTERRUPTED;
    boolean allWell = counts.keySet().stream().allMatch("0"::equals);
    return ExitStatus.afterOutput(allWell ? ExitStatus.OK : ExitStatus.BATCH_FAILED);
  }

  private ExitStatus writeTable(Map<String, Integer> counts) {
    String partLine = writesPart ? BatchResults.partLine(slice.part, slice.parts, slice.first,
        slice.last, table.rowCount(), batchId) : null;
    ResultsFile.Writer writer = null;
    try (BatchJournal.Reader reader = journal.rows()) {
      OutputStream stream;
      if (output == null) {
        stream = new BufferedOutputStream(Console.OUT.stream(), 1 << 16);
      } else {
        writer = output.open();
        stream = new BufferedOutputStream(writer.stream(), 1 << 16);
      }
      BatchResults results = new BatchResults(stream, partLine);
      journal.forEachNames(reader, results::noteStored);
      results.begin();
      // Counted by runs of one word, most rows being one run.
      String lastWord = null;
      int lastCount = 0;
      for (int row = slice.first; row <= slice.last; row++) {
        BatchJournal.Entry entry = reader.entry(row);
        String word = entry != null ? entry.status : NOT_RUN;
        if (word.equals(lastWord)) {
          lastCount++;
        } else {
          if (lastWord != null) counts.merge(lastWord, lastCount, Integer::sum);
          lastWord = word;
          lastCount = 1;
        }
        List<String[]> stored = new ArrayList<>();
        if (entry != null) {
          for (BatchJournal.Stored value : entry.stored) {
            stored.add(new String[] {value.name, cellText(value)});
          }
        }
        results.row(row, word, stored);
      }
      if (lastWord != null) counts.merge(lastWord, lastCount, Integer::sum);
      results.finish();
      stream.flush();
      if (writer != null) writer.commit();
      return ExitStatus.OK;
    } catch (IOException e) {
      Console.error("cannot write the results to " + (output == null ? "standard output"
          : output.name()) + ": " + Reason.of(e));
      return ExitStatus.HOST;
    } finally {
      if (writer != null) writer.close();
    }
  }

  // An empty cell means "not given", so an empty value is written so that
  // it is not empty: "" for a text, a blank for an array of no elements.
  private static String cellText(BatchJournal.Stored value) {
    if (!value.text.isEmpty()) return value.text;
    return value.array ? " " : "\"\"";
  }

  // One line at the end of every batch: how its rows ended, and how long it took.
  private void summary(Map<String, Integer> counts) {
    int total = counts.values().stream().mapToInt(Integer::intValue).sum();
    List<String> parts = new ArrayList<>();
    Integer well = counts.get("0");
    parts.add((well == null ? 0 : well) + " with status 0");
    for (Map.Entry<String, Integer> count : counts.entrySet()) {
      if (!count.getKey().equals("0") && !WORDS.contains(count.getKey())) {
        parts.add(count.getValue() + " with status " + count.getKey());
      }
    }
    for (String word : WORDS) {
      Integer count = counts.get(word);
      if (count != null) parts.add(count + " " + word);
    }
    double seconds = (System.nanoTime() - started) / 1e9;
    sink.progressDone();
    Console.error(total + (total == 1 ? " row" : " rows") + " in "
        + String.format(Locale.ROOT, "%.1f s", seconds) + ": " + String.join(", ", parts));
  }

  // A column or a common value that no row's task read: most likely a misspelt name.
  private void warnUnused() {
    if (done.get() == 0) return;
    for (String name : table.names()) {
      if (!used.contains(name.toUpperCase(Locale.ROOT))) {
        Console.error("warning: column " + name + " of " + table.name()
            + " was not used: no row's " + entry + " read a parameter of that name");
      }
    }
    for (String[] value : common) {
      if (!used.contains(value[0].toUpperCase(Locale.ROOT))) {
        Console.error("warning: " + value[0] + " was given but not used: no row's " + entry
            + " read a parameter of that name");
      }
    }
  }

  private static String seconds(Duration duration) {
    if (duration == null) return "";
    double seconds = duration.toNanos() / 1e9;
    return (seconds == Math.rint(seconds) ? Long.toString((long) seconds)
        : Double.toString(seconds)) + " s";
  }

  private static Path privateFolder() throws IOException {
    return TaskPool.privateFolder("morv-batch-", Integer.MAX_VALUE);
  }

  private static void joinQuietly(Thread thread) {
    while (true) {
      try {
        thread.join();
        return;
      } catch (InterruptedException e) {
        // The thread's work must end before the batch does.
      }
    }
  }

  /** Deletes a folder of plain files; what cannot be deleted is left. */
  public static void deleteQuietly(Path folder) {
    try (var files = Files.list(folder)) {
      files.forEach(file -> file.toFile().delete());
    } catch (IOException e) {
      // A temporary folder left behind.
    }
    folder.toFile().delete();
  }

  /** Where a batch's lines go, each after its row's number; the first failure is kept. */
  static final class MessageSink {
    private final OutputStream out;
    private final boolean ownsStream;
    private final boolean terminal;
    private boolean progressShown;
    private IOException failure;

    private MessageSink(OutputStream out, boolean ownsStream, boolean terminal) {
      this.out = out;
      this.ownsStream = ownsStream;
      this.terminal = terminal;
    }

    // The launcher tells whether standard error is a terminal: Java cannot.
    static MessageSink toStandardError() {
      return new MessageSink(new FileOutputStream(FileDescriptor.err), false,
          "1".equals(System.getProperty("morv.stderr.tty")));
    }

    static MessageSink to(OutputStream file) {
      return new MessageSink(file, true, "1".equals(System.getProperty("morv.stderr.tty")));
    }

    boolean terminal() {
      return terminal;
    }

    void line(int row, String text) {
      bytes(("row " + row + ": " + text + "\n").getBytes(StandardCharsets.UTF_8));
    }

    synchronized void bytes(byte[] line) {
      clearProgress();
      if (failure != null) return;
      try {
        out.write(line);
      } catch (IOException e) {
        failure = e;
      }
    }

    synchronized void progress(String text) {
      System.err.print("\r\u001b[K" + text);
      System.err.flush();
      progressShown = true;
    }

    synchronized void clearProgress() {
      if (progressShown) {
        System.err.print("\r\u001b[K");
        System.err.flush();
        progressShown = false;
      }
    }

    /** The progress line ends for good: what follows stays on its own line. */
    synchronized void progressDone() {
      if (progressShown) {
        System.err.print("\n");
        System.err.flush();
        progressShown = false;
      }
    }

    synchronized IOException failure() {
      return failure;
    }

    synchronized void close() {
      try {
        out.flush();
        if (ownsStream) out.close();
      } catch (IOException e) {
        if (failure == null) failure = e;
      }
    }
  }

  /** The progress line on a terminal: rows done of all, rate, time left. */
  static final class Progress {
    private final Thread thread;
    private final MessageSink sink;

    private Progress(Thread thread, MessageSink sink) {
      this.thread = thread;
      this.sink = sink;
    }

    static Progress start(MessageSink sink, int total, AtomicInteger done) {
      if (!sink.terminal()) return new Progress(null, sink);
      long started = System.nanoTime();
      Thread thread = new Thread(() -> {
        while (!Thread.currentThread().isInterrupted()) {
          int count = done.get();
          double seconds = (System.nanoTime() - started) / 1e9;
          double rate = seconds > 0 ? count / seconds : 0;
          String left = rate > 0 ? duration((total - count) / rate) : "?";
          sink.progress(String.format("%d of %d rows, %.1f rows/s, %s left", count, total, rate, left));
          try {
            Thread.sleep(250);
          } catch (InterruptedException e) {
            return;
          }
        }
      }, "progress");
      thread.setDaemon(true);
      thread.start();
      return new Progress(thread, sink);
    }

    void stop() {
      if (thread == null) return;
      thread.interrupt();
      joinQuietly(thread);
    }

    private static String duration(double seconds) {
      long s = Math.round(seconds);
      return s >= 3600 ? String.format("%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60)
          : String.format("%d:%02d", s / 60, s % 60);
    }
  }
}
